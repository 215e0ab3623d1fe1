// The PDF output as DSC client: the job's parser, the comment slot of its page devices, the EPS page size, the Info texts and the page values.
#include "pdfout/docstruct/dscclient.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pages.h"
#include "interp/pkgservices.h"
#include "interp/stream/stream.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/docstruct/dscparser.h"
#include "pdfout/docstruct/opiproxy.h"

namespace {

DSCParser* g_parser = nullptr;
DSCClientOps* g_ops = nullptr;
char* g_info[3] = {nullptr, nullptr, nullptr};  // Author, Creator, Title
bool g_epsJob = false;
// The bounding box of the EPS job has had its turn: at the prolog's end, or
// at the output of the first page of a job whose prolog never ends.
bool g_epsBoxSettled = false;
// The job's bounding box, kept from its header: the parser may be gone
// (after %%EOF) when the page is output.
struct HeaderBox {
  bool valid;
  std::vector<int32_t> corners;
};
HeaderBox g_epsBox;
constexpr float kFarthestOrigin = 1.0e8f;
// The page box given to the first page, for the later pages of its size.
struct OutputPageBox {
  bool valid;
  int32_t width, height;  // the size the pages had
  EPSPageBox box;
};
OutputPageBox g_pageBox = {false, 0, 0, {0, 0, 0, 0}};
// The page device whose page a restore output, while that restore runs.
const PDFDevice* g_outputAtRestore = nullptr;

void ForgetEPSBox() {
  g_epsBoxSettled = false;
  g_epsBox.valid = false;
  g_epsBox.corners.clear();
  g_pageBox.valid = false;
  g_outputAtRestore = nullptr;
}

// Where an EPS file's bounding box puts the page: its size clamped to
// 72..3240 and centred on the box, offset (dx, dy) in default user space.
// False when the page already has the box's size.
bool PlaceEPSBox(const std::vector<int32_t>& box, float w0, float h0, int32_t* w, int32_t* h, float* dx, float* dy) {
  // 64 bits: the box's corners may be anywhere in the 32-bit range.
  int64_t llx = box[0], lly = box[1], urx = box[2], ury = box[3];
  if (urx - static_cast<int64_t>(w0 + 0.5f) == llx && ury - static_cast<int64_t>(h0 + 0.5f) == lly) return false;
  int64_t bw = urx - llx, bh = ury - lly;
  *w = static_cast<int32_t>(bw < 72 ? 72 : bw > 3240 ? 3240 : bw);
  *h = static_cast<int32_t>(bh < 72 ? 72 : bh > 3240 ? 3240 : bh);
  *dx = static_cast<float>(static_cast<double>(llx) + static_cast<double>(bw - *w) / 2.0);
  *dy = static_cast<float>(static_cast<double>(lly) + static_cast<double>(bh - *h) / 2.0);
  return true;
}

bool IsOPI13(DSCParser* p, int32_t cls, int32_t kind) {
  return cls == kDSCClassSimple && kind == kDSCSimpleOPI && p->stack && p->stack->openingCode == dsc::ALDImageFileName;
}

void ContextBegins(DSCClientOps*, DSCParser* p, int32_t cls, int32_t kind, void*) {
  if (cls == kDSCClassDocument && kind == dsc::EPSF30 && p->stack && !p->stack->outer) g_epsJob = true;
  if (IsOPI13(p, cls, kind) && g_pdfJob.outputActive) BeginOPIProxy();
}

void ContextEnds(DSCClientOps*, DSCParser* p, int32_t cls, int32_t kind, void*) {
  if (IsOPI13(p, cls, kind) && g_pdfJob.outputActive) EndOPIProxy(p->opiContext ? p->opiContext->opi.get() : nullptr);
  if (p->stack && !p->stack->outer) ReleaseDSCClient(false);
}

void ApplyEPSBoundingBox(DSCClientOps*, DSCParser* p, void*) {
  DSCContext* inner = InnermostDSCContext(p);
  if (p->state != 1 || !inner || inner->cls != kDSCClassDocument || inner->kind != dsc::EPSF30) return;
  if (OutermostDocumentContext(inner) != inner) return;
  if (g_epsBoxSettled) return;
  g_epsBoxSettled = true;
  PDFDevice* current = g_currentPDFDevice;
  if (!current || current->kind != kPDFDevicePage) return;
  std::vector<int32_t> box;
  if (!QueryDSCDocument(inner, dsc::BoundingBox, &box, nullptr)) return;
  DeviceRecord* dev = GetGStateDevice();
  float w0 = 0, h0 = 0;
  if (!dev || !GetDevicePageSize(dev, &w0, &h0)) return;
  int32_t w = 0, h = 0;
  float dx = 0, dy = 0;
  if (!PlaceEPSBox(box, w0, h0, &w, &h, &dx, &dy)) return;
  char text[96];
  // The operator of systemdict, whatever the job defined under its name.
  std::snprintf(text, sizeof text, "systemdict begin << /PageSize [%d %d] >> setpagedevice end", w, h);
  if (RunString(text) != 0) return;
  Matrix m;
  DeviceDefaultMatrix(GetGStateDevice(), &m);
  Matrix ctm = *GetCTMRef();
  ctm.tx -= m.a * dx + m.c * dy;
  ctm.ty -= m.b * dx + m.d * dy;
  SetCTM(&ctm);
}

// The bounding box of the EPS job's own header.
void KeepEPSBox(DSCParser* p) {
  DSCContext* doc = FindDocumentContext(InnermostDSCContext(p));
  if (!g_epsJob || !doc || doc->kind != dsc::EPSF30 || OutermostDocumentContext(doc) != doc || g_epsBox.valid) return;
  std::vector<int32_t> box;
  if (!QueryDSCDocument(doc, dsc::BoundingBox, &box, nullptr) || box.size() != 4) return;
  g_epsBox.corners = box;
  g_epsBox.valid = true;
}

void SaveDSCDocumentInfo(DSCClientOps*, DSCParser* p, void*) {
  KeepEPSBox(p);
  DSCContext* doc = FindDocumentContext(InnermostDSCContext(p));
  const int32_t codes[3] = {dsc::For, dsc::Creator, dsc::Title};
  for (int32_t i = 0; i < 3; ++i) {
    std::string text;
    if (g_info[i] || !QueryDSCDocument(doc, codes[i], nullptr, &text)) continue;
    g_info[i] = PDFCopyText(text.c_str(), static_cast<uint32_t>(text.size()));
  }
}

// The document context that the page values come from.
DSCContext* PageDocument() { return g_parser ? FindDocumentContext(InnermostDSCContext(g_parser)) : nullptr; }

// The job's input, or a filter (class names begin with "!"), which a job
// reads its own data through.
bool IsJobInput(StreamRecord* stream) {
  StreamRecord* job = GetStdStream(StdStream::Input);
  if (!job || stream == job) return true;
  const char* name = stream && stream->procs ? stream->procs->name : nullptr;
  return name && name[0] == '!';
}

}  // namespace

