// Polymorphic, conversion and string operators.
#include "interp/polyops.h"

#include <cstring>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/strings.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

// The operator object that StringForall and StringForallStep push as the loop's next step. It has
// no use until InitStringOperators has defined @stringforall.
PSObject g_stringForallOp = {0, 0};

namespace {

GStateCopyProc g_gstateCopy = nullptr;

inline bool IsStringOrArrayLike(const PSObject& o) { return ObjType(o) == PSObjectType::String || IsArrayLike(o); }
inline bool IsGState(const PSObject& o) { return IsExtended(o, ExtSubtype::GState); }
// A missing access bit is not yet an error: CheckSuperExecAccess decides, and when it returns the
// operation goes on.
inline void NeedRead(const PSObject& o) {
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}
inline void NeedWrite(const PSObject& o) {
  if (!HasWriteAccess(o)) CheckSuperExecAccess();
}

// Objects whose access lives in their tag.
inline bool HasTagAccess(const PSObject& o) {
  // Dictionaries are left out because their access flags sit in the dictionary record, so callers
  // test for them first. Gstates are let in by the default case, and ExecuteOnlyOperator has to
  // exclude them again.
  switch (ObjType(o)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Array:
    case PSObjectType::PackedArray: return true;
    default: return IsGState(o);
  }
}

// A packed array is never written: invalidaccess, typecheck under superexec.
[[noreturn]] void RefusePackedStore() {
  CheckSuperExecAccess();
  RaiseTypeCheck();
}

// The destination's initial part of the given length.
PSObject InitialPart(const PSObject& destination, uint32_t length) {
  // The part shares the destination's storage. Copying 2 elements into an array of 3 therefore
  // answers an array of 2 over the same elements.
  PSObject part;
  SubInterval(destination, 0, length, &part);
  return part;
}

// --- text of cvs and cvrs ------------------------------------------------------------------------

constexpr int32_t kNumberTextSize = 64;

// A text to be stored, ended by its length and not by a zero. The bytes may lie in the buffer, in
// a literal or in a name record, so copying a Text that uses its own buffer would leave the
// pointer on the old one.
struct Text {
  const uint8_t* bytes;
  uint32_t length;
  char buffer[kNumberTextSize];
};

void SetText(Text* t, const char* text) {
  t->bytes = reinterpret_cast<const uint8_t*>(text);
  t->length = static_cast<uint32_t>(std::strlen(text));
}

void FormatReal(float f, Text* t) {
  int32_t n = SPrintf(t->buffer, kNumberTextSize - 2, "%g", static_cast<double>(f));
  // With n at most 61, the added point, digit and final zero land at 61, 62 and 63, the last
  // places of the buffer.
  if (n > kNumberTextSize - 3) n = kNumberTextSize - 3;
  // %g writes a whole number without a point, so 1 becomes 1.0 and still reads as a real. A text
  // such as 1e+10 already shows that by its exponent and is left alone.
  if (!std::strchr(t->buffer, '.') && !std::strchr(t->buffer, 'e')) {
    t->buffer[n++] = '.';
    t->buffer[n++] = '0';
    t->buffer[n] = 0;
  }
  SetText(t, t->buffer);
}

void NameTextOf(Ref record, Text* t) {
  // Points at the record's own characters without copying them, so the text must be used while the
  // record is still there.
  auto* n = RefTo<NameRecord>(record);
  t->bytes = NameText(n);
  t->length = NameLength(n);
}

// The cvs text of any object but a string.
void ObjectCvsText(const PSObject& o, Text* t) {
  switch (ObjType(o)) {
    case PSObjectType::Integer: {
      // The "%d" text, written straight from the end of the buffer.
      int32_t v = ObjInt(o);
      // The magnitude is formed in unsigned arithmetic because that of -2147483648 does not fit an
      // int32_t; 0u - 2147483648u gives 2147483648.
      uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      char* end = t->buffer + kNumberTextSize;
      char* p = end;
      // Runs at least once, so zero gives one digit. For -42 it stores 2, then 4 in front of it,
      // and the sign goes before both.
      do {
        *--p = static_cast<char>('0' + m % 10u);
        m /= 10u;
      } while (m);
      if (v < 0) *--p = '-';
      t->bytes = reinterpret_cast<const uint8_t*>(p);
      t->length = static_cast<uint32_t>(end - p);
      return;
    }
    case PSObjectType::Real: FormatReal(ObjReal(o), t); return;
    case PSObjectType::Boolean: SetText(t, ObjBool(o) ? "true" : "false"); return;
    case PSObjectType::Name: NameTextOf(o.value, t); return;
    case PSObjectType::Operator:
      // An operator gives its name only if its index is below the handler high water mark and it
      // has a name; otherwise the text is that of the unregistered error.
      if (LengthOrIndex(o.tag) < HandlerHighWater() && o.value) {
        NameTextOf(o.value, t);
      } else {
        SetText(t, kErrorNameTexts[static_cast<int>(PSError::unregistered)]);
      }
      return;
    default: SetText(t, "--nostringval--"); return;
  }
}

// Stores the text at the start of the destination and pushes that part.
void PushTextInto(PSObject destination, const Text& t) {
  // The destination is a copy of the operand, so SetStringBytes can shorten it to the text: -42
  // stored into 8 bytes pushes a string of length 3. A text longer than the destination raises
  // rangecheck there.
  SetStringBytes(&destination, t.bytes, t.length);
  PushOperand(destination);
}

// cvs of a string source: copied into the destination.
void PushStringCopy(const PSObject& source, PSObject destination) {
  // Write access is settled before CopyStringPrefix looks at the lengths.
  NeedWrite(destination);
  CopyStringPrefix(source, &destination);
  PushOperand(destination);
}

// --- copy ------------------------------------------------------------------------------------------

void CopyComposite(const PSObject& source, PSObject destination) {
  PSObjectType ts = ObjType(source), td = ObjType(destination);
  // The one pair of different types that copy allows, so it has to be handled before the types are
  // compared.
  if (ts == PSObjectType::PackedArray && td == PSObjectType::Array) {
    // Checked before the first element is stored, so a refused copy leaves the destination as it
    // was.
    if (ObjLength(destination) < ObjLength(source)) RaiseRangeCheck();
    PutArrayInterval(source, 0, destination);
    PushOperand(InitialPart(destination, ObjLength(source)));
    return;
  }
  // An array copied into a packed array ends here as a typecheck, while packed into packed passes
  // and gets invalidaccess below.
  if (ts != td) RaiseTypeCheck();
  switch (td) {
    case PSObjectType::String:
      if (ObjLength(destination) < ObjLength(source)) RaiseRangeCheck();
      CopyStringPrefix(source, &destination);
      PushOperand(destination);
      return;
    case PSObjectType::Dictionary:
      DictCopyChecked(source, &destination);
      PushOperand(destination);
      return;
    case PSObjectType::Array:
      if (ObjLength(destination) < ObjLength(source)) RaiseRangeCheck();
      CopyObjectsWithUndo(source.tag, source.value, destination.tag, destination.value);
      PushOperand(InitialPart(destination, ObjLength(source)));
      return;
    case PSObjectType::PackedArray: RaiseInvalidAccess();
    case PSObjectType::Extended:
      // Extended covers other subtypes as well, such as save and lock, so equal types do not yet
      // mean two gstates.
      if (!IsGState(source) || !IsGState(destination) || !g_gstateCopy) RaiseTypeCheck();
      g_gstateCopy(source, destination);
      PushOperand(destination);
      return;
    default: RaiseTypeCheck();
  }
}

// --- cvi and cvr -------------------------------------------------------------------------------------

// The number that cvi and cvr convert: the operand itself, or the first
// token of a string.
PSObject NumberOperand(const PSObject& o) {
  // Numbers pass through unchanged. A string must be readable and goes to the scanner, whose first
  // token counts; the rest of the string is dropped.
  switch (ObjType(o)) {
    case PSObjectType::Integer:
    case PSObjectType::Real: return o;
    case PSObjectType::String: {
      NeedRead(o);
      const ScannerProcs* scanner = GetScannerProcs();
      // Without an installed scanner a string cannot be converted, and the operator ends as
      // undefined.
      if (!scanner || !scanner->scanTokenFromString) RaiseUndefined();
      PSObject rest, token;
      // No token at all is a syntaxerror, as for an empty string, while a token that is not a
      // number is a typecheck.
      if (!scanner->scanTokenFromString(o.tag, o.value, &rest, &token, 0)) RaiseSyntaxError();
      if (ObjType(token) != PSObjectType::Integer && ObjType(token) != PSObjectType::Real) RaiseTypeCheck();
      return token;
    }
    default: RaiseTypeCheck();
  }
}

// --- search ------------------------------------------------------------------------------------------

void PopSearchOperands(PSObject* string, PSObject* seek) {
  // The seek string lies on top, so it is popped first.
  PopReadableString(seek);
  PopReadableString(string);
}

// Pushes post, match and, for search, pre, then true. Searching (abcabc) for (ca) gives at 2 and
// length 2: post starts at 4 with 6 - 2 - 2 = 2 bytes, (bc), and pre is the first 2 bytes, (ab).
// The caller must keep at + length within the string, or the unsigned subtraction wraps. The parts
// are intervals of the string, not copies.
void PushParts(const PSObject& string, uint32_t at, uint32_t length, bool withPre) {
  PSObject post, match, pre;
  uint32_t n = ObjLength(string);
  SubInterval(string, at + length, n - at - length, &post);
  SubInterval(string, at, length, &match);
  PushOperand(post);
  PushOperand(match);
  if (withPre) {
    SubInterval(string, 0, at, &pre);
    PushOperand(pre);
  }
  PushBoolean(true);
}

// Maps operator names to handlers; InitStringOperators installs the table in the language set. A
// new operator here also needs its declaration in the header.
const NamedHandler kStringHandlers[] = {
    {"anchorsearch", AnchorSearchOperator},
    {"copy", CopyOperator},
    {"cvi", CviOperator},
    {"cvlit", CvlitOperator},
    {"cvn", CvnOperator},
    {"cvr", CvrOperator},
    {"cvrs", CvrsOperator},
    {"cvs", CvsOperator},
    {"cvx", CvxOperator},
    {"executeonly", ExecuteOnlyOperator},
    {"forall", ForallOperator},
    {"get", GetOperator},
    {"getinterval", GetIntervalOperator},
    {"length", LengthOperator},
    {"noaccess", NoAccessOperator},
    {"put", PutOperator},
    {"putinterval", PutIntervalOperator},
    {"rcheck", RcheckOperator},
    {"readonly", ReadOnlyOperator},
    {"search", SearchOperator},
    {"string", StringOperator},
    {"type", TypeOperator},
    {"wcheck", WcheckOperator},
    {"xcheck", XcheckOperator},
};

// Both names run the same test; they are installed in the level 2 set.
const NamedHandler kStringLevel2Handlers[] = {
    {"gcheck", GcheckOperator},
    {"scheck", GcheckOperator},
};

}  // namespace

