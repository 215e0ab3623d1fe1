// The operand, execution and dictionary stacks, their limits, and the stack operators.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

// A segment: slot 0 links (tag word next, value word previous), slot 1 mirrors
// the previous segment's top object, slots 2-41 hold objects.
constexpr int kStackSegmentSlots = 42;
constexpr int kStackFirstSlot = 2;
constexpr int kStackKeptSlots = 35;  // objects a segment holds when it is not current
constexpr int32_t kStackFirstCount = 40;
struct StackSegment {
  PSObject slot[kStackSegmentSlots];
};
static_assert(sizeof(StackSegment) == 336);

enum class StackKind : uint8_t { Operand = 0, Exec = 1, Dict = 2, Private = 3 };

struct PSStack {
  PSObject* top;             // next free slot
  PSObject* base;            // first object slot of the current segment
  PSObject* end;             // one past the last slot of the current segment
  StackSegment* segment;     // the segment that holds top
  int32_t counted;           // 40 plus 35 for every further segment allocated
  int32_t limit;             // counted size at which no segment may be added
  PSObject* cursorSlot;      // enumeration in progress
  StackSegment* cursorSegment;
  StackKind kind;
  uint32_t below;            // objects kept in the segments under the current one
};

// The current context's stacks.
extern PSStack* g_operandStack;
extern PSStack* g_execStack;
extern PSStack* g_dictStack;

inline StackSegment* NextSegment(const StackSegment* s) { return RefTo<StackSegment>(s->slot[0].tag); }
inline StackSegment* PreviousSegment(const StackSegment* s) { return RefTo<StackSegment>(s->slot[0].value); }
inline bool CountsScratch(const PSStack* s) { return s->kind == StackKind::Operand || s->kind == StackKind::Exec; }

// Segment changes behind the inline pushes and pops.
void StackOverflowSegment(PSStack* s);
void StackUnderflowSegment(PSStack* s);

inline void StackPush(PSStack* s, const PSObject& o) {
  if (s->top == s->end) StackOverflowSegment(s);
  *s->top = o;
  if (CountsScratch(s)) CountScratchPush(*s->top);
  ++s->top;
}
inline PSObject StackPop(PSStack* s) {
  if (s->top == s->base) StackUnderflowSegment(s);
  PSObject o = *--s->top;
  if (CountsScratch(s)) CountScratchPop(o);
  return o;
}
inline void StackDiscard(PSStack* s) { (void)StackPop(s); }
inline PSObject* StackTopSlot(PSStack* s) {
  if (s->top == s->base) StackUnderflowSegment(s);
  return s->top - 1;
}
inline PSObject StackTop(PSStack* s) { return *StackTopSlot(s); }
// The n top slots when the current segment holds them all, else null: the
// operators' in-place paths work on them.
inline PSObject* TopSlotsInSegment(PSStack* s, int32_t n) { return s->top - s->base >= n ? s->top - n : nullptr; }
// An integer without the scratch mark: dropped or overwritten in place
// without the stacks' scratch accounting.
inline bool IsPlainInteger(const PSObject& o) {
  return (o.tag & (kTagTypeMask | kTagScratch)) == static_cast<uint32_t>(PSObjectType::Integer) << kTagTypeShift;
}

inline void PushOperand(const PSObject& o) { StackPush(g_operandStack, o); }
inline PSObject PopOperand() { return StackPop(g_operandStack); }
inline PSObject TopOperand() { return StackTop(g_operandStack); }
inline void PushExec(const PSObject& o) { StackPush(g_execStack, o); }
inline PSObject PopExec() { return StackPop(g_execStack); }
inline PSObject TopExec() { return StackTop(g_execStack); }

// Typed pops: integer (typecheck); count 0-65535 (rangecheck, limitcheck); boolean.
int32_t PopInteger();
uint32_t PopCount();
bool PopBoolean();

// --- stack records ----------------------------------------------------------------

PSStack* CreateStack(StackKind kind = StackKind::Private);
void FreeStack(PSStack* s);
// Makes the three stacks of a new context (limits from the stack parameters).
void CreateContextStacks(PSStack** operand, PSStack** exec, PSStack** dict);

// Number of objects on the stack.
inline uint32_t StackDepth(const PSStack* s) { return s->below + static_cast<uint32_t>(s->top - s->base); }
// Pushes with the limit lifted; false when no segment can be had.
bool PushUnlimited(PSStack* s, const PSObject& o);
uint32_t StackHasAtLeast(const PSStack* s, uint32_t n);
// Objects above the topmost mark; unmatchedmark when there is none.
uint32_t CountToMark(PSStack* s);
// The slot i places below the top (0 = the top); sets the cursor.
PSObject* StackPositionOf(PSStack* s, int32_t i);
// The next slot towards the top, through the cursor; null at the top.
PSObject* StackNextUp(PSStack* s, PSObject* slot);
// Moves top to a slot anywhere in the stack's segments.
void SetStackTop(PSStack* s, PSObject* slot);
// Pops down to depth, or re-exposes objects still stored above the top up to it.
void SetStackDepth(PSStack* s, uint32_t depth);
void ClearStack(PSStack* s);
void CopyStackTop(PSStack* from, PSStack* to, uint32_t n);
// Copies the top objects, as many as the array holds or fewer, deepest first;
// shortens the array object to that count.
void CopyStackToArray(PSObject* array, PSStack* s);
// Calls proc with each slot from the top down until it answers false.
using StackSlotProc = bool (*)(PSObject* slot, void* data);
void StackEnumerate(PSStack* s, StackSlotProc proc, void* data);
// From below `position` (or the top) down, the next scratch reference into the region.
PSObject* NextScratchReference(const ScratchRegion* region, PSStack* s, PSObject* position);

// Stack limit parameters: op 0 reads, op 1 writes (rounded to 40 + 35k, with a restore action).
enum class StackParam : uint8_t { MaxOpStack = 0, MaxExecStack = 1, MaxDictStack = 2 };
void StackParamProc(StackParam which, int32_t op, int32_t* cell);
int32_t RoundStackLimit(int32_t value);

// The restore check: 1 when a stack still holds an object newer than level.
int32_t StackRestoreCheck(uint32_t level);

// --- operators -----------------------------------------------------------------------------

void PopOperator();
void DupOperator();
void ExchOperator();
void ClearOperator();
void CountOperator();
void MarkOperator();
void CountToMarkOperator();
void ClearToMarkOperator();
void IndexOperator();
void RollOperator();
void CountExecStackOperator();
void ExecStackOperator();

// Module init: reason 0 registers the restore check and the scratch scanner.
void InitStacks(InitReason reason);
