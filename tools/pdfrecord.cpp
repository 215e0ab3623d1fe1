// A recording PDF output: it installs the PDF device class and makes PDF devices that write one line per class operation and drawing procedure, numbering interpreter devices D1... and PDF devices P1....
#include "tools/pdfrecord.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interp/base/arith.h"
#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pages.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/standins.h"
#include "interp/startup.h"

namespace {

enum class Kind : int32_t { Form = 1, Pattern = 2, Glyph = 3, AbandonedGlyph = 4, Page = 5 };

// A recorded PDF device: its procedures first, as every PDF device.
struct Recorded {
  PDFDeviceProcs procs;
  int32_t number;
  Kind kind;
  Matrix matrix;  // device space to the content's space
  bool alive;
  bool content;   // a form or pattern between its begin and its end
  int32_t suppress;
  int32_t inBeginPage;
  Recorded* next;
};

struct Recorder {
  PDFRecordSink sink = nullptr;
  void* data = nullptr;
  bool active = false;
  std::vector<std::unique_ptr<Recorded>> devices;
  std::map<const DeviceRecord*, int32_t> deviceNumbers;
  int32_t formTags = 0;
};
Recorder g_rec;

void Line(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_rec.sink) g_rec.sink(text, g_rec.data);
}

Recorded* Rec(PDFDevice* d) { return reinterpret_cast<Recorded*>(d); }
PDFDevice* AsPDF(Recorded* r) { return reinterpret_cast<PDFDevice*>(r); }

int32_t DeviceNumber(const DeviceRecord* d) {
  auto found = g_rec.deviceNumbers.find(d);
  if (found != g_rec.deviceNumbers.end()) return found->second;
  int32_t n = static_cast<int32_t>(g_rec.deviceNumbers.size()) + 1;
  g_rec.deviceNumbers[d] = n;
  return n;
}

// A point of device space in the device's content space (default user space for a page).
void ContentPoint(const Recorded* r, float x, float y, float* ux, float* uy) {
  FloatPoint p;
  TransformPoint(x, y, &r->matrix, &p);
  *ux = p.x;
  *uy = p.y;
}

bool Usable(Recorded* r, const char* slot) {
  if (r->alive) return true;
  Line("!! P%d %s after destroy", r->number, slot);
  return false;
}

// --- drawing procedures ------------------------------------------------------------------------

// The page device's size, resolution and orientation as the PDF output reads them.
std::string PageDeviceText(const DeviceRecord* device) {
  if (!DeviceHasPageDict(device)) return "";
  std::string text;
  HandlerFrame f;
  RunProtected(f, [&] {
    char part[96];
    float w, h, x, y;
    int32_t o;
    if (GetDevicePageSize(device, &w, &h)) {
      std::snprintf(part, sizeof part, " size %g %g", static_cast<double>(w), static_cast<double>(h));
      text += part;
    }
    GetDeviceResolution(device, &x, &y);
    std::snprintf(part, sizeof part, " res %g %g", static_cast<double>(x), static_cast<double>(y));
    text += part;
    if (GetDeviceOrientation(device, &o)) {
      std::snprintf(part, sizeof part, " orientation %d", o);
      text += part;
    }
  });
  return text;
}

