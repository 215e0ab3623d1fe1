// The operand, execution and dictionary stacks, their limits, and the stack operators.
#include "interp/stacks.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/pools.h"
#include "interp/opsets.h"
#include "interp/packed.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"

// ResetStatics sets all three to null. The parameter, scratch scan and restore hooks take null as
// "no stack yet", while the operators need the stacks in place.
PSStack* g_operandStack = nullptr;
PSStack* g_execStack = nullptr;
PSStack* g_dictStack = nullptr;

namespace {

// Slot 0 of a segment holds its links, slot 1 a copy of the last kept object of the segment
// before, and objects start at slot 2. A segment that is not current owns 35 objects, slots 2 to
// 36. Slot i above 36 is the same position as slot i - 35 of the next segment, so 38 there is 3
// here.
constexpr int kLastKept = kStackFirstSlot + kStackKeptSlots - 1;  // slot 36

// --- segment pool -------------------------------------------------------------------

RecordPool* g_segmentPool = nullptr;

// Null when the pool does not exist yet or has no memory. Both links start out as 0; callers set
// them before the segment is used.
StackSegment* TakeSegment() {
  if (!g_segmentPool) return nullptr;
  auto* s = static_cast<StackSegment*>(g_segmentPool->ops->TryAlloc(g_segmentPool));
  if (s) s->slot[0] = {0, 0};
  return s;
}

void GiveSegment(StackSegment* s) { g_segmentPool->ops->Free(g_segmentPool, s); }

// Slot 0 is never an object: its tag field carries the link to the next segment and its value
// field the link to the previous one.
inline void SetNext(StackSegment* s, StackSegment* n) { s->slot[0].tag = PtrToRef(n); }
inline void SetPrevious(StackSegment* s, StackSegment* p) { s->slot[0].value = PtrToRef(p); }

// Changes the cached pointers together, since base, end and top must all refer to the same
// segment. It leaves below alone; the callers that change segment adjust that.
inline void EnterSegment(PSStack* s, StackSegment* seg, int topIndex) {
  s->segment = seg;
  s->base = &seg->slot[kStackFirstSlot];
  s->end = &seg->slot[kStackSegmentSlots];
  s->top = &seg->slot[topIndex];
}

// A private stack reports a limitcheck. The others leave a note in the context state of which
// stack was full before raising, because the raise does not return.
[[noreturn]] void Overflow(PSStack* s) {
  if (s->kind == StackKind::Private) RaiseLimitCheck();
  if (g_contextState) g_contextState->overflowingStack = s;
  RaiseError(kRaiseStackOverflow);
}

// Steps into the next segment, allocating one when allowed; false when none.
bool StepUp(PSStack* s, bool allocate, bool unlimited) {
  StackSegment* cur = s->segment;
  // A spare segment left by an earlier step down is used again without a limit test, as counted
  // already includes it.
  StackSegment* next = NextSegment(cur);
  if (!next) {
    if (!allocate) return false;
    // The limit is tested per segment, not per object: counted grows by 35 with each new segment,
    // whatever the actual depth.
    if (!unlimited && s->counted >= s->limit) return false;
    next = TakeSegment();
    if (!next) return false;
    SetNext(cur, next);
    SetPrevious(next, cur);
    SetNext(next, nullptr);
    s->counted += kStackKeptSlots;
  }
  int t = static_cast<int>(s->top - cur->slot);
  // The objects above slot 36 move to the bottom of the next segment, and slot 36 itself goes to
  // slot 1 as the mirror. With t at 40, slots 36 to 39 land in 1 to 4 and the new top is 5,
  // leaving three objects there.
  for (int i = kLastKept; i < t; ++i) next->slot[i - kLastKept + 1] = cur->slot[i];
  EnterSegment(s, next, t - kStackKeptSlots);
  s->below += kStackKeptSlots;
  return true;
}

// --- logical positions ----------------------------------------------------------------

struct Pos {
  StackSegment* seg;
  int idx;
};

inline bool IsCurrent(const PSStack* s, const StackSegment* seg) { return seg == s->segment; }
inline int TopIndex(const PSStack* s) { return static_cast<int>(s->top - s->segment->slot); }

// Position i objects below the top; seg null when beyond the bottom.
Pos PositionBelowTop(const PSStack* s, uint32_t i) {
  int n = TopIndex(s) - kStackFirstSlot;
  if (i < uint32_t(n)) return {s->segment, TopIndex(s) - 1 - static_cast<int>(i)};
  i -= n;
  for (StackSegment* seg = PreviousSegment(s->segment); seg; seg = PreviousSegment(seg)) {
    if (i < uint32_t(kStackKeptSlots)) return {seg, kLastKept - static_cast<int>(i)};
    i -= kStackKeptSlots;
  }
  return {nullptr, 0};
}

// A slot index above 36 of a segment that is not current stands for a slot of the next one.
Pos Normalize(const PSStack* s, Pos p) {
  while (p.seg && !IsCurrent(s, p.seg) && p.idx > kLastKept) {
    p.idx -= kStackKeptSlots;
    p.seg = NextSegment(p.seg);
  }
  return p;
}

// One position up; seg null at the top.
Pos Up(const PSStack* s, Pos p) {
  p = Normalize(s, p);
  if (!p.seg) return p;
  if (IsCurrent(s, p.seg)) {
    if (p.idx + 1 < TopIndex(s)) return {p.seg, p.idx + 1};
    return {nullptr, 0};
  }
  if (p.idx < kLastKept) return {p.seg, p.idx + 1};
  StackSegment* next = NextSegment(p.seg);
  Pos q{next, kStackFirstSlot};
  // The current segment may be empty, with its top at the first slot. The last kept object below
  // it is then the top of the stack.
  if (IsCurrent(s, next) && q.idx >= TopIndex(s)) return {nullptr, 0};
  return q;
}

// Stops at slot 2 and goes on at slot 36 of the previous segment, so the mirror in slot 1 is not
// visited twice. Below the bottom seg is null; p itself must have a segment.
Pos Down(const PSStack* s, Pos p) {
  p = Normalize(s, p);
  if (p.idx > kStackFirstSlot) return {p.seg, p.idx - 1};
  StackSegment* prev = PreviousSegment(p.seg);
  return {prev, prev ? kLastKept : 0};
}

inline PSObject& At(Pos p) { return p.seg->slot[p.idx]; }

// Writes keep the mirror of a kept segment's last object in step.
inline void Write(const PSStack* s, Pos p, const PSObject& o) {
  p.seg->slot[p.idx] = o;
  if (!IsCurrent(s, p.seg) && p.idx == kLastKept) NextSegment(p.seg)->slot[1] = o;
}

// Moves top up by one over objects still stored there; false when none.
bool Unpop(PSStack* s) {
  if (s->top == s->end && !StepUp(s, false, false)) return false;
  if (s->top == s->end) return false;
  ++s->top;
  // The object counts as pushed again, which balances the count taken off when it was popped.
  if (CountsScratch(s)) CountScratchPush(s->top[-1]);
  return true;
}

// Gives the number of objects below slot, that is, the depth the stack would have with its top
// there. Both names of a shared position agree: slot 38 of the first segment gives 36, and slot 3
// of the second gives 35 + 1.
uint32_t DepthOfSlot(const PSStack* s, const PSObject* slot) {
  // Walk every segment, current, older and spare.
  uint32_t before = 0;
  StackSegment* first = s->segment;
  while (PreviousSegment(first)) first = PreviousSegment(first);
  for (StackSegment* seg = first; seg; seg = NextSegment(seg), before += kStackKeptSlots) {
    // The upper bound is inclusive because a top may point one past the last slot of a full
    // segment.
    if (slot >= &seg->slot[kStackFirstSlot] && slot <= &seg->slot[kStackSegmentSlots])
      return before + static_cast<uint32_t>(slot - &seg->slot[kStackFirstSlot]);
  }
  FatalSystemError(kFatalStackBottom);
}

// n must be the number of positions from lo to hi, both included. With odd n the middle object
// stays where it is.
void ReverseRange(PSStack* s, Pos lo, Pos hi, uint32_t n) {
  for (uint32_t i = 0; i < n / 2; ++i) {
    PSObject a = At(Normalize(s, lo));
    PSObject b = At(Normalize(s, hi));
    Write(s, Normalize(s, lo), b);
    Write(s, Normalize(s, hi), a);
    lo = Up(s, lo);
    hi = Down(s, hi);
  }
}

// Position is a resume point: null starts at the top, and otherwise the search goes on just below
// the slot returned last time. A position in no segment from the current one down ends the search
// with null.
PSObject* NextScratchIn(PSStack* s, const ScratchRegion* region, PSObject* position) {
  Pos p;
  if (!position) {
    if (StackDepth(s) == 0) return nullptr;
    p = PositionBelowTop(s, 0);
  } else {
    // position lies in one of the segments: find it, then step down.
    p = {nullptr, 0};
    for (StackSegment* seg = s->segment; seg; seg = PreviousSegment(seg)) {
      if (position >= seg->slot && position < seg->slot + kStackSegmentSlots) {
        p = {seg, static_cast<int>(position - seg->slot)};
        break;
      }
    }
    if (!p.seg) return nullptr;
    p = Down(s, p);
  }
  for (; p.seg; p = Down(s, p)) {
    PSObject& o = At(p);
    if ((o.tag & kTagScratch) && InScratchRegion(region, o.value)) return &o;
  }
  return nullptr;
}

// Only the operand and execution stacks are searched; any kind other than Operand means the
// execution stack.
PSObject* ScanStacksForScratch(const ScratchRegion* region, ScratchStackKind kind, PSObject* previous) {
  PSStack* s = kind == ScratchStackKind::Operand ? g_operandStack : g_execStack;
  if (!s) return nullptr;
  return NextScratchIn(s, region, previous);
}

}  // namespace

