// Math, relational, bitwise and random-number operators.
#include "interp/mathops.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/arith.h"
#include "interp/base/errors.h"
#include "interp/base/numconv.h"
#include "interp/context.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/strings.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr int32_t kRandModulus = 2147483647;  // 2^31 - 1
// Taken by rand in place of a state from which the generator would repeat
// itself forever (0, or anything outside 1..2^31-2).
constexpr int32_t kRandFallbackSeed = 1;

// An operand popped as a number: the integer, or the real widened.
struct Number {
  bool isInt;
  // Meaningful when isInt is set; for a real it holds the float's raw bits.
  int32_t i;
  double d;
};

// Fills d in both cases, so callers with mixed operands work on d alone. A double holds each int32
// and float value exactly, so widening loses nothing.
Number PopNumberOperand() {
  uint32_t word;
  Number n;
  n.isInt = PopNumberKind(&word) == 1;
  n.i = static_cast<int32_t>(word);
  if (n.isInt) {
    n.d = static_cast<double>(n.i);
  } else {
    float f;
    std::memcpy(&f, &word, 4);
    n.d = static_cast<double>(f);
  }
  return n;
}

// True for infinities and NaNs, which share an exponent field of all ones.
inline bool ExponentAllOnes(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return (bits & 0x7F800000u) == 0x7F800000u;
}

// Rounds to single precision and pushes; an infinite or NaN result raises undefinedresult.
void PushCheckedReal(double value) {
  // The test must follow the narrowing: 3e38 + 3e38 is a finite double, but it exceeds the largest
  // float and becomes infinite here.
  float f = static_cast<float>(value);
  if (ExponentAllOnes(f)) RaiseUndefinedResult();
  PushReal(f);
}

// The comparison a < b of lt and its relatives.
bool LessThan(const PSObject& a, const PSObject& b) {
  PSObjectType ta = ObjType(a), tb = ObjType(b);
  bool aNum = ta == PSObjectType::Integer || ta == PSObjectType::Real;
  bool bNum = tb == PSObjectType::Integer || tb == PSObjectType::Real;
  if (aNum && bNum) {
    if (ta == PSObjectType::Integer && tb == PSObjectType::Integer) return ObjInt(a) < ObjInt(b);
    // A mixed pair is compared as doubles, which keeps 16777216.0 below 16777217; in single
    // precision the two would be equal.
    double x = ta == PSObjectType::Integer ? static_cast<double>(ObjInt(a)) : static_cast<double>(ObjReal(a));
    double y = tb == PSObjectType::Integer ? static_cast<double>(ObjInt(b)) : static_cast<double>(ObjReal(b));
    return x < y;
  }
  if (ta == PSObjectType::String && tb == PSObjectType::String) {
    // The bytes are compared only if this call returns; an unreadable string otherwise ends the
    // operator with an error.
    if (!HasReadAccess(a) || !HasReadAccess(b)) CheckSuperExecAccess();
    return CompareStringBytes(a, b) < 0;
  }
  // Names, booleans and a number paired with a string end here. No value follows, so the function
  // relies on the raise not returning.
  RaiseTypeCheck();
}

// Pops b then a, as the relational operators take them.
void PopPair(PSObject* a, PSObject* b) {
  *b = PopOperand();
  *a = PopOperand();
}

// Two integers on top of the operand stack, in its current segment: the
// arithmetic and comparisons replace them in place by their result.
inline PSObject* TopIntegerPair() {
  // Nothing is popped here, so on null the caller can still take its general path with both
  // operands in place.
  PSObject* p = TopSlotsInSegment(g_operandStack, 2);
  return p && IsPlainInteger(p[0]) && IsPlainInteger(p[1]) ? p : nullptr;
}

// Replaces the pair at p by one result.
inline void ReplacePair(PSObject* p, const PSObject& result) {
  // p[0] is the deeper operand and takes the result; top points one past the highest object, so p
  // + 1 drops p[1].
  p[0] = result;
  g_operandStack->top = p + 1;
}

enum class BitOp : uint8_t { And, Or, Xor };