// --- polymorphic operators ---------------------------------------------------------------------------

void LengthOperator() {
  PSObject o = PopOperand();
  switch (ObjType(o)) {
    // A name has no access bits, so there is no read check as for strings and arrays.
    case PSObjectType::Name: PushInteger(static_cast<int32_t>(NameLength(NameOf(o)))); return;
    case PSObjectType::String:
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
      NeedRead(o);
      PushInteger(ObjLength(o));
      return;
    case PSObjectType::Dictionary: PushInteger(static_cast<int32_t>(DictLength(o))); return;
    default: RaiseTypeCheck();
  }
}

void GetOperator() {
  // The key is not checked yet: a dictionary takes keys that are no integers, and only strings and
  // arrays need an index.
  PSObject key = PopOperand();
  PSObject o = PopOperand();
  switch (ObjType(o)) {
    case PSObjectType::String: {
      NeedRead(o);
      // A real index raises typecheck here and a negative one rangecheck, so the next line only
      // has to test the upper end.
      uint32_t i = CheckIndex16(key);
      if (i >= ObjLength(o)) RaiseRangeCheck();
      // Read as an unsigned byte, so the byte FE gives 254 and not -2.
      PushInteger(RefTo<const uint8_t>(o.value)[i]);
      return;
    }
    case PSObjectType::Dictionary: {
      PSObject v;
      DictGet(o, key, &v);
      PushOperand(v);
      return;
    }
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      PSObject e;
      ArrayGetChecked(o, CheckIndex16(key), &e);
      PushOperand(e);
      return;
    }
    default: RaiseTypeCheck();
  }
}

