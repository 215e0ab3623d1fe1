// Packed arrays (variable-length element encoding) and encoded number sequences.
#include "interp/packed.h"

#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

namespace {

// Shares its value with kFatalNoId, so a corrupt body ends in a fatal error carrying no id of its
// own.
constexpr uint32_t kFatalBadElement = kFatalNoId;         // an invalid first byte

// The first byte alone fixes an element's form. 0x01 is the nine-byte form, 0x02-0x41 literal
// names, 0x42-0x81 executable names, 0x82-0x85 operators, 0x86-0x88 the reals -1, 0 and 1,
// 0x89-0x9C the integers -1 to 18, then the two booleans and the two back references. The ranges
// touch, so changing one constant moves its neighbours' limits and breaks bodies already in
// memory.
constexpr uint8_t kFull = 0x01;
constexpr uint8_t kLitName = 0x02;
constexpr uint8_t kExecName = 0x42;
constexpr uint8_t kOperator = 0x82;
constexpr uint8_t kRealMinusOne = 0x86;
constexpr uint8_t kIntBase = 138;  // 0x89 is -1
constexpr uint8_t kFalse = 0x9D;
constexpr uint8_t kTrue = 0x9E;
constexpr uint8_t kPackedRef = 0x9F;
constexpr uint8_t kStringRef = 0xA0;

// Finds the length from the first byte, so callers can step over an element without decoding it.
// Zero and values above 0xA0 are fatal.
inline uint32_t ElementSize(uint8_t b) {
  if (b == kFull) return 9;
  if (b >= kLitName && b < kRealMinusOne) return 2;
  if (b >= kRealMinusOne && b <= kTrue) return 1;
  if (b == kPackedRef || b == kStringRef) return 3;
  FatalSystemError(kFatalBadElement);
}

// The low four tag bits hold the executable bit and, above it, the control kind; a one-byte form
// can record neither, so both must be clear.
inline bool IsPlainLiteral(uint32_t tag) { return (tag & 0xF) == 0; }

}  // namespace

// Tries the short form for the type and falls through to the nine-byte form when the value or tag
// does not fit. Short forms drop the tag, so they are taken only where decoding can rebuild the
// low tag bits. The caller must provide nine bytes at out, since the length is known only
// afterwards.
uint32_t EncodePackedElement(uint32_t tag, uint32_t value, uint8_t* out) {
  PSObject o{tag, value};
  switch (ObjType(o)) {
    case PSObjectType::Integer: {
      int32_t v = ObjInt(o);
      if (IsPlainLiteral(tag) && v >= -1 && v <= 18) {
        // For example 5 becomes 138 + 5 = 0x8F; -1 gives 0x89 and 18 gives 0x9C, just below
        // kFalse.
        out[0] = static_cast<uint8_t>(v + kIntBase);
        return 1;
      }
      break;
    }
    case PSObjectType::Real: {
      float f = ObjReal(o);
      // The comparison treats -0.0 as equal to 0.0, so negative zero is stored as 0x87 and decodes
      // as positive zero.
      if (IsPlainLiteral(tag) && (f == -1.0f || f == 0.0f || f == 1.0f)) {
        out[0] = static_cast<uint8_t>(f == -1.0f ? kRealMinusOne : f == 0.0f ? kRealMinusOne + 1 : kRealMinusOne + 2);
        return 1;
      }
      break;
    }
    case PSObjectType::Boolean:
      if (IsPlainLiteral(tag)) {
        out[0] = value ? kTrue : kFalse;
        return 1;
      }
      break;
    case PSObjectType::Name: {
      uint32_t id = NameIdentifier(RefTo<NameRecord>(value));
      // The limit keeps the high byte at 0x3F or less, so literal names stay below kExecName and
      // executable ones below kOperator. A literal name with identifier 0x1234 becomes 0x14 0x34.
      if (((tag & 0xF) == 0 || (tag & 0xF) == 1) && id <= 0x3FFF) {
        out[0] = static_cast<uint8_t>(((tag & 1) ? kExecName : kLitName) + (id >> 8));
        out[1] = static_cast<uint8_t>(id & 0xFF);
        return 2;
      }
      break;
    }
    case PSObjectType::Operator: {
      uint32_t index = LengthOrIndex(tag);
      // The tag must say executable with no control kind, and an index under 1024 adds at most 3
      // to the first byte, which keeps it below kRealMinusOne.
      if ((tag & 0xF) == 1 && index < 1024) {
        out[0] = static_cast<uint8_t>(kOperator + (index >> 8));
        out[1] = static_cast<uint8_t>(index & 0xFF);
        return 2;
      }
      break;
    }
    default:
      break;
  }
  out[0] = kFull;
  // Elements have no alignment, so the tag and value words are copied bytewise rather than stored
  // through a pointer.
  std::memcpy(out + 1, &tag, 4);
  std::memcpy(out + 5, &value, 4);
  return 9;
}

