// kwtool img view IN [--marks FILE]: the page in the debug viewer's GTK
// window, with the marks of a file over it; File > Print prints it on a
// printer of printers.conf.
//
// A marks file has a line per mark: a BBO type name, the object's top,
// bottom, left and right in image pixels and, optionally, the colour as
// RRGGBB; "#" starts a comment line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/viewwindow.h"
#include "recognizer/app/displaymodule.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/debugview.h"
#include "recognizer/image/imageinput.h"
#include "tools/kwtool/export.h"
#include "tools/kwtool/img.h"
#include "tools/kwtool/imagesession.h"

namespace {

constexpr const char* kImgViewGroup = "img";

// The marks of the file as objects and colours; false (and why) for a line that is not a mark.
bool ReadMarks(const char* path, std::vector<std::unique_ptr<kwBBO>>* objects, std::vector<uint32_t>* colours,
               std::string* why) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    *why = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  char buffer[512];
  int32_t number = 0;
  bool ok = true;
  while (ok && std::fgets(buffer, sizeof buffer, f)) {
    ++number;
    std::istringstream line(buffer);
    std::string type;
    if (!(line >> type) || type[0] == '#') continue;
    int32_t top, bottom, left, right;
    std::string colour = "FF0000";
    line >> top >> bottom >> left >> right;
    if (!line) ok = false;
    line >> colour;
    int32_t id = FindIdByName(kBBOTypeNames, type.c_str());
    char* end = nullptr;
    unsigned long rgb = std::strtoul(colour.c_str(), &end, 16);
    if (!ok || id < 0 || *end || colour.size() != 6 || top < 0 || left < 0 || bottom <= top || right <= left ||
        bottom > 32767 || right > 32767) {
      *why = std::string(path) + ": line " + std::to_string(number) + " is not TYPE TOP BOTTOM LEFT RIGHT [RRGGBB]";
      ok = false;
      break;
    }
    objects->push_back(std::make_unique<kwBBO>(id, kwRect(static_cast<int16_t>(top), static_cast<int16_t>(bottom),
                                                         static_cast<int16_t>(left), static_cast<int16_t>(right))));
    colours->push_back(dc::Rgb(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
  }
  std::fclose(f);
  return ok;
}

}  // namespace

int ImgViewCommand(int argc, char** argv) {
  const char* in = nullptr;
  const char* marks = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--marks") == 0 && i + 1 < argc)
      marks = argv[++i];
    else if (argv[i][0] == '-' && argv[i][1] != '\0')
      return UsageError(kImgViewGroup, "unknown option: ", argv[i]);
    else if (!in)
      in = argv[i];
    else
      return UsageError(kImgViewGroup, "img view takes IN [--marks FILE]");
  }
  if (!in) return UsageError(kImgViewGroup, "img view takes IN [--marks FILE]");
  std::string why;
  const DisplayModuleTable* display = LoadDisplayModule(&why);
  if (!display || !display->openDisplay(&why)) {
    std::fprintf(stderr, "kwtool: img view: %s\n", why.c_str());
    return kExitNoStart;
  }
  ImageSession session;
  if (session.Started() != kStatusOk) return ReportStatus(session.Started(), "the image input could not start");
  kwInputImageRequest request;
  if (!FillRequest(request, in)) return UsageError(kImgViewGroup, "path longer than 255 bytes: ", in);
  // A viewer shows a page of any resolution.
  request.minResolution = request.maxResolution1Bit = request.maxResolutionDeep = -1;
  if (SelectReadFormat(in, -1) <= 0) {
    std::fprintf(stderr, "kwtool: %s: no image input format reads it\n", in);
    return kExitStatus;
  }
  Status status = OpenInputImage(request);
  if (status != kStatusOk) return ReportStatus(status, in);
  std::vector<std::unique_ptr<kwBBO>> objects;
  std::vector<uint32_t> colours;
  int code = kExitOk;
  if (marks && !ReadMarks(marks, &objects, &colours, &why)) {
    std::fprintf(stderr, "kwtool: %s\n", why.c_str());
    code = kExitStatus;
  }
  if (code == kExitOk) {
    auto view = std::make_unique<kwDebugView>(request.bitmap);
    kwBitmapInfo info;
    BGetInfo(request.bitmap, &info);
    view->SetImageExtent(info.rect);
    for (size_t i = 0; i < objects.size() && status == kStatusOk; ++i)
      status = view->AddMark(objects[i].get(), colours[i], false, true);
    std::vector<MenuSpec> menu = MakeDebugMenu();
    view->TakeMenus(&menu);
    view->UpdateMenus();
    // File > Print offers the printers of printers.conf.
    RegisterPrinterServices(&ConfPrinterServices());
    ViewWindowHost* shown = nullptr;
    kwDebugView* viewed = view.get();
    std::unique_ptr<ViewWindowHost> window = display->newViewWindow(in, 640, 480, &menu, [&](int32_t id) {
      if (id == kFileClose && shown) shown->Destroy();
      if (id == kFilePrint && viewed) {
        Status printed = viewed->Print();
        if (printed != kStatusOk) ReportStatus(printed, "the page could not be printed");
      }
    });
    shown = window.get();
    view->Attach(window.get());
    display->runViewWindow(window.get(), view.get());
    RegisterPrinterServices(nullptr);
    view.reset();
    window.reset();
    code = ReportStatus(status, in);
  }
  FreeBitmapHandle(request.bitmap);
  return code;
}
