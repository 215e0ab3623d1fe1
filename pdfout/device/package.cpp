// The output package: package 6's init, its operators (pdfmark and the output controls) and its collector and restore hooks.
#include "pdfout/device/package.h"

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dictops.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "pdfout/content/encodings.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/docstruct/dscclient.h"
#include "pdfout/docstruct/pdfmark.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/subdevices.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/keptfonts.h"
#include "pdfout/resources/pools.h"

namespace {

// Marks an object the output keeps outside VM when it belongs to the VM
// being collected.
void MarkKeptObject(const PSObject& object, GCState* state) {
  if (!IsComposite(object)) return;
  if (IsGlobalObj(object) != (state->kind == kGCGlobal)) return;
  GCMarkObject(state, object);
}

void MarkTempStreamObject(const PSObject& object, void* state) { MarkKeptObject(object, static_cast<GCState*>(state)); }

void MarkOutputObjects(void*, GCState* state) {
  if (!g_pdfJob.initialised) return;
  MarkResources(MarkKeptObject, state);
  MarkFontResourceCache(MarkKeptObject, state);
  ForEachTempStreamObject(MarkTempStreamObject, state);
}

void ForgetRestoredOutputObjects(VMEventReason, const VMEvent* event, void*) {
  if (!g_pdfJob.initialised) return;
  RestoreResources(event);
  RestoreFontResourceCache(event);
  RestoreKeptFonts(event);
}

// pdfmark's kinds whose operands are positional.
bool IsArrayFormKind(const PSObject& kind) {
  static const int32_t kArrayKinds[] = {pdfname::PUT, pdfname::APPEND, pdfname::PUTINTERVAL, pdfname::CLOSE,
                                        pdfname::SP,  pdfname::BMC,    pdfname::BDC,         pdfname::EMC,
                                        pdfname::MP,  pdfname::DP};
  for (int32_t k : kArrayKinds)
    if (IsPDFName(kind, k)) return true;
  return false;
}

void RunShowPage() {
  PSObject sd, showpage;
  GetSystemDict(&sd);
  if (!DictFind(sd, LiteralNameFromText("showpage"), &showpage)) PDFRaiseUndefined();
  if (ObjType(showpage) == PSObjectType::Operator && IsExecutable(showpage)) {
    OperatorHandlerAt(LengthOrIndex(showpage.tag))();
    return;
  }
  if (ExecuteObject(showpage) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

}  // namespace

void OutputPackageInit(InitReason reason) {
  if (reason == InitReason::RegisterOperators) {
    BindPDFNameTable();
    const OperatorHandler pdfmark[] = {PdfmarkOperator};
    RegisterOperatorSet(pdfmark, 1, kOpSetPdfmark);
    const OperatorHandler controls[] = {DefinePDFEncodingOperator, PDFOutputControl, SetPDFOutputEnabled};
    RegisterOperatorSet(controls, 3, kOpSetPDFOutput);
    // Called before the graphics state's own restore, while the page device lives.
    RegisterVMNotifyProc(OutputEPSPageAtJobEnd, (1u << static_cast<uint32_t>(VMEventReason::RestoreBegins)) |
                                                    (1u << static_cast<uint32_t>(VMEventReason::RestoreEnded)));
  } else if (reason == InitReason::ResetStatics) {
    UnbindPDFNameTable();
    RegisterGCMarkProc(MarkOutputObjects, nullptr);
    RegisterGCRootProc(MarkOutputObjects, nullptr);
    AddRestoreCallback(ForgetRestoredOutputObjects, nullptr);
    InitPDFOutput();
  }
}

void PdfmarkOperator() {
  if (!g_currentPDFDevice) {
    ClearToMarkOperator();
    return;
  }
  PSObject kind = PopOperand();
  if (ObjType(kind) != PSObjectType::Name) RaisePDFObjectError(kPDFObjectTypeCheck, kind, *GetProductNameObject());
  if (IsArrayFormKind(kind)) {
    uint32_t n = CountToMark(g_operandStack);
    PushOperand(MakeInteger(static_cast<int32_t>(n)));
    ArrayOperator();
    AstoreOperator();
    PSObject operands = PopOperand();
    PopOperand();  // the mark
    DispatchPdfmarkArray(operands, kind);
  } else {
    DictMarkCloseOperator();
    PSObject operands = PopOperand();
    DispatchPdfmark(operands, kind);
  }
}

void PDFOutputControl() {
  PSObject second = PopOperand();
  PSObject first = PopOperand();
  if (ObjType(first) == PSObjectType::Integer && ObjInt(first) < 0) {
    WriterParamsChanged();
    return;
  }
  if (second.value == 0) {
    DeviceRecord* d = g_gstate ? GetGStateDevice() : nullptr;
    if (d && d->pdfDevice) {
      PDFDevice* device = d->pdfDevice;
      d->pdfDevice = nullptr;
      if (g_currentPDFDevice == device) g_currentPDFDevice = nullptr;
      // Inside a form's or a pattern's procedure the device is the one the
      // form or pattern is being made in: what it made so far goes as when
      // its procedure fails. Its maker finds the device gone from the cache
      // or cell device and makes no PDF form or pattern.
      if (device->kind == kPDFDeviceForm) {
        AbortPDFForm(device);
      } else if (device->kind == kPDFDevicePattern) {
        AbortPDFPattern(device);
      }
      PDFClassDestroy(device);
    }
    g_pdfJob.outputActive = 0;
    return;
  }
  if (first.value != 0 || !g_pdfJob.outputActive) return;
  if (g_pdfJob.pageBegun) {
    PDFErasePage();
  } else {
    RunShowPage();
  }
}

void SetPDFOutputEnabled() {
  bool on = PopBoolean();
  g_pdfJob.outputActive = g_pdfJob.jobRunning && on;
}