void CreateDSCClient() {
  ReleaseDSCClient(false);
  g_epsJob = false;
  ForgetEPSBox();
  HandlerFrame f;
  if (!RunProtected(f, [] { g_parser = NewDSCParser(); })) return;
  g_ops = static_cast<DSCClientOps*>(PDFAllocZeroed(1, sizeof(DSCClientOps)));
  if (!g_ops) {
    ReleaseDSCParser(g_parser);
    g_parser = nullptr;
    return;
  }
  g_ops->contextBegins = ContextBegins;
  g_ops->contextEnds = ContextEnds;
  g_ops->prologEnded = ApplyEPSBoundingBox;
  g_ops->headerEnded = SaveDSCDocumentInfo;
}

bool DSCClientActive() { return g_parser && g_ops; }

void ReleaseDSCClient(bool freeInfo) {
  if (g_parser) ReleaseDSCParser(g_parser);
  g_parser = nullptr;
  PDFFree(g_ops);
  g_ops = nullptr;
  if (!freeInfo) return;
  for (char*& t : g_info) {
    PDFFree(t);
    t = nullptr;
  }
  g_epsJob = false;
  ForgetEPSBox();
}

int32_t PDFDSCComment(PDFDevice* device, StreamRecord* stream, int32_t secondByte) {
  if (!g_parser || !g_ops || g_parser->state >= 2) return 0;
  // The job's structure is in the job's own input, read plain or through
  // filters: the comments of the files it runs (resource files, whose
  // fonts a later job finds loaded) are none of it.
  if (!IsJobInput(stream)) return 0;
  DSCParser* p = g_parser;
  FeedDSCLine(p, g_ops, stream, secondByte, device);
  // A parse stopped inside an OPI block ends its proxy, so that no mark is lost.
  if (g_parser == p && p->state == 3 && p->opiContext && g_pdfJob.outputActive) {
    HandlerFrame f;
    RunProtected(f, [&] { EndOPIProxy(p->opiContext->opi.get()); });
  }
  return 1;
}

