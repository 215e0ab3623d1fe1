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
#include <vector>

#include "recognizer/app/appservices.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/job/jobinfo.h"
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
#include "platform/cairo/cairocontext.h"
#include "tools/kwtool/kwtool.h"

namespace {

// Dumps, exports, draws and builds recognized documents. DocCommand picks the subcommand and
// passes the arguments shifted by one. Dump, Text, Draw and Fonts hand their work as a lambda to
// WithDocument, which starts the services, opens a copy of the file, runs the work, reports its
// status and takes everything down again. Make starts and stops the services itself, because it
// builds a new document from a text description instead of opening one. ExportDocumentText lies
// outside the unnamed namespace and expects a document that is already open.
constexpr const char* kDocGroup = "doc";

std::string Rect(const kwRect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "[%d %d %d %d]", r.top, r.left, r.bottom, r.right);
  return text;
}

std::string Colour(int32_t colour) {
  // The marker for no colour is tested before formatting; other values print as at least six hex
  // digits, so 0xFF gives "0000ff".
  if (colour == kDocNoColor) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour));
  return text;
}

// The flags without the modified and written marks.
unsigned Flags(const kwDocObj* object) { return static_cast<unsigned>(object->GetFlags() & 0x3FFF); }

// A word's codes in UTF-8, quoted.
std::string Quoted(const char* cp1252) {
  // When the conversion gives null, the cp1252 bytes are printed as they are.
  const char* utf8 = Cp1252ToAutomationText(cp1252);
  return std::string("\"") + (utf8 ? utf8 : cp1252) + "\"";
}

// Prints the object on one line, two blanks of indent for each level, then its children depth
// first. Each case fills line, more or both, and they are joined after the switch.
void DumpObject(std::string& out, kwDocObj* object, int depth) {
  std::string line(2 * static_cast<size_t>(depth), ' ');
  char more[256] = "";
  // Leaf types clear this. It guards the cast to kwDocObjParent below, so a new type without
  // children must clear it too.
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
      // The text in more already stands in the middle of the line; without the reset it would be
      // printed a second time at the end.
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
      // Every character adds its flags, zeros too, so that a position in the list matches a
      // position in the word.
      for (kwDocObj* c = w->Children().First(); c; c = c->GetNext()) {
        char one[8];
        std::snprintf(one, sizeof one, "%s%x", flags.empty() ? "" : " ", Flags(c));
        flags += one;
      }
      // The list is shown only if some character has flags: 0, 4, 0 prints "characters 0 4 0",
      // while 0, 0, 0 prints nothing.
      for (kwDocObj* c = w->Children().First(); c; c = c->GetNext())
        if (Flags(c) != 0) {
          line += " characters " + flags;
          break;
        }
      // A word does have children, but its characters are already covered by the text and the
      // flags.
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
    // A type not listed is shown by its number and not descended into, since nothing here tells
    // whether it has children.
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
  // The path is joined as a string, so its length is not bound by the small head buffer.
  out += std::string(page->ImageFile().GetPath()) + head + Rect(page->Rect()) + " colour " + Colour(page->GetColor());
  out += "\n";
  for (kwDocObj* c = page->Children().First(); c; c = c->GetNext()) DumpObject(out, c, 1);
  return out;
}

// The recognizer started as far as documents need it.
Status StartDocuments() {
  StartRecognizer();
  // Each step runs only if the one before succeeded. After a failure the caller still calls
  // StopDocuments, which copes with a start that got only part of the way.
  Status status = BuildFileTables();
  if (status == kStatusOk) status = FillFileKindTable();
  if (status == kStatusOk) status = BStartup();
  return status;
}

// Shuts down as many times as the start count says; with a count of zero only the recognizer is
// stopped.
void StopDocuments() {
  while (BStartCount() > 0) BShutdown();
  StopRecognizer();
}

