// kwtool img info / formats / convert: page images read, described and
// written through the image code.
//   info FILE       pages, size, depth, dpi and first pixel of the file's page 0
//                   (FILE may be a scanner page "sane:DEVICE[?OPTION=VALUE&...]")
//   formats         the readable and the writable filter arrays, one pair a line
//   convert IN OUT [--page N] [--append] [--rotate 90|180|270] [--gray|--bilevel|--invert]
//                   page N (0-based) of IN, converted (BToGray8, BToBilevel or
//                   BInvert) and then turned (BRotate90, BRotate180, BRotate270),
//                   written to OUT in the writable format of its extension; with
//                   --append as a new page of an existing OUT.
// The plugins folder is the setting PluginsFolder of [ScrivServe], else the
// data folder's. SIGINT requests the user stop (9026).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imagewriter.h"
#include "tools/kwtool/img.h"
#include "tools/kwtool/imagesession.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kImgConvertGroup = "img";

// One page of a file (or a scanner page) into request.bitmap.
Status ReadConvertPage(kwInputImageRequest& r, const char* path, int16_t page) {
  if (!FillRequest(r, path)) return RecordError(kStatusWrongObject);
  r.page = page;
  return OpenInputImage(r);
}

}  // namespace

int ImgInfoCommand(int argc, char** argv) {
  if (argc != 2) return UsageError(kImgConvertGroup, "img info takes one file");
  const char* path = argv[1];
  if (path[0] == '-' && path[1] != '\0') return UsageError(kImgConvertGroup, "unknown option: ", path);
  ImageSession session;
  if (session.Started() != kStatusOk) return ReportStatus(session.Started(), path);
  int16_t pages = SelectReadFormat(path, -1);
  kwInputImageRequest r;
  Status status = ReadConvertPage(r, path, 0);
  if (status != kStatusOk) return ReportStatus(status, path);
  kwBitmapInfo info;
  status = BGetInfo(r.bitmap, &info);
  if (status == kStatusOk) status = BLock(r.bitmap, false);
  if (status != kStatusOk) return ReportStatus(status, path);
  uint32_t rgb = BGetPixelRGB(r.bitmap, 0, 0);
  BUnlock(r.bitmap);
  std::printf("pages: %d\n", pages);
  std::printf("size: %d x %d\n", info.rect.right - info.rect.left, info.rect.bottom - info.rect.top);
  std::printf("depth: %d\n", info.depth);
  std::printf("dpi: %u x %u\n", BGetXRes(r.bitmap), BGetYRes(r.bitmap));
  std::printf("first pixel: %u %u %u\n", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return kExitOk;
}

namespace {

void PrintPairs(const char* what, char** array) {
  for (size_t i = 0; array[i]; i += 2) std::printf("%s: \"%s\" \"%s\"\n", what, array[i], array[i + 1]);
}

}  // namespace

int ImgFormatsCommand(int argc, char**) {
  if (argc != 1) return UsageError(kImgConvertGroup, "img formats takes no arguments");
  ImageSession session;
  if (session.Started() != kStatusOk) return ReportStatus(session.Started(), "formats");
  char** readable = nullptr;
  char** writable = nullptr;
  Status status = GetImportFormatList(&readable);
  if (status == kStatusOk) status = GetExportFormatList(&writable);
  if (status != kStatusOk) return ReportStatus(status, "formats");
  PrintPairs("readable", readable);
  PrintPairs("writable", writable);
  return kExitOk;
}

namespace {

bool ReadNumber(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || n < low || n > high) return false;
  *out = n;
  return true;
}

enum class Conversion { kNone, kGray, kBilevel, kInvert };

// A transform that makes a new handle: the new one replaces *handle.
Status Replace(Status (*transform)(BitmapHandle, BitmapHandle*), BitmapHandle* handle) {
  BitmapHandle made = 0;
  Status status = transform(*handle, &made);
  if (status != kStatusOk) return status;
  BFree(*handle);
  *handle = made;
  return kStatusOk;
}

}  // namespace

int ImgConvertCommand(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  long page = 0, rotate = 0;
  bool append = false;
  Conversion conversion = Conversion::kNone;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    Conversion asked = std::strcmp(a, "--gray") == 0      ? Conversion::kGray
                       : std::strcmp(a, "--bilevel") == 0 ? Conversion::kBilevel
                       : std::strcmp(a, "--invert") == 0  ? Conversion::kInvert
                                                          : Conversion::kNone;
    if (asked != Conversion::kNone) {
      if (conversion != Conversion::kNone) return UsageError(kImgConvertGroup, "one of --gray, --bilevel, --invert: ", a);
      conversion = asked;
    } else if (std::strcmp(a, "--page") == 0) {
      if (i + 1 >= argc || !ReadNumber(argv[i + 1], 0, 32767, &page))
        return UsageError(kImgConvertGroup, "--page needs a page number (0 to 32767, the first page 0)");
      ++i;
    } else if (std::strcmp(a, "--rotate") == 0) {
      if (i + 1 >= argc || !ReadNumber(argv[i + 1], 0, 270, &rotate) || rotate % 90 != 0)
        return UsageError(kImgConvertGroup, "--rotate needs 0, 90, 180 or 270 (degrees clockwise)");
      ++i;
    } else if (std::strcmp(a, "--append") == 0) {
      append = true;
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError(kImgConvertGroup, "unknown option: ", a);
    } else if (!in) {
      in = a;
    } else if (!out) {
      out = a;
    } else {
      return UsageError(kImgConvertGroup, "img convert takes one input and one output: ", a);
    }
  }
  if (!out) return UsageError(kImgConvertGroup, "img convert needs IN and OUT");

  ImageSession session;
  if (session.Started() != kStatusOk) return ReportStatus(session.Started(), in);
  kwInputImageRequest r;
  Status status = ReadConvertPage(r, in, static_cast<int16_t>(page));
  if (status != kStatusOk) return ReportStatus(status, in);
  BitmapHandle image = r.bitmap;
  switch (conversion) {
    case Conversion::kGray: status = Replace(BToGray8, &image); break;
    case Conversion::kBilevel: status = Replace(BToBilevel, &image); break;
    case Conversion::kInvert: status = BInvert(image); break;
    case Conversion::kNone: break;
  }
  if (status == kStatusOk) {
    if (rotate == 90) status = Replace(BRotate90, &image);
    if (rotate == 180) status = BRotate180(image);
    if (rotate == 270) status = Replace(BRotate270, &image);
  }
  if (status != kStatusOk) return ReportStatus(status, in);
  kwInputImageRequest w;
  if (!FillRequest(w, out)) return ReportStatus(RecordError(kStatusWrongObject), out);
  w.bitmap = image;
  w.formatNumber = -1;
  w.appendPage = append ? 1 : 0;
  return ReportStatus(WriteImageFile(w), out);
}

