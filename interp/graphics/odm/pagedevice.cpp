// Page-device procedures: the record that ties a page-device dictionary to its output device, the device's activation and release, the making of the device with its page scale, the page hook information, the per-context statics and the host start-up.
#include "interp/graphics/odm/pagedevice.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/contexts.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/odm/convert.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/media.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/pages.h"
#include "interp/memory/heaps.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/sysnames.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

constexpr uint32_t kFatalPageHost = kFatalNoId;  // no host, no hook slot, a bad page scale or a null record
// Executed when an installed page device becomes current again, when it is a procedure.
constexpr uint32_t kSystemNameReactivate = 296;

struct PageHost {
  bool present;
  // Called by MakeDevice with the page-device dictionary; a null maker or a null answer becomes
  // limitcheck there.
  OutputDeviceMaker maker;
  // $pgdevicedict's pgHookInfo, read at VM start (an object of the image).
  PSObject hookInfo;
};
PageHost g_pageHost{};
// Null until the block registered by RegisterPageDeviceStatics exists, so the device hooks and
// operators test it before use. It follows the current context.
PageDeviceStatics* g_pageStatics = nullptr;

ODMHandle Atom(const char* text) { return MakeODMAtom(static_cast<int32_t>(std::strlen(text)), text, 0); }

// The zero fill matters to the record: installed starts at 0 and the previous hooks start null
// until setHooks fills them in.
void* SysAllocZeroed(uint32_t bytes) {
  Allocator* a = SystemAllocator();
  return a ? a->ops->AllocZeroed(a, 1, bytes) : nullptr;
}

void FreePageRecord(void* p) {
  Allocator* a = SystemAllocator();
  if (p && a) a->ops->Free(a, p);
}

PageDeviceRecord* PageRecordOf(void* data) {
  if (!data) FatalSystemError(kFatalPageHost);
  return static_cast<PageDeviceRecord*>(data);
}

// Each entry passes on to the hook of the same kind that the device had before, kept in the
// record's previous, so the device's own handling still runs.
const DeviceHooks kPageDeviceProcs = {PageDeviceGone, PageDeviceDeactivate, ActivatePageDevice};

// Keeps the ODM state in step with the context: switching out stores the current state in the
// block, and switching in makes the stored one current again.
void PageStaticsNotify(StaticsReason reason) {
  PageDeviceStatics* st = g_pageStatics;
  switch (reason) {
    case StaticsReason::New:
      st->current = nullptr;
      st->sheetSide = 0;
      st->odmState = CurrentODMState();
      return;
    // Only the reference goes here; the state itself stays on the list of all states.
    case StaticsReason::Free: st->odmState = nullptr; return;
    case StaticsReason::SwitchedIn: SetCurrentODMState(st->odmState); return;
    case StaticsReason::SwitchedOut: st->odmState = CurrentODMState(); return;
    default: return;
  }
}

// The conversion hooks of the page-device operators.
uint32_t ToRequest(const PSObject& dict) { return ToODMDict(dict); }
void PushDict(uint32_t dict, int32_t readOnly) { PushPageDict(dict, readOnly); }
// Nothing stays pushed when the array cannot be converted.
int32_t PushErrors(uint32_t array, int32_t readOnly) {
  uint32_t depth = StackDepth(g_operandStack);
  bool pushed = false;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] { pushed = PushErrorInfo(array, readOnly); });
  // Both a raise and a plain failure fall through to the loop that pops back to the starting
  // depth; only the raise is passed on.
  if (ok && pushed) return 1;
  while (StackDepth(g_operandStack) > depth) PopOperand();
  if (!ok) Reraise(f);
  return 0;
}

// Turns a failed text into a raised error. The pending interrupt is read and then cleared first,
// so the same error is not delivered a second time at a later poll.
void RunOrRaise(const char* text) {
  if (RunString(text) == 0) return;
  int32_t code = PendingInterrupt();
  SetPendingInterrupt(0);
  RaiseError(code);
}

// Fills in only what the dictionary lacks; a procedure already there is kept. The EndPage default
// gets the page count and the reason, drops the count and compares: reasons 0 and 1 (showpage,
// copypage) answer true and output the page, while 2 (device change) answers false.
void PutDefaultProcedures(ODMHandle dict) {
  struct Default {
    const char* key;
    const char* text;
  };
  static const Default kDefaults[] = {
      {"BeginPage", "{pop}"},
      {"EndPage", "{exch pop 2 ne}"},
      {"Install", "{3009292024 internaldict /$pgdevicedict get /printerInstall get exec}"},
  };
  ODMValue v;
  for (const Default& d : kDefaults) {
    ODMHandle key = Atom(d.key);
    if (!ODMDictLookup(dict, key, &v))
      PutProcedureText(dict, key, d.text, static_cast<int32_t>(std::strlen(d.text)));
  }
  // PolicyReport belongs in the nested Policies dictionary, so nothing is added when that is
  // missing or not a dictionary. The default just drops the dictionary of failed keys it is
  // handed.
  if (ODMDictLookup(dict, PoliciesAtom(), &v) && v.kind == kODMDict) {
    ODMValue report;
    if (!ODMDictLookup(v.payload, PolicyReportAtom(), &report)) PutProcedureText(v.payload, PolicyReportAtom(), "{pop}", 5);
  }
}