void BitwiseOperator(BitOp op) {
  PSObject top = PopOperand();
  if (ObjType(top) == PSObjectType::Integer) {
    // The top operand has picked the type, and the one below is popped as that same type, so a
    // mixed pair raises typecheck.
    uint32_t x = static_cast<uint32_t>(PopInteger());
    uint32_t y = top.value;
    uint32_t r = op == BitOp::And ? (x & y) : op == BitOp::Or ? (x | y) : (x ^ y);
    PushInteger(static_cast<int32_t>(r));
    return;
  }
  if (ObjType(top) == PSObjectType::Boolean) {
    bool x = PopBoolean();
    bool y = ObjBool(top);
    PushBoolean(op == BitOp::And ? (x && y) : op == BitOp::Or ? (x || y) : (x != y));
    return;
  }
  RaiseTypeCheck();
}

// The context's generator state.
inline int32_t& Seed() { return *reinterpret_cast<int32_t*>(&g_contextState->mathWord); }

// A new operator needs a row here besides its declaration; the row count is worked out from the
// array when it is installed.
const NamedHandler kMathHandlers[] = {
    {"abs", AbsOperator},
    {"add", AddOperator},
    {"and", AndOperator},
    {"atan", AtanOperator},
    {"bitshift", BitshiftOperator},
    {"ceiling", CeilingOperator},
    {"cos", CosOperator},
    {"div", DivOperator},
    {"eq", EqOperator},
    {"exp", ExpOperator},
    {"floor", FloorOperator},
    {"ge", GeOperator},
    {"gt", GtOperator},
    {"idiv", IdivOperator},
    {"le", LeOperator},
    {"ln", LnOperator},
    {"log", LogOperator},
    {"lt", LtOperator},
    {"mod", ModOperator},
    {"mul", MulOperator},
    {"ne", NeOperator},
    {"neg", NegOperator},
    {"not", NotOperator},
    {"or", OrOperator},
    {"rand", RandOperator},
    {"round", RoundOperator},
    {"rrand", RrandOperator},
    {"sin", SinOperator},
    {"sqrt", SqrtOperator},
    {"srand", SrandOperator},
    {"sub", SubOperator},
    {"truncate", TruncateOperator},
    {"xor", XorOperator},
};

}  // namespace

// --- arithmetic ------------------------------------------------------------------------------

void AddOperator() {
  // The short path for two integers. On overflow nothing has been replaced yet, and the code below
  // redoes the sum as a real.
  if (PSObject* p = TopIntegerPair()) {
    int32_t r;
    if (!__builtin_add_overflow(ObjInt(p[0]), ObjInt(p[1]), &r)) {
      ReplacePair(p, MakeInteger(r));
      return;
    }
  }
  Number b = PopNumberOperand();
  Number a = PopNumberOperand();
  if (a.isInt && b.isInt) {
    // The sum is taken unsigned because signed overflow is undefined. It overflowed if a and b
    // share a sign that r lacks: 2147483647 + 1 wraps to -2147483648, so 2147483648.0 is pushed
    // instead.
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(a.i) + static_cast<uint32_t>(b.i));
    if (((a.i ^ b.i) < 0) || ((r ^ a.i) >= 0)) {
      PushInteger(r);
      return;
    }
  }
  PushCheckedReal(a.d + b.d);
}

void SubOperator() {
  if (PSObject* p = TopIntegerPair()) {
    int32_t r;
    if (!__builtin_sub_overflow(ObjInt(p[0]), ObjInt(p[1]), &r)) {
      ReplacePair(p, MakeInteger(r));
      return;
    }
  }
  Number b = PopNumberOperand();
  Number a = PopNumberOperand();
  if (a.isInt && b.isInt) {
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(a.i) - static_cast<uint32_t>(b.i));
    // A difference can overflow only when the signs differ: 0 - (-2147483648) wraps to a negative
    // r although a is not negative, so the real is pushed.
    if (((a.i ^ b.i) >= 0) || ((r ^ a.i) >= 0)) {
      PushInteger(r);
      return;
    }
  }
  PushCheckedReal(a.d - b.d);
}