// The document of a copy of the file in the work folder (the copy's name in
// copy, to be removed by the caller); its status.
Status OpenCopy(const char* path, kwDoc** out, std::string* copy) {
  struct stat sb;
  if (stat(path, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    // errno is saved first because the second stat call in the message below may change it.
    int error = errno;
    std::fprintf(stderr, "kwtool: %s: %s\n", path, stat(path, &sb) != 0 ? std::strerror(error) : "not a file");
    return kStatusFileFailed;
  }
  const char* work = GetWorkTempFolder();
  if (!work[0]) return kStatusFileFailed;
  kwFileSpec fileName("kwtool-doc", kDocumentFileKind, 0, work);
  *copy = fileName.GetPath();
  // The caller already has the copy's name at this point, so WithDocument also removes a copy that
  // failed halfway.
  Status status = CopyOneFile(copy->c_str(), path);
  if (status != kStatusOk) return status;
  kwDoc* doc = new kwDoc(fileName, false);
  if (!doc) return kStatusNoMemory;
  // A constructor cannot return a status, so it is fetched right after. A document that failed is
  // deleted here and out stays untouched, which leaves the caller's pointer null.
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
  // The work may put another name into subject, for instance an output file, so that the message
  // blames the right file.
  if (status == kStatusOk) status = work(*doc, &subject);
  int code = ReportStatus(status, subject.c_str());
  // The document goes before its file and before the services it runs on. After a failed open the
  // pointer is null and delete does nothing.
  delete doc;
  if (!copy.empty()) unlink(copy.c_str());
  StopDocuments();
  return code;
}

int Dump(int argc, char** argv) {
  if (argc != 2) return UsageError(kDocGroup, "doc dump takes one document");
  const char* file = argv[1];
  return WithDocument(file, [&](kwDoc& doc, std::string*) {
    // An empty file is a document that never saved: it has no version yet.
    char version[32] = "no version";
    // The version is held as a whole number in hundredths: 305 prints as "3.05".
    if (doc.GetVersion())
      std::snprintf(version, sizeof version, "version %d.%02d", doc.GetVersion() / 100, doc.GetVersion() % 100);
    std::printf("document %s: %s, %d pages, suspect flags %d threshold %d\n", file, version, doc.GetPageCount(),
                doc.GetSuspectFlags(), doc.GetSuspectThreshold());
    Status status = kStatusOk;
    // Pages are numbered from 1. The first page that fails to load ends the loop, with the pages
    // before it already printed.
    for (int16_t n = 1; n <= doc.GetPageCount() && status == kStatusOk; ++n) {
      status = doc.LoadPage(n, false, true, false, false, nullptr);
      if (status == kStatusOk) std::fputs(DumpPage(doc.GetCurrentPage()).c_str(), stdout);
    }
    return status;
  });
}

int Text(int argc, char** argv) {
  if (argc != 3) return UsageError(kDocGroup, "doc text takes a document and the text file");
  return WithDocument(argv[1], [&](kwDoc& doc, std::string* subject) {
    Status status = ExportDocumentText(doc, argv[2]);
    // Any failure of the export is reported under the name of the text file.
    if (status != kStatusOk) *subject = argv[2];
    return status;
  });
}

void PrintLine(void*, const char* line) { std::printf("%s\n", line); }

// The page drawn at its own pixels (scale 1) into a PNG; the words measured
// by the fake metrics or by cairo's faces.
Status DrawPagePng(kwPage* page, const char* out, bool fakeMetrics, const kwDocViewMode& mode) {
  // A page without a resolution is drawn as if it had 300 pixels to the inch.
  int32_t xRes = page->GetXResolution() > 0 ? page->GetXResolution() : 300;
  // Page units are 1/1200 inch, so 300 dpi gives a zoom of 0.25, and a Letter page of 10200 by
  // 13200 units becomes 2550 by 3300 pixels.
  double zoom = xRes / 1200.0;
  // A page of no size yet is drawn on Letter paper.
  kwRect r = page->Rect();
  if (r.right <= r.left || r.bottom <= r.top) r.Set(0, 13200, 0, 10200);
  int32_t width = static_cast<int32_t>((static_cast<int32_t>(r.right) - r.left) * zoom + 0.5);
  int32_t height = static_cast<int32_t>((static_cast<int32_t>(r.bottom) - r.top) * zoom + 0.5);
  // Refuses empty and oversized pictures before the surface is allocated.
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000) return kStatusBadArgument;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  Status status = kStatusOk;
  {
    // The block ends the context and the view before the cairo_t they draw with is destroyed.
    CairoContext context(cr, width, height);
    kwFakeFontMetrics fake;
    kwContextFontMetrics real(&context);
    // The cast gives both branches of the choice the same pointer type; the two metrics classes do
    // not convert to each other.
    kwContextDocView view(&context, fakeMetrics ? static_cast<kwFontMetrics*>(&fake) : &real, zoom, r, mode);
    // A new image surface starts as all zeros, which is black in RGB24, so the paper has to be
    // painted first.
    context.FillRect(dc::Rect{0, 0, width, height}, dc::Rgb(255, 255, 255));
    status = page->Draw(&view);
  }
  cairo_destroy(cr);
  // The PNG is written only after the page was drawn without error.
  if (status == kStatusOk && cairo_surface_write_to_png(surface, out) != CAIRO_STATUS_SUCCESS) status = kStatusFileFailed;
  cairo_surface_destroy(surface);
  return status;
}