void PutOperator() {
  // An element of a string or an array at an integer index, with all three
  // operands in the current segment: popped in place.
  PSStack* st = g_operandStack;
  // The slots are p[0] the object, p[1] the index and p[2] the value. Any test that fails falls
  // through with the operands still on the stack, and the general path below finds the error. An
  // index of -1 is 4294967295 as an unsigned value, so the length test sends it there too.
  if (PSObject* p = TopSlotsInSegment(st, 3); p && IsPlainInteger(p[1])) {
    uint32_t i = p[1].value;
    PSObject o = p[0];
    if (ObjType(o) == PSObjectType::String && IsPlainInteger(p[2]) && p[2].value <= 255 && i < ObjLength(o) &&
        HasWriteAccess(o)) {
      // The pop does not go through PopOperand, so the scratch count is kept by hand. The index
      // and the value are plain integers here, which leaves only the string to count.
      CountScratchPop(o);
      st->top = p;
      RefTo<uint8_t>(o.value)[i] = static_cast<uint8_t>(p[2].value);
      return;
    }
    if (ObjType(o) == PSObjectType::Array && i < ObjLength(o)) {
      // Copied out of its slot, which is free for reuse once the top has moved down. Write access
      // is left to StoreIntoComposite.
      PSObject value = p[2];
      CountScratchPop(value);
      CountScratchPop(o);
      st->top = p;
      StoreIntoComposite(o.tag, o.value, i, &value);
      return;
    }
  }
  // The general path, for operands spread over segments, for dictionaries and for operands that
  // the path above turned down.
  PSObject value = PopOperand();
  PSObject key = PopOperand();
  PSObject o = PopOperand();
  switch (ObjType(o)) {
    case PSObjectType::String: {
      uint32_t i = CheckIndex16(key);
      uint32_t byte = CheckIndex16(value);
      // CheckIndex16 has refused negative values, so the upper limits are all that is left: 255 is
      // stored and 256 is a rangecheck.
      if (i >= ObjLength(o) || byte > 255) RaiseRangeCheck();
      PutStringByte(o.tag, o.value, i, static_cast<uint8_t>(byte));
      return;
    }
    case PSObjectType::Dictionary: DictPutChecked(o, &key, &value); return;
    case PSObjectType::Array: ArrayPutChecked(o, CheckIndex16(key), &value); return;
    case PSObjectType::PackedArray: RefusePackedStore();
    default: RaiseTypeCheck();
  }
}

