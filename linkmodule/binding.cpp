// The exports, the host library's loading through its entry gate, the
// forwarding functions of the pass-through block and the service wrappers.
#include "linkmodule/binding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "linkmodule/callbacks.h"
#include "linkmodule/linkui.h"
#include "platform/settings.h"
#include "platform/xdg.h"

// Binds this module to a host library and carries calls both ways. PAXLINK_Initialize finds the
// library through the settings, loads it, hands it the module's callback block through the entry
// gate and copies the returned table into g_module. The other exports and the HostService wrappers
// then call through that copy, and the wrappers put the table's enter and leave calls around each
// service. The forwarding functions go from the pass-through block back into the host's second
// table. PAXLINK_Uninitialize unregisters and unloads, and until the next successful binding the
// wrappers return their failure values.
#define QUILLET_EXPORT __attribute__((visibility("default")))

namespace quillet {
namespace {

using pax::Slot;

// Values read from the configuration hold at most a path field.
constexpr size_t kPathField = 4095;

// One instance serves the whole module. The callback and pass-through blocks are given to the host
// by address, so they need storage that outlives the gate call. After unloading, table and context
// keep their old values; bound tells whether the table's pointers may still be used.
struct ModuleState {
  Slot moduleHandle = 0;
  bool attached = false;
  void* hostLibrary = nullptr;
  int32_t context = 0;
  Slot table[pax::kTableSlots] = {};
  bool bound = false;
  Slot callbacks[pax::kCallbackSlots] = {};
  Slot passThrough[pax::kPassThroughSlots] = {};
};
ModuleState g_module;

// Callers name an entry by its offset in the host's table, and SlotOf turns that into an index of
// the copy. TableLength counts in the same unit as the offsets, so the two compare directly.
Slot TableSlot(size_t offset) { return g_module.table[pax::SlotOf(offset)]; }
Slot TableLength() { return g_module.table[pax::SlotOf(pax::kTabLength)]; }

void ReportMissingHostService() {
  ErrorBox("PaperPort application link error",
           "Link module " + ModuleFileName() + " attempted to call service not available in this version of PaperPort");
}

// A service: missing when the host's table does not reach past its offset
// (or the host left its slot empty).
template <typename Fn, typename R, typename... A>
R CallService(size_t offset, R failure, A... args) {
  // A length equal to the offset ends just before the service, so it counts as missing. Enter and
  // leave are tested too, because no service is called without both.
  if (!g_module.bound || TableLength() <= static_cast<Slot>(offset) || !TableSlot(offset) ||
      !TableSlot(pax::kTabEnter) || !TableSlot(pax::kTabLeave)) {
    ReportMissingHostService();
    return failure;
  }
  // What enter returns must go back to the matching leave, together with the same context.
  Slot saved = reinterpret_cast<pax::EnterFn>(TableSlot(pax::kTabEnter))(g_module.context);
  if constexpr (std::is_void_v<R>) {
    reinterpret_cast<Fn>(TableSlot(offset))(args...);
    reinterpret_cast<pax::LeaveFn>(TableSlot(pax::kTabLeave))(g_module.context, saved);
  } else {
    // The result waits in a local so that leave has run before the caller sees it.
    R result = reinterpret_cast<Fn>(TableSlot(offset))(args...);
    reinterpret_cast<pax::LeaveFn>(TableSlot(pax::kTabLeave))(g_module.context, saved);
    return result;
  }
}
// Services without a failure value.
template <typename Fn, typename... A>
void CallVoid(size_t offset, A... args) {
  // The same test as in CallService. With no value to return, the box is the caller's only sign
  // that nothing was called.
  if (!g_module.bound || TableLength() <= static_cast<Slot>(offset) || !TableSlot(offset) ||
      !TableSlot(pax::kTabEnter) || !TableSlot(pax::kTabLeave)) {
    ReportMissingHostService();
    return;
  }
  Slot saved = reinterpret_cast<pax::EnterFn>(TableSlot(pax::kTabEnter))(g_module.context);
  reinterpret_cast<Fn>(TableSlot(offset))(args...);
  reinterpret_cast<pax::LeaveFn>(TableSlot(pax::kTabLeave))(g_module.context, saved);
}

// --- the forwarding functions -------------------------------------------------------------

Slot SecondSlot(int index) {
  // The second table's first two slots are skipped, so index 0 reads slot 2. Without a second
  // table the answer is 0, which Forward takes as no target.
  Slot second = TableSlot(pax::kTabSecond);
  return second ? reinterpret_cast<Slot*>(second)[2 + index] : 0;
}
// The table may hold the address of a context variable in the host. It is set before each
// forwarded call, and a null address means there is nothing to set.
void StoreContext() {
  if (Slot var = TableSlot(pax::kTabContextVar)) *reinterpret_cast<int32_t*>(var) = g_module.context;
}
// The index is a template argument, so each forwarder can be a plain function whose parameters are
// just those of its target. A missing target gives 0 without a box.
template <int I, typename... A>
Slot Forward(A... args) {
  StoreContext();
  Slot target = SecondSlot(I);
  if (!target) return 0;
  return reinterpret_cast<Slot (*)(A...)>(target)(args...);
}
// Each of these fixes an index and an argument count and gives FillBlocks an address to store. The
// count must agree with the function in the host's second table, since the cast in Forward checks
// nothing.
Slot Forward0(Slot a) { return Forward<0>(a); }
Slot Forward1(Slot a, Slot b, Slot c, Slot d) { return Forward<1>(a, b, c, d); }
Slot Forward2(Slot a, Slot b, Slot c, Slot d, Slot e) { return Forward<2>(a, b, c, d, e); }
Slot Forward3(Slot a, Slot b) { return Forward<3>(a, b); }
Slot Forward4(Slot a, Slot b) { return Forward<4>(a, b); }
Slot Forward5(Slot a, Slot b) { return Forward<5>(a, b); }
Slot Forward6(Slot a, Slot b) { return Forward<6>(a, b); }
Slot Forward7(Slot a, Slot b) { return Forward<7>(a, b); }
Slot Forward8(Slot a, Slot b, Slot c, Slot d, Slot e, Slot f, Slot g) { return Forward<8>(a, b, c, d, e, f, g); }

// Besides filling a callback slot, its address tells ModuleFileName which loaded file this code is
// in, so it has to stay in this module.
void LinkEmptyCallback() {}

// Has to run before the gate call, which passes the callback block to the host. That block points
// to the pass-through block, so the host reaches both from one address.
void FillBlocks() {
  Slot* p = g_module.passThrough;
  p[0] = 1;
  p[1] = pax::kPassThroughBytes;
  // A forwarder's slot is its index plus 2, the same shift as in SecondSlot: slot 5 holds
  // Forward3, which calls slot 5 of the second table.
  p[2] = reinterpret_cast<Slot>(&Forward0);
  p[3] = reinterpret_cast<Slot>(&Forward1);
  p[4] = reinterpret_cast<Slot>(&Forward2);
  p[5] = reinterpret_cast<Slot>(&Forward3);
  p[6] = reinterpret_cast<Slot>(&Forward4);
  p[7] = reinterpret_cast<Slot>(&Forward5);
  p[8] = reinterpret_cast<Slot>(&Forward6);
  p[9] = reinterpret_cast<Slot>(&Forward7);
  p[10] = reinterpret_cast<Slot>(&Forward8);
  Slot* c = g_module.callbacks;
  c[pax::kCbVersion] = pax::kInterfaceVersion;
  c[pax::kCbSize] = pax::kCallbackBlockBytes;
  c[pax::kCbPassThrough] = reinterpret_cast<Slot>(p);
  c[pax::kCbReserved] = 0;
  c[pax::kCbInit] = reinterpret_cast<Slot>(&LinkInitCallback);
  c[pax::kCbTerm] = reinterpret_cast<Slot>(&LinkTermCallback);
  c[pax::kCbInfo] = reinterpret_cast<Slot>(&LinkInfoCallback);
  c[pax::kCbSend] = reinterpret_cast<Slot>(&LinkSendCallback);
  c[pax::kCbEmpty] = reinterpret_cast<Slot>(&LinkEmptyCallback);
  c[pax::kCbSetupDlgProc] = reinterpret_cast<Slot>(&LinkSetupDlgProc);
}

// Also works when nothing was loaded. Clearing bound stops the wrappers and exports from calling
// into a library that is gone.
void FreeHostLibrary() {
  if (g_module.hostLibrary) dlclose(g_module.hostLibrary);
  g_module.hostLibrary = nullptr;
  g_module.bound = false;
}

// An empty or overlong value counts as missing, and *value is then left as it was. HostLibraryPath
// relies on this to see an empty folder after a failed lookup.
bool ReadValue(SettingsFile& file, const char* group, const char* key, std::string* value) {
  file.Refresh();
  std::string v;
  if (!file.Get(group, key, &v) || v.empty() || v.size() > kPathField) return false;
  *value = v;
  return true;
}

// The library's entry: remembers the module's handle at the first attach.
__attribute__((constructor)) void LinkDllMain() {
  // Runs when the module is loaded, before an export can be called. The handle is the address of
  // g_module, which is nonzero and unique within the process.
  if (g_module.attached) return;
  g_module.attached = true;
  g_module.moduleHandle = reinterpret_cast<Slot>(&g_module);
}

}  // namespace

std::string HostConfigPath() { return XdgConfigHome() + "/quorinth/paxhost.conf"; }

std::string HostLibraryPath() {
  SettingsFile config(HostConfigPath());
  std::string folder;
  // The options file is tried only when the main configuration has no usable folder. If that fails
  // too, folder stays empty and the bare name is used.
  if (!ReadValue(config, "Directories", "MaxUtilities", &folder)) {
    std::string options;
    if (ReadValue(config, "MaxMate", "OptionsFile", &options)) {
      SettingsFile optionsFile(options);
      ReadValue(optionsFile, "Directories", "MaxUtilities", &folder);
    }
  }
  std::string name;
  // The name comes from the main configuration alone. The empty result makes PAXLINK_Initialize
  // skip dlopen.
  if (!ReadValue(config, "MaxLink32DllName", "MaxLink32DllName", &name)) return "";
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ModuleFileName() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&LinkEmptyCallback), &info) || !info.dli_fname) return "quillet";
  std::string path = info.dli_fname;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  return path.substr(path.rfind('/') + 1);
}