// Options may stand anywhere among the arguments; the other arguments are taken in order as
// document, page and PNG.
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
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kDocGroup, "unknown option: ", argv[i]);
    else if (!file) file = argv[i];
    else if (!pageText) pageText = argv[i];
    else if (!png) png = argv[i];
    else return UsageError(kDocGroup, "doc draw takes a document, a page and OUT.png or --record");
  }
  // Exactly one of --record and a PNG name must be given: both make the two sides true, neither
  // makes them false, and either way they are equal and refused.
  if (!file || !pageText || record == (png != nullptr))
    return UsageError(kDocGroup, "doc draw takes a document, a page and OUT.png or --record");
  char* end = nullptr;
  long number = std::strtol(pageText, &end, 10);
  // Text without digits reads as 0 and fails the lower bound. The upper bound keeps the later cast
  // to 16 bits exact.
  if (*end != '\0' || number < 1 || number > 32767) return UsageError(kDocGroup, "not a page number: ", pageText);
  return WithDocument(file, [&](kwDoc& doc, std::string* subject) {
    // The page count is known only once the document is open. The cast is there because all
    // returns of a lambda without a declared type must have the same type.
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
    // Only a file failure is blamed on the PNG; other failures are reported on the document.
    if (status == kStatusFileFailed) *subject = png;
    return status;
  });
}

// The document's font table: its unmerged fonts in chain order, the alias
// array, each font's size statistics.
int Fonts(int argc, char** argv) {
  if (argc != 2) return UsageError(kDocGroup, "doc fonts takes one document");
  const char* file = argv[1];
  return WithDocument(file, [file](kwDoc& doc, std::string*) {
    // A document without a version was never saved, so no table is loaded for it and the current
    // one is printed.
    Status status = doc.GetVersion() ? doc.LoadFontTable(false) : kStatusOk;
    if (status != kStatusOk) return status;
    kwFontTable& table = DocumentFontTable();
    std::printf("fonts %s: %d fonts, %d indices\naliases:", file, table.CountFonts(), table.IndexCount());
    for (int32_t i = 0; i < table.IndexCount(); ++i) std::printf(" %d", table.AliasAt(i));
    std::printf("\n");
    for (kwFontRecord* f = table.FirstUnmergedFont(); f; f = f->NextUnmergedFont()) {
      int32_t chars = 0;
      // Adds 1 for each character code that has an entry in the font.
      for (int32_t c = 0; c < kFontChars; ++c) chars += f->GetCharEntry(c) != nullptr;
      // The flags are masked to 16 bits, so at most four hex digits are printed.
      std::printf("font %d number %d \"%s\" style %d size %d flags 0x%x tag %d samples %d A %d B %d chars %d\n",
                  f->index, f->number, f->faceName, static_cast<int>(f->style), f->pointSize, f->flags & 0xFFFF,
                  f->resolutionTag, static_cast<int>(f->sampleCount), f->flagA, f->flagB, static_cast<int>(chars));
      for (int32_t i = 0; i < 6; ++i)
        if (f->s[i].count > 0)
          std::printf("  S%d count %d total %d mean %.2f range %d..%d\n", static_cast<int>(i), f->s[i].count,
                      static_cast<int>(f->s[i].total), static_cast<double>(f->s[i].mean), f->s[i].minimum,
                      f->s[i].maximum);
    }
    return kStatusOk;
  });
}

