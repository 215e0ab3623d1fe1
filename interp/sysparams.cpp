// System, user and device parameters: their procedures, the parameter operators, passwords and the host parameters.
#include "interp/sysparams.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/computed.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/fonts/cacheparams.h"
#include "interp/graphics/pagehost.h"
#include "interp/jobtimer.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/vm/save.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

constexpr int32_t kPasswordWaitMs = 1000;
// Multiplied by 1000 this still fits in int32_t: 2147483000 against a maximum of 2147483647. Both
// the wait timeout and the job timeout of the system set are capped here.
constexpr int32_t kMaxWaitTimeout = 2147483;
constexpr int32_t kMaxPrinterNameLength = 31;
constexpr int32_t kWorkBufferSize = 256;
// Bounds the array of SetList. CollectSet drops names beyond this number.
constexpr uint32_t kMaxParamSets = 64;

const char kSystemSet[] = "system";
const char kUserSet[] = "user";
const char kInternalSet[] = "internal";
// The device-style set that RegisterHostParams adds. HostProc also puts this name between percent
// signs as the current input and output device.
const char kCommsSet[] = "Vevidudezo";
const char kSysPasswordName[] = "SystemParamsPassword";
const char kJobPasswordName[] = "StartJobPassword";

// --- stored values ----------------------------------------------------------------------------

char g_sysPassword[kMaxPasswordLength + 1];
// Both password stores have room for kMaxPasswordLength bytes and the NUL. PasswordProc checks the
// length before it writes.
char g_jobPassword[kMaxPasswordLength + 1];
int32_t g_systemWaitTimeout = 40;
int32_t g_fatalErrorAddress = 0;

// The start-up layer's block behind the host tables and the shadow entries.
struct HostParamBlock {
  // Separate from g_fatalErrorAddress: the shadow entry uses this field, while the system
  // parameter of the same name uses the global.
  int32_t fatalErrorAddress;
  int32_t jobTimeout;
  int32_t waitTimeout;
  // ShadowProc turns 0 into kStartMaxFontCache and a negative value into 0 before storing here.
  int32_t maxFontCache;
  int32_t maxDisplayList;
  int32_t maxSourceList;
  int32_t maxPatternCache;
  int32_t maxFormCache;
  int32_t maxScreenStorage;
  // Kept within 0 to 255 by HostProc, which raises rangecheck for other values.
  int32_t startupMode;
  int32_t doStartPage;
  // Reached from two sets: HostProc and ShadowProc both use this cell, so a write through one is
  // seen through the other.
  int32_t factoryDefaults;
  // Can be set while it is zero; HostProc ignores writes after that.
  int32_t buildTime;
  char printerName[kMaxPrinterNameLength + 1];
  char sysPasswordShadow[kMaxPasswordLength + 1];
  char jobPasswordShadow[kMaxPasswordLength + 1];
  // user block
  int32_t maxFormItem;
  int32_t maxPatternItem;
  int32_t maxScreenItem;
};
// RegisterHostParams resets the whole block before it registers the tables that refer to it.
HostParamBlock g_hostParams;
char g_workBuffer[kWorkBufferSize];  // the product name

// Per-context values.
struct ParamsContext {
  int32_t waitTimeout;
  char* jobName;  // kMaxJobNameLength + 1 bytes, made on first use
};
// Registered as a static block in InitParamsPackage and null while no context has one, so the
// procedures below test it before use.
ParamsContext* g_paramsContext = nullptr;

void DefaultPasswordWait(int32_t ms) { WaitMilliseconds(ms); }
// Called after a failed password check. SetPasswordWaitProc can replace it, for instance to avoid
// a real delay, and a null argument brings the default back.
PasswordWaitProc g_passwordWait = DefaultPasswordWait;

// --- small helpers --------------------------------------------------------------------------

bool InSuperExec() { return g_contextState && g_contextState->superexecDepth > 0; }

// Without a context the state counts as normal, so start-up code is neither locked out nor
// privileged.
uint32_t PasswordState() { return g_contextState ? g_contextState->passwordState : kPasswordNormal; }

bool ExecutiveVM() { return g_localRoot && (g_localRoot->rootFlags & kRootExecutive); }

// Asks through GetParam instead of reading g_sysPassword, so a parameter that is not registered
// counts as an empty password. The text is set to null first so that the later tests have a
// defined value.
bool SysPasswordEmpty() {
  ParamValue v;
  v.text = nullptr;
  return !GetParam(kSystemSet, kSysPasswordName, &v) || !v.text || !v.text[0];
}

// Cuts text to limit bytes and terminates it. The store must hold limit + 1 bytes. A null text
// gives an empty string, and the move is skipped then because there is no source to read.
void StoreText(char* store, const char* text, int32_t limit) {
  int32_t n = text ? MinOf(StringLength(text), limit) : 0;
  if (n) MoveBytes(text, store, n);
  store[n] = 0;
}

PSObject NameObject(const char* text) {
  PSObject n;
  NameFromText(text, static_cast<uint32_t>(StringLength(text)), &n);
  return n;
}

// The set is part of the test: the same name in another set is an ordinary parameter. Reading uses
// this to leave passwords out, and setting uses it to accept integers.
bool IsPasswordName(const char* set, const char* name) {
  return CompareStrings(set, kSystemSet) == 0 &&
         (CompareStrings(name, kSysPasswordName) == 0 || CompareStrings(name, kJobPasswordName) == 0);
}

// These sets have operators of their own or are internal, so the device parameter operators answer
// undefined for them and paramsforall leaves them out.
bool IsReservedSet(const char* set) {
  return CompareStrings(set, kSystemSet) == 0 || CompareStrings(set, kUserSet) == 0 ||
         CompareStrings(set, kInternalSet) == 0 || CompareStrings(set, "shadow_params") == 0;
}

// A NUL-terminated copy of a string object's bytes, freed with the holder.
struct OwnedText {
  char* text = nullptr;
  OwnedText() = default;
  // String objects carry a length and no NUL, while parameter texts are NUL-terminated, hence the
  // extra byte. An empty string is not dereferenced.
  explicit OwnedText(const PSObject& s) {
    uint32_t n = ObjLength(s);
    text = static_cast<char*>(VMAllocOrLimit(n + 1, 1));
    if (n) MoveBytes(RefToPtr(s.value), text, static_cast<int32_t>(n));
    text[n] = 0;
  }
  ~OwnedText() {
    if (text) VMFreeBlock(text);
  }
  // A copy would hold the same block, and both destructors would free it.
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
};

