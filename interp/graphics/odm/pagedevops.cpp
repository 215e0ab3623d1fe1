// The page-device operators: setpagedevice, currentpagedevice, showpage, copypage and the default page device's installation, with the page's life around them (EndPage, copies, the page's output, deactivation).
#include "interp/graphics/odm/pagedevops.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/setpagedevice.h"
#include "interp/graphics/pages.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

constexpr uint32_t kFatalMissingHook = kFatalNoId;  // a page-device hook not installed

const PageDeviceHooks& Hooks() { return *GetPageDeviceHooks(); }

DeviceRecord* CurrentDevice() { return g_gstate->device; }

bool InPageProcedure() { return g_gstateChain->inBeginPage != 0; }

// The in-procedure flag, cleared again on every way out.
class PageProcedureScope {
 public:
  PageProcedureScope() { g_gstateChain->inBeginPage = 1; }
  PageProcedureScope(const PageProcedureScope&) = delete;
  PageProcedureScope& operator=(const PageProcedureScope&) = delete;
  ~PageProcedureScope() { g_gstateChain->inBeginPage = 0; }
};

// Pops what lies above the depth; with the operand the operator took, puts
// it back, so that a raise leaves the operand stack as the operator found it.
void RestoreOperands(uint32_t depth, const PSObject* operand) {
  while (StackDepth(g_operandStack) > depth) PopOperand();
  if (operand && StackDepth(g_operandStack) == depth) PushOperand(*operand);
}

// The operand stack as it is, to be put back as it was. Page-device
// procedures run in nested executions, where no collection takes place.
class OperandSnapshot {
 public:
  OperandSnapshot() {
    uint32_t n = StackDepth(g_operandStack);
    objects_.resize(n);
    for (uint32_t i = 0; i < n; ++i) objects_[i] = *StackPositionOf(g_operandStack, static_cast<int32_t>(n - 1 - i));
  }
  void Restore() {
    uint32_t n = StackDepth(g_operandStack);
    bool same = n == objects_.size();
    for (uint32_t i = 0; same && i < n; ++i) {
      const PSObject& o = *StackPositionOf(g_operandStack, static_cast<int32_t>(n - 1 - i));
      same = o.tag == objects_[i].tag && o.value == objects_[i].value;
    }
    if (same) return;
    ClearStack(g_operandStack);
    for (const PSObject& o : objects_) PushOperand(o);
  }

 private:
  std::vector<PSObject> objects_;
};

// Runs a text whose result does not count: an error or stop inside is
// dropped, an event of the host stays pending, and the operand stack is
// left as it was.
void RunIgnored(const char* text) {
  uint32_t depth = StackDepth(g_operandStack);
  PSObject s = MakeStringObject(text, true);
  RunPageProcedure(s, nullptr, depth);
  RestoreOperands(depth, nullptr);
}

void PersistOutputDevice(ODMHandle dict) {
  // $pgdevicedict lies in global VM: what it keeps must be global too (a
  // dictionary that holds a local object stays out).
  AllocationModeScope global(true);
  uint32_t depth = StackDepth(g_operandStack);
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    Hooks().pushPageDict(dict, 1);
    RunIgnored(
        "dup /OutputDevice 2 copy known "
        "{<< 3 1 roll get 2 index >> "
        "3009292024 internaldict /$pgdevicedict get "
        "/persistDicts 3 -1 roll put} "
        "{pop pop} ifelse pop");
  });
  RestoreOperands(depth, nullptr);
  // Its result does not count; only what is no PostScript error goes on.
  if (!ok && f.code != kRaisePSError && PSErrorOfCode(f.code) < 0) Reraise(f);
}