// One field of a description line: the next tab-separated text.
bool Field(const std::string& line, size_t* at, std::string* out) {
  // A position one past the size means the line is used up, while a position at the size still
  // gives one last empty field. "a" tab "b" gives "a", then "b" and sets the position to 4, and
  // the third call returns false.
  if (*at > line.size()) return false;
  size_t end = line.find('\t', *at);
  *out = line.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
  *at = end == std::string::npos ? line.size() + 1 : end + 1;
  return true;
}

// Reads n fields as decimal numbers. On failure the position and some of the values have already
// changed, so the caller must give up the line.
bool Numbers(const std::string& line, size_t* at, int32_t* values, int n) {
  for (int i = 0; i < n; ++i) {
    std::string f;
    // An empty field is refused here because strtol would read it as 0.
    if (!Field(line, at, &f) || f.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(f.c_str(), &end, 10);
    // The range lets callers narrow the values to 16 bits without loss.
    if (*end || v < -32768 || v > 32767) return false;
    values[i] = static_cast<int32_t>(v);
  }
  return true;
}

// A page described line by line (tabs between fields, texts in cp1252, boxes
// as left, top, right, bottom in pixels of the image):
//   page IMAGE DPI WIDTH HEIGHT    the page image, its resolution and size (first)
//   font FACE STYLE POINTS         a font of the table, index 0, 1 ...
//   line LEFT TOP RIGHT BOTTOM BASELINE
//   word LEFT TOP RIGHT BOTTOM FONT TEXT   a word of the last line
//   rule X1 Y1 X2 Y2 THICKNESS
//   picture LEFT TOP RIGHT BOTTOM CAPTION
// written as a one-page document; the lines' spaces as the document makes them.
int Make(int argc, char** argv) {
  if (argc != 3) return UsageError(kDocGroup, "doc make takes a description and OUT.qsd");
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "kwtool: %s: %s\n", argv[1], std::strerror(errno));
    return kExitStatus;
  }
  // The whole description is read and the file closed before the services start, so no later way
  // out has to close it.
  std::vector<std::string> lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, in)) {
    std::string l = buffer;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (!l.empty()) lines.push_back(l);
  }
  std::fclose(in);
  Status status = StartDocuments();
  if (status != kStatusOk) {
    ReportStatus(status, "the recognizer could not start");
    StopDocuments();
    return kExitNoStart;
  }
  std::string out = argv[2];
  // An old file of that name is removed first, so the new document does not start from its
  // contents.
  unlink(out.c_str());
  // The name's text lives in the recognizer's pools, which go with StopDocuments.
  kwFileSpec* fileName = new kwFileSpec(out.c_str());
  kwDoc* doc = fileName ? new kwDoc(*fileName, false) : nullptr;
  status = doc ? TakeConstructionStatus() : kStatusNoMemory;
  kwPage* page = nullptr;
  if (status == kStatusOk) status = doc->NewPage(1, &page);
  if (status == kStatusOk) doc->SetPageCount(1);
  int32_t dpi = 0;
  kwTxtFrame* frame = nullptr;
  kwDocTextLine* line = nullptr;
  size_t bad = 0;
  // Turns pixels into 1/1200 inch: at 300 dpi, 150 pixels give 600. It sees the current dpi by
  // reference and must not be called while that is still 0.
  auto units = [&](int32_t v) { return static_cast<int16_t>(v * 1200 / dpi); };
  // The loop ends at the first failed status or bad line. bad counts from 1, so 0 means that no
  // line was bad.
  for (size_t n = 0; n < lines.size() && status == kStatusOk && !bad; ++n) {
    const std::string& l = lines[n];
    size_t at = 0;
    std::string kind, text;
    int32_t v[6];
    Field(l, &at, &kind);
    if (kind == "page") {
      int32_t size[3];
      // The resolution must be positive because units divides by it.
      if (!Field(l, &at, &text) || !Numbers(l, &at, size, 3) || size[0] <= 0) {
        bad = n + 1;
        break;
      }
      dpi = size[0];
      page->SetResolution(static_cast<int16_t>(dpi), static_cast<int16_t>(dpi));
      status = page->ImageFile().SetFromPath(text.c_str(), 2);
      page->SetPageInFile(0);
      // kwRect takes top, bottom, left, right, so the height, size[2], comes before the width,
      // size[1].
      page->CopyRect(kwRect(0, units(size[2]), 0, units(size[1])));
      page->SetColor(nullptr, 0xFFFFFF);
      continue;
    }
    // Any other kind of line before the page line is refused, since its boxes could not be
    // converted yet.
    if (dpi == 0) {
      bad = n + 1;
      break;
    }
    kwDocObj* made = nullptr;
    if (kind == "font") {
      if (!Field(l, &at, &text) || !Numbers(l, &at, v, 2)) {
        bad = n + 1;
        break;
      }
      kwFontRecord* f = nullptr;
      status = DocumentFontTable().AddFont(&f);
      if (status != kStatusOk) break;
      // A longer face name is cut to the size of the record's field.
      std::snprintf(f->faceName, sizeof f->faceName, "%s", text.c_str());
      f->style = v[0];
      f->pointSize = static_cast<int16_t>(v[1]);
      f->flagB = 0;
      f->resolutionTag = static_cast<int16_t>(dpi);
    } else if (kind == "line") {
      if (!Numbers(l, &at, v, 5)) {
        bad = n + 1;
        break;
      }
      // The fields come as left, top, right, bottom and are reordered for kwRect. At 300 dpi the
      // box 100 200 900 240 becomes kwRect(800, 960, 400, 3600).
      const kwRect r(units(v[1]), units(v[3]), units(v[0]), units(v[2]));
      // All lines share one text frame, made in layer 3 when the first line comes. Rules go to
      // layer 2 and pictures to layer 1.
      if (!frame) {
        status = page->GetLayer(3)->CreateChildOfType(kDocTypeFrame, &made);
        if (status != kStatusOk || !page->GetLayer(3)->AppendChild(made)) break;
        frame = static_cast<kwTxtFrame*>(made);
        frame->CopyRect(r);
      }
      // The frame grows to take in each new line, so in the end it covers them all.
      kwRect fr = frame->Rect();
      fr.Include(r);
      frame->CopyRect(fr);
      status = frame->CreateChildOfType(kDocTypeLine, &made);
      if (status != kStatusOk || !frame->AppendChild(made)) break;
      line = static_cast<kwDocTextLine*>(made);
      line->CopyRect(r);
      line->SetBaseline(units(v[4]));
      // The image rect stays in pixels, unlike the line's own rect, which is in page units.
      line->SetImageRect(kwRect(static_cast<int16_t>(v[1]), static_cast<int16_t>(v[3]), static_cast<int16_t>(v[0]),
                                static_cast<int16_t>(v[2])));
    } else if (kind == "word") {
      // A word needs a line before it to belong to. Its text is one field, so it may hold blanks
      // but no tab.
      if (!line || !Numbers(l, &at, v, 5) || !Field(l, &at, &text) || text.empty()) {
        bad = n + 1;
        break;
      }
      status = line->CreateChildOfType(kDocTypeWord, &made);
      if (status != kStatusOk || !line->AppendChild(made)) break;
      auto* word = static_cast<kwWord*>(made);
      word->CopyRect(kwRect(units(v[1]), units(v[3]), units(v[0]), units(v[2])));
      word->SetImageRect(kwRect(static_cast<int16_t>(v[1]), static_cast<int16_t>(v[3]), static_cast<int16_t>(v[0]),
                                static_cast<int16_t>(v[2])));
      word->SetFontIndex(static_cast<int16_t>(v[4]));
      word->SetConfidence(99);
      word->SetColor(nullptr, 0);
      // Reading as unsigned keeps codes above 127 positive: byte 0xE9 gives 233, not -23. The
      // break below leaves only this loop; a failed status then also ends the outer one.
      for (unsigned char c : text) {
        kwDocObj* ch = nullptr;
        status = word->CreateChildOfType(kDocTypeChar, &ch);
        if (status != kStatusOk || !word->AppendChild(ch)) break;
        static_cast<kwChar*>(ch)->SetCode(c);
        ch->SetColor(nullptr, 0);
      }
    } else if (kind == "rule") {
      if (!Numbers(l, &at, v, 5)) {
        bad = n + 1;
        break;
      }
      status = page->GetLayer(2)->CreateChildOfType(kDocTypeGraphicLine, &made);
      if (status != kStatusOk || !page->GetLayer(2)->AppendChild(made)) break;
      auto* rule = static_cast<kwGraphicLine*>(made);
      // The vertical coordinate goes first in kwPoint, so Y1 and X1 change places against the
      // order in the description.
      rule->SetEndPoints(kwPoint(units(v[1]), units(v[0])), kwPoint(units(v[3]), units(v[2])));
      rule->SetThickness(units(v[4]));
      rule->SetColor(nullptr, 0);
    } else if (kind == "picture") {
      // The caption may be empty, but its tab must be there: without it Field finds the line used
      // up and the line is refused.
      if (!Numbers(l, &at, v, 4) || !Field(l, &at, &text)) {
        bad = n + 1;
        break;
      }
      status = page->GetLayer(1)->CreateChildOfType(kDocTypeImageRect, &made);
      if (status != kStatusOk || !page->GetLayer(1)->AppendChild(made)) break;
      auto* picture = static_cast<kwImageRect*>(made);
      picture->CopyRect(kwRect(units(v[1]), units(v[3]), units(v[0]), units(v[2])));
      picture->SetPictureRect(kwRect(static_cast<int16_t>(v[1]), static_cast<int16_t>(v[3]),
                                     static_cast<int16_t>(v[0]), static_cast<int16_t>(v[2])));
      picture->SetName(text.c_str());
    } else {
      bad = n + 1;
    }
  }
  // The spaces are made once all words are in place. The cast holds because only lines are ever
  // appended to this frame.
  if (status == kStatusOk && !bad && frame)
    for (kwDocObj* o = frame->Children().First(); o && status == kStatusOk; o = o->GetNext())
      status = static_cast<kwDocTextLine*>(o)->MakeSpaces();
  // Nothing is saved after a bad line or a failed step. An empty description gets this far and is
  // saved as one empty page.
  if (status == kStatusOk && !bad) status = doc->Save();
  // The document goes first, then the name it was made with, then the services.
  delete doc;
  delete fileName;
  StopDocuments();
  if (bad) {
    // Removes whatever may stand under the output name, so a refused description leaves no
    // document behind.
    unlink(out.c_str());
    std::fprintf(stderr, "kwtool: %s:%zu: not a description line\n", argv[1], bad);
    return kExitStatus;
  }
  if (status != kStatusOk) unlink(out.c_str());
  return ReportStatus(status, argv[2]);
}

}  // namespace