// --- segment changes -------------------------------------------------------------------------

void StackOverflowSegment(PSStack* s) {
  if (!StepUp(s, true, false)) Overflow(s);
}

// Called when the current segment has too few objects for the caller. The segment being left stays
// linked as a spare, so a stack moving back and forth across the boundary does not allocate each
// time; spares above it go back to the pool.
void StackUnderflowSegment(PSStack* s) {
  StackSegment* cur = s->segment;
  for (StackSegment* n = NextSegment(cur); n;) {
    StackSegment* nn = NextSegment(n);
    GiveSegment(n);
    s->counted -= kStackKeptSlots;
    n = nn;
  }
  SetNext(cur, nullptr);
  StackSegment* prev = PreviousSegment(cur);
  // The bottom segment has nowhere to step down to. The raise comes after the spares are released,
  // and top is still unchanged.
  if (!prev) RaiseStackUnderflow();
  int n = TopIndex(s) - kStackFirstSlot;
  // The reverse of the copy in StepUp: slots 1 to 6 return to 36 to 41. That has room for up to
  // five objects besides the mirror, so n must not be larger.
  for (int i = 1; i <= 6; ++i) prev->slot[kLastKept + i - 1] = cur->slot[i];
  // With one object left, n = 1 and the new top is slot 38, leaving objects in slots 2 to 37.
  EnterSegment(s, prev, kLastKept + 1 + n);
  s->below -= kStackKeptSlots;
}

