// kwtool doc: recognized documents (.qsd files).
//   dump FILE.qsd           the header and each page's tree of objects: rects
//                           (top, left, bottom, right in 1/1200 inch), lines
//                           with their baselines, words with their texts and
//                           confidences, and what else each object keeps
//   text FILE.qsd OUT.txt   the "ASCII Text" export of every page
// The file is read from a copy in the work folder, so that neither reading
// nor the upgrade of an old version changes it.
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docdrawview.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/doctext.h"
#include "recognizer/image/textwriter.h"
#include "tools/kwtool/export.h"
#include "platform/gtk/cairocontext.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kGroup = "doc";
// The document file's kind (".qsd").
constexpr int32_t kDocumentFileKind = 4;

std::string Rect(const kwRect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "[%d %d %d %d]", r.top, r.left, r.bottom, r.right);
  return text;
}

std::string Colour(int32_t colour) {
  if (colour == kDocNoColor) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour));
  return text;
}

// The flags without the modified and written marks.
unsigned Flags(const kwDocObj* object) { return static_cast<unsigned>(object->GetFlags() & 0x3FFF); }

// A word's codes in UTF-8, quoted.
std::string Quoted(const char* cp1252) {
  const char* utf8 = Cp1252ToAutomationText(cp1252);
  return std::string("\"") + (utf8 ? utf8 : cp1252) + "\"";
}

void DumpObject(std::string& out, kwDocObj* object, int depth) {
  std::string line(2 * static_cast<size_t>(depth), ' ');
  char more[256] = "";
  bool parent = true;
  switch (object->GetType()) {
    case kDocTypeLayer:
      line += "layer";
      break;
    case kDocTypeFrame:
      line += "frame " + std::to_string(static_cast<kwTxtFrame*>(object)->GetFrameNumber()) + " " +
              Rect(object->Rect()) + " colour " + Colour(object->GetColor());
      break;
    case kDocTypeLine: {
      auto* l = static_cast<kwDocTextLine*>(object);
      std::snprintf(more, sizeof more, " baseline %d space %d pixels ", l->GetBaseline(), l->GetSpaceWidth());
      line += "line " + Rect(l->Rect()) + more + Rect(l->GetImageRect()) + " colour " + Colour(l->GetColor());
      more[0] = 0;
      break;
    }
    case kDocTypeWord: {
      auto* w = static_cast<kwWord*>(object);
      std::snprintf(more, sizeof more, " confidence %d flags %x font %d descent %d pixels ", w->GetConfidence(),
                    Flags(w), w->GetFontIndex(), w->GetDescent());
      line += "word " + Quoted(w->GetText()) + more + Rect(w->GetImageRect()) + " colour " + Colour(w->GetColor());
      more[0] = 0;
      // The characters show in the text; only their flags are added.
      std::string flags;
      for (kwDocObj* c = w->Children().First(); c; c = c->GetNext()) {
        char one[8];
        std::snprintf(one, sizeof one, "%s%x", flags.empty() ? "" : " ", Flags(c));
        flags += one;
      }
      for (kwDocObj* c = w->Children().First(); c; c = c->GetNext())
        if (Flags(c) != 0) {
          line += " characters " + flags;
          break;
        }
      parent = false;
      break;
    }
    case kDocTypeSpace:
      std::snprintf(more, sizeof more, "space %d", static_cast<kwSpace*>(object)->GetWidth());
      parent = false;
      break;
    case kDocTypeLineEnd:
      line += "line end";
      parent = false;
      break;
    case kDocTypeChar:
      std::snprintf(more, sizeof more, "character %u flags %x", static_cast<kwChar*>(object)->GetCode(), Flags(object));
      parent = false;
      break;
    case kDocTypeGraphicLine: {
      auto* g = static_cast<kwGraphicLine*>(object);
      int16_t x1, y1, x2, y2;
      g->GetEndPoints(&x1, &y1, &x2, &y2);
      std::snprintf(more, sizeof more, " (%d,%d)-(%d,%d) thickness %d", x1, y1, x2, y2, g->GetThickness());
      line += "ruling line " + Rect(g->Rect()) + more + " colour " + Colour(g->GetColor());
      more[0] = 0;
      parent = false;
      break;
    }
    case kDocTypeImageZone:
      line += "picture zone " + Rect(object->Rect());
      break;
    case kDocTypeImageRect: {
      auto* p = static_cast<kwImageRect*>(object);
      line += "picture " + Rect(p->Rect()) + " pixels " + Rect(p->GetPictureRect()) + " " + Quoted(p->GetName().GetText());
      parent = false;
      break;
    }
    case kDocTypeColorRect:
      line += "colour rectangle " + Rect(object->Rect()) + " colour " + Colour(object->GetColor());
      parent = false;
      break;
    default:
      std::snprintf(more, sizeof more, "object of type %d", static_cast<int>(object->GetType()));
      parent = false;
      break;
  }
  out += line + more + "\n";
  if (!parent) return;
  for (kwDocObj* c = static_cast<kwDocObjParent*>(object)->Children().First(); c; c = c->GetNext())
    DumpObject(out, c, depth + 1);
}