void AttachPageDeviceState(ODMHandle dict) {
  Hooks().pushPageDict(dict, 1);
  auto* state = static_cast<PageDeviceState*>(DefaultAllocZeroed(sizeof(PageDeviceState)));
  if (!state) {
    PopOperand();
    RaiseLimitCheck();
  }
  state->odmDict = dict;
  state->pageDict = PopOperand();
  RunGuarded(
      [&] {
        DictGet(state->pageDict, GraphicsName(GName::BeginPage), &state->beginPage);
        DictGet(state->pageDict, GraphicsName(GName::EndPage), &state->endPage);
        PSObject copies;
        state->numCopies = DictFindNoCheck(state->pageDict, GraphicsName(GName::NumCopies), &copies) &&
                                   ObjType(copies) == PSObjectType::Integer
                               ? ObjInt(copies)
                               : -1;
      },
      [&] { DefaultFree(state); });
  CurrentDevice()->pageState = state;
}

void ReportFailedKeys(ODMHandle dict) {
  ODMValue failed;
  static const char kKey[] = "FailedKeyPolicyDict";
  if (!ODMDictLookupText(dict, kKey, sizeof kKey - 1, &failed) || failed.kind != kODMDict ||
      ODMDictCount(failed.payload) < 1)
    return;
  DeviceRecord* d = CurrentDevice();
  if (!IsPageDevice(d)) return;
  PSObject policies, report;
  if (!DictFindChecked(d->pageState->pageDict, GraphicsName(GName::Policies), &policies) ||
      ObjType(policies) != PSObjectType::Dictionary)
    return;
  if (!DictFindChecked(policies, GraphicsName(GName::PolicyReport), &report)) return;
  if (!IsArrayLike(report) || !IsExecutable(report) || !HasReadAccess(report)) return;
  uint32_t depth = StackDepth(g_operandStack);
  Hooks().pushPageDict(failed.payload, 0);
  RunPageProcedure(report, "PolicyReport", depth);
}

void RunInstall() {
  PSObject install;
  if (!DictFindChecked(CurrentDevice()->pageState->pageDict, GraphicsName(GName::Install), &install)) return;
  InitGraphicsOperator();
  if (RunPageProcedure(install, "Install", StackDepth(g_operandStack))) SetDefaultMatrix(&g_gstate->ctm);
}

// White paint over the page, then the page as new.
void ErasePageWhite() {
  SetGrayLevel(1.0f);
  g_gstate->flags &= ~kGSOverprint;
  ErasePageOnDevice();
}

// What an EndPage that answered true leads to.
void FinishPage(int32_t showpage) {
  int32_t n = GetNumCopies();
  if (n == 0) return;
  SyncManualFeed();
  OutputPage(showpage, n);
}

// Flatness stays in 0.2 to 100; the bit pattern test sends every negative value to 0.2.
void SetFlatOperator() {
  float value = PopNumber();
  int32_t bits;
  float low = 0.2f;
  int32_t lowBits;
  std::memcpy(&bits, &value, sizeof bits);
  std::memcpy(&lowBits, &low, sizeof lowBits);
  if (bits < lowBits) value = low;
  else if (!(value < 100.0f)) value = 100.0f;
  g_gstate->flatness = value;
}

void CurrentFlatOperator() { PushReal(g_gstate->flatness); }

const NamedHandler kPageHandlers[] = {
    {"copypage", CopyPageOperator},
    {"currentflat", CurrentFlatOperator},
    {"setflat", SetFlatOperator},
    {"showpage", ShowPageOperator},
};
const NamedHandler kPage2Handlers[] = {
    {"currentpagedevice", CurrentPageDeviceOperator},
    {"setpagedevice", SetPageDeviceOperator},
};
const NamedHandler kPageInternalHandlers[] = {
    {".installdefaultpagedevice", InstallDefaultPageDeviceOperator},
};

}  // namespace

// --- setpagedevice ------------------------------------------------------------------------------------