// Works on the caller's packed object as a cursor: length and address change, the body does not.
// The array must hold at least one element, because the count is reduced without a test for zero.
void DecodePackedElement(PSObject* packed, PSObject* out) {
  const uint8_t* p = RefTo<const uint8_t>(packed->value);
  uint8_t b = p[0];
  // An invalid first byte is fatal here, before out is written, so the last branch below is
  // reached by the two back references alone.
  uint32_t size = ElementSize(b);
  if (b == kFull) {
    std::memcpy(&out->tag, p + 1, 4);
    std::memcpy(&out->value, p + 5, 4);
  } else if (b < kExecName) {
    FindNameByIdentifier(((b - kLitName) << 8) | p[1], out);
    // Both name forms use the same lookup; the literal form has to clear the executable flag
    // afterwards.
    SetExecutable(*out, false);
  } else if (b < kOperator) {
    FindNameByIdentifier(((b - kExecName) << 8) | p[1], out);
  } else if (b < kRealMinusOne) {
    OperatorObjectByIndex(((b - kOperator) << 8) | p[1], out);
  } else if (b <= kRealMinusOne + 2) {
    *out = MakeReal(static_cast<float>(b - kRealMinusOne) - 1.0f);
  } else if (b < kFalse) {
    *out = MakeInteger(static_cast<int32_t>(b) - kIntBase);
  } else if (b <= kTrue) {
    *out = MakeBool(b == kTrue);
  } else {
    // A back reference packs length minus one into the top five bits and the position into the low
    // eleven. Bytes 0x27 0xF7 give length 4 + 1 = 5 and (0x27F7 - 1) & 2047 = 2038, so the target
    // lies 2048 - 2038 = 10 bytes before this element. Lengths run from 1 to 32 and distances from
    // 1 to 2048.
    uint32_t v = (uint32_t(p[1]) << 8) | p[2];
    uint32_t len = (p[1] >> 3) + 1;
    Ref at = packed->value - 2048 + ((v - 1) & 2047);
    // The three bytes carry no tag, so the result takes its global flag from the current
    // allocation mode and its save level from the enclosing array.
    bool global = AllocIsGlobal();
    uint32_t level = ObjSaveLevel(*packed);
    *out = b == kPackedRef ? MakePackedArrayObj(at, static_cast<uint16_t>(len), global, level, true)
                           : MakeStringObj(at, static_cast<uint16_t>(len), global, level);
  }
  uint32_t count = ObjLength(*packed) - 1u;
  SetObjLength(*packed, count);
  // An exhausted array gets address 0, the same form MakePackedArray gives an empty one.
  packed->value = count ? packed->value + size : 0;
}

void SkipPackedElements(PSObject* packed, uint32_t n) {
  const uint8_t* p = RefTo<const uint8_t>(packed->value);
  uint32_t count = ObjLength(*packed);
  // Asking for more than remains empties the array instead of raising; callers that need an error
  // must check the count first.
  if (n > count) n = count;
  for (uint32_t i = 0; i < n; ++i) p += ElementSize(*p);
  count -= n;
  SetObjLength(*packed, count);
  packed->value = count ? PtrToRef(p) : 0;
}