// --- typed pops ---------------------------------------------------------------------------------

int32_t PopInteger() {
  PSObject o = PopOperand();
  if (ObjType(o) != PSObjectType::Integer) RaiseTypeCheck();
  return ObjInt(o);
}

// Accepts 0 to 65535: -1 is a rangecheck, 65536 a limitcheck.
uint32_t PopCount() {
  int32_t v = PopInteger();
  if (v < 0) RaiseRangeCheck();
  if (v > 65535) RaiseLimitCheck();
  return static_cast<uint32_t>(v);
}

bool PopBoolean() {
  PSObject o = PopOperand();
  if (ObjType(o) != PSObjectType::Boolean) RaiseTypeCheck();
  return ObjBool(o);
}

// --- stack records --------------------------------------------------------------------------------

PSStack* CreateStack(StackKind kind) {
  auto* s = static_cast<PSStack*>(VMAllocOrLimit(1, sizeof(PSStack)));
  StackSegment* seg = TakeSegment();
  // The record is released before the raise, since control does not come back here to do it.
  if (!seg) {
    VMFreeBlock(s);
    RaiseLimitCheck();
  }
  SetNext(seg, nullptr);
  SetPrevious(seg, nullptr);
  EnterSegment(s, seg, kStackFirstSlot);
  s->below = 0;
  s->counted = kStackFirstCount;
  // In effect no limit; callers that want one set it afterwards.
  s->limit = 0x7FFFFFFF;
  s->kind = kind;
  return s;
}