int32_t OutputPage(PDFDevice* d, DeviceRecord* device, int32_t copypage, int32_t copies) {
  Recorded* r = Rec(d);
  if (Usable(r, "output")) Line("P%d %s D%d copies %d%s", r->number, copypage ? "copypage" : "showpage",
                                DeviceNumber(device), copies, PageDeviceText(device).c_str());
  return 0;
}
void ErasePage(PDFDevice* d) {
  if (Usable(Rec(d), "erase")) Line("P%d erasepage", Rec(d)->number);
}
void EnterBeginPage(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!Usable(r, "beginpage")) return;
  ++r->inBeginPage;
  Line("P%d beginpage enter", r->number);
}
void LeaveBeginPage(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!Usable(r, "beginpage")) return;
  if (r->inBeginPage <= 0) {
    Line("!! P%d beginpage leave without enter", r->number);
    return;
  }
  --r->inBeginPage;
  Line("P%d beginpage leave", r->number);
}
void Fill(PDFDevice* d, int32_t evenOdd) {
  Recorded* r = Rec(d);
  if (!Usable(r, "fill")) return;
  const float* box = GetPathBBox(GetGStatePath());
  float x0, y0, x1, y1;
  ContentPoint(r, box[0], box[1], &x0, &y0);
  ContentPoint(r, box[2], box[3], &x1, &y1);
  Line("P%d fill %s box %.3f %.3f %.3f %.3f", r->number, evenOdd ? "evenodd" : "nonzero", x0, y0, x1, y1);
}
void RectFill(PDFDevice* d, float x, float y, float w, float h, const Matrix* m) {
  Recorded* r = Rec(d);
  if (!Usable(r, "rectfill")) return;
  FloatPoint a, b;
  TransformPoint(x, y, m, &a);
  TransformPoint(x + w, y + h, m, &b);
  float x0, y0, x1, y1;
  ContentPoint(r, a.x, a.y, &x0, &y0);
  ContentPoint(r, b.x, b.y, &x1, &y1);
  Line("P%d rectfill %.3f %.3f %.3f %.3f", r->number, x0, y0, x1, y1);
}
void Stroke(PDFDevice* d) {
  if (Usable(Rec(d), "stroke")) Line("P%d stroke width %.3f", Rec(d)->number, g_gstate->lineWidth);
}
int32_t GlyphAsText(PDFDevice* d, const GlyphRef* g, int32_t first) {
  if (Usable(Rec(d), "glyphastext")) Line("P%d glyphastext code %d first %d", Rec(d)->number, g->code, first);
  return 0;
}
void ShowGlyph(PDFDevice* d, const GlyphRef* g, float x, float y, int32_t first, int32_t wmode) {
  Recorded* r = Rec(d);
  if (!Usable(r, "glyph")) return;
  float ux, uy;
  ContentPoint(r, x, y, &ux, &uy);
  Line("P%d glyph code %d at %.3f %.3f first %d wmode %d", r->number, g->code, ux, uy, first, wmode);
}
void ShowNamedGlyph(PDFDevice* d, const GlyphRef* g, const PSObject&, int32_t code) {
  if (Usable(Rec(d), "namedglyph")) Line("P%d namedglyph code %d key %u", Rec(d)->number, code, g->key);
}
void Image(PDFDevice* d, ImageRecord*, int32_t, int32_t rowsDone, const Matrix*) {
  if (Usable(Rec(d), "image")) Line("P%d image rows %d", Rec(d)->number, rowsDone);
}
void ExecForm(PDFDevice* d, PDFFormRef form) {
  if (Usable(Rec(d), "execform"))
    Line("P%d execform F%d", Rec(d)->number, static_cast<int32_t>(reinterpret_cast<intptr_t>(form)));
}
PDFDevice* SuppressMarks(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (Usable(r, "suppress")) Line("P%d suppress %d", r->number, ++r->suppress);
  return d;
}
void ResumeMarks(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!Usable(r, "resume")) return;
  if (r->suppress <= 0) {
    Line("!! P%d resume without suppress", r->number);
    return;
  }
  Line("P%d resume %d", r->number, --r->suppress);
}
void RecordCharPath(PDFDevice* d, void** slot) {
  if (Usable(Rec(d), "charpath")) Line("P%d charpath", Rec(d)->number);
  *slot = nullptr;
}
void SetScreen(PDFDevice* d, int32_t id, double frequency, double angle, const PSObject&) {
  if (Usable(Rec(d), "setscreen")) Line("P%d setscreen %d %.3f %.3f", Rec(d)->number, id, frequency, angle);
}

const PDFDeviceProcs kPageProcs = {OutputPage, ErasePage,   EnterBeginPage, LeaveBeginPage, Fill,
                                   RectFill,   Stroke,      GlyphAsText,    ShowGlyph,      ShowNamedGlyph,
                                   Image,      ExecForm,    SuppressMarks,  ResumeMarks,    nullptr,
                                   RecordCharPath, SetScreen};