void MulOperator() {
  if (PSObject* p = TopIntegerPair()) {
    int32_t r;
    if (!__builtin_mul_overflow(ObjInt(p[0]), ObjInt(p[1]), &r)) {
      ReplacePair(p, MakeInteger(r));
      return;
    }
  }
  Number b = PopNumberOperand();
  Number a = PopNumberOperand();
  if (a.isInt && b.isInt) {
    // The full product decides: 65536 * 65536 = 4294967296 is outside the int32 range and goes on
    // as a real.
    int64_t p = Mul64(a.i, b.i);
    if (p >= INT32_MIN && p <= INT32_MAX) {
      PushInteger(static_cast<int32_t>(p));
      return;
    }
    PushCheckedReal(static_cast<double>(p));
    return;
  }
  PushCheckedReal(a.d * b.d);
}

void DivOperator() {
  Number b = PopNumberOperand();
  Number a = PopNumberOperand();
  // Catches -0.0 as well, which compares equal to 0.0.
  if (b.d == 0.0) RaiseUndefinedResult();
  PushCheckedReal(a.d / b.d);
}

void IdivOperator() {
  if (PSObject* p = TopIntegerPair()) {
    int32_t a = ObjInt(p[0]), b = ObjInt(p[1]);
    // -2147483648 / -1 would be 2147483648, which no int32 holds, and C++ leaves that division
    // undefined. This case and a zero divisor fall through to the checks below, which raise.
    if (b != 0 && !(b == -1 && a == INT32_MIN)) {
      ReplacePair(p, MakeInteger(a / b));
      return;
    }
  }
  int32_t b = PopInteger();
  int32_t a = PopInteger();
  if (b == 0 || (b == -1 && a == INT32_MIN)) RaiseUndefinedResult();
  PushInteger(a / b);
}

void ModOperator() {
  if (PSObject* p = TopIntegerPair()) {
    int32_t a = ObjInt(p[0]), b = ObjInt(p[1]);
    if (b != 0) {
      // A remainder by -1 is 0, but INT32_MIN % -1 is undefined in C++, so it is not computed.
      // Otherwise the result has the dividend's sign: -7 mod 2 is -1.
      ReplacePair(p, MakeInteger(b == -1 ? 0 : a % b));
      return;
    }
  }
  int32_t b = PopInteger();
  int32_t a = PopInteger();
  if (b == 0) RaiseUndefinedResult();
  PushInteger(b == -1 ? 0 : a % b);
}

// --- sign and rounding -----------------------------------------------------------------------

void AbsOperator() {
  uint32_t word;
  if (PopNumberKind(&word) == 1) {
    int32_t v = static_cast<int32_t>(word);
    if (v >= 0) {
      PushInteger(v);
    } else if (v == INT32_MIN) {
      // The one integer whose negation does not fit; as a power of two it is exact as a float.
      PushReal(2147483648.0f);
    } else {
      PushInteger(-v);
    }
    return;
  }
  // A negative real is negated; -0.0 keeps its sign.
  PSObject r = MakeReal(0.0f);
  r.value = ((word & 0x80000000u) && (word & 0x7FFFFFFFu)) ? word ^ 0x80000000u : word;
  PushOperand(r);
}

void NegOperator() {
  uint32_t word;
  if (PopNumberKind(&word) == 1) {
    int32_t v = static_cast<int32_t>(word);
    if (v == INT32_MIN) {
      PushReal(2147483648.0f);
    } else {
      PushInteger(-v);
    }
    return;
  }
  PSObject r = MakeReal(0.0f);
  // MakeReal supplies the type and the flipped bits replace its value, so 0.0 becomes -0.0.
  r.value = word ^ 0x80000000u;
  PushOperand(r);
}

