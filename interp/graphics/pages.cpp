// Page procedures of devices: the page-device state a device may carry, erasepage, BeginPage, the number of copies, the page-device hooks and the accessors the PDF output reads the page device through.
#include "interp/graphics/pages.h"

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/names.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/vm/vmroot.h"

namespace {

// All hooks start null. Each setter below replaces only its own fields, so their order does not
// matter, and a pointer got from GetPageDeviceHooks also sees hooks set later.
PageDeviceHooks g_hooks{};

// The $error dictionary of systemdict; null when there is none.
PSObject DollarError() {
  PSObject d = MakeNull();
  // Without a VM root or a systemdict there is nothing to look in, and the answer is null.
  if (!g_globalRoot || ObjType(g_globalRoot->systemDict) != PSObjectType::Dictionary) return d;
  // An entry that is not a dictionary is turned back into null, so callers need to test for null
  // only.
  if (!DictFindNoCheck(g_globalRoot->systemDict, LiteralNameFromText("$error"), &d) ||
      ObjType(d) != PSObjectType::Dictionary)
    d = MakeNull();
  return d;
}

// The error the errordict handler recorded, when one is new: its name goes
// to the message channel and it is no longer new.
void ReportDroppedError(const char* procedure) {
  // Returns without a message unless $error exists and its newerror is the boolean true. A plain
  // stop that recorded no error is therefore dropped silently.
  PSObject dollarError = DollarError();
  PSObject isNew, name;
  if (ObjType(dollarError) == PSObjectType::Null ||
      !DictFindNoCheck(dollarError, LiteralNameFromText("newerror"), &isNew) ||
      ObjType(isNew) != PSObjectType::Boolean || !ObjBool(isNew))
    return;
  // With no errorname the message is still printed, with an empty name.
  if (!DictFindNoCheck(dollarError, LiteralNameFromText("errorname"), &name)) name = MakeNull();
  ReportPageProcedureError(procedure, name);
  // Cleared so that a later procedure ending in a plain stop does not report this error again
  // under its own name.
  DictPutText(dollarError, "newerror", MakeBool(false));
}

// Reads a number element of a two-number array entry as a real.
float NumberElement(const PSObject& array, uint32_t index) {
  // Integers are widened to float. Anything else raises, and as no return follows, the raise must
  // not come back.
  PSObject e;
  ArrayGet(array, index, &e);
  if (ObjType(e) == PSObjectType::Integer) return static_cast<float>(ObjInt(e));
  if (ObjType(e) == PSObjectType::Real) return ObjReal(e);
  RaiseTypeCheck();
}

// Reads the first two elements of an array entry. False means that the key is absent, with *a and
// *b untouched; a wrong shape or element raises typecheck instead. The device must have a page
// state, which is not tested here.
bool FindPair(const DeviceRecord* device, GName key, float* a, float* b) {
  PSObject v;
  if (!DictFindNoCheck(device->pageState->pageDict, GraphicsName(key), &v)) return false;
  // Longer arrays are fine: [612 792 null null null] gives 612 and 792, and the rest is not looked
  // at.
  if (!IsArrayLike(v) || ObjLength(v) < 2) RaiseTypeCheck();
  *a = NumberElement(v, 0);
  *b = NumberElement(v, 1);
  return true;
}

}  // namespace

const PageDeviceHooks* GetPageDeviceHooks() { return &g_hooks; }

void SetPageDeviceConversionHooks(uint32_t (*toODMDict)(const PSObject&), void (*pushPageDict)(uint32_t, int32_t),
                                  int32_t (*pushErrorInfo)(uint32_t, int32_t)) {
  g_hooks.toODMDict = toODMDict;
  g_hooks.pushPageDict = pushPageDict;
  g_hooks.pushErrorInfo = pushErrorInfo;
}

void SetMakeDeviceHook(uint32_t (*makeDevice)(uint32_t, bool*)) { g_hooks.makeDevice = makeDevice; }

void SetPageHookInfoHook(int32_t (*getPageHookInfo)(DeviceRecord*, int32_t*, int32_t*, int32_t*, int32_t*)) {
  g_hooks.getPageHookInfo = getPageHookInfo;
}

bool IsPageDevice(const DeviceRecord* d) { return d && d->pageState; }

void ErasePageOnDevice() {
  DeviceRecord* d = g_gstate->device;
  d->procs->erasePage(d, g_gstate->color->deviceColor);
  PDFErasePage();
}

void ErasePageOperator() {
  // The white colour and the cleared overprint flag go into the saved level only. GRestore stands
  // twice because the guard's second procedure covers an error in the erase, and the last line
  // covers the normal end.
  GSave();
  RunGuarded(
      [] {
        SetGrayLevel(1.0f);
        g_gstate->flags &= ~kGSOverprint;
        ErasePageOnDevice();
      },
      [] { GRestore(); });
  GRestore();
}