// Forms, patterns and glyphs never output, erase or see BeginPage.
const PDFDeviceProcs kContentProcs = {nullptr, nullptr,     nullptr,       nullptr,     Fill,
                                      RectFill, Stroke,     GlyphAsText,   ShowGlyph,   ShowNamedGlyph,
                                      Image,    ExecForm,   SuppressMarks, ResumeMarks, nullptr,
                                      RecordCharPath, SetScreen};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Form: return "form";
    case Kind::Pattern: return "pattern";
    case Kind::Glyph:
    case Kind::AbandonedGlyph: return "glyph";
    default: return "page";
  }
}

Recorded* NewRecorded(Kind kind, const Matrix& matrix) {
  auto r = std::make_unique<Recorded>();
  r->procs = kind == Kind::Page ? kPageProcs : kContentProcs;
  r->number = static_cast<int32_t>(g_rec.devices.size()) + 1;
  r->kind = kind;
  r->matrix = matrix;
  r->alive = true;
  r->content = kind != Kind::Page;
  g_rec.devices.push_back(std::move(r));
  return g_rec.devices.back().get();
}

// The inverse of a matrix, identity when it has none.
Matrix InverseOrIdentity(const Matrix* m) {
  Matrix inv = kIdentityMatrix;
  HandlerFrame f;
  if (!RunProtected(f, [&] { InvertMatrix(m, &inv); })) inv = kIdentityMatrix;
  return inv;
}

// --- class operations ------------------------------------------------------------------------------

int32_t IsActive() {
  Line("active %d", g_rec.active ? 1 : 0);
  return g_rec.active ? 1 : 0;
}

int32_t RegisterFont(const PSObject& key, const PSObject&, int32_t fontType) {
  std::string name = "?";
  if (ObjType(key) == PSObjectType::Name) {
    NameRecord* n = NameOf(key);
    name.assign(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  }
  Line("font /%s type %d", name.c_str(), fontType);
  return 0;
}

void ClearCurrent(DeviceRecord* device) {
  Line("clear D%d", DeviceNumber(device));
  g_currentPDFDevice = nullptr;
}

void Select(DeviceRecord* device) {
  PDFDevice* pdf = device->pdfDevice;
  if (!pdf) {
    Line("select D%d", DeviceNumber(device));
    g_currentPDFDevice = nullptr;
    return;
  }
  Recorded* r = Rec(pdf);
  Line("select D%d P%d", DeviceNumber(device), r->number);
  if (!r->next && g_currentPDFDevice != pdf) r->next = Rec(g_currentPDFDevice);
  g_currentPDFDevice = pdf;
}

PDFDevice* CreatePage(DeviceRecord* device) {
  if (!g_rec.active) {
    Line("page D%d none", DeviceNumber(device));
    return nullptr;
  }
  Matrix m;
  DeviceDefaultMatrix(device, &m);
  Recorded* r = NewRecorded(Kind::Page, InverseOrIdentity(&m));
  int32_t box[4];
  DeviceInitialClip(device, box);
  Line("page D%d P%d size %d %d", DeviceNumber(device), r->number, box[1] - box[0], box[3] - box[2]);
  return AsPDF(r);
}

PDFDevice* BeginContent(Kind kind, const Matrix& matrix) {
  if (!g_currentPDFDevice || !g_rec.active) {
    Line("%s begin none", KindName(kind));
    return nullptr;
  }
  Recorded* r = NewRecorded(kind, matrix);
  Line("%s begin P%d", KindName(kind), r->number);
  return AsPDF(r);
}

bool EndContent(PDFDevice* d, Kind kind, const char* what) {
  Recorded* r = Rec(d);
  if (!r->alive || r->kind != kind || !r->content) {
    Line("!! %s %s of P%d without begin", KindName(kind), what, r->number);
    return false;
  }
  r->content = false;
  Line("%s %s P%d", KindName(kind), what, r->number);
  return true;
}

PDFDevice* BeginForm(const PSObject&, const Matrix* m) { return BeginContent(Kind::Form, InverseOrIdentity(m)); }
PDFFormRef EndForm(PDFDevice* d, const PSObject&) {
  if (!EndContent(d, Kind::Form, "end")) return nullptr;
  return reinterpret_cast<PDFFormRef>(static_cast<intptr_t>(++g_rec.formTags));
}
void AbortForm(PDFDevice* d) { EndContent(d, Kind::Form, "abort"); }
PDFDevice* BeginPattern(const PSObject&, const Matrix*, const Matrix* m) { return BeginContent(Kind::Pattern, *m); }
PDFPatternRef EndPattern(PDFDevice* d, const PSObject&) {
  return EndContent(d, Kind::Pattern, "end") ? d : nullptr;
}
void AbortPattern(PDFDevice* d) { EndContent(d, Kind::Pattern, "abort"); }

PDFDevice* BeginGlyph(DeviceRecord* cache, const PDFType3GlyphInfo*) {
  if (!g_currentPDFDevice || !g_rec.active) {
    Line("glyph begin D%d none", DeviceNumber(cache));
    return nullptr;
  }
  Matrix m;
  DeviceDefaultMatrix(cache, &m);
  Recorded* r = NewRecorded(Kind::Glyph, InverseOrIdentity(&m));
  Line("glyph begin D%d P%d", DeviceNumber(cache), r->number);
  return AsPDF(r);
}

void EndGlyph(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!r->alive || r->kind != Kind::Glyph) {
    Line("!! glyph abandon of P%d without begin", r->number);
    return;
  }
  r->kind = Kind::AbandonedGlyph;
  r->content = false;
  Line("glyph abandon P%d", r->number);
}