void GetIntervalOperator() {
  uint32_t count = PopUInt16();
  uint32_t index = PopUInt16();
  PSObject o = PopOperand();
  if (!IsStringOrArrayLike(o)) RaiseTypeCheck();
  NeedRead(o);
  PSObject part;
  // SubInterval checks the range. For (abc), index 3 with count 0 is the empty tail, while index 4
  // raises rangecheck even with count 0.
  SubInterval(o, index, count, &part);
  PushOperand(part);
}

void PutIntervalOperator() {
  PSObject source = PopOperand();
  uint32_t index = PopUInt16();
  PSObject destination = PopOperand();
  PSObjectType ts = ObjType(source), td = ObjType(destination);
  // A packed array is never written, whatever array goes into it.
  if (td == PSObjectType::PackedArray && IsArrayLike(source)) RaiseInvalidAccess();
  bool same = ts == td && IsStringOrArrayLike(source);
  // Elements of a packed array may go into an array, the only mix of types allowed here.
  bool packedIntoArray = ts == PSObjectType::PackedArray && td == PSObjectType::Array;
  if (!same && !packedIntoArray) RaiseTypeCheck();
  if (td == PSObjectType::PackedArray) RaiseInvalidAccess();
  PutIntervalBytes(source, index, destination);
}

void CopyOperator() {
  // Only looked at, since its type chooses between the two forms: an integer copies stack
  // elements, anything else is the destination of a composite copy.
  PSObject top = TopOperand();
  if (ObjType(top) == PSObjectType::Integer) {
    // The count must be gone before the copy, so that it is not one of the copied elements: 1 2 3
    // 2 copy leaves 1 2 3 2 3.
    PopOperand();
    CopyStackTop(g_operandStack, g_operandStack, CheckIndex16(top));
    return;
  }
  PSObject destination = PopOperand();
  PSObject source = PopOperand();
  CopyComposite(source, destination);
}