void FreeStack(PSStack* s) {
  if (!s) return;
  // Popping everything first keeps the scratch count right and makes the bottom segment current.
  // One spare may remain, which the loop below frees with the rest.
  ClearStack(s);
  StackSegment* seg = s->segment;
  while (PreviousSegment(seg)) seg = PreviousSegment(seg);
  while (seg) {
    StackSegment* next = NextSegment(seg);
    GiveSegment(seg);
    seg = next;
  }
  VMFreeBlock(s);
}

// After rounding the limits are 100000, 10015 and 530.
void CreateContextStacks(PSStack** operand, PSStack** exec, PSStack** dict) {
  *operand = CreateStack(StackKind::Operand);
  *exec = CreateStack(StackKind::Exec);
  *dict = CreateStack(StackKind::Dict);
  (*operand)->limit = RoundStackLimit(100000);
  (*exec)->limit = RoundStackLimit(10000);
  (*dict)->limit = RoundStackLimit(500);
}

// Ignores the limit and reports failure instead of raising; false means that no further segment
// could be had. Counted still grows, so it may end up above the limit.
bool PushUnlimited(PSStack* s, const PSObject& o) {
  if (s->top == s->end && !StepUp(s, true, true)) return false;
  *s->top = o;
  if (CountsScratch(s)) CountScratchPush(*s->top);
  ++s->top;
  return true;
}

// Returns the smaller of the depth and n, not a yes or no: depth 3 with n = 5 gives 3. The answer
// is yes when the result equals n.
uint32_t StackHasAtLeast(const PSStack* s, uint32_t n) {
  uint32_t d = StackDepth(s);
  return d < n ? d : n;
}

// The result excludes the mark itself, so with the mark on top it is 0. An empty stack and one
// without a mark raise the same error.
uint32_t CountToMark(PSStack* s) {
  uint32_t n = 0;
  if (StackDepth(s) == 0) RaiseUnmatchedMark();
  for (Pos p = PositionBelowTop(s, 0); p.seg; p = Down(s, p), ++n)
    if (IsMark(At(p))) return n;
  RaiseUnmatchedMark();
}

PSObject* StackPositionOf(PSStack* s, int32_t i) {
  if (i < 0) RaiseRangeCheck();
  Pos p = PositionBelowTop(s, static_cast<uint32_t>(i));
  if (!p.seg) RaiseStackUnderflow();
  // The cursor remembers the segment so that StackNextUp can go on from this slot without
  // searching.
  s->cursorSegment = p.seg;
  s->cursorSlot = &At(p);
  return s->cursorSlot;
}

// Slot must lie in the segment the cursor names, normally the slot returned last. Null means a
// foreign slot or the top of the stack, and then the cursor does not move.
PSObject* StackNextUp(PSStack* s, PSObject* slot) {
  StackSegment* seg = s->cursorSegment;
  if (!seg || slot < seg->slot || slot >= seg->slot + kStackSegmentSlots) return nullptr;
  Pos p = Up(s, {seg, static_cast<int>(slot - seg->slot)});
  if (!p.seg) return nullptr;
  s->cursorSegment = p.seg;
  s->cursorSlot = &At(p);
  return s->cursorSlot;
}

// Slot is where the top should point, so the object in it is not part of the stack afterwards.
// Moving up brings back objects still stored above the top, and stops short without an error when
// no segment follows.
void SetStackTop(PSStack* s, PSObject* slot) {
  uint32_t target = DepthOfSlot(s, slot);
  uint32_t depth = StackDepth(s);
  while (depth > target) {
    StackDiscard(s);
    --depth;
  }
  while (depth < target && Unpop(s)) ++depth;
}