namespace {

enum class Rounding : uint8_t { Ceiling, Floor, Round, Truncate };

void RoundingOperator(Rounding how) {
  // Copied before the pop, so that an integer goes back as the same object whichever rounding is
  // asked for.
  PSObject o = TopOperand();
  uint32_t word;
  if (PopNumberKind(&word) == 1) {
    PushOperand(o);
    return;
  }
  float f;
  std::memcpy(&f, &word, 4);
  double x = static_cast<double>(f);
  double r;
  switch (how) {
    case Rounding::Ceiling: r = FloatCeil(x); break;
    case Rounding::Floor: r = FloatFloor(x); break;
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. Adding in double matters, since the float just
    // below 0.5 plus 0.5 would round to 1.0 in single precision.
    case Rounding::Round: r = FloatFloor(x + 0.5); break;
    default:
      // -0.0 and positive values go down, negative ones up.
      r = (!(word & 0x80000000u) || word == 0x80000000u) ? FloatFloor(x) : FloatCeil(x);
      break;
  }
  PushReal(static_cast<float>(r));
}

}  // namespace

void CeilingOperator() { RoundingOperator(Rounding::Ceiling); }
void FloorOperator() { RoundingOperator(Rounding::Floor); }
void RoundOperator() { RoundingOperator(Rounding::Round); }
void TruncateOperator() { RoundingOperator(Rounding::Truncate); }

// --- transcendental functions ------------------------------------------------------------------

void SqrtOperator() {
  double x = static_cast<double>(PopNumber());
  // -0.0 passes, as it is not less than 0.0.
  if (x < 0.0) RaiseRangeCheck();
  PushReal(static_cast<float>(FloatSqrt(x)));
}

void AtanOperator() {
  // The denominator is on top of the stack, the numerator below it.
  double den = static_cast<double>(PopNumber());
  double num = static_cast<double>(PopNumber());
  if (num == 0.0 && den == 0.0) RaiseUndefinedResult();
  // Negative angles are brought up by full turns: for -1 0 the angle is -90, which becomes 270.
  double angle = FloatAtan2(num, den) * kRadiansToDegrees;
  while (angle < 0.0) angle += 360.0;
  PushReal(static_cast<float>(angle));
}

void CosOperator() {
  double x = static_cast<double>(PopNumber());
  // Operands are in degrees: 180 is scaled to pi before the cosine is taken.
  PushReal(static_cast<float>(FloatCos(x * kDegreesToRadians)));
}

void SinOperator() {
  double x = static_cast<double>(PopNumber());
  PushReal(static_cast<float>(FloatSin(x * kDegreesToRadians)));
}

void ExpOperator() {
  double exponent = static_cast<double>(PopNumber());
  double base = static_cast<double>(PopNumber());
  double r = 0.0;
  HandlerFrame f;
  // Any failure of the protected call comes out as undefinedresult, such as 0 to the power -1. A
  // power like 10^40 succeeds as a double and is refused by PushCheckedReal.
  if (!RunProtected(f, [&] { r = FloatPow(base, exponent); })) RaiseUndefinedResult();
  PushCheckedReal(r);
}

void LnOperator() {
  double x = static_cast<double>(PopNumber());
  // Written as a negation so that NaN is refused along with zero and negative numbers.
  if (!(x > 0.0)) RaiseRangeCheck();
  PushReal(static_cast<float>(NaturalLog(x)));
}

void LogOperator() {
  double x = static_cast<double>(PopNumber());
  if (!(x > 0.0)) RaiseRangeCheck();
  PushReal(static_cast<float>(Log10(x)));
}

// --- random numbers ------------------------------------------------------------------------------

void RandOperator() {
  int32_t seed = Seed();
  if (seed <= 0 || seed >= kRandModulus) seed = kRandFallbackSeed;
  // Computes 16807 * seed mod 2^31-1 without leaving 32 bits, using 2^31-1 = 16807 * 127773 +
  // 2836. For seed 282475249 the quotient is 2210 and the remainder 96919: 1628917633 - 6267560 =
  // 1622650073. A result that is not positive is brought back into range by adding the modulus.
  int32_t next = 16807 * (seed % 127773) - 2836 * (seed / 127773);
  if (next <= 0) next += kRandModulus;
  // The number returned is also the new state, so rrand followed later by srand resumes the
  // sequence at this point.
  Seed() = next;
  PushInteger(next);
}

