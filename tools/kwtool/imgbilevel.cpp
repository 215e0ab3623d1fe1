// kwtool img binarize / reduce: the one-bit working page of a page file.
//   binarize IN OUT [--threshold N|--adaptive|--tiles]
//       the page's one-bit copy: black where its grey is at most N (1-255),
//       by the row-adaptive threshold (the default), or by the tile analysis
//       (grey and palette pages of 2 to 8 bits and 3 to 256 colours)
//   reduce IN OUT
//       a 1-bit page above 800 dpi OR-reduced towards 300 dpi; any other
//       page is written as it is
// IN is any readable page (page 0 of a TIFF file, a plug-in format, a
// scanner path); OUT is written by the image file output (TIFF by default).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recognizer/framework/messages.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/image/pagebinarize.h"
#include "recognizer/image/pagereduction.h"
#include "recognizer/image/tilebinarizer.h"
#include "tools/kwtool/img.h"
#include "tools/kwtool/imagesession.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kImgBilevelGroup = "img";

// Page 0 of the file, without the recognizer's resolution limits (a tool
// looks at any page); no progress output.
Status ReadPage(const char* path, BitmapHandle* page) {
  kwInputImageRequest request;
  if (!FillRequest(request, path)) return RecordError(kStatusWrongObject);
  request.minResolution = -1;
  request.maxResolution1Bit = -1;
  request.maxResolutionDeep = -1;
  Status st = OpenInputImage(request);
  *page = request.bitmap;
  return st;
}

Status WritePage(const char* path, BitmapHandle page) {
  kwInputImageRequest request;
  if (!FillRequest(request, path)) return RecordError(kStatusWrongObject);
  request.bitmap = page;
  return WriteImageFile(request);
}


enum class Method { kAdaptive, kThreshold, kTiles };

// IN and OUT, and for binarize the method; 0 when the arguments are good,
// else the usage error's exit code.
int ParseArguments(int argc, char** argv, bool withMethod, const char** in, const char** out, Method* method,
                   int32_t* threshold) {
  const char* paths[2] = {nullptr, nullptr};
  int count = 0;
  int methods = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (withMethod && std::strcmp(a, "--threshold") == 0) {
      if (i + 1 >= argc) return UsageError(kImgBilevelGroup, "--threshold needs a value");
      const char* v = argv[++i];
      char* end = nullptr;
      errno = 0;
      long n = std::strtol(v, &end, 10);
      if (end == v || *end != '\0' || errno != 0 || n < 1 || n > 255)
        return UsageError(kImgBilevelGroup, "--threshold takes a grey level of 1 to 255: ", v);
      *method = Method::kThreshold;
      *threshold = static_cast<int32_t>(n);
      ++methods;
    } else if (withMethod && std::strcmp(a, "--adaptive") == 0) {
      *method = Method::kAdaptive;
      ++methods;
    } else if (withMethod && std::strcmp(a, "--tiles") == 0) {
      *method = Method::kTiles;
      ++methods;
    } else if (a[0] == '-' && a[1] != '\0') {
      return UsageError(kImgBilevelGroup, "unknown option: ", a);
    } else {
      if (count == 2) return UsageError(kImgBilevelGroup, "too many files: ", a);
      paths[count++] = a;
    }
  }
  if (count != 2) return UsageError(kImgBilevelGroup, argv[0], " needs IN and OUT");
  if (methods > 1) return UsageError(kImgBilevelGroup, "give one of --threshold, --adaptive and --tiles");
  for (const char* path : paths)
    if (std::strlen(path) >= sizeof kwInputImageRequest::path)
      return UsageError(kImgBilevelGroup, "path longer than 4095 bytes: ", path);
  *in = paths[0];
  *out = paths[1];
  return 0;
}

}  // namespace

int ImgBinarizeCommand(int argc, char** argv) {
  const char *in = nullptr, *out = nullptr;
  Method method = Method::kAdaptive;
  int32_t threshold = 0;
  if (int code = ParseArguments(argc, argv, true, &in, &out, &method, &threshold)) return code;

  ImageSession session;
  Status st = session.Started();
  if (st != kStatusOk) return ReportStatus(st, "image input");
  BitmapHandle page = -1;
  st = ReadPage(in, &page);
  if (st != kStatusOk) return ReportStatus(st, in);
  if (method == Method::kTiles) {
    kwBitmapInfo info;
    const BitmapPalette* palette = BGetPalette(page);
    st = BGetInfo(page, &info);
    if (st != kStatusOk) return ReportStatus(st, in);
    if (info.depth == 24 || !palette || !TileAnalysisApplies(info.depth, palette->count)) {
      std::fprintf(stderr, "kwtool: %s: --tiles needs a grey or palette page of 2 to 8 bits and 3 to 256 colours\n",
                   in);
      return kExitStatus;
    }
  }
  BitmapHandle bilevel = -1;
  st = BinarizePageImage(page, &bilevel, method == Method::kTiles, threshold);
  if (st != kStatusOk) return ReportStatus(st, in);
  return ReportStatus(WritePage(out, bilevel), out);
}

int ImgReduceCommand(int argc, char** argv) {
  const char *in = nullptr, *out = nullptr;
  if (int code = ParseArguments(argc, argv, false, &in, &out, nullptr, nullptr)) return code;

  ImageSession session;
  Status st = session.Started();
  if (st != kStatusOk) return ReportStatus(st, "image input");
  BitmapHandle page = -1;
  st = ReadPage(in, &page);
  if (st != kStatusOk) return ReportStatus(st, in);
  kwPageReduction prep;
  BitmapHandle reduced = -1;
  st = ReduceHighResolutionPage(&prep, page, &reduced);
  if (st != kStatusOk) return ReportStatus(st, in);
  if (reduced <= 0)
    std::fprintf(stderr, "kwtool: %s: written as it is: only 1-bit pages above 800 dpi are reduced\n", in);
  return ReportStatus(WritePage(out, reduced > 0 ? reduced : page), out);
}