void SetStackDepth(PSStack* s, uint32_t target) {
  uint32_t depth = StackDepth(s);
  while (depth > target) {
    StackDiscard(s);
    --depth;
  }
  while (depth < target && Unpop(s)) ++depth;
}

void ClearStack(PSStack* s) {
  for (;;) {
    while (s->top > s->base) {
      --s->top;
      // Objects are popped one at a time because each may have to be taken off the scratch count.
      if (CountsScratch(s)) CountScratchPop(*s->top);
    }
    // Tested here because StackUnderflowSegment raises an error in the bottom segment.
    if (!PreviousSegment(s->segment)) break;
    StackUnderflowSegment(s);
  }
}

void CopyStackTop(PSStack* from, PSStack* to, uint32_t n) {
  if (n == 0) return;
  if (StackDepth(from) < n) RaiseStackUnderflow();
  // Starts at the deepest of the n objects and works up, so they arrive in the same order.
  Pos p = PositionBelowTop(from, n - 1);
  for (uint32_t k = 0; k < n; ++k) {
    // Normalize matters if both stacks are the same: a push may then step to a new segment, and a
    // p above slot 36 has to follow.
    PSObject o = At(Normalize(from, p));
    StackPush(to, o);
    p = Up(from, p);
    if (k + 1 < n && !p.seg) FatalSystemError(kFatalStackBottom);
  }
}

// Element 0 gets the deepest object copied. If the stack is deeper than the array, only the
// topmost objects are taken; if it is shallower, the array object is shortened to the depth.
void CopyStackToArray(PSObject* array, PSStack* s) {
  uint32_t n = StackDepth(s);
  uint32_t len = ObjLength(*array);
  if (n > len) n = len;
  if (n > 0) {
    Pos p = PositionBelowTop(s, n - 1);
    for (uint32_t i = 0; i < n; ++i) {
      PSObject o = At(Normalize(s, p));
      StoreIntoComposite(array->tag, array->value, i, &o);
      p = Up(s, p);
    }
  }
  SetObjLength(*array, n);
  if (n == 0) array->value = 0;
}

// Goes from the top down until proc returns false. Proc gets the slot itself, so it can change the
// object in place.
void StackEnumerate(PSStack* s, StackSlotProc proc, void* data) {
  if (StackDepth(s) == 0) return;
  for (Pos p = PositionBelowTop(s, 0); p.seg; p = Down(s, p))
    if (!proc(&At(p), data)) return;
}

PSObject* NextScratchReference(const ScratchRegion* region, PSStack* s, PSObject* position) {
  return NextScratchIn(s, region, position);
}

// --- parameters -----------------------------------------------------------------------------------

int32_t RoundStackLimit(int32_t value) {
  // Adding up to 34 to a value this close to the int32 maximum could overflow.
  if (value >= 0x7FFFFFD7) return value;
  // Rounds up to the next number of the form 40 + 35m, so that limits advance by whole segments.
  // For 500, 494 % 35 is 4 and the result is 530; 530 stays 530.
  return value - ((value - 6) % 35) + 34;
}

void StackParamProc(StackParam which, int32_t op, int32_t* cell) {
  PSStack* s = which == StackParam::MaxOpStack ? g_operandStack : which == StackParam::MaxExecStack ? g_execStack
                                                                                                    : g_dictStack;
  if (!s) return;
  if (op == 0) {
    *cell = s->limit;
    return;
  }
  // A limit cannot go below the space the stack has already been given.
  int32_t v = *cell < s->counted ? s->counted : *cell;
  v = RoundStackLimit(v);
  *cell = v;
  // The limit is not assigned here: its address and new value go to AddRestoreAction. The cell
  // already shows the caller the rounded value.
  AddRestoreAction(&s->limit, &v, sizeof v, nullptr);
}

// --- restore check ------------------------------------------------------------------------------------