// Builds the body from the stack in place and pops the operands last, so an error raised while
// encoding leaves them where they were.
void MakePackedArray(uint32_t count, PSObject* out) {
  bool global = AllocIsGlobal();
  if (count == 0) {
    *out = MakePackedArrayObj(0, 0, global, g_allocStamp);
    SetExecutable(*out, false);
    return;
  }
  PSStack* s = g_operandStack;
  // Position 0 is the top, so count - 1 is the deepest operand of the array.
  StackPositionOf(s, static_cast<int32_t>(count - 1));
  // Scratch references on the stack become ordinary VM first.
  StackEnumerate(
      s,
      [](PSObject* slot, void*) {
        if (slot->tag & kTagScratch) {
          ScratchRegion* r = ScratchRegionFor(*slot);
          if (InScratchRegion(r, slot->value)) PersistScratchRegion(slot, nullptr);
        }
        return true;
      },
      nullptr);
  // Reserves the worst case of nine bytes an element and later commits only what was written:
  // three small integers reserve 27 bytes and commit 3.
  Ref body = VMReserve(count * 9);
  bool onlyVM = g_allocVM->flags & kVMOnlyVM;
  // The meaning of the mark bit flips with kVMMarkSense, so stored tags must take the value that
  // matches the allocating VM's current sense.
  uint32_t sense = (g_allocVM->flags & kVMMarkSense) ? 0 : kTagGCMark;
  uint8_t* at = RefTo<uint8_t>(body);
  PSObject* slot = StackPositionOf(s, static_cast<int32_t>(count - 1));
  for (uint32_t i = 0; i < count; ++i) {
    PSObject o = *slot;
    // A global array may not refer to a local object unless the VM is flagged kVMOnlyVM. This
    // raises before the commit, so the reserved bytes are not taken.
    if (global && !IsGlobalObj(o) && !onlyVM) RaiseInvalidAccess();
    o.tag = (o.tag & ~(kTagGCMark | kTagScratch)) | sense;
    at += EncodePackedElement(o.tag, o.value, at);
    // The step is skipped after the last element, as there is no operand above the top one.
    if (i + 1 < count) slot = StackNextUp(s, slot);
  }
  uint32_t used = static_cast<uint32_t>(at - RefTo<uint8_t>(body));
  VMCommit(body, used);
  *out = MakePackedArrayObj(body, static_cast<uint16_t>(count), global, g_allocStamp);
  for (uint32_t i = 0; i < count; ++i) StackDiscard(s);
}

// One pass over one body; nested procedures go on the work stack for the caller to process, so
// there is no recursion here. Empty arrays and those in the permanent segment are left untouched.
void BindPackedArray(PSStack* work, const PSObject& packed) {
  if (ObjLength(packed) == 0 || IsInPermanentSegment(packed)) return;
  uint8_t* p = RefTo<uint8_t>(packed.value);
  for (uint32_t i = 0, n = ObjLength(packed); i < n; ++i) {
    uint8_t b = p[0];
    uint32_t size = ElementSize(b);
    if (b >= kExecName && b < kOperator) {
      PSObject name, value;
      FindNameByIdentifier(((b - kExecName) << 8) | p[1], &name);
      // Only an operator without a control kind and with an index under 1024 has a two-byte form.
      // Any other name, including one with no definition, stays a name in the body.
      if (LookupName(name, &value) && ObjType(value) == PSObjectType::Operator &&
          ObjControlKind(value) == ControlKind::None && LengthOrIndex(value.tag) < 1024) {
        uint32_t index = LengthOrIndex(value.tag);
        // Executable names and operators both take two bytes, so the rewrite moves no other
        // element. Index 300 is written as 0x83 0x2C.
        p[0] = static_cast<uint8_t>(kOperator + (index >> 8));
        p[1] = static_cast<uint8_t>(index & 0xFF);
      }
    } else if (b == kFull) {
      PSObject o;
      std::memcpy(&o.tag, p + 1, 4);
      std::memcpy(&o.value, p + 5, 4);
      if (IsExecutable(o)) {
        if (ObjType(o) == PSObjectType::Array && HasWriteAccess(o)) {
          // The copy is pushed before write access is cleared, so the work stack keeps a writable
          // reference while the stored element becomes read-only. A later bind of this body then
          // finds no write access and does not push the array again.
          StackPush(work, o);
          o.tag &= ~kTagWrite;
          std::memcpy(p + 1, &o.tag, 4);
        } else if (ObjType(o) == PSObjectType::PackedArray) {
          StackPush(work, o);
        }
      }
    } else if (b == kPackedRef) {
      PSObject e;
      // Decoding goes through a one-element view, so the loop's own pointer and count are not
      // disturbed.
      PSObject at{packed.tag, PtrToRef(p)};
      SetObjLength(at, 1);
      DecodePackedElement(&at, &e);
      StackPush(work, e);
    }
    p += size;
  }
}

