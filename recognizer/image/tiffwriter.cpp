// The TIFF writer: tags, rows through LZW, progress and the user stop, and
// libtiff's messages in the debug log.
#include "recognizer/image/tiffwriter.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"

namespace {

constexpr Status kStatusDamagedImage = 9065;

// What libtiff told us while one file was open.
struct TIFFMessages {
  int32_t errors = 0;
};

// libtiff's errors (debug-log level 0) and warnings (level 1) of one file;
// nothing reaches libtiff's own handlers, which would print to stderr.
int LogTIFFMessage(TIFFMessages* messages, int32_t level, const char* module, const char* format, va_list args) {
  char text[600];
  int n = std::snprintf(text, sizeof text, "libtiff %s%s%s: ", level == 0 ? "error" : "warning",
                        module && *module ? " in " : "", module ? module : "");
  if (n < 0 || n >= static_cast<int>(sizeof text)) n = 0;
  std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
  WriteDebugLog(__FILE__, __LINE__, text, level);
  if (level == 0 && messages) ++messages->errors;
  return 1;
}

int OnTIFFError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  return LogTIFFMessage(static_cast<TIFFMessages*>(user), 0, module, format, args);
}

int OnTIFFWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  return LogTIFFMessage(static_cast<TIFFMessages*>(user), 1, module, format, args);
}

// The private tag, known to every TIFF opened in this process from the
// first write on; libtiff's chain of extenders is kept.
TIFFExtendProc gParentExtender = nullptr;

void ExtendTags(TIFF* tif) {
  static const TIFFFieldInfo fields[] = {
      {kTIFFTagQuorinthPage, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("QuorinthPage")}};
  TIFFMergeFieldInfo(tif, fields, 1);
  if (gParentExtender) gParentExtender(tif);
}

void InstallTagExtender() {
  // Once per process: a second install would make the extender its own parent.
  static bool installed = false;
  if (installed) return;
  installed = true;
  gParentExtender = TIFFSetTagExtender(ExtendTags);
}

TIFF* OpenTIFF(const char* path, const char* mode, TIFFMessages* messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTIFFError, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTIFFWarning, messages);
  TIFF* tif = TIFFOpenExt(path, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// Whether every directory of the file reads without an error.
bool ReadsToTheEnd(const char* path) {
  TIFFMessages messages;
  TIFF* tif = OpenTIFF(path, "r", &messages);
  if (!tif) return false;
  while (messages.errors == 0 && TIFFReadDirectory(tif)) {
  }
  TIFFClose(tif);
  return messages.errors == 0;
}

bool StopAsked(const kwInputImageRequest& request) {
  return (request.showProgress || request.allowStop) && CheckUserStop(request.allowStop != 0);
}

// The tags of the table, Software first and the colour map last.
bool WriteTags(TIFF* tif, BitmapHandle handle, const kwBitmapInfo& info) {
  uint32_t width = static_cast<uint32_t>(info.rect.right - info.rect.left);
  uint32_t height = static_cast<uint32_t>(info.rect.bottom - info.rect.top);
  uint16_t photometric = info.depth == 24 ? PHOTOMETRIC_RGB
                         : info.depth == 4 || info.depth == 8 ? PHOTOMETRIC_PALETTE
                                                              : PHOTOMETRIC_MINISWHITE;
  bool ok = TIFFSetField(tif, TIFFTAG_SOFTWARE, kTIFFSoftware) && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(info.depth == 24 ? 3 : 1)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(info.depth == 24 ? 8 : info.depth)) &&
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            TIFFSetField(tif, kTIFFTagQuorinthPage, uint32_t{1}) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(info.xResolution)) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(info.yResolution)) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (ok && photometric == PHOTOMETRIC_PALETTE) {
    // Channel after channel, each component in the high byte.
    const BitmapPalette* palette = BGetPalette(handle);
    uint16_t map[3][256] = {};
    uint32_t entries = 1u << info.depth;
    for (uint32_t i = 0; palette && i < entries && i < palette->count; ++i)
      for (int32_t c = 0; c < 3; ++c) map[c][i] = static_cast<uint16_t>(palette->rgb[i][c] << 8);
    ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
  }
  return ok;
}

}  // namespace