// The system name's value is run only when it is a procedure: the name the
// published table has there, errordict, would leave a dictionary behind.
void RunReactivationName() {
  PSObject name, value;
  if (!SystemNameAt(kSystemNameReactivate, &name)) return;
  if (!DictFindNoCheck(g_globalRoot->systemDict, name, &value) || !IsProcedure(value)) return;
  ExecuteSystemName(kSystemNameReactivate);
}

float MediumElement(ODMValue array, int32_t i) {
  bool real = false;
  return ArrayRealAt(array, i, &real);
}

[[noreturn]] void RefuseDeviceUse(DeviceRecord*) { RaiseConfigurationError(); }

}  // namespace

// --- the host ---------------------------------------------------------------------------------------

void InitPageDeviceHost(OutputDeviceMaker maker) {
  // May be called again to exchange the maker: the new one serves the next MakeDevice, while
  // devices already made are untouched.
  g_pageHost.present = true;
  g_pageHost.maker = maker;
  SetPageHookInfoHook(GetPageHookInfo);
  SetMakeDeviceHook(MakeDevice);
  HandlerFrame f;
  if (!RunProtected(f, [] {
        RegisterProcKey("BeginPage");
        RegisterProcKey("EndPage");
        RegisterProcKey("Install");
        PSObjectKind();
        FailedKeyPolicyDictAtom();
        SetPageDeviceConversionHooks(ToRequest, PushDict, PushErrors);
      }))
    FatalSystemError(kFatalPageHost);
}

void DefinePageDeviceProcs() {
  if (!g_pageHost.present) FatalSystemError(kFatalPageHost);
  SetPollThreshold(0x7FFFFFFF);
  // Every begin here needs its end: the operators go into the dictionary on top of the dictionary
  // stack, so order decides where firstside and errordevice land.
  RunOrRaise("statusdict begin");
  DefineOperator("firstside", FirstSideOperator);
  RunOrRaise("end");
  RunOrRaise("3009292024 internaldict begin");
  DefineOperator("errordevice", ErrorDeviceOperator);
  RunOrRaise("$pgdevicedict begin");
  // load pushes the procedure without running it, and the pop below takes it off the operand stack
  // for GetPageHookInfo to execute later.
  RunOrRaise("/pgHookInfo load");
  g_pageHost.hookInfo = PopOperand();
  RunOrRaise("end");
  RunOrRaise("end");
}

// The null hookInfo makes GetPageHookInfo answer 0 until DefinePageDeviceProcs has read the
// procedure of the new VM.
void RegisterPageDeviceStatics(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    RegisterStaticBlock(reinterpret_cast<void**>(&g_pageStatics), sizeof(PageDeviceStatics), PageStaticsNotify, 0xF);
    g_pageHost.hookInfo = MakeNull();
  }
}

PageDeviceStatics* CurrentPageDeviceStatics() { return g_pageStatics; }

// --- the device ----------------------------------------------------------------------------------------

ODMHandle MakeDevice(ODMHandle dict, bool* owned) {
  *owned = false;
  // Done before the device is made, because the caller later fetches BeginPage and EndPage from
  // this dictionary.
  PutDefaultProcedures(dict);
  auto* r = static_cast<PageDeviceRecord*>(SysAllocZeroed(sizeof(PageDeviceRecord)));
  if (!r) RaiseLimitCheck();
  r->dict = dict;
  // The device still current erases before the maker runs.
  DeactivateCurrentDevice();
  DeviceRecord* device = nullptr;
  // Until setHooks below, nothing else refers to the record, so each way out has to free it by
  // hand.
  RunGuarded(
      [&] {
        PDFErasePage();
        device = g_pageHost.maker ? g_pageHost.maker(dict) : nullptr;
      },
      [&] { FreePageRecord(r); });
  if (!device) {
    FreePageRecord(r);
    RaiseLimitCheck();
  }
  r->device = device;
  device->pdfDevice = nullptr;
  if (g_pdfDeviceClass) {
    // On a raise the device is freed first and the record separately: the page-device hooks are
    // not on the device yet, so its free does not reach PageDeviceGone.
    RunGuarded([&] { device->pdfDevice = PDFClassCreatePageDevice(device); },
               [&] {
                 device->procs->free(device, 0);
                 FreePageRecord(r);
               });
  }
  if (!device->procs->setHooks) FatalSystemError(kFatalPageHost);
  // From here the device's free hook releases both dictionary and record. *owned is therefore set
  // before any further step can raise; otherwise the caller would release the dictionary a second
  // time.
  device->procs->setHooks(device, &kPageDeviceProcs, &r->previous, r, &r->previousData);
  *owned = true;
  SetContextDevice(device, true);
  // The page scale becomes part of the default matrix, so it holds whenever the matrix is reset to
  // the default. A factor of 0.5 halves both axes.
  Matrix m, scale;
  device->procs->defaultMatrix(device, &m);
  float f = PageScaleFactor(dict);
  MakeScaleMatrix(f, f, &scale);
  ConcatMatrices(&scale, &m, &m);
  SetDefaultMatrix(&m);
  return dict;
}