// --- procedures of the system and user tables -------------------------------------------------

void PasswordProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  char* store = d->selector == 0 ? g_sysPassword : g_jobPassword;
  if (op == kParamRead) {
    v->text = store;
    return;
  }
  const char* t = v->text ? v->text : "";
  // The length is tested before the copy because CopyString is given no limit. A password that is
  // too long raises limitcheck and leaves the old one in place.
  if (StringLength(t) > kMaxPasswordLength) RaiseLimitCheck();
  CopyString(store, t);
}

void SystemWaitTimeoutProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead) {
    v->integer = g_systemWaitTimeout;
    return;
  }
  // A negative request keeps the current timeout and writes it back into v, so the caller's value
  // shows what is in force. Too large a value is capped: 3000000 becomes 2147483.
  if (v->integer < 0) {
    v->integer = g_systemWaitTimeout;
    return;
  }
  if (v->integer > kMaxWaitTimeout) v->integer = kMaxWaitTimeout;
  g_systemWaitTimeout = v->integer;
}

void FatalAddressProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead)
    v->integer = g_fatalErrorAddress;
  else
    g_fatalErrorAddress = v->integer;
}

// Unlike the system timeout, a negative value becomes 0 here instead of keeping the old one. The
// new value goes to AddRestoreAction rather than being assigned, so that the change takes part in
// save and restore.
void UserWaitTimeoutProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead) {
    v->integer = g_paramsContext ? g_paramsContext->waitTimeout : 0;
    return;
  }
  if (v->integer < 0) v->integer = 0;
  if (g_paramsContext) AddRestoreAction(&g_paramsContext->waitTimeout, &v->integer, sizeof(int32_t), nullptr);
}

// Reads give an empty string while no name has been set. A write with null text or without a
// context is ignored.
void JobNameProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead) {
    v->text = g_paramsContext && g_paramsContext->jobName ? g_paramsContext->jobName : "";
    return;
  }
  if (!v->text || !g_paramsContext) return;
  // The block is made on the first write and stays with the context until ParamsContextNotify
  // frees it.
  if (!g_paramsContext->jobName)
    g_paramsContext->jobName = static_cast<char*>(VMAllocOrLimit(1, kMaxJobNameLength + 1));
  char bytes[kMaxJobNameLength + 1];
  // The name is cut and terminated in a local buffer first, because the restore action is given
  // the fixed size of the store and not the length of the text.
  StoreText(bytes, v->text, kMaxJobNameLength);
  AddRestoreAction(g_paramsContext->jobName, bytes, kMaxJobNameLength + 1, nullptr);
}