void ForallOperator() {
  PSObject proc;
  // An operand that is no procedure, such as a literal array, is refused before the object below
  // it is looked at. The calls below only set up the loop; its steps run later from the execution
  // stack.
  PopProcedure(&proc);
  PSObject o = PopOperand();
  switch (ObjType(o)) {
    case PSObjectType::String: StringForall(o, proc); return;
    case PSObjectType::Dictionary: DictForall(o, proc); return;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: ArrayForall(o, proc); return;
    default: RaiseTypeCheck();
  }
}

void StringForall(const PSObject& string, const PSObject& proc) {
  NeedRead(string);
  // The order is the loop frame's layout: the procedure at the bottom, the string above it and the
  // operator on top. The execution loop meets the operator first, and StringForallStep then finds
  // the other two beneath it.
  PushExec(proc);
  PushExec(string);
  PushExec(g_stringForallOp);
}

void StringForallStep() {
  // The execution loop has already taken @stringforall off, so the remaining string is on top and
  // the procedure below it. For (abc) one step leaves the procedure, (bc) and @stringforall, with
  // 97 on the operand stack and the procedure once more on top to run next.
  PSObject rest = PopExec();
  if (ObjType(rest) != PSObjectType::String) RaiseTypeCheck();
  if (ObjLength(rest) == 0) {
    // The string is used up; dropping the procedure as well removes the last of the frame.
    StackDiscard(g_execStack);
    return;
  }
  uint8_t first = RefTo<const uint8_t>(rest.value)[0];
  PSObject proc = TopExec();
  PSObject tail;
  SubInterval(rest, 1, ObjLength(rest) - 1u, &tail);
  // The frame is rebuilt before the procedure is pushed. When the procedure ends, the next step is
  // then on top, and an exit inside it finds a complete frame to remove.
  PushExec(tail);
  PushExec(g_stringForallOp);
  PushInteger(first);
  PushExec(proc);
}

// --- attributes and access ---------------------------------------------------------------------------

void XcheckOperator() { PushBoolean(IsExecutable(PopOperand())); }

void RcheckOperator() {
  PSObject o = PopOperand();
  if (ObjType(o) == PSObjectType::Dictionary) {
    // The flags belong to the dictionary record, so every reference to one dictionary sees the
    // same access.
    PushBoolean(ResolveDict(o)->flags & kDictRead);
  } else if (HasTagAccess(o)) {
    PushBoolean(HasReadAccess(o));
  } else {
    RaiseTypeCheck();
  }
}

void WcheckOperator() {
  PSObject o = PopOperand();
  if (ObjType(o) == PSObjectType::Dictionary) {
    PushBoolean(ResolveDict(o)->flags & kDictWrite);
  } else if (HasTagAccess(o)) {
    PushBoolean(HasWriteAccess(o));
  } else {
    RaiseTypeCheck();
  }
}