bool HostBound() { return g_module.bound; }
int32_t LinkContext() { return g_module.context; }

// The argument after the offset is returned when the service is missing. It also sets the return
// type, which is why its type is spelled out in these wrappers.
int32_t HostService3C(int32_t version) { return CallService<pax::Svc3C>(pax::kSvc3C, int32_t{0}, version); }
Slot HostService40(Slot* record) { return CallService<pax::Svc40>(pax::kSvc40, Slot{0}, record); }
void HostService44(Slot handle) { CallVoid<pax::Svc44>(pax::kSvc44, handle); }
int32_t HostService50(int32_t what) { return CallService<pax::Svc50>(pax::kSvc50, int32_t{0}, what); }
// An item travels as its three words, not as a pointer. The failure value differs by service: 2
// here, -1 for HostService58 and 1 for HostService12C.
int32_t HostService54(const pax::Item& i) { return CallService<pax::Svc54>(pax::kSvc54, int32_t{2}, i.w0, i.w1, i.w2); }
int32_t HostService58(const pax::Item& i) {
  return CallService<pax::Svc58>(pax::kSvc58, int32_t{-1}, i.w0, i.w1, i.w2);
}
// A missing service is reported inside the returned item, whose first word is then 2.
pax::Item HostService5C(const pax::Item& i, int32_t page) {
  return CallService<pax::Svc5C>(pax::kSvc5C, pax::Item{2, 0, 0}, i.w0, i.w1, i.w2, page);
}
int32_t HostService6C(const pax::Item& i, Slot* description) {
  return CallService<pax::Svc6C>(pax::kSvc6C, int32_t{0}, i.w0, i.w1, i.w2, description);
}
Slot HostService78(int32_t what) { return CallService<pax::Svc78>(pax::kSvc78, Slot{0}, what); }
Slot HostService80(Slot exportHandle) { return CallService<pax::Svc80>(pax::kSvc80, Slot{0}, exportHandle); }
int32_t HostService84(const pax::Item& i, const char* fileName, Slot exportHandle) {
  return CallService<pax::Svc84>(pax::kSvc84, int32_t{0}, i.w0, i.w1, i.w2, fileName, exportHandle, Slot{0});
}
int32_t HostService88(const pax::Item& i, Slot exportHandle, Slot value, int32_t* zero) {
  return CallService<pax::Svc88>(pax::kSvc88, int32_t{0}, i.w0, i.w1, i.w2, exportHandle, value, zero);
}
void HostService90() { CallVoid<pax::Svc90>(pax::kSvc90); }
const char* HostServiceAC() { return CallService<pax::SvcAC>(pax::kSvcAC, static_cast<const char*>(nullptr)); }
// Null when the service is missing, so the result has to be tested before use.
Slot* HostServiceC4(int32_t bytes) {
  return CallService<pax::SvcC4>(pax::kSvcC4, static_cast<Slot*>(nullptr), bytes);
}
void HostServiceCC(Slot* block) { CallVoid<pax::SvcCC>(pax::kSvcCC, block); }
int32_t HostServiceD8(int32_t kind, const char* title, const char* line1, const char* line2, int32_t percent) {
  return CallService<pax::SvcD8>(pax::kSvcD8, int32_t{0}, kind, title, line1, line2, percent);
}
int32_t HostServiceDC(Slot handle, int32_t one) {
  return CallService<pax::SvcDC>(pax::kSvcDC, int32_t{0}, handle, one);
}
const char* HostServiceE4(Slot value, int32_t one, int32_t zero) {
  return CallService<pax::SvcE4>(pax::kSvcE4, static_cast<const char*>(nullptr), value, one, zero);
}
int32_t HostService12C(const pax::Item& i, int32_t zero, int32_t two, char* buffer, int32_t size) {
  return CallService<pax::Svc12C>(pax::kSvc12C, int32_t{1}, i.w0, i.w1, i.w2, zero, two, buffer, size);
}
Slot* HostService178(const pax::Item& i, int32_t firstRow, int32_t rows, Slot* request) {
  return CallService<pax::Svc178>(pax::kSvc178, static_cast<Slot*>(nullptr), i.w0, i.w1, i.w2, firstRow, rows,
                                  int32_t{0}, request);
}

}  // namespace quillet