std::string DumpPage(kwPage* page) {
  char head[128];
  std::snprintf(head, sizeof head, "page %d: image ", page->GetPageNumber());
  std::string out = head;
  std::snprintf(head, sizeof head, " page %d rect ", page->GetPageInFile());
  out += std::string(page->ImageFile().GetPath()) + head + Rect(page->Rect()) + " colour " + Colour(page->GetColor());
  out += "\n";
  for (kwDocObj* c = page->Children().First(); c; c = c->GetNext()) DumpObject(out, c, 1);
  return out;
}

// The recognizer started as far as documents need it.
Status StartDocuments() {
  StartRecognizer();
  Status status = BuildFileTables();
  if (status == kStatusOk) status = FillFileKindTable();
  if (status == kStatusOk) status = BStartup();
  return status;
}

void StopDocuments() {
  while (BStartCount() > 0) BShutdown();
  StopRecognizer();
}

// The document of a copy of the file in the work folder (the copy's name in
// copy, to be removed by the caller); its status.
Status OpenCopy(const char* path, kwDoc** out, std::string* copy) {
  struct stat sb;
  if (stat(path, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    int error = errno;
    std::fprintf(stderr, "kwtool: %s: %s\n", path, stat(path, &sb) != 0 ? std::strerror(error) : "not a file");
    return kStatusFileFailed;
  }
  const char* work = GetWorkTempFolder();
  if (!work[0]) return kStatusFileFailed;
  kwFileSpec fileName("kwtool-doc", kDocumentFileKind, 0, work);
  *copy = fileName.GetPath();
  Status status = CopyOneFile(copy->c_str(), path);
  if (status != kStatusOk) return status;
  kwDoc* doc = new kwDoc(fileName, false);
  if (!doc) return kStatusNoMemory;
  status = TakeConstructionStatus();
  if (status != kStatusOk) {
    delete doc;
    return status;
  }
  *out = doc;
  return kStatusOk;
}

// Starts the documents, opens a copy of the file and runs the work on it;
// the status reported on the subject the work names (the file unless it
// names another), the copy removed and the documents stopped.
int WithDocument(const char* file, const std::function<Status(kwDoc&, std::string*)>& work) {
  Status status = StartDocuments();
  if (status != kStatusOk) {
    ReportStatus(status, "the recognizer could not start");
    StopDocuments();
    return kExitNoStart;
  }
  kwDoc* doc = nullptr;
  std::string copy;
  status = OpenCopy(file, &doc, &copy);
  std::string subject = file;
  if (status == kStatusOk) status = work(*doc, &subject);
  int code = ReportStatus(status, subject.c_str());
  delete doc;
  if (!copy.empty()) unlink(copy.c_str());
  StopDocuments();
  return code;
}

int Dump(int argc, char** argv) {
  if (argc != 2) return UsageError(kGroup, "doc dump takes one document");
  const char* file = argv[1];
  return WithDocument(file, [&](kwDoc& doc, std::string*) {
    // An empty file is a document that never saved: it has no version yet.
    char version[32] = "no version";
    if (doc.GetVersion())
      std::snprintf(version, sizeof version, "version %d.%02d", doc.GetVersion() / 100, doc.GetVersion() % 100);
    std::printf("document %s: %s, %d pages, suspect flags %d threshold %d\n", file, version, doc.GetPageCount(),
                doc.GetSuspectFlags(), doc.GetSuspectThreshold());
    Status status = kStatusOk;
    for (int16_t n = 1; n <= doc.GetPageCount() && status == kStatusOk; ++n) {
      status = doc.LoadPage(n, false, true, false, false, nullptr);
      if (status == kStatusOk) std::fputs(DumpPage(doc.GetCurrentPage()).c_str(), stdout);
    }
    return status;
  });
}

int Text(int argc, char** argv) {
  if (argc != 3) return UsageError(kGroup, "doc text takes a document and the text file");
  return WithDocument(argv[1], [&](kwDoc& doc, std::string* subject) {
    Status status = ExportDocumentText(doc, argv[2]);
    if (status != kStatusOk) *subject = argv[2];
    return status;
  });
}

void PrintLine(void*, const char* line) { std::printf("%s\n", line); }

// The page drawn at its own pixels (scale 1) into a PNG; the words measured
// by the fake metrics or by cairo's faces.
Status DrawPagePng(kwPage* page, const char* out, bool fakeMetrics, const kwDocViewMode& mode) {
  int32_t xRes = page->GetXResolution() > 0 ? page->GetXResolution() : 300;
  double zoom = xRes / 1200.0;
  // A page of no size yet is drawn on Letter paper.
  kwRect r = page->Rect();
  if (r.right <= r.left || r.bottom <= r.top) r.Set(0, 13200, 0, 10200);
  int32_t width = static_cast<int32_t>((static_cast<int32_t>(r.right) - r.left) * zoom + 0.5);
  int32_t height = static_cast<int32_t>((static_cast<int32_t>(r.bottom) - r.top) * zoom + 0.5);
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000) return kStatusBadArgument;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  Status status = kStatusOk;
  {
    CairoContext context(cr, width, height);
    kwFakeFontMetrics fake;
    kwContextFontMetrics real(&context);
    kwContextDocView view(&context, fakeMetrics ? static_cast<kwFontMetrics*>(&fake) : &real, zoom, r, mode);
    context.FillRect(dc::Rect{0, 0, width, height}, dc::Rgb(255, 255, 255));
    status = page->Draw(&view);
  }
  cairo_destroy(cr);
  if (status == kStatusOk && cairo_surface_write_to_png(surface, out) != CAIRO_STATUS_SUCCESS) status = kStatusFileFailed;
  cairo_surface_destroy(surface);
  return status;
}