namespace {

struct RestoreCheckData {
  uint32_t level;
  bool exec;
  bool refused;
};

// Decides whether one object may outlive a restore to d->level. Those that may have their save
// level lowered to it; the others set refused and end the walk.
bool CheckSlotForRestore(PSObject* slot, void* data) {
  auto* d = static_cast<RestoreCheckData*>(data);
  PSObject& o = *slot;
  if (IsGlobalObj(o) || ObjSaveLevel(o) <= d->level) return true;
  if (ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o)) {
    SetSaveLevel(o, d->level);
    return true;
  }
  if (IsExtended(o, ExtSubtype::Save)) {
    // A save object's value is compared as a level: restoring to 2 refuses on save 2 or 3, while
    // save 1 is kept.
    if (o.value >= d->level && o.value > 0) {
      d->refused = true;
      return false;
    }
    SetSaveLevel(o, d->level);
    return true;
  }
  if (ObjType(o) == PSObjectType::File) {
    uint32_t nodeLevel = (RefTo<uint32_t>(o.value)[2] >> 16) & 0xFF;
    if (nodeLevel > d->level) {
      // On the execution stack a file that is too new does not block the restore; an executable
      // null takes its place, so the depth stays the same.
      if (d->exec) {
        o = MakeNull();
        SetExecutable(o, true);
        return true;
      }
      d->refused = true;
      return false;
    }
    SetSaveLevel(o, d->level);
    return true;
  }
  // What counts is the age of the storage, not of the object: a new object that refers to older
  // storage passes and is only relabelled.
  if (IsComposite(o) && o.value && !IsObjectOlder(o.value, d->level)) {
    d->refused = true;
    return false;
  }
  SetSaveLevel(o, d->level);
  return true;
}

}  // namespace

// Returns 1 if any stack refuses and 0 if the restore may go on. The noted dictionary and key are
// cleared in either case.
int32_t StackRestoreCheck(uint32_t level) {
  if (g_contextState) {
    g_contextState->notedDict = MakeNull();
    g_contextState->notedKey = MakeNull();
  }
  PSStack* stacks[3] = {g_operandStack, g_dictStack, g_execStack};
  for (PSStack* s : stacks) {
    if (!s) continue;
    RestoreCheckData d{level, s == g_execStack, false};
    StackEnumerate(s, CheckSlotForRestore, &d);
    if (d.refused) return 1;
  }
  return 0;
}

// --- operators -------------------------------------------------------------------------------------------

void PopOperator() { StackDiscard(g_operandStack); }

void DupOperator() { PushOperand(TopOperand()); }

void ExchOperator() {
  PSStack* s = g_operandStack;
  if (s->top - s->base < 2) {
    if (StackDepth(s) < 2) RaiseStackUnderflow();
    // Both objects must be in one segment for the swap. With a single object here, stepping down
    // puts the pair in slots 36 and 37.
    StackUnderflowSegment(s);
  }
  PSObject a = s->top[-1];
  s->top[-1] = s->top[-2];
  s->top[-2] = a;
}

void ClearOperator() { ClearStack(g_operandStack); }

void CountOperator() { PushOperand(MakeInteger(static_cast<int32_t>(StackDepth(g_operandStack)))); }

void MarkOperator() { PushOperand(MakeMark()); }

void CountToMarkOperator() { PushOperand(MakeInteger(static_cast<int32_t>(CountToMark(g_operandStack)))); }

void ClearToMarkOperator() {
  uint32_t n = CountToMark(g_operandStack);
  // Runs n + 1 times, to take the mark as well.
  for (uint32_t i = 0; i <= n; ++i) StackDiscard(g_operandStack);
}

// The count is popped first, so index 0 is the object that lay directly under it.
void IndexOperator() {
  int32_t n = PopInteger();
  PushOperand(*StackPositionOf(g_operandStack, n));
}