// PageSize holds the requested width and height, the medium's width and height, and a flag that
// the match is exact. Policies must be present even where the flag alone would settle the answer.
float PageScaleFactor(ODMHandle dict) {
  ODMValue policies, ps;
  if (!ODMDictLookup(dict, PoliciesAtom(), &policies) || policies.kind != kODMDict) FatalSystemError(kFatalPageHost);
  int32_t policy = PolicyAt(policies.payload, PageSizeAtom());
  if (!ODMDictLookup(dict, PageSizeAtom(), &ps) || ps.kind != kODMArray || ODMArrayLength(ps.payload) < 5)
    FatalSystemError(kFatalPageHost);
  ODMValue exact;
  ODMArrayGet(ps.payload, 4, &exact);
  if (ODMIsTrue(exact) || policy == 5 || policy == 6) return 1.0f;
  float w = MediumElement(ps, 0), h = MediumElement(ps, 1), mw, mh;
  ODMValue roll;
  bool rollFed = ODMDictLookup(dict, RollFedMediaAtom(), &roll) && ODMIsTrue(roll);
  // For a roll the medium's size comes from the InputAttributes entry of the chosen slot, not from
  // elements 2 and 3 of PageSize.
  if (rollFed) {
    ODMValue slot, size;
    if (!ODMDictLookup(dict, InSlotAtom(), &slot) || slot.kind != kODMInteger) FatalSystemError(kFatalPageHost);
    ODMValue entry = FindSlotEntry(dict, ODMInteger(slot));
    if (entry.kind != kODMDict || !ODMDictLookup(entry.payload, PageSizeAtom(), &size) || size.kind != kODMArray)
      FatalSystemError(kFatalPageHost);
    mw = MediumElement(size, 0);
    mh = MediumElement(size, 1);
  } else {
    mw = MediumElement(ps, 2);
    mh = MediumElement(ps, 3);
  }
  // Turns the medium when it lies the other way round from the page: 1224 by 792 on 612 by 792 is
  // measured against 792 by 612. A square page or medium is left as it is.
  if ((w > h && mw < mh) || (w < h && mw > mh)) {
    float t = mw;
    mw = mh;
    mh = t;
  }
  // Both sides must be strictly smaller. With one side equal the ratio below still gives 1, as for
  // 612 by 700 on 612 by 792: the lesser of 1 and 1.13.
  if (w < mw && h < mh) {
    if (rollFed) FatalSystemError(kFatalPageHost);
    return 1.0f;
  }
  // The tighter side decides: 1224 by 1584 on a roll of 612 by 3000 gives 0.5 and about 1.89, so
  // 0.5.
  float factor = mw / w < mh / h ? mw / w : mh / h;
  // Written as a negated comparison so that a NaN from a bad size is fatal too.
  if (!(factor > 0.0f) || factor > 1.0f) FatalSystemError(kFatalPageHost);
  return factor;
}