void RunBeginPage() {
  DeviceRecord* d = g_gstate->device;
  if (!IsPageDevice(d)) return;
  GStateChain* chain = g_gstateChain;
  // Makes EnsureBeginPage refuse another device while this procedure runs. RunPageProcedure
  // returns after a procedure's error instead of raising it, so the flag is cleared below in that
  // case too.
  chain->inBeginPage = 1;
  // Read once, so that enter and leave stay paired even if the procedure changes which output is
  // active.
  bool pdf = PDFClassIsActive() != 0;
  if (pdf) PDFEnterBeginPage();
  // Taken before the page count is pushed, so that a failing procedure's cleanup drops the count
  // as well.
  uint32_t depth = StackDepth(g_operandStack);
  PushOperand(MakeInteger(chain->pageCount));
  RunPageProcedure(d->pageState->beginPage, "BeginPage", depth);
  if (pdf) PDFLeaveBeginPage();
  chain->inBeginPage = 0;
}

void EnsureBeginPage() {
  DeviceRecord* d = g_gstate->device;
  GStateChain* chain = g_gstateChain;
  if (!IsPageDevice(d) || chain->beginPageDevice == d) return;
  // Reached only for a device other than the one recorded, since the same device has already
  // returned above.
  if (chain->inBeginPage) RaiseLimitCheck();
  chain->pageCount = 0;
  // Recorded before the procedure runs, so a nested call for the same device returns at once
  // instead of starting BeginPage again.
  chain->beginPageDevice = d;
  RunBeginPage();
}

int32_t GetNumCopies() {
  DeviceRecord* d = g_gstate->device;
  // A NumCopies of 0 counts as given; -1 falls through. With -1 and a #copies of 3 the answer is
  // 3, and with a #copies of -2 it is 1.
  if (IsPageDevice(d) && d->pageState->numCopies >= 0) return d->pageState->numCopies;
  PSObject copies;
  if (LookupName(GraphicsName(GName::copies), &copies) && ObjType(copies) == PSObjectType::Integer &&
      ObjInt(copies) >= 0)
    return ObjInt(copies);
  return 1;
}

bool RunPageProcedure(const PSObject& proc, const char* name, uint32_t depth) {
  // An error already waiting for the next poll (EndPage's bad answer before
  // BeginPage) waits until the procedure has run: it is not the procedure's.
  int32_t waiting = PendingInterrupt();
  // The name is saved together with the pending code, as an error in the procedure can overwrite
  // the slot.
  PSObject waitingName = *ErrorNameSlot();
  SetPendingInterrupt(0);
  bool completed = ExecuteObject(proc) == 0;
  // The stack is only cut down to the depth. Operands that the procedure took from below it are
  // not put back.
  if (!completed) {
    while (StackDepth(g_operandStack) > depth) PopOperand();
    // Only a stop is forgotten. Any other pending code stays set, and the caller sees it together
    // with the answer false.
    if (PendingInterrupt() == kRaiseStop) {
      SetPendingInterrupt(0);
      if (name) ReportDroppedError(name);
    }
  }
  // The earlier error is put back only when the procedure left nothing pending; otherwise the
  // newer interrupt takes precedence.
  if (waiting && PendingInterrupt() == 0) {
    *ErrorNameSlot() = waitingName;
    SetPendingInterrupt(waiting);
  }
  return completed;
}

void ReportPageProcedureError(const char* procedure, PSObject name) {
  // The extra byte holds the terminator that is added below, since the name is copied by its
  // length. An object that is not a name leaves the text empty.
  char text[kMaxNameLength + 1] = "";
  if (ObjType(name) == PSObjectType::Name) {
    const NameRecord* n = NameOf(name);
    MoveBytes(NameText(n), text, static_cast<int32_t>(NameLength(n)));
    text[NameLength(n)] = 0;
  }
  // Each doubled percent sign prints as one, so the line reads "%%[ Warning: typecheck in
  // BeginPage, not raised ]%%".
  PrintMessage(SystemMessageChannel(), 1, "%%%%[ Warning: %s in %s, not raised ]%%%%\n", text, procedure);
}

void FreePageDeviceState(DeviceRecord* d) {
  // Otherwise a new device allocated at the same address would pass for one whose BeginPage has
  // already run.
  if (g_gstateChain && g_gstateChain->beginPageDevice == d) g_gstateChain->beginPageDevice = nullptr;
  DefaultFree(d->pageState);
  d->pageState = nullptr;
}

// --- the page device as the PDF output reads it -----------------------------------------------------

bool DeviceHasPageDict(const DeviceRecord* device) { return IsPageDevice(device); }

void GetDeviceResolution(const DeviceRecord* device, float* x, float* y) {
  if (!FindPair(device, GName::HWResolution, x, y)) RaiseUndefined();
}

// Only a missing entry answers false; a PageSize that is not an array of at least two numbers
// raises typecheck.
bool GetDevicePageSize(const DeviceRecord* device, float* width, float* height) {
  return FindPair(device, GName::PageSize, width, height);
}

bool GetDeviceOrientation(const DeviceRecord* device, int32_t* orientation) {
  PSObject v;
  if (!DictFindNoCheck(device->pageState->pageDict, GraphicsName(GName::Orientation), &v)) return false;
  *orientation = static_cast<int32_t>(v.value);
  return true;
}