char* TakeDSCInfoText(int32_t which) {
  if (which < 0 || which > 2) return nullptr;
  char* t = g_info[which];
  g_info[which] = nullptr;
  return t;
}

int32_t DSCPageRotation(int32_t* rotation) {
  DSCContext* doc = PageDocument();
  if (!doc) return 0;
  std::vector<int32_t> v;
  if (QueryDSCPage(doc, dsc::ViewingOrientation, &v, nullptr) && v.size() == 4) {
    int32_t a = v[0], b = v[1], c = v[2], d = v[3];
    *rotation = a > 0 && d > 0 ? 0 : a < 0 && d < 0 ? 2 : b > 0 && c < 0 ? -1 : b < 0 && c > 0 ? 1 : 0;
    return 1;
  }
  if (QueryDSCPage(doc, dsc::PageOrientation, &v, nullptr) && !v.empty() && v[0] == dsc::Landscape) return 2;
  return 0;
}

char* DSCPagePlateColor() {
  DSCContext* doc = PageDocument();
  std::string text;
  if (!doc || !QueryDSCPage(doc, dsc::PlateColor, nullptr, &text)) return nullptr;
  return PDFCopyText(text.c_str(), static_cast<uint32_t>(text.size()));
}

bool DSCJobIsEPS() { return g_epsJob; }

bool DSCEPSPageBox(int32_t width, int32_t height, EPSPageBox* out) {
  if (!g_epsJob) return false;
  if (g_pageBox.valid) {
    if (g_pageBox.width != width || g_pageBox.height != height) return false;
    *out = g_pageBox.box;
    return true;
  }
  if (g_epsBoxSettled || !g_epsBox.valid) return false;
  g_epsBoxSettled = true;
  int32_t w = 0, h = 0;
  float dx = 0, dy = 0;
  if (!PlaceEPSBox(g_epsBox.corners, static_cast<float>(width), static_cast<float>(height), &w, &h, &dx, &dy))
    return false;
  // A box far out, where no drawing keeps its precision, is not a page.
  if (std::fabs(dx) > kFarthestOrigin || std::fabs(dy) > kFarthestOrigin) return false;
  g_pageBox.valid = true;
  g_pageBox.width = width;
  g_pageBox.height = height;
  g_pageBox.box =
      EPSPageBox{static_cast<int32_t>(std::floor(dx + 0.5f)), static_cast<int32_t>(std::floor(dy + 0.5f)), w, h};
  *out = g_pageBox.box;
  return true;
}

namespace {

// The device that a restore to the level leaves current: the graphics
// state below the last save-marked state that the restore takes away.
DeviceRecord* DeviceAfterRestore(uint32_t level) {
  GStateChain* chain = g_gstateChain;
  GState* s = g_gstate;
  if (!chain || !s) return nullptr;
  uint32_t marks = chain->saveMarks;
  for (; marks > level && s->next; s = s->next)
    if (s->flags & kGSSaveMarked) --marks;
  return s->device;
}

}  // namespace

void OutputEPSPageAtJobEnd(VMEventReason reason, const VMEvent* event) {
  if (reason == VMEventReason::RestoreEnded) g_outputAtRestore = nullptr;
  if (reason != VMEventReason::RestoreBegins || !g_epsJob || !g_pdfJob.outputActive) return;
  PDFDevice* page = FindPageDevice();
  if (!page || !page->contentActive) return;
  // At the job's end; or earlier, when the restore takes the page's device
  // away: an EPS whose drawing happens inside a save made in its prolog
  // (where its bounding box set the page size) ends with that restore, and
  // the page would go with the device.
  if (event->data != 0) {
    DeviceRecord* now = g_gstate ? g_gstate->device : nullptr;
    if (!now || now->pdfDevice != page || DeviceAfterRestore(event->data) == now) return;
  }
  HandlerFrame f;
  if (RunProtected(f, [&] { PDFOutputPage(page, nullptr, 0, 1); })) g_outputAtRestore = page;
}

bool DSCPageOutputAtRestore(const PDFDevice* page) { return page && page == g_outputAtRestore; }

DSCParser* CurrentDSCParser() { return g_parser; }
