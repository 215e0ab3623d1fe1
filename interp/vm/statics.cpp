// Per-context statics: blocks of registered variables that follow the current context.
#include "interp/vm/statics.h"

#include "interp/base/messages.h"
#include "interp/fatalids.h"
#include "interp/vm/vm.h"

namespace {

// Lays out one block of memory per context, with a slot at a fixed offset for each registered
// variable, and points the variables at the slots of the current block. Registration has to be
// finished before the first block is made, since a block's size is the total at that moment and a
// later slot would lie past its end. A move between blocks tells the outgoing one first, then
// moves the variables, then tells the incoming one.
struct StaticsEntry {
  void** variable;
  uint32_t offset;
  uint32_t size;
  StaticsNotify notify;
  uint32_t mask;
};
constexpr int kMaxStatics = 48;
constexpr uint32_t kStaticsTag = 0x53544154;  // owner tag of our blocks
StaticsEntry g_statics[kMaxStatics];
int g_staticsCount = 0;
uint32_t g_staticsTotal = 8;  // the owner tag, padded to 8
uint8_t* g_currentBlock = nullptr;

}  // namespace

void RegisterStaticBlock(void** variable, uint32_t size, StaticsNotify notify, uint32_t mask) {
  // A null variable goes with size 0, for a package that wants only the notices.
  if ((variable == nullptr) != (size == 0) || g_staticsCount == kMaxStatics) FatalSystemError(kFatalStaticsReg);
  if (variable) *variable = nullptr;
  g_statics[g_staticsCount++] = {variable, g_staticsTotal, size, notify, mask};
  // Slots keep to multiples of 8: a 12-byte variable registered first gets offset 8, and the next
  // one 8 + 16 = 24.
  g_staticsTotal += (size + 7) & ~7u;
}

void NotifyStatics(StaticsReason reason) {
  if (!g_currentBlock && reason != StaticsReason::VMDestroyed) return;
  uint32_t bit = 1u << static_cast<uint32_t>(reason);
  for (int i = 0; i < g_staticsCount; ++i)
    if (g_statics[i].notify && (g_statics[i].mask & bit)) g_statics[i].notify(reason);
}

namespace {
void PointVariables(uint8_t* block) {
  for (int i = 0; i < g_staticsCount; ++i)
    if (g_statics[i].variable) *g_statics[i].variable = block ? block + g_statics[i].offset : nullptr;
}
}  // namespace

void* NewStaticsBlock() {
  // The allocation comes first because it can raise: the old block is then still current and its
  // variables still valid.
  auto* block = static_cast<uint8_t*>(VMAllocOrLimit(1, g_staticsTotal));
  *reinterpret_cast<uint32_t*>(block) = kStaticsTag;
  if (g_currentBlock) NotifyStatics(StaticsReason::SwitchedOut);
  PointVariables(block);
  g_currentBlock = block;
  NotifyStatics(StaticsReason::New);
  return block;
}

void SwitchStaticsBlock(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  if (!b || *reinterpret_cast<uint32_t*>(b) != kStaticsTag) FatalSystemError(kFatalStatics);
  if (g_currentBlock) NotifyStatics(StaticsReason::SwitchedOut);
  PointVariables(b);
  g_currentBlock = b;
  NotifyStatics(StaticsReason::SwitchedIn);
}

void* DetachStaticsBlock() {
  uint8_t* old = g_currentBlock;
  if (old) NotifyStatics(StaticsReason::SwitchedOut);
  PointVariables(nullptr);
  g_currentBlock = nullptr;
  return old;
}

void FreeStaticsBlock() {
  if (!g_currentBlock) return;
  // The procedures run while the variables still reach the block.
  NotifyStatics(StaticsReason::Free);
  uint8_t* b = g_currentBlock;
  PointVariables(nullptr);
  g_currentBlock = nullptr;
  *reinterpret_cast<uint32_t*>(b) = 0;
  VMFreeBlock(b);
}

void* CurrentStaticsBlock() { return g_currentBlock; }

void ResetStaticsRegistry() {
  PointVariables(nullptr);
  g_staticsCount = 0;
  g_staticsTotal = 8;
  g_currentBlock = nullptr;
}