void GcheckOperator() { PushBoolean(IsGlobalObj(PopOperand())); }

void ExecuteOnlyOperator() {
  PSObject o = PopOperand();
  // A gstate passes the tag test but cannot be made execute-only.
  if (!HasTagAccess(o) || IsGState(o)) RaiseTypeCheck();
  // An object without execute access may not get it back this way.
  if (!HasExecAccess(o)) CheckSuperExecAccess();
  // Changes this object's tag only; other objects that share the same storage keep their own
  // access.
  SetAccess(o, kTagExecAccess);
  PushOperand(o);
}

void ReadOnlyOperator() {
  PSObject o = PopOperand();
  if (ObjType(o) == PSObjectType::Dictionary) {
    // Works on the shared record and not on the operand's tag. Level 1 leaves reading allowed, and
    // level 0 in NoAccessOperator leaves nothing.
    ReduceDictAccess(o, 1);
    PushOperand(o);
    return;
  }
  if (!HasTagAccess(o)) RaiseTypeCheck();
  // Without this check an execute-only object would become readable through readonly.
  NeedRead(o);
  SetAccess(o, kTagRead);
  PushOperand(o);
}

void NoAccessOperator() {
  PSObject o = PopOperand();
  if (ObjType(o) == PSObjectType::Dictionary) {
    ReduceDictAccess(o, 0);
    PushOperand(o);
    return;
  }
  if (!HasTagAccess(o)) RaiseTypeCheck();
  // No check of the present access is needed, since this can only take access away.
  SetAccess(o, 0);
  PushOperand(o);
}

void TypeOperator() {
  PSObject o = PopOperand();
  // Extended objects share one type, so the subtype picks their name. Both numbers index the same
  // run of root entries, so type and subtype values must not collide, and the entries must keep
  // that order.
  uint32_t code = ObjType(o) == PSObjectType::Extended ? static_cast<uint32_t>(ObjSubtype(o))
                                                       : static_cast<uint32_t>(ObjType(o));
  PSObject name = LanguageRootEntry(kLangTypeNames + code);
  SetExecutable(name, true);
  PushOperand(name);
}

// Changes the slot in place, with nothing popped or pushed. StackTopSlot raises stackunderflow on
// an empty stack.
void CvlitOperator() { SetExecutable(*StackTopSlot(g_operandStack), false); }

void CvxOperator() { SetExecutable(*StackTopSlot(g_operandStack), true); }

// --- conversions -------------------------------------------------------------------------------------

void CviOperator() {
  PSObject n = NumberOperand(PopOperand());
  // The conversion truncates toward zero, so -3.7 gives -3, and raises rangecheck for a real
  // outside the integer range.
  PushInteger(ObjectIntValue(n));
}

void CvrOperator() {
  PSObject n = NumberOperand(PopOperand());
  // A float holds 24 significant bits, so a large integer may be rounded: 16777217 becomes
  // 16777216.
  PushReal(ObjType(n) == PSObjectType::Integer ? static_cast<float>(ObjInt(n)) : ObjReal(n));
}

void CvnOperator() {
  PSObject s;
  PopString(&s);
  if (ObjLength(s) > kMaxNameLength) RaiseLimitCheck();
  PSObject name;
  // The string's tag goes along, which is how an executable string yields an executable name.
  StringToName(s.tag, s.value, &name);
  PushOperand(name);
}

void CvsOperator() {
  PSObject destination;
  PopString(&destination);
  PSObject o = PopOperand();
  // Strings are copied directly because ObjectCvsText has no case for them and would answer
  // --nostringval--.
  if (ObjType(o) == PSObjectType::String) {
    PushStringCopy(o, destination);
    return;
  }
  Text t;
  ObjectCvsText(o, &t);
  PushTextInto(destination, t);
}