void Destroy(PDFDevice* d) {
  Recorded* r = Rec(d);
  if (!r->alive) {
    Line("!! P%d destroyed twice", r->number);
    return;
  }
  r->alive = false;
  r->content = false;
  if (g_currentPDFDevice == d) g_currentPDFDevice = nullptr;
  Line("destroy P%d", r->number);
}

const PDFDeviceClass kClass = {IsActive,     RegisterFont, ClearCurrent, Select,     CreatePage,
                               BeginForm,    EndForm,      AbortForm,    BeginPattern, EndPattern,
                               AbortPattern, BeginGlyph,   EndGlyph,     Destroy};

// --- attachment ---------------------------------------------------------------------------------------

void PopPairOperator() {
  PopOperator();
  PopOperator();
}

// The PDF output's operator sets (package 6) are registered here too, so that
// the image serves the recorder: pdfmark takes its operands, the output
// controls do nothing.
void PackageInit(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_pdfDeviceClass = &kClass;
    g_currentPDFDevice = nullptr;
  } else if (reason == InitReason::RegisterOperators) {
    const OperatorHandler pdfmark[] = {ClearToMarkOperator};
    RegisterOperatorSet(pdfmark, 1, kOpSetPdfmark);
    const OperatorHandler controls[] = {nullptr, PopPairOperator, PopOperator};
    RegisterOperatorSet(controls, 3, kOpSetPDFOutput);
  }
}

void RegisterPackage(int32_t) { AddPackageInit(PackageInit); }
void RuntimeInit(AttachResult*) {}

AttachResult g_attach = {RuntimeInit, RegisterPackage};

}  // namespace

void ResetPDFRecorder(PDFRecordSink sink, void* data) {
  g_rec.devices.clear();
  g_rec.deviceNumbers.clear();
  g_rec.sink = sink;
  g_rec.data = data;
  g_rec.active = false;
  g_rec.formTags = 0;
}

AttachResult* PDFRecordAttach(const DirectoryList*, void (*)(const uint8_t*, int32_t, void*), FontDatabaseRecord*,
                              void*, void*) {
  return &g_attach;
}

void PDFRecordStartJob() {
  g_rec.active = true;
  Line("job begin");
}

void PDFRecordEndJob() {
  for (const auto& r : g_rec.devices)
    if (r->alive && r->kind != Kind::Page) Line("!! P%d (%s) alive at job end", r->number, KindName(r->kind));
  g_rec.active = false;
  Line("job end");
}