void SetPageDeviceOperator() {
  PSObject dict = PopOperand();
  if (ObjType(dict) != PSObjectType::Dictionary) RaiseTypeCheck();
  uint32_t depth = StackDepth(g_operandStack);
  if (!Hooks().toODMDict) FatalSystemError(kFatalMissingHook);
  ODMHandle request = kODMNullHandle;
  RunGuarded([&] { request = Hooks().toODMDict(dict); }, [&] { RestoreOperands(depth, &dict); });
  DeviceRecord* d = CurrentDevice();
  ODMHandle current = IsPageDevice(d) ? d->pageState->odmDict : kODMNullHandle;
  RunGuarded([&] { SetPageDevice(current, request); },
             [&] {
               if (request) FreeODMDict(request);
               RestoreOperands(depth, &dict);
             });
  if (request) FreeODMDict(request);
}

void SetPageDevice(ODMHandle current, ODMHandle request) {
  bool persist = g_localSaveLevel == 0;
  if (InPageProcedure()) RaiseUndefined();
  if (!Hooks().toODMDict || !Hooks().pushPageDict || !Hooks().makeDevice) FatalSystemError(kFatalMissingHook);
  ODMHandle dict = Negotiate(request, current, persist);
  bool owned = false;
  RunGuarded(
      [&] {
        {
          AllocationModeScope local(false);
          if (persist) PersistOutputDevice(dict);
          DeactivatePageDevice();
          dict = Hooks().makeDevice(dict, &owned);
          AttachPageDeviceState(dict);
        }
        RunInstall();
        ErasePageWhite();
        InitGraphicsOperator();
        EnsureBeginPage();
        ReportFailedKeys(dict);
      },
      // Once the device holds the dictionary it releases it when it goes.
      [&] {
        if (!owned) ReleasePageDeviceDict(dict);
      });
}

ODMHandle Negotiate(ODMHandle request, ODMHandle current, bool persist) {
  ODMHandle errors = NewODMArray(2);
  ODMHandle dict = kODMNullHandle;
  HandlerFrame f;
  bool ok;
  {
    AllocationModeScope local(false);
    ok = RunProtected(f, [&] { dict = ODMSetPageDevice(request, current, persist ? 1 : 0, errors); });
  }
  if (!ok) {
    int32_t code = ODMErrorCode(f);
    if (code < kErrInvalidAccess || code > kErrTypeCheck) {
      FreeODMArray(errors);
      Reraise(f);
    }
    ODMValue key;
    ODMArrayGet(errors, 0, &key);
    PSObject failedKey = MakeNull(), value = MakeNull();
    bool pushed = false;
    if (key.kind == kODMAtom && key.payload != InSlotAtom() && key.payload != OutSlotAtom()) {
      HandlerFrame g;
      RunProtected(g, [&] { pushed = Hooks().pushErrorInfo && Hooks().pushErrorInfo(errors, 0) != 0; });
      if (pushed) {
        PSObject info = TopOperand();
        ArrayGet(info, 0, &failedKey);
        ArrayGet(info, 1, &value);
      }
    }
    FreeODMArray(errors);
    HandlerFrame r;
    RunProtected(r, [&] { RaisePSErrorWithArgs(PageDeviceErrorName(code), failedKey, value); });
    if (pushed) PopOperand();
    Reraise(r);
  }
  FreeODMArray(errors);
  return dict;
}

PSObject PageDeviceErrorName(int32_t code) {
  switch (code) {
    case kErrInvalidAccess: return ErrorNameObject(PSError::invalidaccess);
    case kErrLimitCheck: return ErrorNameObject(PSError::limitcheck);
    case kErrRangeCheck: return ErrorNameObject(PSError::rangecheck);
    case kErrUndefined: return ErrorNameObject(PSError::undefined);
    case kErrTypeCheck: return ErrorNameObject(PSError::typecheck);
    default: return ErrorNameObject(PSError::configurationerror);
  }
}

void InstallDefaultPageDeviceOperator() { SetPageDevice(kODMNullHandle, kODMNullHandle); }

void CurrentPageDeviceOperator() {
  DeviceRecord* d = CurrentDevice();
  if (IsPageDevice(d)) {
    PushOperand(d->pageState->pageDict);
    return;
  }
  PSObject empty;
  NewDict(0, &empty);
  PushOperand(empty);
}