Status WriteTIFFFile(kwInputImageRequest& request, const char* path) {
  BitmapHandle handle = request.bitmap;
  if (request.showProgress) ReportMessage(0, 12);
  kwBitmapInfo info;
  Status st = BGetInfo(handle, &info);
  if (st != kStatusOk) return st;
  kwRect whole = info.rect;
  st = BSetWindow(handle, &whole, false, true);
  if (st != kStatusOk) return st;
  if (StopAsked(request)) return RecordError(kStatusUserStop);

  InstallTagExtender();
  // With append, a file that is already there gets a new directory after its last one.
  bool append = request.appendPage != 0;
  bool appendToData = false;
  if (append) {
    std::FILE* f = std::fopen(path, "rb");
    if (f) {
      appendToData = std::fgetc(f) != EOF;
      std::fclose(f);
    }
  }
  TIFFMessages messages;
  // The file to add to must read as TIFF to its last directory, or the new page could not be reached.
  if (appendToData && !ReadsToTheEnd(path)) return RecordError(kStatusDamagedImage);
  TIFF* tif = OpenTIFF(path, appendToData ? "a" : "w", &messages);
  if (!tif || messages.errors > 0) {
    if (tif) TIFFClose(tif);
    return RecordError(appendToData ? kStatusDamagedImage : kStatusBadFormat);
  }

  // Every failure from here on removes what was written.
  auto fail = [&](Status code) {
    TIFFClose(tif);
    unlink(path);
    return RecordError(code);
  };
  if (!WriteTags(tif, handle, info) || messages.errors > 0) return fail(kStatusBadFormat);
  if (StopAsked(request)) return fail(kStatusUserStop);
  st = BLock(handle, false);
  if (st != kStatusOk) {
    TIFFClose(tif);
    unlink(path);
    return st;
  }
  // A 1-bit image whose palette starts dark is written with 0 as white, as photometric 0 says.
  const BitmapPalette* palette = BGetPalette(handle);
  bool invert = info.depth == 1 && palette && palette->rgb[0][0] == 0;
  kwBitmapInfo window;
  BGetWindowInfo(handle, &window);
  uint32_t rowBytes = window.rowBytes;
  int32_t rows = info.rect.bottom - info.rect.top;
  uint8_t* row = static_cast<uint8_t*>(PoolAlloc(rowBytes + 1, 0, PoolGlobals().bmpPool));
  if (!row) {
    BUnlock(handle);
    return fail(kStatusNoMemory);
  }
  int32_t threshold = 5;
  Status result = kStatusOk;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* data = BGetWindowRow(handle, info.rect.top + r);
    if (!data) {
      result = kStatusBadFormat;
      break;
    }
    if (request.showProgress) {
      int32_t p = static_cast<int32_t>(int64_t{r} * 100 / rows);
      if (p > threshold) {
        ReportMessage(static_cast<Status>(p), 12);
        threshold = (p / 5 + 1) * 5;
      }
    }
    if (StopAsked(request)) {
      result = kStatusUserStop;
      break;
    }
    std::memcpy(row, data, rowBytes);
    if (invert)
      for (uint32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    if (TIFFWriteScanline(tif, row, static_cast<uint32_t>(r), 0) < 0 || messages.errors > 0) {
      result = kStatusBadFormat;
      break;
    }
  }
  PoolFree(row);
  BUnlock(handle);
  if (result != kStatusOk) return fail(result);
  // The last strip and the directory go out here; a full disk shows now.
  if (!TIFFWriteDirectory(tif) || messages.errors > 0) return fail(kStatusBadFormat);
  TIFFClose(tif);
  if (messages.errors > 0) {
    unlink(path);
    return RecordError(kStatusBadFormat);
  }
  if (request.showProgress) ReportMessage(100, 12);
  return kStatusOk;
}

Status WriteTIFFThroughISIS(kwInputImageRequest& request) { return WriteTIFFFile(request, request.path); }