int Draw(int argc, char** argv) {
  const char* file = nullptr;
  const char* pageText = nullptr;
  const char* png = nullptr;
  bool record = false, fake = false;
  kwDocViewMode mode;
  mode.readingOrder = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--record") == 0) record = true;
    else if (std::strcmp(argv[i], "--fake-metrics") == 0) fake = true;
    else if (std::strcmp(argv[i], "--marks") == 0) mode.marking = true;
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kGroup, "unknown option: ", argv[i]);
    else if (!file) file = argv[i];
    else if (!pageText) pageText = argv[i];
    else if (!png) png = argv[i];
    else return UsageError(kGroup, "doc draw takes a document, a page and OUT.png or --record");
  }
  if (!file || !pageText || record == (png != nullptr))
    return UsageError(kGroup, "doc draw takes a document, a page and OUT.png or --record");
  char* end = nullptr;
  long number = std::strtol(pageText, &end, 10);
  if (*end != '\0' || number < 1 || number > 32767) return UsageError(kGroup, "not a page number: ", pageText);
  return WithDocument(file, [&](kwDoc& doc, std::string* subject) {
    if (number > doc.GetPageCount()) return static_cast<Status>(kStatusWrongObject);
    Status status = doc.LoadPage(static_cast<int16_t>(number), false, true, false, false, nullptr);
    if (status != kStatusOk) return status;
    kwPage* page = doc.GetCurrentPage();
    if (record) {
      // The recording view measures with the fake metrics whatever is asked: it has no fonts.
      kwFakeFontMetrics metrics;
      kwRecordingDocView view(&metrics, mode, PrintLine, nullptr);
      return page->Draw(&view);
    }
    status = DrawPagePng(page, png, fake, mode);
    if (status == kStatusFileFailed) *subject = png;
    return status;
  });
}

}  // namespace

Status ExportDocumentText(kwDoc& doc, const char* path) {
  kwTextWriter writer(&doc);
  Status status = TakeConstructionStatus();
  if (status == kStatusOk) status = writer.Open(path);
  int16_t pages = doc.GetPageCount();
  int16_t step = static_cast<int16_t>(pages > 0 ? writer.GetProgressRange() / pages : 0);
  for (int16_t n = 1; n <= pages && status == kStatusOk; ++n) {
    status = doc.LoadPage(n, false, true, false, false, nullptr);
    if (status == kStatusOk)
      status = writer.WritePage(doc.GetCurrentPage(), static_cast<int16_t>((n - 1) * step), step);
  }
  doc.ReleasePage();
  // A writer given up leaves no file and the old one as it was.
  if (status == kStatusOk) status = writer.Close();
  return status;
}

int DocCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kGroup, "doc: no subcommand");
  if (std::strcmp(argv[1], "export") == 0) return DocExportCommand(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "draw") == 0) return Draw(argc - 1, argv + 1);
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kGroup, "unknown option: ", argv[i]);
  if (std::strcmp(argv[1], "dump") == 0) return Dump(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "text") == 0) return Text(argc - 1, argv + 1);
  return UsageError(kGroup, "unknown doc subcommand: ", argv[1]);
}