void SrandOperator() {
  int32_t v = PopInteger();
  if (v <= 0) {
    // The remainder of a non-positive v lies in -2147483645..0, so the seed lands in
    // 1..2147483646: -5 gives 6, and -2147483648 leaves -2 and gives 3.
    v = 1 - (v % 2147483646);
  } else if (v == kRandModulus) {
    v = 2147483646;
  }
  Seed() = v;
}

void RrandOperator() { PushInteger(Seed()); }

// --- logical and bitwise ----------------------------------------------------------------------------

void AndOperator() { BitwiseOperator(BitOp::And); }
void OrOperator() { BitwiseOperator(BitOp::Or); }
void XorOperator() { BitwiseOperator(BitOp::Xor); }

void NotOperator() {
  PSObject o = PopOperand();
  if (ObjType(o) == PSObjectType::Integer) {
    PushInteger(static_cast<int32_t>(~o.value));
  } else if (ObjType(o) == PSObjectType::Boolean) {
    PushBoolean(!ObjBool(o));
  } else {
    RaiseTypeCheck();
  }
}

void BitshiftOperator() {
  int32_t shift = PopInteger();
  uint32_t v = static_cast<uint32_t>(PopInteger());
  // Stays 0 for shifts of 32 or more either way, which C++ leaves undefined on a 32-bit value.
  uint32_t r = 0;
  if (shift > 0 && shift < 32) {
    r = v << shift;
  } else if (shift < 0 && shift > -32) {
    // v is unsigned, so zeros come in from the left: -1 shifted by -28 gives 15.
    r = v >> -shift;
  } else if (shift == 0) {
    r = v;
  }
  PushInteger(static_cast<int32_t>(r));
}

// --- relational ---------------------------------------------------------------------------------------

void EqOperator() {
  if (PSObject* p = TopIntegerPair()) {
    ReplacePair(p, MakeBool(ObjInt(p[0]) == ObjInt(p[1])));
    return;
  }
  PSObject a, b;
  PopPair(&a, &b);
  // Nonzero means equal here, unlike the three-way result of CompareStringBytes.
  PushBoolean(CompareStringValues(a, b) != 0);
}

void NeOperator() {
  if (PSObject* p = TopIntegerPair()) {
    ReplacePair(p, MakeBool(ObjInt(p[0]) != ObjInt(p[1])));
    return;
  }
  PSObject a, b;
  PopPair(&a, &b);
  PushBoolean(CompareStringValues(a, b) == 0);
}

void LtOperator() {
  if (PSObject* p = TopIntegerPair()) {
    ReplacePair(p, MakeBool(ObjInt(p[0]) < ObjInt(p[1])));
    return;
  }
  PSObject a, b;
  PopPair(&a, &b);
  PushBoolean(LessThan(a, b));
}

void GtOperator() {
  if (PSObject* p = TopIntegerPair()) {
    ReplacePair(p, MakeBool(ObjInt(p[0]) > ObjInt(p[1])));
    return;
  }
  PSObject a, b;
  PopPair(&a, &b);
  // a > b is b < a, so the operands are swapped; le and ge negate the opposite strict comparison.
  PushBoolean(LessThan(b, a));
}

void LeOperator() {
  if (PSObject* p = TopIntegerPair()) {
    ReplacePair(p, MakeBool(ObjInt(p[0]) <= ObjInt(p[1])));
    return;
  }
  PSObject a, b;
  PopPair(&a, &b);
  PushBoolean(!LessThan(b, a));
}

void GeOperator() {
  if (PSObject* p = TopIntegerPair()) {
    ReplacePair(p, MakeBool(ObjInt(p[0]) >= ObjInt(p[1])));
    return;
  }
  PSObject a, b;
  PopPair(&a, &b);
  PushBoolean(!LessThan(a, b));
}

// --- init ------------------------------------------------------------------------------------------------

void InitMathOperators(InitReason reason) {
  // Other reasons leave the operator tables alone.
  if (reason == InitReason::RegisterOperators) InstallSetHandlers(kOpSetLanguage, kMathHandlers, sizeof kMathHandlers / sizeof kMathHandlers[0]);
}