using quillet::g_module;
using pax::Slot;

extern "C" {

QUILLET_EXPORT int32_t PAXLINK_Initialize() {
  // Stays 2 when there is no path, library, gate or long enough table.
  int32_t code = 2;
  std::string path = quillet::HostLibraryPath();
  // RTLD_NOW makes an unresolved function fail here instead of at a later call.
  if (!path.empty()) g_module.hostLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (g_module.hostLibrary) {
    auto gate = reinterpret_cast<pax::EntryGate>(dlsym(g_module.hostLibrary, pax::kEntryGateName));
    if (gate) {
      quillet::FillBlocks();
      Slot* table = nullptr;
      int32_t context = 0;
      int32_t result = gate(g_module.moduleHandle, g_module.callbacks, &table, &context);
      if (result != 0) {
        code = result;
      } else if (table && table[pax::SlotOf(pax::kTabLength)] >= pax::kMinTableBytes) {
        // A table longer than the storage is cut to fit, and the clearing below makes entries past
        // a shorter one read as 0, which callers treat as missing.
        Slot bytes = std::min<Slot>(table[pax::SlotOf(pax::kTabLength)], pax::kTableStorageBytes);
        std::memset(g_module.table, 0, sizeof g_module.table);
        std::memcpy(g_module.table, table, pax::SlotBytes(static_cast<size_t>(bytes)));
        // The copy keeps the host's own length: it decides which services exist.
        g_module.context = context;
        // Set before registering, so the services already answer if the host calls back during
        // that call.
        g_module.bound = true;
        auto reg = reinterpret_cast<pax::RegisterFn>(quillet::TableSlot(pax::kTabRegister));
        auto unreg = reinterpret_cast<pax::RegisterFn>(quillet::TableSlot(pax::kTabUnregister));
        int32_t registered = reg ? reg(context) : 2;
        if (registered == 0) return 0;
        // A refused registration is still undone while the library is loaded, because the
        // unregister function lies in it.
        if (unreg) unreg(context);
        code = registered;
      }
    }
  }
  quillet::FreeHostLibrary();
  // Other codes from the gate or from registration go back without a box. A missing register entry
  // also gives 2 and so shows it.
  if (code == 2)
    quillet::ErrorBox("PaperPort application link load failure",
                      "Link module " + quillet::ModuleFileName() +
                          " cannot locate or load PaperPort module MAXLINK3.DLL");
  return code;
}

QUILLET_EXPORT int32_t PAXLINK_Uninitialize() {
  int32_t result = 2;
  if (g_module.bound) {
    auto unreg = reinterpret_cast<pax::RegisterFn>(quillet::TableSlot(pax::kTabUnregister));
    // Must come before the library is freed. The library is unloaded whatever this returns, and 2
    // also stands for never having been bound.
    result = unreg ? unreg(g_module.context) : 2;
  }
  quillet::FreeHostLibrary();
  return result;
}

QUILLET_EXPORT int32_t PAXLINK_GetCaps(Slot a, Slot b, Slot c) {
  // These exports call their table entry directly, without enter, leave or the box, and put the
  // context before the caller's arguments. An unbound module or an empty entry gives 2.
  auto f = g_module.bound ? reinterpret_cast<pax::GetCapsFn>(quillet::TableSlot(pax::kTabGetCaps)) : nullptr;
  return f ? f(g_module.context, a, b, c) : 2;
}
QUILLET_EXPORT int32_t PAXLINK_Send(Slot a, Slot b, Slot c, Slot d, Slot e, Slot f, Slot g) {
  auto fn = g_module.bound ? reinterpret_cast<pax::SendFn>(quillet::TableSlot(pax::kTabSend)) : nullptr;
  return fn ? fn(g_module.context, a, b, c, d, e, f, g) : 2;
}
QUILLET_EXPORT int32_t PAXLINK_Get(Slot a, Slot b, Slot c, Slot d, Slot e) {
  auto f = g_module.bound ? reinterpret_cast<pax::GetFn>(quillet::TableSlot(pax::kTabGet)) : nullptr;
  return f ? f(g_module.context, a, b, c, d, e) : 2;
}
QUILLET_EXPORT int32_t PAXLINK_Setup(Slot a, Slot b) {
  auto f = g_module.bound ? reinterpret_cast<pax::SetupFn>(quillet::TableSlot(pax::kTabSetup)) : nullptr;
  return f ? f(g_module.context, a, b) : 2;
}
// Answers 0 whether or not a host is bound, so it can be called before PAXLINK_Initialize.
QUILLET_EXPORT int32_t PAXLINK_CheckPresence() { return 0; }

}  // extern "C"