// --- the page's life --------------------------------------------------------------------------------------

bool RunEndPage(DeviceRecord* device, int32_t reason, bool byDefault) {
  if (!IsPageDevice(device)) return byDefault;
  if (InPageProcedure()) RaiseLimitCheck();
  PageProcedureScope scope;
  uint32_t depth = StackDepth(g_operandStack);
  PushOperand(MakeInteger(g_gstateChain->pageCount));
  PushOperand(MakeInteger(reason));
  if (!RunPageProcedure(device->pageState->endPage, "EndPage", depth)) return byDefault;
  bool answer = byDefault;
  HandlerFrame f;
  if (!RunProtected(f, [&] { answer = PopBoolean(); })) {
    // A missing or wrong answer surfaces at the next poll; one at a device
    // change (the job server's restore among them) only goes to the messages.
    if (reason == 2) {
      ReportPageProcedureError("EndPage", *ErrorNameSlot());
    } else {
      SetPendingInterrupt(f.code);
    }
  }
  return answer;
}

int32_t OutputPage(int32_t showpage, int32_t copies) {
  DeviceRecord* d = CurrentDevice();
  int32_t first = 0, second = 0, third = 0, sheet = 0;
  int32_t result = Hooks().getPageHookInfo ? Hooks().getPageHookInfo(d, &first, &second, &third, &sheet) : 0;
  int32_t r = d->procs->outputPage(d, showpage, sheet, copies, result, first, second, third);
  PDFOutputPage(d, showpage == 0 ? 1 : 0, copies);
  return r;
}

void SyncManualFeed() {
  DeviceRecord* d = CurrentDevice();
  ODMValue v;
  if (!IsPageDevice(d) || !ODMDictLookup(d->pageState->odmDict, ManualFeedAtom(), &v)) return;
  for (const char* text : {"/statusdict where pop /statusdict get dup ", "/manualfeed known not ",
                           "{/manualfeed false put}{pop} ifelse\n"}) {
    if (RunString(text) != 0) {
      int32_t code = PendingInterrupt();
      SetPendingInterrupt(0);
      RaiseError(code);
    }
  }
}

void DeactivatePageDevice() {
  // The operands are the caller's (the job server's at the end of a job):
  // whatever EndPage took or changed of them is put back.
  OperandSnapshot kept;
  RunGuarded(
      [] {
        if (RunEndPage(CurrentDevice(), 2, false)) FinishPage(1);
      },
      [&] { kept.Restore(); });
  kept.Restore();
}

void ShowPageOperator() {
  if (InPageProcedure()) RaiseUndefined();
  if (RunEndPage(CurrentDevice(), 0, true)) {
    FinishPage(1);
    uint32_t overprint = g_gstate->flags & kGSOverprint;
    ErasePageWhite();
    g_gstate->flags |= overprint;
  }
  if (g_gstateChain->pageCount < INT32_MAX) ++g_gstateChain->pageCount;
  InitGraphicsOperator();
  RunBeginPage();
}

void CopyPageOperator() {
  if (InPageProcedure()) RaiseUndefined();
  if (RunEndPage(CurrentDevice(), 1, true)) FinishPage(0);
  RunBeginPage();
}

void InitPageDeviceOperators(InitReason reason) {
  if (reason != InitReason::RegisterOperators) return;
  InstallSetHandlers(kOpSetGraphics, kPageHandlers, sizeof kPageHandlers / sizeof kPageHandlers[0]);
  InstallSetHandlers(kOpSetGraphicsLevel2, kPage2Handlers, sizeof kPage2Handlers / sizeof kPage2Handlers[0]);
  InstallSetHandlers(kOpSetGraphicsInternal, kPageInternalHandlers,
                     sizeof kPageInternalHandlers / sizeof kPageInternalHandlers[0]);
}