void CvrsOperator() {
  PSObject destination;
  PopString(&destination);
  uint32_t radix = PopUInt16();
  PSObject o = PopOperand();
  bool number = ObjType(o) == PSObjectType::Integer || ObjType(o) == PSObjectType::Real;
  Text t;
  // Radix 10 gives a number its signed cvs text, so -123 stays -123. The other radices print the
  // 32 bits as unsigned, and -1 in radix 16 is FFFFFFFF.
  if (radix == 10 && number) {
    ObjectCvsText(o, &t);
    PushTextInto(destination, t);
    return;
  }
  // Checked before the type, so radix 1 or 37 is refused even for a name. An operand that is no
  // number but has radix 10 passes and gets --nostringval--.
  if (radix < 2 || radix > 36) RaiseRangeCheck();
  if (!number) {
    SetText(&t, "--nostringval--");
    PushTextInto(destination, t);
    return;
  }
  uint32_t value = o.value;
  if (ObjType(o) == PSObjectType::Real) {
    // Magnitudes above 2^31, infinities and NaNs included, by the bit pattern.
    if ((o.value & 0x7FFFFFFFu) > 0x4F000000u) RaiseRangeCheck();
    // Goes through int64_t because 2^31 does not fit an int32_t and a negative float has no
    // defined conversion to unsigned. So 2147483648.0 gives 80000000, and -2.7 becomes -2 and
    // prints as FFFFFFFE.
    value = static_cast<uint32_t>(static_cast<int64_t>(ObjReal(o)));
  }
  // The longest text is 32 digits in radix 2, which fits the 64 byte buffer with its final zero.
  FormatRadix(t.buffer, value, radix);
  SetText(&t, t.buffer);
  PushTextInto(destination, t);
}

void StringOperator() {
  uint32_t n = PopCount();
  PSObject s;
  NewString(n, &s);
  PushOperand(s);
}

// --- search ------------------------------------------------------------------------------------------

void SearchOperator() {
  PSObject string, seek;
  PopSearchOperands(&string, &seek);
  uint32_t n = ObjLength(string), k = ObjLength(seek);
  // An empty string has no match, not even for an empty seek, while an empty seek in a longer
  // string matches at the start.
  if (n > 0 && k <= n) {
    // Both strings are resolved once; the library's substring search does the rest.
    const auto* text = RefTo<const uint8_t>(string.value);
    // memmem works by length, so zero bytes in either string are ordinary text. An empty seek is
    // answered without touching its storage.
    const void* hit = k == 0 ? text : memmem(text, n, RefTo<const uint8_t>(seek.value), k);
    if (hit) {
      PushParts(string, static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - text), k, true);
      return;
    }
  }
  PushOperand(string);
  PushBoolean(false);
}

void AnchorSearchOperator() {
  PSObject string, seek;
  PopSearchOperands(&string, &seek);
  // There is no test for an empty string here as there is in search, so an empty seek in an empty
  // string matches and gives two empty parts and true.
  if (ObjLength(string) >= ObjLength(seek) && MatchAt(seek, string, 0)) {
    PushParts(string, 0, ObjLength(seek), false);
    return;
  }
  PushOperand(string);
  PushBoolean(false);
}

// --- init --------------------------------------------------------------------------------------------

void SetGStateCopyProc(GStateCopyProc proc) { g_gstateCopy = proc; }

void InitStringOperators(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // The operator object refers to a registration that is made again under RegisterOperators, so
    // a stale one must not be kept.
    g_stringForallOp = MakeNull();
    g_gstateCopy = nullptr;
  } else if (reason == InitReason::RegisterOperators) {
    InstallSetHandlers(kOpSetLanguage, kStringHandlers, sizeof kStringHandlers / sizeof kStringHandlers[0]);
    InstallSetHandlers(kOpSetLanguageLevel2, kStringLevel2Handlers, sizeof kStringLevel2Handlers / sizeof kStringLevel2Handlers[0]);
    // The Repeat kind makes exit treat the procedure, the string and the operator as one loop
    // frame. The call also fills g_stringForallOp, which StringForall pushes.
    DefineControlOperator("@stringforall", StringForallStep, ControlKind::Repeat, &g_stringForallOp);
  }
}