// Steps through the body by element size and returns the total, which is 0 for an empty array. A
// null visitor, or a null callback in it, just skips the reporting.
uint32_t WalkPackedArray(const PSObject& packed, const PackedWalkVisitor* visitor) {
  const uint8_t* start = RefTo<const uint8_t>(packed.value);
  const uint8_t* p = start;
  for (uint32_t i = 0, n = ObjLength(packed); i < n; ++i) {
    uint8_t b = p[0];
    // Stricter than ElementSize: back references can be decoded but are fatal in a walk.
    if (b == 0 || b == kPackedRef || b >= kStringRef) FatalSystemError(kFatalBadElement);
    if (visitor) {
      if (b == kFull) {
        PSObject o;
        std::memcpy(&o.tag, p + 1, 4);
        std::memcpy(&o.value, p + 5, 4);
        // The address handed over is that of the value word, five bytes into the element, and need
        // not be aligned.
        if (visitor->object) visitor->object(visitor->state, o, PtrToRef(p + 5));
      } else if (b < kOperator) {
        // Subtracting the base of the matching range gives the same identifier for the literal and
        // executable forms. Integers, reals and booleans in short form refer to nothing and reach
        // no callback.
        if (visitor->name) visitor->name(visitor->state, ((b - (b < kExecName ? kLitName : kExecName)) << 8) | p[1], 0);
      } else if (b < kRealMinusOne) {
        if (visitor->name) visitor->name(visitor->state, ((b - kOperator) << 8) | p[1], 1);
      }
    }
    p += ElementSize(b);
  }
  return static_cast<uint32_t>(p - start);
}

// --- operators ---------------------------------------------------------------------------

void PackedArrayOperator() {
  uint32_t n = PopCount();
  // Must precede MakePackedArray, which takes stack positions from the count without checking the
  // depth.
  if (StackDepth(g_operandStack) < n) RaiseStackUnderflow();
  PSObject a;
  MakePackedArray(n, &a);
  PushOperand(a);
}

void SetPackingOperator() {
  bool b = PopBoolean();
  uint32_t v = b ? 1 : 0;
  // Goes through a restore action instead of a plain assignment, so the earlier setting is
  // recorded for the enclosing save level.
  AddRestoreAction(&g_contextState->packing, &v, sizeof v, nullptr);
}

void CurrentPackingOperator() { PushOperand(MakeBool(g_contextState->packing != 0)); }

// --- number sequences -------------------------------------------------------------------------

