// OPI proxies: what a page draws inside an OPI 1.3 block becomes a form XObject carrying the block's OPI record.
#include "pdfout/docstruct/opiproxy.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pdfoperands.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/docstruct/dscclient.h"
#include "pdfout/docstruct/dscparser.h"
#include "pdfout/docstruct/pdfmarkforms.h"
#include "pdfout/resources/formresources.h"
#include "pdfout/resources/pooledobjects.h"
#include "pdfout/resources/pools.h"
#include "pdfout/resources/xobjects.h"

namespace {

// The matrices at the block's start, attached to the redirection.
struct ProxyStart {
  Matrix ctm;
  Matrix inverseDefault;
  int32_t outerStream;  // the marked-content stream outside the proxy
};

void FreeProxyStart(void* object) { PDFFree(object); }

// Gives null for any other kind of device, which turns both BeginOPIProxy and EndOPIProxy into
// no-ops.
PDFDevice* PageDeviceIfCurrent() {
  PDFDevice* d = g_currentPDFDevice;
  return d && d->kind == kPDFDevicePage ? d : nullptr;
}

}  // namespace

void BeginOPIProxy() {
  PDFDevice* device = PageDeviceIfCurrent();
  // No proxy starts while the device is already redirected. If that redirection is of another
  // kind, EndOPIProxy sees a different release function and leaves it alone.
  if (!device || device->saved) return;
  EnsurePDFFileOpen();
  auto* start = static_cast<ProxyStart*>(PDFAllocOrLimit(sizeof(ProxyStart)));
  // Both matrices are saved now because the block's own code may change the CTM before the proxy
  // ends.
  start->ctm = *GetCTMRef();
  start->inverseDefault = device->defaultInverse;
  RunGuarded(
      [&] {
        PDFPageContentState* s = PDFDeviceContentState(device);
        PDFPaintOperands paint;
        ReadPDFPaintOperands(&paint);
        if (s && !GetContentGState(s, &g_clipClass, &paint)) PDFRaiseLimitCheck();
        if (!BeginPDFRedirect(device, 0, start, FreeProxyStart)) PDFRaiseLimitCheck();
        // Filled in after start was handed to the redirection; EndOPIProxy reads it back through
        // device->attached.
        start->outerStream = EnterMarkedContentStream();
      },
      [&] { PDFFree(start); });
}

void EndOPIProxy(const OPIInfo* record) {
  PDFDevice* device = PageDeviceIfCurrent();
  // The release function doubles as a type tag: only when it is FreeProxyStart may attached be
  // read as a ProxyStart.
  if (!device || !device->saved || device->release != FreeProxyStart) return;
  // Copied before the redirection is touched, so a failure here leaves the proxy open and the page
  // state unchanged.
  OPIInfo* copy = CopyOPIInfo(record);
  auto* start = static_cast<ProxyStart*>(device->attached);
  Matrix formMatrix;
  // Computed before EndPDFRedirect, because start belongs to the redirection that ends there.
  ConcatMatrices(&start->ctm, &start->inverseDefault, &formMatrix);
  LeaveMarkedContentStream(device, start->outerStream);
  PDFNameList names;
  InitPDFNameList(&names);
  int32_t index = -1, filtered = 0;
  EndPDFRedirect(device, &names, &index, &filtered);
  FormResource* form = nullptr;
  FormUseElement* e = nullptr;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    form = reinterpret_cast<FormResource*>(AllocZeroedPDFResource(kFormKind));
    if (!form) PDFRaiseLimitCheck();
    form->head.tempStream = index;
    form->head.names = names;
    // The form now owns the names and the stream. The locals are reset, as copy is below, so that
    // the failure path does not free what the form holds.
    InitPDFNameList(&names);
    index = -1;
    form->encoded = filtered;
    form->matrix = kIdentityMatrix;
    form->level1Stream = -1;
    form->objectName = MakeNull();
    form->opi = copy;
    copy = nullptr;
    if (form->opi && (form->opi->seen & kOPISeenPosition)) {
      const float* q = form->opi->position;
      // The position holds four x, y corners in any order, and the box is their extent: (50,0),
      // (100,50), (50,100), (0,50) gives 0, 0 to 100, 100. Without a position the box stays
      // zeroed.
      PDFBox b{q[0], q[1], q[0], q[1]};
      for (int32_t i = 2; i < 8; i += 2) {
        if (q[i] < b.llx) b.llx = q[i];
        if (q[i] > b.urx) b.urx = q[i];
        if (q[i + 1] < b.lly) b.lly = q[i + 1];
        if (q[i + 1] > b.ury) b.ury = q[i + 1];
      }
      form->box = b;
    }
    // Asked for only after the redirection has ended, so the use of the form lands in the content
    // outside the proxy.
    PDFPageContentState* s = PDFDeviceContentState(device);
    if (!s) PDFRaiseLimitCheck();
    PDFPaintOperands paint;
    ReadPDFPaintOperands(&paint);
    ContentElement* clip = GetContentGState(s, &g_clipClass, &paint);
    if (!clip) PDFRaiseLimitCheck();
    e = reinterpret_cast<FormUseElement*>(AllocPooledObject(&g_formUseClass));
    if (!e) PDFRaiseLimitCheck();
    // Only the part behind the common head is cleared, which keeps what the pool set up in the
    // head.
    std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, sizeof(FormUseElement) - sizeof(ContentElement));
    e->head.next = e->head.previous = nullptr;
    RetainPooledObject(&e->head);
    // The element keeps a pointer to the clip, so it needs a reference of its own.
    RetainPooledObject(clip);
    e->clip = clip;
    e->visibility = 1;  // taken as crossing the clip
    e->form = form;
    e->matrix = formMatrix;
    MarkResourceUsed(device, &form->head);
    AddContentElement(s, &e->head);
  });
  if (!ok) {
    if (e) ReleasePooledObject(&e->head);
    // Null once the form has taken the record, so this frees only a copy that was never handed
    // over.
    FreeOPIInfo(copy);
    FreePDFNameList(&names);
    Reraise(f);
  }
}

bool EndOPIProxyAtPageOutput(PDFDevice* device) {
  // The device must also be the current one, because EndOPIProxy works on g_currentPDFDevice and
  // not on an argument.
  if (!device || !device->saved || device->release != FreeProxyStart || g_currentPDFDevice != device) return false;
  DSCParser* p = CurrentDSCParser();
  // Without an open OPI context the form is still made, only with no record and a zeroed box.
  EndOPIProxy(p && p->opiContext ? p->opiContext->opi.get() : nullptr);
  return true;
}