int32_t GetPageHookInfo(DeviceRecord* device, int32_t* first, int32_t* second, int32_t* third, int32_t* sheet) {
  // The caller gets the count before it is raised, so the first sheet is number 0. The counter
  // stops at INT32_MAX instead of overflowing.
  if (sheet) {
    if (IsPageDevice(device) && g_pageStatics) {
      *sheet = g_pageStatics->sheetSide;
      if (g_pageStatics->sheetSide < INT32_MAX) ++g_pageStatics->sheetSide;
    } else {
      *sheet = 0;
    }
  }
  *first = *second = *third = 0;
  if (!IsPageDevice(device) || ObjType(g_pageHost.hookInfo) == PSObjectType::Null) return 0;
  uint32_t depth = StackDepth(g_operandStack);
  if (ExecuteObject(g_pageHost.hookInfo) != 0) return 0;
  int32_t answer = 0;
  HandlerFrame f;
  // Reads the results from the top down: a boolean, an integer if that was true, another boolean,
  // and the answer if that was true. With true true 7 true on the stack, 7 at second from the top,
  // second is 1, third 7, first 1 and the answer 1. A value of the wrong type is dropped and its
  // flag cleared.
  bool ok = RunProtected(f, [&] {
    *second = PopBoolean() ? 1 : 0;
    if (*second) {
      if (ObjType(TopOperand()) == PSObjectType::Integer) {
        *third = ObjInt(PopOperand());
      } else {
        *second = 0;
        PopOperand();
      }
    }
    *first = PopBoolean() ? 1 : 0;
    if (!*first) return;
    if (ObjType(TopOperand()) == PSObjectType::Boolean) {
      answer = ObjBool(PopOperand()) ? 1 : 0;
    } else {
      *first = 0;
      PopOperand();
    }
  });
  if (ok) return answer;
  // What the procedure left that could not be read goes.
  while (StackDepth(g_operandStack) > depth) PopOperand();
  *first = *second = *third = 0;
  return 0;
}

// --- the device hooks -------------------------------------------------------------------------------

void ActivatePageDevice(void* data) {
  PageDeviceRecord* r = PageRecordOf(data);
  PageDeviceStatics* st = g_pageStatics;
  BeginCriticalSection();
  int32_t remembered = 0;
  intptr_t message = 0;
  PageDeviceRecord* current = st ? st->current : nullptr;
  // A record that was installed before is coming back while another is current. The other is
  // activated once more, erased and deactivated before it gives way. The nested call cannot
  // recurse further, since there the current record is its own.
  if (current && current != r && r->installed) {
    HandlerFrame f;
    // Errors are only remembered until the switch is complete; a later one replaces an earlier
    // one.
    if (!RunProtected(f, [&] { ActivatePageDevice(current); })) {
      remembered = f.code;
      message = f.message;
    }
    DeactivateCurrentDevice();
    PageDeviceDeactivate(current);
  }
  bool wasCurrent = current == r;
  // Only a change of record restarts the sheet count; the same record coming back counts on.
  if (!wasCurrent && st) st->sheetSide = 0;
  HandlerFrame g;
  // The device's own install hook runs first. The reactivation name runs only for a record
  // installed earlier, so the first activation skips it.
  if (!RunProtected(g, [&] {
        if (r->previous.install) r->previous.install(r->previousData);
        if (!wasCurrent) {
          NotifyOutputDevice(r->dict);
          if (r->installed) RunReactivationName();
        }
      })) {
    remembered = g.code;
    message = g.message;
  }
  // The record becomes current even after an error, so the statics match the device in use.
  if (st) st->current = r;
  r->installed = 1;
  EndCriticalSection();
  // Raised only after the critical section has ended, since a raise does not come back to end it.
  if (remembered) RaiseError(remembered, message);
}

void PageDeviceDeactivate(void* data) {
  PageDeviceRecord* r = PageRecordOf(data);
  // The statics keep naming the record as current; this is how ActivatePageDevice recognises the
  // same device coming back.
  if (r->previous.uninstall) r->previous.uninstall(r->previousData);
}

void PageDeviceGone(void* data) {
  PageDeviceRecord* r = PageRecordOf(data);
  // Cleared first, so that the statics never point at a freed record. The record itself goes last,
  // because the calls before it still read its fields.
  if (g_pageStatics && g_pageStatics->current == r) g_pageStatics->current = nullptr;
  if (r->previous.free) r->previous.free(r->previousData);
  ReleasePageDeviceDict(r->dict);
  FreePageRecord(r);
}

void DeactivateCurrentDevice() {
  BeginCriticalSection();
  PageDeviceRecord* r = g_pageStatics ? g_pageStatics->current : nullptr;
  // A record that was never activated has nothing to erase.
  if (r && r->installed) r->device->procs->erasePage(r->device, 0xFFFFFFFFu);
  EndCriticalSection();
}

void EndJobPageDevice() { DeactivateCurrentDevice(); }

// --- operators -----------------------------------------------------------------------------------------

void FirstSideOperator() {
  // An odd count is a back, but only with Duplex true: counts 0, 1, 2 answer true, false, true.
  // Without a current record or a Duplex key the answer is true.
  PageDeviceRecord* r = g_pageStatics ? g_pageStatics->current : nullptr;
  ODMValue duplex;
  bool back = r && ODMDictLookupText(r->dict, "Duplex", 6, &duplex) && ODMIsTrue(duplex) &&
              (g_pageStatics->sheetSide & 1) != 0;
  PushOperand(MakeBool(!back));
}

// The device installed here raises configurationerror when its callback is invoked.
void ErrorDeviceOperator() { SetContextDevice(NewCallbackDevice(RefuseDeviceUse), false); }