namespace {

// Called before a number is read, so running off the end raises with the cursor unmoved.
void CheckNext(NumberSequenceCursor* c) {
  if (c->consumed >= c->count) RaiseRangeCheck();
}

// Assembles the number from bytes, so neither alignment nor the machine's byte order matters.
// Two-byte values come back zero-extended; sign extension is left to Fixed16ToFixed. The caller
// must have run CheckNext.
uint32_t ReadWord(NumberSequenceCursor* c) {
  const uint8_t* p = c->next;
  uint32_t v = c->elementSize == 2
                   ? (c->lowFirst ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) : (uint32_t(p[0]) << 8) | p[1])
                   : (c->lowFirst ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
                                  : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
  c->next += c->elementSize;
  ++c->consumed;
  return v;
}

float IEEEOf(uint32_t bits) {
  // An exponent of all ones means infinity or NaN, which no caller is to receive.
  if ((bits & 0x7F800000u) == 0x7F800000u) RaiseUndefinedResult();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Moves the binary point from the given number of fraction bits to 16: 20 bits shift right by 4, 0
// bits shift left by 16. The left shift is done unsigned because shifting a negative or
// overflowing signed value is not portable.
Fixed Fixed32ToFixed(int32_t v, uint32_t bits) {
  if (bits > 16) return v >> (bits - 16);
  if (bits < 16) return static_cast<Fixed>(static_cast<uint32_t>(v) << (16 - bits));
  return v;
}

inline Fixed Fixed16ToFixed(uint32_t v, uint32_t bits) {
  // Placing the half word at the top makes its sign bit the word's sign bit. With 8 fraction bits,
  // 0x0180 becomes 0x01800000 and then 0x00018000, which is 1.5.
  return static_cast<int32_t>(v << 16) >> bits;
}

float StringFloat(NumberSequenceCursor* c) {
  CheckNext(c);
  uint32_t w = ReadWord(c);
  if (c->representation >= 48) return IEEEOf(w);
  if (c->representation >= 32) return FixedToFloat(Fixed16ToFixed(w, c->fractionBits));
  // Dividing in double keeps all 32 bits of the integer until the single rounding to float.
  return static_cast<float>(double(static_cast<int32_t>(w)) / double(uint64_t(1) << c->fractionBits));
}

Fixed StringFixed(NumberSequenceCursor* c) {
  CheckNext(c);
  uint32_t w = ReadWord(c);
  if (c->representation >= 48) return FloatToFixed(IEEEOf(w));
  if (c->representation >= 32) return Fixed16ToFixed(w, c->fractionBits);
  return Fixed32ToFixed(static_cast<int32_t>(w), c->fractionBits);
}

// Packed elements vary in size and cannot be stepped backwards, so this restarts at the first
// element and skips forward. With 4 consumed and n = -3 the target is 1. Going back past the start
// is fatal rather than a PostScript error.
void Rewind(NumberSequenceCursor* c, int32_t n) {
  // Widening before the negation keeps the most negative n from overflowing.
  uint32_t back = static_cast<uint32_t>(-int64_t(n));
  if (back > c->consumed) FatalSystemError(kFatalSequence);
  uint32_t target = c->consumed - back;
  c->source = c->start;
  // The 4 steps over the string header; the array functions do not use next.
  c->next = RefTo<const uint8_t>(c->start.value) + 4;
  c->consumed = 0;
  c->skip(c, static_cast<int32_t>(target));
}

void StringSkip(NumberSequenceCursor* c, int32_t n) {
  if (n < 0) return Rewind(c, n);
  // The sum is taken in 64 bits so it cannot wrap. Skipping exactly to the end is allowed.
  if (uint64_t(c->consumed) + uint32_t(n) > c->count) RaiseRangeCheck();
  c->next += uint32_t(n) * c->elementSize;
  c->consumed += n;
}

PSObject NextElement(NumberSequenceCursor* c) {
  CheckNext(c);
  PSObject e;
  // Advances source alone; start keeps the first element for Rewind.
  NextArrayElement(&c->source, &e);
  ++c->consumed;
  return e;
}

float ArrayFloat(NumberSequenceCursor* c) {
  PSObject e = NextElement(c);
  if (ObjType(e) == PSObjectType::Integer) return static_cast<float>(ObjInt(e));
  if (ObjType(e) == PSObjectType::Real) return ObjReal(e);
  // The element already counts as consumed when this is raised.
  RaiseTypeCheck();
}

Fixed ArrayFixed(NumberSequenceCursor* c) {
  PSObject e = NextElement(c);
  if (ObjType(e) == PSObjectType::Integer) return static_cast<Fixed>(static_cast<uint32_t>(ObjInt(e)) << 16);
  if (ObjType(e) == PSObjectType::Real) return FloatToFixed(ObjReal(e));
  RaiseTypeCheck();
}

void ArraySkip(NumberSequenceCursor* c, int32_t n) {
  if (n < 0) return Rewind(c, n);
  if (uint64_t(c->consumed) + uint32_t(n) > c->count) RaiseRangeCheck();
  if (ObjType(c->source) == PSObjectType::PackedArray) {
    SkipPackedElements(&c->source, static_cast<uint32_t>(n));
  } else {
    // Ordinary array elements are eight bytes each, so the skip is plain arithmetic, unlike the
    // walk a packed array needs.
    uint32_t left = ObjLength(c->source) - uint32_t(n);
    c->source.value = left ? c->source.value + 8u * uint32_t(n) : 0;
    SetObjLength(c->source, left);
  }
  c->consumed += n;
}

}  // namespace

// Checks the source, then picks the reader functions, so callers use one interface for strings and
// both kinds of array. The cursor keeps a reference to the source and copies no numbers.
void InitNumberSequence(const PSObject& source, NumberSequenceCursor* c) {
  std::memset(c, 0, sizeof *c);
  c->source = c->start = source;
  c->native = NativeNumberKind::None;
  switch (ObjType(source)) {
    case PSObjectType::String: {
      if (!HasReadAccess(source)) CheckSuperExecAccess();
      uint32_t len = ObjLength(source);
      const uint8_t* p = RefTo<const uint8_t>(source.value);
      // The four-byte header is 149, the representation, and a two-byte count.
      if (len < 4 || p[0] != 149) RaiseTypeCheck();
      uint32_t r = p[1];
      // Adding 128 to the representation selects low-order byte first, for the count as well as
      // the numbers: 176 means representation 48, low byte first.
      c->lowFirst = r >= 128;
      if (c->lowFirst) r -= 128;
      c->count = c->lowFirst ? uint32_t(p[2]) | (uint32_t(p[3]) << 8) : (uint32_t(p[2]) << 8) | p[3];
      c->representation = static_cast<uint8_t>(r);
      if (r <= 31) {
        c->elementSize = 4;
        c->fractionBits = static_cast<uint8_t>(r);
        // A native kind is reported only for low-first data in a layout that needs no scaling;
        // other fraction widths stay None and go through the reader functions.
        if (c->lowFirst && r == 0) c->native = NativeNumberKind::Int32;
        if (c->lowFirst && r == 16) c->native = NativeNumberKind::Fixed16;
      } else if (r <= 47) {
        c->elementSize = 2;
        c->fractionBits = static_cast<uint8_t>(r - 32);
        if (c->lowFirst && r == 32) c->native = NativeNumberKind::Int16;
      } else if (r <= 49) {
        c->elementSize = 4;
        if (c->lowFirst) c->native = NativeNumberKind::Float32;
      } else {
        RaiseTypeCheck();
      }
      // Too little data is refused here, so later reads need only compare against count. Surplus
      // bytes are accepted.
      if (uint64_t(len) < 4 + uint64_t(c->count) * c->elementSize) RaiseTypeCheck();
      c->next = p + 4;
      c->nextFloat = StringFloat;
      c->nextFixed = StringFixed;
      c->skip = StringSkip;
      return;
    }
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
      if (!HasReadAccess(source)) CheckSuperExecAccess();
      c->count = ObjLength(source);
      c->elementSize = 4;
      c->nextFloat = ArrayFloat;
      c->nextFixed = ArrayFixed;
      c->skip = ArraySkip;
      return;
    default:
      RaiseTypeCheck();
  }
}

namespace {

// The collector's packed-array procedure: the body's size, marking what it refers to.
uint32_t PackedSizeForGC(const PSObject& packed, GCState* state) {
  // Without a collector state only the size is wanted, so nothing is marked.
  if (!state) return WalkPackedArray(packed, nullptr);
  PackedWalkVisitor v{state,
                      [](void* s, const PSObject& o, Ref at) { GCMarkObjectAt(static_cast<GCState*>(s), o, at); },
                      [](void* s, uint32_t id, int32_t op) { MarkNameByIndex(id, op != 0, static_cast<GCState*>(s)); }};
  return WalkPackedArray(packed, &v);
}

}  // namespace

void InitPackedArrays(InitReason reason) {
  // Registers the size procedure at the ResetStatics stage and does nothing for other reasons.
  if (reason == InitReason::ResetStatics) SetGCPackedSizeProc(PackedSizeForGC);
}
