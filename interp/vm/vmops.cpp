// The VM's parameters (MaxLocalVM, VMReclaim, VMThreshold, MaxPermanentVM) and operators (vmstatus, setvmthreshold, vmreclaim).
#include "interp/vm/vmops.h"

#include "interp/base/errors.h"
#include "interp/memory/params.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// MaxPermanentVM, registered when the system parameter EnvironmentSave exists.
int32_t g_maxPermanentVM = 0x7FFFFFFF;
// Keeps registration and removal of the system parameter paired: set once when it is registered,
// and asked before it is unregistered.
bool g_permanentRegistered = false;

// Passes the address of the value's integer on, so a value that VMParamProc clamps is seen by the
// caller as well.
void VMUserParam(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  VMParamProc(static_cast<VMParam>(d->selector), op, &value->integer);
}

void MaxPermanentParam(const ParamDescriptor*, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (op == kParamRead) {
    value->integer = g_maxPermanentVM;
    return;
  }
  int32_t v = value->integer;
  // 0x7FFFFFFF is taken as it is. Anything else is raised to at least two pages plus what both VMs
  // use now: with 300000 and 100000 bytes used, two pages plus 400000. The sum is made in 64 bits
  // and capped at 0x7FFFFFFE, so a raised value cannot turn into 0x7FFFFFFF.
  if (v != 0x7FFFFFFF) {
    uint32_t ug = 0, tg = 0, ul = 0, tl = 0;
    if (g_globalVM) VMUsage(g_globalVM, &ug, &tg);
    if (g_localVM) VMUsage(g_localVM, &ul, &tl);
    int64_t least = 2 * int64_t(kVMPageSize) + ug + ul;
    if (v < least) v = least > 0x7FFFFFFE ? 0x7FFFFFFE : static_cast<int32_t>(least);
  }
  value->integer = v;
  g_maxPermanentVM = v;
}

const ParamDescriptor kPermanentParams[] = {
    {"MaxPermanentVM", kParamInteger, 0x7FFFFFFF, nullptr, MaxPermanentParam, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// The last field is the selector that VMUserParam turns back into a VMParam; the null entry ends
// the table.
const ParamDescriptor kVMParams[] = {
    {"MaxLocalVM", kParamInteger, 0x7FFFFFFF, nullptr, VMUserParam, static_cast<intptr_t>(VMParam::MaxLocalVM)},
    {"VMReclaim", kParamInteger, 0, nullptr, VMUserParam, static_cast<intptr_t>(VMParam::VMReclaim)},
    {"VMThreshold", kParamInteger, -1, nullptr, VMUserParam, static_cast<intptr_t>(VMParam::VMThreshold)},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

}  // namespace

int32_t MaxPermanentVM() { return g_maxPermanentVM; }

// False until late set-up has registered MaxPermanentVM, even if the parameter itself is already
// true.
bool EnvironmentSave() {
  ParamValue v;
  return g_permanentRegistered && GetParam("system", "EnvironmentSave", &v) && v.boolean;
}

// Reads into the cell when op is 0 and sets from it otherwise. Without a local VM the allocation
// VM's figures serve; without either, the limit and the threshold are left alone. New values go
// through AddRestoreAction and are not assigned directly.
void VMParamProc(VMParam which, int32_t op, int32_t* cell) {
  VMRecord* vm = g_localVM ? g_localVM : g_allocVM;
  VMStats* st = vm ? StatsOf(vm) : nullptr;
  switch (which) {
    case VMParam::MaxLocalVM:
      if (!st) return;
      if (op == 0) {
        *cell = st->byteLimit;
      } else {
        // The limit cannot go below bytesBelow; a smaller request is raised to it.
        int32_t v = *cell < int32_t(st->bytesBelow) ? int32_t(st->bytesBelow) : *cell;
        *cell = v;
        AddRestoreAction(&st->byteLimit, &v, sizeof v, nullptr);
      }
      return;
    case VMParam::VMReclaim:
      if (op == 0) {
        *cell = g_vmReclaim;
      } else if (*cell >= -2 && *cell <= 0) {
        // Values outside -2 to 0 are ignored without an error.
        int32_t v = *cell;
        AddRestoreAction(&g_vmReclaim, &v, sizeof v, nullptr);
      }
      return;
    case VMParam::VMThreshold:
      if (!st) return;
      if (op == 0) {
        *cell = st->threshold;
      } else {
        // -1 selects the default and the rest is clamped: 1000 becomes 8192, 600000 becomes
        // 500000.
        int32_t v = *cell == -1 ? kVMDefaultThreshold : *cell < 8192 ? 8192 : *cell > 500000 ? 500000 : *cell;
        *cell = v;
        AddRestoreAction(&st->threshold, &v, sizeof v, nullptr);
      }
      return;
  }
}

// --- operators ---------------------------------------------------------------------------------------------

void VMStatusOperator() {
  uint32_t used = 0, total = 0;
  VMUsage(g_allocVM, &used, &total);
  int32_t limit = StatsOf(g_allocVM)->byteLimit;
  PushOperand(MakeInteger(static_cast<int32_t>(g_localSaveLevel)));
  PushOperand(MakeInteger(static_cast<int32_t>(used > 0x7FFFFFFF ? 0x7FFFFFFF : used)));
  // Pushes the smaller of total and limit, compared in 64 bits so that a large unsigned total does
  // not turn negative.
  PushOperand(MakeInteger(int64_t(total) < limit ? static_cast<int32_t>(total) : limit));
}

void SetVMThresholdOperator() {
  int32_t v = PopInteger();
  // The operand is already popped, and under global allocation even a value below -1 passes
  // without a range error.
  if (AllocIsGlobal()) return;
  if (v < -1) RaiseRangeCheck();
  VMParamProc(VMParam::VMThreshold, 1, &v);
}

void VMReclaimOperator() {
  int32_t v = PopInteger();
  if (v < -2 || v > 2) RaiseRangeCheck();
  // 1 and 2 request a collection of the local or global VM. The values left, -2 to 0, are those
  // VMParamProc accepts.
  if (v == 1 || v == 2) {
    VMRecord* vm = v == 1 ? g_localVM : g_globalVM;
    if (vm) ForceCollectionRequest(vm);
    return;
  }
  VMParamProc(VMParam::VMReclaim, 1, &v);
}

void InitVMParams(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_maxPermanentVM = 0x7FFFFFFF;
    g_permanentRegistered = false;
    RegisterParams("user", nullptr, kVMParams, nullptr);
  } else if (reason == InitReason::LateSetUp) {
    // The flag keeps a repeated late set-up from registering the table twice.
    if (!g_permanentRegistered && ParamType("system", "EnvironmentSave") != 0) {
      g_permanentRegistered = true;
      RegisterParams("system", nullptr, kPermanentParams, nullptr);
    }
  } else if (reason == InitReason::ShutDown) {
    UnregisterParams("user", kVMParams);
    if (g_permanentRegistered) UnregisterParams("system", kPermanentParams);
    g_permanentRegistered = false;
  }
}