// The last column is the selector that the procedure reads back from its descriptor. A row with a
// null name ends the table, as in the tables below.
const ParamDescriptor kSystemTable[] = {
    {kSysPasswordName, kParamString, 0, "", PasswordProc, 0},
    {kJobPasswordName, kParamString, 0, "", PasswordProc, 1},
    {"WaitTimeout", kParamInteger, 40, nullptr, SystemWaitTimeoutProc, 0},
    {"FatalErrorAddress", kParamInteger, 0, nullptr, FatalAddressProc, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kUserTable[] = {
    {"WaitTimeout", kParamInteger, 40, nullptr, UserWaitTimeoutProc, 0},
    {"JobName", kParamString, 0, nullptr, JobNameProc, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// --- the host tables ---------------------------------------------------------------------------

enum HostField : intptr_t {
  kFieldBuildTime,
  kFieldCurDevice,
  kFieldDoStartPage,
  kFieldFactoryDefaults,
  kFieldPageCount,
  kFieldPrinterName,
  kFieldZero,  // Revision, CurDisplayList, CurSourceList, CurPatternCache, CurFormCache, SerialNumber
  kFieldStartupMode,
  kFieldMaxDisplayList,
  kFieldMaxSourceList,
  kFieldMaxPatternCache,
  kFieldMaxFormCache,
  kFieldProduct,
  kFieldCommsType,
  kFieldSystemJobTimeout,
  kFieldUserJobTimeout,
};

// Static because a read returns a pointer to it that must outlive the call.
char g_curDeviceText[80];

// Gives the cell for fields that need no special read. HostProc dereferences the result in its
// default branches without a test, so a field that answers null here must have a case of its own
// there.
int32_t* IntegerField(intptr_t field) {
  switch (field) {
    case kFieldBuildTime: return &g_hostParams.buildTime;
    case kFieldDoStartPage: return &g_hostParams.doStartPage;
    case kFieldFactoryDefaults: return &g_hostParams.factoryDefaults;
    case kFieldStartupMode: return &g_hostParams.startupMode;
    case kFieldMaxDisplayList: return &g_hostParams.maxDisplayList;
    case kFieldMaxSourceList: return &g_hostParams.maxSourceList;
    case kFieldMaxPatternCache: return &g_hostParams.maxPatternCache;
    case kFieldMaxFormCache: return &g_hostParams.maxFormCache;
    default: return nullptr;
  }
}

void HostProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  intptr_t field = d->selector;
  if (op == kParamRead) {
    switch (field) {
      case kFieldCurDevice:
        // Produces "%Vevidudezo%", the form that SetNameOfOperand takes apart again.
        SPrintf(g_curDeviceText, sizeof g_curDeviceText, "%%%s%%", kCommsSet);
        v->text = g_curDeviceText;
        return;
      case kFieldPageCount: v->integer = PageDevices()->pageCount(); return;
      case kFieldPrinterName: v->text = g_hostParams.printerName; return;
      case kFieldZero: v->integer = 0; return;
      case kFieldProduct: v->text = g_workBuffer; return;
      case kFieldCommsType: v->text = "Communications"; return;
      // JobTimeoutValue serves both ways: -1 asks for the current value, and the write below
      // passes 0 or more to set it.
      case kFieldSystemJobTimeout: v->integer = JobTimeoutValue(-1); return;
      case kFieldUserJobTimeout: v->integer = JobTimerSeconds(); return;
      default: v->integer = *IntegerField(field); return;
    }
  }
  switch (field) {
    case kFieldCurDevice:
    case kFieldPageCount:
    case kFieldZero:
    case kFieldProduct:
    case kFieldCommsType: return;  // get only
    case kFieldBuildTime:
      // The first nonzero value stays. Later writes return without an error and without effect.
      if (g_hostParams.buildTime == 0) g_hostParams.buildTime = v->integer;
      return;
    case kFieldPrinterName: StoreText(g_hostParams.printerName, v->text, kMaxPrinterNameLength); return;
    case kFieldStartupMode:
      // Tested before the assignment, so a refused value leaves the old mode in place.
      if (v->integer < 0 || v->integer > 255) RaiseRangeCheck();
      g_hostParams.startupMode = v->integer;
      return;
    case kFieldSystemJobTimeout: {
      int32_t t = v->integer;
      // A negative request changes nothing and reports the current timeout back through v.
      if (t < 0) {
        v->integer = JobTimeoutValue(-1);
        return;
      }
      // Small limits are raised to 15, so 7 becomes 15, while 0 passes unchanged.
      if (t >= 1 && t <= 14) t = 15;
      if (t >= kMaxWaitTimeout + 1) t = kMaxWaitTimeout;
      // The adjusted number is written back so that the caller's value agrees with what is stored.
      v->integer = t;
      JobTimeoutValue(t);
      return;
    }
    case kFieldUserJobTimeout:
      // The job's limit restarts from now (0: none).
      if (v->integer < 0) v->integer = 0;
      StartJobTimer(v->integer);
      return;
    default: *IntegerField(field) = v->integer; return;
  }
}

// Both device rows share one field and so read the same text. Rows with kFieldZero read as 0 and
// ignore writes.
const ParamDescriptor kHostSystemTable[] = {
    {"BuildTime", kParamInteger, 0, nullptr, HostProc, kFieldBuildTime},
    {"CurInputDevice", kParamString, 0, nullptr, HostProc, kFieldCurDevice},
    {"CurOutputDevice", kParamString, 0, nullptr, HostProc, kFieldCurDevice},
    {"DoStartPage", kParamBoolean, 1, nullptr, HostProc, kFieldDoStartPage},
    {"FactoryDefaults", kParamBoolean, 0, nullptr, HostProc, kFieldFactoryDefaults},
    {"PageCount", kParamInteger, 0, nullptr, HostProc, kFieldPageCount},
    {"PrinterName", kParamString, 0, "", HostProc, kFieldPrinterName},
    {"Revision", kParamInteger, 0, nullptr, HostProc, kFieldZero},
    {"StartupMode", kParamInteger, 1, nullptr, HostProc, kFieldStartupMode},
    {"MaxDisplayList", kParamInteger, 262144, nullptr, HostProc, kFieldMaxDisplayList},
    {"MaxSourceList", kParamInteger, 262144, nullptr, HostProc, kFieldMaxSourceList},
    {"MaxPatternCache", kParamInteger, 100000, nullptr, HostProc, kFieldMaxPatternCache},
    {"MaxFormCache", kParamInteger, 100000, nullptr, HostProc, kFieldMaxFormCache},
    {"CurDisplayList", kParamInteger, 0, nullptr, HostProc, kFieldZero},
    {"CurSourceList", kParamInteger, 0, nullptr, HostProc, kFieldZero},
    {"CurPatternCache", kParamInteger, 0, nullptr, HostProc, kFieldZero},
    {"CurFormCache", kParamInteger, 0, nullptr, HostProc, kFieldZero},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kHostInternalTable[] = {
    {"Product", kParamString, 0, "", HostProc, kFieldProduct},
    {"SerialNumber", kParamInteger, 0, nullptr, HostProc, kFieldZero},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kHostCommsTable[] = {
    {"Type", kParamName, 0, nullptr, HostProc, kFieldCommsType},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// JobTimeout exists in the system and the user set with different selectors: this one goes to
// JobTimeoutValue, the user one starts and reads the running job timer.
const ParamDescriptor kSystemJobTimeoutTable[] = {
    {"JobTimeout", kParamInteger, 0, nullptr, HostProc, kFieldSystemJobTimeout},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kUserJobTimeoutTable[] = {
    {"JobTimeout", kParamInteger, 0, nullptr, HostProc, kFieldUserJobTimeout},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// --- the shadow set --------------------------------------------------------------------------

enum ShadowKind : intptr_t {
  kShadowFactoryDefaults,
  kShadowFatalErrorAddress,
  kShadowFontResourceDir,
  kShadowGenericResourceDir,
  kShadowGenericResourcePathSep,
  kShadowJobTimeout,
  kShadowMaxFontCache,
  kShadowMaxScreenStorage,
  kShadowSysPassword,
  kShadowJobPassword,
  kShadowWaitTimeout,
  kShadowZero,
  kShadowMaxFormItem,
  kShadowMaxPatternItem,
  kShadowMaxScreenItem,
};

// Static for the same reason as g_curDeviceText: a read returns a pointer into it.
char g_fontResourceDirText[64];

// Cases that pick a cell leave the switch and share the read and write at the end. The others
// return from inside it. The resource texts and kShadowZero ignore writes without an error.
void ShadowProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  bool read = op == kParamRead;
  int32_t* cell = nullptr;
  switch (d->selector) {
    case kShadowFactoryDefaults: cell = &g_hostParams.factoryDefaults; break;
    case kShadowFatalErrorAddress: cell = &g_hostParams.fatalErrorAddress; break;
    case kShadowJobTimeout: cell = &g_hostParams.jobTimeout; break;
    case kShadowWaitTimeout: cell = &g_hostParams.waitTimeout; break;
    case kShadowFontResourceDir:
      if (read) {
        // The result is "%genericresource%Font/".
        SPrintf(g_fontResourceDirText, sizeof g_fontResourceDirText, "%sFont%s", "%genericresource%", "/");
        v->text = g_fontResourceDirText;
      }
      return;
    case kShadowGenericResourceDir:
      if (read) v->text = "%genericresource%";
      return;
    case kShadowGenericResourcePathSep:
      if (read) v->text = "/";
      return;
    case kShadowZero:
      if (read) v->integer = 0;
      return;
    case kShadowMaxFontCache:
      if (read) {
        v->integer = g_hostParams.maxFontCache;
      } else {
        // Zero asks for the start value and a negative number for no cache: 0 stores
        // kStartMaxFontCache, -5 stores 0 and 500 stores 500.
        g_hostParams.maxFontCache = v->integer == 0 ? kStartMaxFontCache : v->integer < 0 ? 0 : v->integer;
      }
      return;
    case kShadowMaxScreenStorage:
    case kShadowMaxScreenItem: {
      // Both screen limits share a floor: a write of 100 stores 40000.
      int32_t* field = d->selector == kShadowMaxScreenItem ? &g_hostParams.maxScreenItem : &g_hostParams.maxScreenStorage;
      if (read)
        v->integer = *field;
      else
        *field = v->integer < 40000 ? 40000 : v->integer;
      return;
    }
    case kShadowMaxFormItem:
    case kShadowMaxPatternItem: {
      // Form and pattern items have a floor of 0, so -1 is stored as 0.
      int32_t* field = d->selector == kShadowMaxFormItem ? &g_hostParams.maxFormItem : &g_hostParams.maxPatternItem;
      if (read)
        v->integer = *field;
      else
        *field = v->integer < 0 ? 0 : v->integer;
      return;
    }
    case kShadowSysPassword:
    case kShadowJobPassword: {
      // Too long a text is cut to kMaxPasswordLength by StoreText here, whereas PasswordProc
      // raises limitcheck.
      char* store = d->selector == kShadowSysPassword ? g_hostParams.sysPasswordShadow : g_hostParams.jobPasswordShadow;
      if (read)
        v->text = store;
      else
        StoreText(store, v->text, kMaxPasswordLength);
      return;
    }
    // An unknown selector must return here, since cell is still null and is dereferenced below.
    default: return;
  }
  if (read)
    v->integer = *cell;
  else
    *cell = v->integer;
}

// The rows live in one flat set, so the name carries the set it shadows as a prefix, such as
// "user." or "internal.".
const ParamDescriptor kShadowTable[] = {
    {"system.FactoryDefaults", kParamBoolean, 0, nullptr, ShadowProc, kShadowFactoryDefaults},
    {"system.FatalErrorAddress", kParamInteger, 0, nullptr, ShadowProc, kShadowFatalErrorAddress},
    {"system.FontResourceDir", kParamString, 0, nullptr, ShadowProc, kShadowFontResourceDir},
    {"system.GenericResourceDir", kParamString, 0, "%genericresource%", ShadowProc, kShadowGenericResourceDir},
    {"system.GenericResourcePathSep", kParamString, 0, "/", ShadowProc, kShadowGenericResourcePathSep},
    {"system.JobTimeout", kParamInteger, 0, nullptr, ShadowProc, kShadowJobTimeout},
    {"system.MaxFontCache", kParamInteger, 0, nullptr, ShadowProc, kShadowMaxFontCache},
    {"system.MaxScreenStorage", kParamInteger, 4194304, nullptr, ShadowProc, kShadowMaxScreenStorage},
    {"system.SystemParamsPassword", kParamString, 0, "", ShadowProc, kShadowSysPassword},
    {"system.StartJobPassword", kParamString, 0, "", ShadowProc, kShadowJobPassword},
    {"system.WaitTimeout", kParamInteger, 40, nullptr, ShadowProc, kShadowWaitTimeout},
    {"internal.SerialNumber", kParamInteger, 0, nullptr, ShadowProc, kShadowZero},
    {"internal.MinMaxFontCache", kParamInteger, 0, nullptr, ShadowProc, kShadowZero},
    {"user.MaxFormItem", kParamInteger, 100000, nullptr, ShadowProc, kShadowMaxFormItem},
    {"user.MaxPatternItem", kParamInteger, 20000, nullptr, ShadowProc, kShadowMaxPatternItem},
    {"user.MaxScreenItem", kParamInteger, 262144, nullptr, ShadowProc, kShadowMaxScreenItem},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// --- access checks ------------------------------------------------------------------------------

bool SystemAccessAllowed(int32_t flag) {
  uint32_t state = PasswordState();
  if (state == kPasswordLocked) return false;
  if (flag == 0) return SysPasswordEmpty() || !ExecutiveVM() || state == kPasswordPrivileged;
  return state == kPasswordPrivileged;
}

// Installed as the privilege query by InitParamsPackage. Running inside superexec is enough, even
// in the locked state.
bool PrivilegeHeld(int32_t strict) { return InSuperExec() || SystemAccessAllowed(strict); }

// The check of setsystemparams and setdevparams on their dictionary.
void CheckParamsDictAccess(const PSObject& dict) {
  uint32_t state = PasswordState();
  if (state == kPasswordPrivileged) return;
  if (state != kPasswordLocked) {
    // An empty dictionary sets nothing, so it needs no password.
    if (SysPasswordEmpty() || DictLength(dict) == 0) return;
    PSObject password;
    if (DictFind(dict, NameObject("Password"), &password) && PasswordMatches(password, kSysPasswordName)) return;
    // The wait comes before the superexec check, and also when the dictionary has no Password
    // entry at all. A locked state skips both the comparison and the wait.
    g_passwordWait(kPasswordWaitMs);
  }
  CheckSuperExecAccess();
}

// The system password is tried first, so an object that matches both gives 2 and not 1.
int32_t StartJobPasswordMatch(const PSObject& password) {
  if (PasswordMatches(password, kSysPasswordName)) return 2;
  if (PasswordMatches(password, kJobPasswordName)) return 1;
  return 0;
}

// --- setting parameters from a dictionary ----------------------------------------------------------

struct DictEntries {
  PSObject* objects = nullptr;  // key, value, key, value...
  uint32_t count = 0;
  uint32_t capacity = 0;
  ~DictEntries() {
    if (objects) VMFreeBlock(objects);
  }
};

// Callback of DictEnumerate. It answers 1 instead of writing when the array is full, which keeps
// the copy within the space allocated from DictLength.
int32_t CollectEntry(const PSObject& key, const PSObject& value, void* data) {
  auto* e = static_cast<DictEntries*>(data);
  if (e->count >= e->capacity) return 1;
  e->objects[2 * e->count] = key;
  e->objects[2 * e->count + 1] = value;
  ++e->count;
  return 0;
}

// The pairs of a request and the texts they own.
struct PairList {
  ParamPair* pairs = nullptr;
  // Needed because skipped entries make the two numberings differ: with Password as entry 0 and
  // JobName as entry 1, pair 0 belongs to entry 1.
  uint32_t* entry = nullptr;  // the dictionary entry of each pair
  char** texts = nullptr;     // name and value texts, freed afterwards
  int32_t count = 0;
  int32_t textCount = 0;
  ~PairList() {
    // The texts go first, since their addresses are held in the array freed next.
    for (int32_t i = 0; i < textCount; ++i) VMFreeBlock(texts[i]);
    if (texts) VMFreeBlock(texts);
    if (entry) VMFreeBlock(entry);
    if (pairs) VMFreeBlock(pairs);
  }
  // Makes a NUL-terminated copy and records it for freeing. The texts array must exist already and
  // have room: a pair keeps at most two texts, its name and its value, so it is sized at twice the
  // entries.
  char* Keep(const void* bytes, uint32_t n) {
    char* t = static_cast<char*>(VMAllocOrLimit(n + 1, 1));
    if (n) MoveBytes(bytes, t, static_cast<int32_t>(n));
    t[n] = 0;
    texts[textCount++] = t;
    return t;
  }
};

// Reports the error together with the offending key and value, so the error handler can show which
// entry was refused.
[[noreturn]] void RaiseWithEntry(PSError e, const PSObject& key, const PSObject& value) {
  RaisePSErrorWithArgs(ErrorNameObject(e), key, value);
}

// Sets the parameters of the dictionary's entries in one set.
void SetParamsFromDict(const char* set, const PSObject& dict) {
  DictEntries entries;
  entries.capacity = DictLength(dict);
  // Returns early so that no block of size zero is requested.
  if (entries.capacity == 0) return;
  entries.objects = static_cast<PSObject*>(VMAllocOrLimit(2 * entries.capacity, sizeof(PSObject)));
  DictEnumerate(dict, CollectEntry, &entries);

  PairList list;
  list.pairs = static_cast<ParamPair*>(VMAllocOrLimit(entries.count, sizeof(ParamPair)));
  list.entry = static_cast<uint32_t*>(VMAllocOrLimit(entries.count, sizeof(uint32_t)));
  list.texts = static_cast<char**>(VMAllocOrLimit(2 * entries.count, sizeof(char*)));
  for (uint32_t i = 0; i < entries.count; ++i) {
    const PSObject& key = entries.objects[2 * i];
    const PSObject& value = entries.objects[2 * i + 1];
    if (ObjType(key) != PSObjectType::Name) RaiseWithEntry(PSError::typecheck, key, value);
    NameRecord* n = NameOf(key);
    char name[kMaxNameLength + 1];
    MoveBytes(NameText(n), name, static_cast<int32_t>(NameLength(n)));
    name[NameLength(n)] = 0;
    // The password entry was used by CheckParamsDictAccess and is not a parameter to set.
    if (CompareStrings(name, "Password") == 0) continue;
    int32_t type = ParamType(set, name);
    // A name that the set does not know is skipped without an error, so a dictionary may carry
    // parameters meant for other interpreters.
    if (type == 0) continue;
    ParamValue v;
    v.text = nullptr;
    PSObjectType vt = ObjType(value);
    // Some branches read the value before its type is settled. That result is not used, since a
    // false ok raises before the pair is stored.
    bool ok = false;
    switch (type) {
      case kParamInteger:
        ok = vt == PSObjectType::Integer;
        v.integer = ObjInt(value);
        break;
      case kParamReal:
        ok = vt == PSObjectType::Integer || vt == PSObjectType::Real;
        // Integers are accepted for real parameters: 3 is stored as 3.0.
        v.real = vt == PSObjectType::Integer ? static_cast<float>(ObjInt(value)) : ObjReal(value);
        break;
      case kParamBoolean:
        ok = vt == PSObjectType::Boolean;
        v.boolean = ObjBool(value) ? 1 : 0;
        break;
      case kParamString:
      case kParamName:
        if (vt == PSObjectType::String) {
          ok = true;
          v.text = list.Keep(ObjLength(value) ? RefToPtr(value.value) : nullptr, ObjLength(value));
        } else if (vt == PSObjectType::Name && type == kParamName) {
          ok = true;
          NameRecord* vn = NameOf(value);
          v.text = list.Keep(NameText(vn), NameLength(vn));
        } else if (vt == PSObjectType::Integer && IsPasswordName(set, name)) {
          ok = true;
          // An integer password is kept as its decimal digits, 1234 as "1234", which is the form
          // PasswordMatches compares with. The longest int32_t, -2147483648, takes 11 characters
          // and the NUL.
          char digits[16];
          int32_t len = SPrintf(digits, sizeof digits, "%d", ObjInt(value));
          v.text = list.Keep(digits, static_cast<uint32_t>(len));
        }
        break;
      default: break;
    }
    if (!ok) RaiseWithEntry(PSError::typecheck, key, value);
    list.pairs[list.count].name = list.Keep(name, NameLength(n));
    list.pairs[list.count].value = v;
    list.entry[list.count] = i;
    ++list.count;
  }
  if (list.count == 0) return;
  // SetParam runs protected so that its error can be tied to the entry that caused it. On success
  // the function returns here.
  HandlerFrame f;
  if (RunProtected(f, [&] { SetParam(set, list.pairs, list.count, 0); })) return;
  ParamFailure failed = LastSetParamsFailure();
  // The index of the failed pair is checked against the list before it is used. Raises of another
  // kind, or without a usable pair, are passed on unchanged below.
  if (f.code == kRaisePSError && failed.pair >= 0 && failed.pair < list.count) {
    uint32_t i = list.entry[failed.pair];
    RaisePSErrorWithArgs(*ErrorNameSlot(), entries.objects[2 * i], entries.objects[2 * i + 1]);
  }
  Reraise(f);
}

// --- reading parameters into a dictionary --------------------------------------------------------

struct ReadClosure {
  const char* set;
  PSObject dict;
};

// Turns a parameter value into an object by its declared type. A string or name without text
// becomes null, which differs from an empty string.
PSObject ValueObject(int32_t type, const ParamValue& v) {
  switch (type) {
    case kParamInteger: return MakeInteger(v.integer);
    case kParamReal: return MakeReal(v.real);
    case kParamBoolean: return MakeBool(v.boolean != 0);
    case kParamString:
      if (!v.text) return MakeNull();
      return MakeStringObject(v.text, false);
    case kParamName:
      if (!v.text) return MakeNull();
      return NameObject(v.text);
    default: return MakeNull();
  }
}

int32_t StoreParamEntry(const ParamDescriptor* d, void* data) {
  auto* c = static_cast<ReadClosure*>(data);
  // Passwords are left out of the dictionaries that the current...params operators return.
  if (IsPasswordName(c->set, d->name)) return 0;
  ParamValue v;
  v.text = nullptr;
  if (d->procedure) d->procedure(d, c->set, kParamRead, &v, 0);
  PSObject key = NameObject(d->name);
  PSObject value = ValueObject(d->type, v);
  DictPut(c->dict, &key, &value);
  return 0;
}

// A negative count means that the set does not exist and raises undefined. An existing set without
// parameters still gives a dictionary, with room for one entry.
void PushParamsDict(const char* set) {
  int32_t n = CountParams(set);
  if (n < 0) RaiseUndefined();
  ReadClosure c{set, MakeNull()};
  // CountParams also counts the two passwords, which StoreParamEntry skips, so the system
  // dictionary is made slightly larger than its contents.
  NewDict(static_cast<uint32_t>(n > 0 ? n : 1), &c.dict);
  ForEachParam(set, StoreParamEntry, &c);
  PushOperand(c.dict);
}

// The set named by a device-name operand: "%name%" without its percent signs.
struct SetName {
  char text[kMaxNameLength + 1];
};

// For "%Vevidudezo%", 12 bytes long, start is 1 and end becomes 11, which leaves ten bytes. The
// leading percent sign is required, while the closing one may be missing.
void SetNameOfOperand(const PSObject& s, SetName* out) {
  if (!HasReadAccess(s)) CheckSuperExecAccess();
  uint32_t n = ObjLength(s);
  const char* bytes = n ? RefTo<const char>(s.value) : nullptr;
  if (n == 0 || bytes[0] != '%') RaiseUndefined();
  uint32_t start = 1;
  uint32_t end = n;
  // The test of end against start keeps a lone "%" from counting as both the opening and the
  // closing sign.
  if (end > start && bytes[end - 1] == '%') --end;
  // Keeps the move within the text field of SetName, which has one further byte for the NUL.
  if (end - start > kMaxNameLength) RaiseUndefined();
  MoveBytes(bytes + start, out->text, static_cast<int32_t>(end - start));
  out->text[end - start] = 0;
  // A reserved set is refused with the same error as an unknown one.
  if (IsReservedSet(out->text) || CountParams(out->text) < 0) RaiseUndefined();
}

// --- paramsforall ------------------------------------------------------------------------------

struct SetList {
  // Pointers to the registered names, not copies.
  const char* names[kMaxParamSets];
  uint32_t count = 0;
};

int32_t CollectSet(const char* name, void*, void* data) {
  auto* l = static_cast<SetList*>(data);
  if (!IsReservedSet(name) && l->count < kMaxParamSets) l->names[l->count++] = name;
  return 0;
}

// --- computed entries of statusdict and systemdict ------------------------------------------------

enum StatusEntry : uint32_t { kEntryRevision, kEntryBuildTime, kEntryProduct, kEntryJobName, kEntryWaitTimeout };

// A missing parameter reads as 0, so callers that must tell the two apart ask ParamType first.
int32_t IntegerParam(const char* set, const char* name) {
  ParamValue v;
  v.integer = 0;
  return GetParam(set, name, &v) ? v.integer : 0;
}

PSObject ProductObject() {
  ParamValue v;
  v.text = nullptr;
  GetParam(kInternalSet, "Product", &v);
  PSObject s;
  {
    // The string is made in global VM because the value is also reached through systemdict. Its
    // access is narrowed afterwards, outside the scope.
    AllocationModeScope global(true);
    s = MakeStringObject(v.text ? v.text : "", false);
  }
  SetAccess(s, kTagReadExec);
  return s;
}

PSObject StatusEntryValue(uint32_t which) {
  switch (which) {
    case kEntryRevision: return MakeInteger(IntegerParam(kSystemSet, "Revision"));
    case kEntryBuildTime: return MakeInteger(IntegerParam(kSystemSet, "BuildTime"));
    case kEntryProduct: return ProductObject();
    case kEntryJobName: {
      ParamValue v;
      v.text = nullptr;
      GetParam(kUserSet, "JobName", &v);
      // The job name belongs to the context, so its string is made in local VM. A new one is built
      // on each read.
      AllocationModeScope local(false);
      return MakeStringObject(v.text ? v.text : "", false);
    }
    case kEntryWaitTimeout: return MakeInteger(IntegerParam(kUserSet, "WaitTimeout"));
    default: return MakeNull();
  }
}

void StatusEntryGet(const PSObject&, const PSObject&, uint32_t data, PSObject* out) { *out = StatusEntryValue(data); }

// Passes a store into statusdict on to the user parameters. Other entries and values of the wrong
// type are ignored, and an error raised by SetParam ends in the protected call, so the put itself
// does not fail.
void StatusEntryPut(const PSObject&, const PSObject&, PSObject* value, uint32_t data) {
  HandlerFrame f;
  RunProtected(f, [&] {
    if (data == kEntryWaitTimeout && ObjType(*value) == PSObjectType::Integer) {
      ParamPair p{"WaitTimeout", {}};
      p.value.integer = ObjInt(*value);
      SetParam(kUserSet, &p, 1, 0);
    } else if (data == kEntryJobName && ObjType(*value) == PSObjectType::String) {
      // The copy supplies the NUL that a string object lacks, and it lives until SetParam has
      // returned.
      OwnedText text(*value);
      ParamPair p{"JobName", {}};
      p.value.text = text.text;
      SetParam(kUserSet, &p, 1, 0);
    }
  });
}

const ComputedProcs kStatusEntryProcs = {StatusEntryGet, StatusEntryPut, nullptr, nullptr, nullptr, nullptr};

// The first three names are defined in systemdict as computed entries, so a read asks for the
// current parameter. Their copies in statusdict are ordinary values taken at this moment.
void DefineStatusEntries() {
  PSObject sd = g_globalRoot->systemDict;
  PSObject status = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::statusdict));
  DefineComputedEntry(sd, NameObject("revision"), kComputedParamEntries, kEntryRevision);
  DefineComputedEntry(sd, NameObject("buildtime"), kComputedParamEntries, kEntryBuildTime);
  DefineComputedEntry(sd, NameObject("product"), kComputedParamEntries, kEntryProduct);
  // The plain copies, of the parameters that exist.
  if (ParamType(kSystemSet, "Revision")) DictPutText(status, "revision", StatusEntryValue(kEntryRevision));
  if (ParamType(kSystemSet, "BuildTime")) DictPutText(status, "buildtime", StatusEntryValue(kEntryBuildTime));
  if (ParamType(kInternalSet, "Product")) DictPutText(status, "product", StatusEntryValue(kEntryProduct));
  // These two are computed in statusdict itself, because they can change during a job and are open
  // to writes through StatusEntryPut.
  DefineComputedEntry(status, NameObject("jobname"), kComputedParamEntries, kEntryJobName);
  DefineComputedEntry(status, NameObject("waittimeout"), kComputedParamEntries, kEntryWaitTimeout);
}

// --- per-context statics ----------------------------------------------------------------------

void ParamsContextNotify(StaticsReason reason) {
  if (!g_paramsContext) return;
  if (reason == StaticsReason::New) {
    g_paramsContext->waitTimeout = 0;
    g_paramsContext->jobName = nullptr;
  } else if (reason == StaticsReason::Free) {
    if (g_paramsContext->jobName) VMFreeBlock(g_paramsContext->jobName);
    g_paramsContext->jobName = nullptr;
  }
}

// Registers the operator while dict is on the dictionary stack. The second function ends the
// dictionary when registering raises, and the last line does so on the normal path.
void InDict(const PSObject& dict, const char* name, OperatorHandler handler) {
  BeginDict(dict);
  RunGuarded([&] { RegisterOperatorByName(name, handler); }, [] { EndDict(); });
  EndDict();
}

const NamedHandler kParamLevel2Handlers[] = {
    {"currentdevparams", CurrentDevParamsOperator},   {"currentsystemparams", CurrentSystemParamsOperator},
    {"currentuserparams", CurrentUserParamsOperator}, {"setdevparams", SetDevParamsOperator},
    {"setsystemparams", SetSystemParamsOperator},     {"setuserparams", SetUserParamsOperator},
};
const NamedHandler kParamHandlers[] = {{"serialnumber", SerialNumberOperator}};

// Positions of the password-state operators in the internal language set.
constexpr uint32_t kSetPasswordStateSlot = 1;
constexpr uint32_t kCurrentPasswordStateSlot = 2;

}  // namespace

// --- public --------------------------------------------------------------------------------------

bool PasswordMatches(const PSObject& object, const char* parameterName) {
  ParamValue v;
  v.text = nullptr;
  if (!GetParam(kSystemSet, parameterName, &v)) return false;
  const char* stored = v.text ? v.text : "";
  if (!stored[0]) return true;
  char given[kMaxPasswordLength + 1];
  int32_t n = 0;
  switch (ObjType(object)) {
    // An integer is compared as decimal text, so 123 matches "123" but not "0123".
    case PSObjectType::Integer: n = SPrintf(given, sizeof given, "%d", ObjInt(object)); break;
    case PSObjectType::String:
      n = ObjLength(object);
      // A longer string cannot match and would not fit in given.
      if (n > kMaxPasswordLength) return false;
      if (n) MoveBytes(RefToPtr(object.value), given, n);
      break;
    default: RaiseTypeCheck();
  }
  // The bytes of a string are not NUL-terminated in given, so the lengths must agree before memcmp
  // looks at the n bytes.
  return n == StringLength(stored) && std::memcmp(given, stored, static_cast<size_t>(n)) == 0;
}

void CheckSystemParamsAccess(int32_t flag) {
  if (!SystemAccessAllowed(flag)) CheckSuperExecAccess();
}

// Takes the new state from a boolean operand, which is popped even when there is no context to
// change.
void RefreshPasswordState() {
  bool privileged = PopBoolean();
  if (!g_contextState) return;
  uint32_t state = privileged ? kPasswordPrivileged : kPasswordNormal;
  AddRestoreAction(&g_contextState->passwordState, &state, sizeof state, nullptr);
}

void SetPasswordWaitProc(PasswordWaitProc proc) { g_passwordWait = proc ? proc : DefaultPasswordWait; }

// User parameters need no password, so unlike the system and device operators this one has no
// access check.
void SetUserParamsOperator() {
  PSObject dict;
  PopDict(&dict);
  SetParamsFromDict(kUserSet, dict);
}

void CurrentUserParamsOperator() { PushParamsDict(kUserSet); }

void SetSystemParamsOperator() {
  PSObject dict;
  PopDict(&dict);
  // Must come before the set, which does no access check of its own.
  CheckParamsDictAccess(dict);
  SetParamsFromDict(kSystemSet, dict);
}

void CurrentSystemParamsOperator() { PushParamsDict(kSystemSet); }

void SetDevParamsOperator() {
  PSObject dict, name;
  PopDict(&dict);
  PopString(&name);
  SetName set;
  // The name is resolved before the password is checked, so an unknown set raises undefined
  // without a wait.
  SetNameOfOperand(name, &set);
  CheckParamsDictAccess(dict);
  SetParamsFromDict(set.text, dict);
}

void CurrentDevParamsOperator() {
  PSObject name;
  PopString(&name);
  SetName set;
  SetNameOfOperand(name, &set);
  PushParamsDict(set.text);
}

// Accepts either password. A mismatch waits before false is pushed, which slows repeated tries.
void CheckPasswordOperator() {
  PSObject o = PopOperand();
  bool ok = PasswordMatches(o, kSysPasswordName) || PasswordMatches(o, kJobPasswordName);
  if (!ok) g_passwordWait(kPasswordWaitMs);
  PushOperand(MakeBool(ok));
}

void SerialNumberOperator() { PushOperand(MakeInteger(IntegerParam(kInternalSet, "SerialNumber"))); }

// Collects the set names first and then calls the procedure for each, so the loop runs over a
// fixed list whatever the procedure does to the parameters.
void ParamsForAllOperator() {
  PSObject proc, scratch;
  PopProcedure(&proc);
  PopString(&scratch);
  if (!HasWriteAccess(scratch)) CheckSuperExecAccess();
  SetList sets;
  ForEachParamSet(CollectSet, &sets);
  // On the execution stack the collector keeps the scratch string.
  PushExec(scratch);
  RunGuarded(
      [&] {
        for (uint32_t i = 0; i < sets.count; ++i) {
          int32_t n = StringLength(sets.names[i]);
          // The name and two percent signs must fit: a set name of ten bytes needs a scratch
          // string of 12.
          if (static_cast<uint32_t>(n) + 2 > ObjLength(scratch)) RaiseRangeCheck();
          char* bytes = RefTo<char>(scratch.value);
          bytes[0] = '%';
          MoveBytes(sets.names[i], bytes + 1, n);
          bytes[n + 1] = '%';
          // The part is the scratch object with a shorter length and shares its bytes. A procedure
          // that wants to keep the name must copy it, because the next pass overwrites it.
          PSObject part = scratch;
          SetObjLength(part, static_cast<uint32_t>(n) + 2);
          PushOperand(part);
          if (ExecuteObject(proc) != 0) {
            // An exit ends this loop and goes no further, so its interrupt is cleared. Other
            // interrupts stay pending for the caller.
            if (PendingInterrupt() == kRaiseExitNested) SetPendingInterrupt(0);
            return;
          }
        }
      },
      [] { PopExec(); });
  // Takes the scratch string off on the normal path, including an early return from the loop. The
  // function passed above does it when something raises.
  PopExec();
}

void SetPasswordStateOperator() {
  int32_t state = PopInteger();
  if (state < 0 || state > static_cast<int32_t>(kPasswordLocked)) RaiseRangeCheck();
  if (!g_contextState) return;
  uint32_t now = g_contextState->passwordState;
  uint32_t next = static_cast<uint32_t>(state);
  // Granting privilege or lifting the lock is for the system's own code.
  if (next == kPasswordPrivileged && now != kPasswordPrivileged) CheckSuperExecAccess();
  // Together with the line before, this leaves giving up privilege and setting the lock open
  // without a check.
  if (now == kPasswordLocked && next != kPasswordLocked) CheckSuperExecAccess();
  AddRestoreAction(&g_contextState->passwordState, &next, sizeof next, nullptr);
}

void CurrentPasswordStateOperator() {
  PushOperand(MakeInteger(static_cast<int32_t>(PasswordState())));
}

// Clears the block and stores the product name before the tables are registered, so that their
// procedures find initialised fields. A product name longer than 255 bytes is cut.
void RegisterHostParams(const char* productName, const char* reservedText) {
  (void)reservedText;
  g_hostParams = HostParamBlock{};
  StoreText(g_workBuffer, productName, kWorkBufferSize - 1);
  RegisterShadowParams(kShadowTable, 1);
  RegisterParams(kSystemSet, nullptr, kHostSystemTable, nullptr);
  RegisterParams(kInternalSet, nullptr, kHostInternalTable, nullptr);
  RegisterParams(kCommsSet, nullptr, kHostCommsTable, nullptr);
  RegisterParams(kSystemSet, nullptr, kSystemJobTimeoutTable, nullptr);
  RegisterParams(kUserSet, nullptr, kUserJobTimeoutTable, nullptr);
}

void InitParamsPackage(InitReason reason) {
  switch (reason) {
    case InitReason::ResetStatics:
      RegisterStaticBlock(reinterpret_cast<void**>(&g_paramsContext), sizeof(ParamsContext), ParamsContextNotify,
                          (1u << 0) | (1u << 1));
      RegisterComputedProcs(kComputedParamEntries, &kStatusEntryProcs);
      // Other packages reach the password rules of this one through the two hooks set here.
      SetPrivilegeQuery(PrivilegeHeld);
      SetStartJobPasswordProc(StartJobPasswordMatch);
      g_passwordWait = DefaultPasswordWait;
      // These tables supply the passwords and timeouts that SysPasswordEmpty and PasswordMatches
      // look up by name.
      RegisterParams(kSystemSet, nullptr, kSystemTable, nullptr);
      RegisterParams(kUserSet, nullptr, kUserTable, nullptr);
      break;
    case InitReason::RegisterOperators: {
      InstallSetHandlers(kOpSetLanguageLevel2, kParamLevel2Handlers, sizeof kParamLevel2Handlers / sizeof kParamLevel2Handlers[0]);
      InstallSetHandlers(kOpSetLanguage, kParamHandlers, sizeof kParamHandlers / sizeof kParamHandlers[0]);
      uint32_t first = 0;
      // The higher of the two slots is tested against the handler count, which covers the lower
      // one as well. If the set is absent, the password-state operators are not installed.
      if (FindOperatorSet(kOpSetLanguageInternal, false, &first) >= 0 &&
          first + kCurrentPasswordStateSlot < HandlerHighWater()) {
        SetOperatorHandler(first + kSetPasswordStateSlot, SetPasswordStateOperator);
        SetOperatorHandler(first + kCurrentPasswordStateSlot, CurrentPasswordStateOperator);
      }
      InDict(g_globalRoot->internalDict, "paramsforall", ParamsForAllOperator);
      break;
    }
    case InitReason::LateSetUp:
      // Left to the late stage because it uses statusdict and reads parameter values, which must
      // be registered by then.
      InDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::statusdict)), "checkpassword",
             CheckPasswordOperator);
      DefineStatusEntries();
      break;
    case InitReason::ShutDown:
      // Removes the two tables registered under ResetStatics. Those added by RegisterHostParams
      // are not touched here.
      UnregisterParams(kSystemSet, kSystemTable);
      UnregisterParams(kUserSet, kUserTable);
      break;
    default: break;
  }
}