namespace {

[[gnu::noinline]] void RollGeneral() {
  int32_t j = PopInteger();
  int32_t n = PopInteger();
  if (n < 0) RaiseRangeCheck();
  if (n > 65534) n = 65535;
  PSStack* s = g_operandStack;
  if (StackDepth(s) < uint32_t(n)) RaiseStackUnderflow();
  if (n == 0) return;
  // Reduces j to an upward shift from 0 to n - 1: with n = 5, j = -1 becomes k = 4 and j = 7
  // becomes 2.
  int32_t k = j % n;
  if (k < 0) k += n;
  if (k == 0) return;
  if (s->top - s->base >= n) {
    // The whole group in the current segment: rotate the slots in place.
    PSObject* first = s->top - n;
    std::rotate(first, first + (n - k), s->top);
    return;
  }
  // Across segments three reversals do the rotation without extra storage. For a b c d e and k =
  // 2: e d c b a, then d e c b a, then d e a b c.
  Pos bottom = PositionBelowTop(s, n - 1);
  Pos top = PositionBelowTop(s, 0);
  ReverseRange(s, bottom, top, n);
  // The group is reversed; reverse its first k and its last n - k.
  Pos kth = bottom;
  for (int32_t i = 1; i < k; ++i) kth = Up(s, kth);
  ReverseRange(s, bottom, kth, k);
  ReverseRange(s, Up(s, kth), top, n - k);
}

}  // namespace

void RollOperator() {
  // Two or three objects in the current segment, rolled in place.
  PSStack* s = g_operandStack;
  // All five slots must be in the current segment. Nothing has been popped at this point, so
  // RollGeneral can take both integers itself in the other cases.
  if (PSObject* p = TopSlotsInSegment(s, 5); p && IsPlainInteger(p[3]) && IsPlainInteger(p[4])) {
    int32_t n = ObjInt(p[3]), j = ObjInt(p[4]);
    if (n == 3) {
      int32_t k = j % 3;
      if (k < 0) k += 3;
      // Drops n and j by moving the top; as plain integers they need no scratch accounting.
      s->top = p + 3;
      PSObject a = p[0], b = p[1], c = p[2];
      // For a b c, k = 1 gives c a b and k = 2, which is also j = -1, gives b c a.
      if (k == 1) {
        p[0] = c;
        p[1] = a;
        p[2] = b;
      } else if (k == 2) {
        p[0] = b;
        p[1] = c;
        p[2] = a;
      }
      return;
    }
    if (n == 2) {
      s->top = p + 3;
      if (j % 2 != 0) {
        PSObject a = p[1];
        p[1] = p[2];
        p[2] = a;
      }
      return;
    }
  }
  RollGeneral();
}

void CountExecStackOperator() { PushOperand(MakeInteger(static_cast<int32_t>(StackDepth(g_execStack)))); }

void ExecStackOperator() {
  PSObject a = PopOperand();
  if (ObjType(a) != PSObjectType::Array && ObjType(a) != PSObjectType::PackedArray) RaiseTypeCheck();
  // With this test the copy cannot cut anything off; a longer array comes back shortened to the
  // depth of the execution stack.
  if (ObjLength(a) < StackDepth(g_execStack)) RaiseRangeCheck();
  CopyStackToArray(&a, g_execStack);
  PushOperand(a);
}

// --- init -----------------------------------------------------------------------------------------------------

namespace {

void StackUserParam(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  StackParamProc(static_cast<StackParam>(d->selector), op, &value->integer);
}

// The numbers repeat the unrounded limits in CreateContextStacks. The selector at the end of each
// row tells the shared handler which stack is meant, and the row with a null name closes the
// table.
const ParamDescriptor kStackParams[] = {
    {"MaxDictStack", kParamInteger, 500, nullptr, StackUserParam, static_cast<intptr_t>(StackParam::MaxDictStack)},
    {"MaxExecStack", kParamInteger, 10000, nullptr, StackUserParam, static_cast<intptr_t>(StackParam::MaxExecStack)},
    {"MaxOpStack", kParamInteger, 100000, nullptr, StackUserParam, static_cast<intptr_t>(StackParam::MaxOpStack)},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

}  // namespace

void InitStacks(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // Must come before the first CreateStack, as TakeSegment returns null without a pool.
    g_segmentPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(StackSegment), 10, 0, 0, 0);
    g_operandStack = g_execStack = g_dictStack = nullptr;
    SetScratchStackScanner(ScanStacksForScratch);
    SetRestoreCheck(StackRestoreCheck);
    RegisterParams("user", nullptr, kStackParams, nullptr);
  } else if (reason == InitReason::ShutDown) {
    UnregisterParams("user", kStackParams);
  }
}