Status ExportDocumentText(kwDoc& doc, const char* path) {
  kwTextWriter writer(&doc);
  Status status = TakeConstructionStatus();
  if (status == kStatusOk) status = writer.Open(path);
  int16_t pages = doc.GetPageCount();
  // Each page gets an equal share of the progress range, and a document without pages avoids the
  // division. A range of 1000 over 3 pages gives steps of 333, starting at 0, 333 and 666.
  int16_t step = static_cast<int16_t>(pages > 0 ? writer.GetProgressRange() / pages : 0);
  for (int16_t n = 1; n <= pages && status == kStatusOk; ++n) {
    status = doc.LoadPage(n, false, true, false, false, nullptr);
    if (status == kStatusOk)
      status = writer.WritePage(doc.GetCurrentPage(), static_cast<int16_t>((n - 1) * step), step);
  }
  // The page is released whether or not the export succeeded.
  doc.ReleasePage();
  // A writer given up leaves no file and the old one as it was.
  if (status == kStatusOk) status = writer.Close();
  return status;
}

int DocCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kDocGroup, "doc: no subcommand");
  // export and draw come before the loop below because it refuses anything that looks like an
  // option, and draw has options of its own.
  if (std::strcmp(argv[1], "export") == 0) return DocExportCommand(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "draw") == 0) return Draw(argc - 1, argv + 1);
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kDocGroup, "unknown option: ", argv[i]);
  if (std::strcmp(argv[1], "dump") == 0) return Dump(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "text") == 0) return Text(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "fonts") == 0) return Fonts(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "make") == 0) return Make(argc - 1, argv + 1);
  return UsageError(kDocGroup, "unknown doc subcommand: ", argv[1]);
}
