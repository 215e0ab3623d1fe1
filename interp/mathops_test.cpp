/*
 * Checks the operators at two levels: handlers called directly on prepared operand stacks, and
 * program text run through the interpreter. Most direct tests are tables of operands, handler,
 * error code and expected results, passed through RunCases and compared as the strings Show
 * builds. A separate test moves integer pairs across the stack's segments, so that the in-place
 * path and the popping path must agree. The random-number tests share the context's generator
 * state, so the order of their calls matters. The last fixture adds error handlers, so that
 * failures can be read back as stack text.
 */
#include "interp/mathops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/objtext.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {
namespace QUOR_UNITY_ID {

using MathOpsTest = CoreTest;

// CallOperator reports 0 for success, so error values are shifted up by one to keep the first of
// them distinct from it.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

// Short makers for integer, real and boolean objects, which keep the tables below to one line a
// case.
PSObject I(int32_t v) { return MakeInteger(v); }
PSObject R(float f) { return MakeReal(f); }
PSObject B(bool b) { return MakeBool(b); }

// Type and value word must agree (reals bit for bit, so -0.0 differs from 0.0).
std::string Show(const PSObject& o) {
  // The object's text is written into this local buffer through a stream; the cursor then marks
  // how much was written, so no terminator is needed.
  uint8_t buffer[256];
  StreamRecord* s = OpenBufferStream(buffer, sizeof buffer, 0);
  WriteObjectText(o, 1, s);
  std::string text(reinterpret_cast<char*>(buffer), static_cast<size_t>(s->cursor - buffer));
  FreeStream(s);
  // The type number comes first, so integer 1 and real 1.0 differ even where their texts might
  // look alike; the raw word then separates reals that print the same.
  return std::to_string(static_cast<int>(ObjType(o))) + ":" + std::to_string(o.value) + " " + text;
}

// Passes Show along as the way to turn actual and expected objects into comparable strings.
void RunCases(const std::vector<OperatorCase>& cases) { RunOperatorCases(cases, Show); }

// Integer operands on one side of a segment boundary or on both: the in-place
// results and errors agree with the general rule's.
TEST_F(MathOpsTest, IntegerOperatorsAtEverySegmentPosition) {
  struct Row {
    const char* name;
    OperatorHandler op;
    int32_t a, b;
    // 0 means success and result is compared; otherwise result is a filler and the operands are
    // checked instead.
    int32_t error;
    PSObject result;
  };
  const Row rows[] = {
      {"add", AddOperator, 7, -5, 0, I(2)},
      {"add over the top", AddOperator, 2147483647, 1, 0, R(2147483648.0f)},
      {"sub", SubOperator, -7, 5, 0, I(-12)},
      {"sub below the bottom", SubOperator, -2147483648, 1, 0, R(-2147483649.0f)},
      {"mul", MulOperator, -7, 5, 0, I(-35)},
      {"mul too large", MulOperator, 65536, 65536, 0, R(4294967296.0f)},
      {"mod", ModOperator, -7, 5, 0, I(-2)},
      {"mod by minus one", ModOperator, -2147483648, -1, 0, I(0)},
      {"mod by zero", ModOperator, 7, 0, Err(PSError::undefinedresult), I(0)},
      {"idiv", IdivOperator, -7, 2, 0, I(-3)},
      {"idiv of the bottom by minus one", IdivOperator, -2147483648, -1, Err(PSError::undefinedresult), I(0)},
      {"idiv by zero", IdivOperator, 7, 0, Err(PSError::undefinedresult), I(0)},
      {"eq", EqOperator, 4, 4, 0, B(true)},
      {"ne", NeOperator, 4, 4, 0, B(false)},
      {"lt", LtOperator, -1, 0, 0, B(true)},
      {"gt", GtOperator, -1, 0, 0, B(false)},
      {"le", LeOperator, 3, 3, 0, B(true)},
      {"ge", GeOperator, 2, 3, 0, B(false)},
  };
  for (const Row& r : rows) {
    // The pair moves up one slot with each pass, from slots 37 and 38 to slots 43 and 44. The test
    // depends on a segment boundary falling in this range, so a change of segment size would mean
    // choosing the range again.
    for (int below = 36; below <= 42; ++below) {
      SCOPED_TRACE(std::string(r.name) + " over " + std::to_string(below));
      ClearStack(g_operandStack);
      // Pushes 0 to below - 1, so each filler's value tells its position and the last check can
      // recognise the top one.
      for (int i = 0; i < below; ++i) PushOperand(I(i));
      PushOperand(I(r.a));
      PushOperand(I(r.b));
      ASSERT_EQ(CallOperator(r.op), r.error);
      if (r.error) {
        // A failed operator must leave both operands on the stack, in their original order: b
        // comes off first, then a. This holds even where the general path had already popped them
        // before raising.
        ASSERT_EQ(StackDepth(g_operandStack), static_cast<uint32_t>(below + 2));
        EXPECT_EQ(ObjInt(PopOperand()), r.b);
        EXPECT_EQ(ObjInt(PopOperand()), r.a);
      } else {
        // Two operands are replaced by one result, so the depth is one more than the filler.
        ASSERT_EQ(StackDepth(g_operandStack), static_cast<uint32_t>(below + 1));
        EXPECT_EQ(Show(PopOperand()), Show(r.result));
      }
      // By now the result or the operands have been popped, so the top must be the last filler;
      // anything else means the operator took or left one object too many.
      EXPECT_EQ(ObjInt(TopOperand()), below - 1);
    }
  }
  ClearStack(g_operandStack);
}

// The cases sit on both sides of the int32 limits: 46341 * 46340 = 2147441940 still fits, while
// 46341 squared is 2147488281 and turns real. Floats near 2^31 are at least 128 apart, so
// -2147483649.0f is stored as -2147483648.0, and it is the type that tells this result from an
// integer.
TEST_F(MathOpsTest, ArithmeticWithOverflowToReal) {
  RunCases({
      {"small sum", {I(1), I(2)}, AddOperator, 0, {I(3)}},
      {"mixed sum", {I(1), R(2.5f)}, AddOperator, 0, {R(3.5f)}},
      {"sum over the top", {I(2147483647), I(1)}, AddOperator, 0, {R(2147483648.0f)}},
      {"sum under the bottom", {I(-2147483648), I(-1)}, AddOperator, 0, {R(-2147483649.0f)}},
      {"opposite signs never overflow", {I(-2147483648), I(2147483647)}, AddOperator, 0, {I(-1)}},
      {"real sum too large", {R(3e38f), R(3e38f)}, AddOperator, Err(PSError::undefinedresult), {}},
      {"sum of a string", {Str("a"), I(1)}, AddOperator, Err(PSError::typecheck), {}},
      {"difference", {I(5), I(7)}, SubOperator, 0, {I(-2)}},
      {"difference below the bottom", {I(-2147483648), I(1)}, SubOperator, 0, {R(-2147483649.0f)}},
      {"difference over the top", {I(0), I(-2147483648)}, SubOperator, 0, {R(2147483648.0f)}},
      {"difference reaching the bottom", {I(-1), I(2147483647)}, SubOperator, 0, {I(-2147483648)}},
      {"product too large", {I(65536), I(65536)}, MulOperator, 0, {R(4294967296.0f)}},
      {"product that fits", {I(46341), I(46340)}, MulOperator, 0, {I(2147441940)}},
      {"negative product too large", {I(-46341), I(46341)}, MulOperator, 0, {R(-2147488281.0f)}},
      {"product reaching the bottom", {I(-65536), I(32768)}, MulOperator, 0, {I(-2147483648)}},
      {"real product", {R(2.5f), I(2)}, MulOperator, 0, {R(5.0f)}},
      {"real product too large", {R(1e30f), R(1e30f)}, MulOperator, Err(PSError::undefinedresult), {}},
  });
}

// div gives a real even for 4 2, while idiv and mod take integers alone. Their results fit
// together as dividend = divisor * quotient + remainder: -7 = 2 * -3 + -1, and 7 = -2 * -3 + 1.
// The oversized quotient, about 1e76, is finite as a double and fails when narrowed.
TEST_F(MathOpsTest, Division) {
  RunCases({
      {"quotient is real", {I(4), I(2)}, DivOperator, 0, {R(2.0f)}},
      {"third", {I(1), I(3)}, DivOperator, 0, {R(1.0f / 3.0f)}},
      {"by integer zero", {I(1), I(0)}, DivOperator, Err(PSError::undefinedresult), {}},
      {"by real zero", {I(1), R(0.0f)}, DivOperator, Err(PSError::undefinedresult), {}},
      {"by negative zero", {I(1), R(-0.0f)}, DivOperator, Err(PSError::undefinedresult), {}},
      {"quotient too large", {R(1e38f), R(1e-38f)}, DivOperator, Err(PSError::undefinedresult), {}},
      {"idiv truncates", {I(-7), I(2)}, IdivOperator, 0, {I(-3)}},
      {"idiv negative divisor", {I(7), I(-2)}, IdivOperator, 0, {I(-3)}},
      {"idiv by zero", {I(5), I(0)}, IdivOperator, Err(PSError::undefinedresult), {}},
      {"idiv overflow", {I(-2147483648), I(-1)}, IdivOperator, Err(PSError::undefinedresult), {}},
      {"idiv of a real", {R(7.0f), I(2)}, IdivOperator, Err(PSError::typecheck), {}},
      {"mod takes the dividend's sign", {I(-7), I(2)}, ModOperator, 0, {I(-1)}},
      {"mod with negative divisor", {I(7), I(-2)}, ModOperator, 0, {I(1)}},
      {"mod of the bottom by -1", {I(-2147483648), I(-1)}, ModOperator, 0, {I(0)}},
      {"mod by zero", {I(5), I(0)}, ModOperator, Err(PSError::undefinedresult), {}},
      {"mod of a real", {I(5), R(2.0f)}, ModOperator, Err(PSError::typecheck), {}},
  });
}

// Integers pass through the rounding operators without becoming reals. The zero cases depend on
// the bitwise comparison: abs and truncate keep -0.0, and neg of 0.0 produces it.
TEST_F(MathOpsTest, SignAndRounding) {
  RunCases({
      {"abs of a negative", {I(-5)}, AbsOperator, 0, {I(5)}},
      {"abs of the bottom", {I(-2147483648)}, AbsOperator, 0, {R(2147483648.0f)}},
      {"abs of a negative real", {R(-2.5f)}, AbsOperator, 0, {R(2.5f)}},
      {"abs keeps -0.0", {R(-0.0f)}, AbsOperator, 0, {R(-0.0f)}},
      {"abs of a name", {Name("x")}, AbsOperator, Err(PSError::typecheck), {}},
      {"neg", {I(5)}, NegOperator, 0, {I(-5)}},
      {"neg of the bottom", {I(-2147483648)}, NegOperator, 0, {R(2147483648.0f)}},
      {"neg of a real", {R(2.5f)}, NegOperator, 0, {R(-2.5f)}},
      {"neg of 0.0", {R(0.0f)}, NegOperator, 0, {R(-0.0f)}},
      {"ceiling", {R(2.1f)}, CeilingOperator, 0, {R(3.0f)}},
      {"ceiling of a negative", {R(-2.1f)}, CeilingOperator, 0, {R(-2.0f)}},
      {"ceiling of an integer", {I(7)}, CeilingOperator, 0, {I(7)}},
      {"floor of a negative", {R(-2.1f)}, FloorOperator, 0, {R(-3.0f)}},
      {"floor of an integer", {I(-7)}, FloorOperator, 0, {I(-7)}},
      {"round half down for negatives", {R(-2.5f)}, RoundOperator, 0, {R(-2.0f)}},
      {"round half up", {R(2.5f)}, RoundOperator, 0, {R(3.0f)}},
      {"round of an integer", {I(5)}, RoundOperator, 0, {I(5)}},
      {"truncate a negative", {R(-3.7f)}, TruncateOperator, 0, {R(-3.0f)}},
      {"truncate a positive", {R(3.7f)}, TruncateOperator, 0, {R(3.0f)}},
      {"truncate -0.0", {R(-0.0f)}, TruncateOperator, 0, {R(-0.0f)}},
      {"truncate a boolean", {B(true)}, TruncateOperator, Err(PSError::typecheck), {}},
  });
}

// The atan rows give the numerator first and go round the quadrants, so a swapped pop or a missing
// turn of 360 would show. Results are compared bit for bit, which works because rounding to single
// precision absorbs the tiny errors of the double calculation. sqrt accepts -0.0, but ln refuses
// it.
TEST_F(MathOpsTest, TranscendentalFunctions) {
  RunCases({
      {"sqrt", {I(4)}, SqrtOperator, 0, {R(2.0f)}},
      {"sqrt of a negative", {I(-1)}, SqrtOperator, Err(PSError::rangecheck), {}},
      {"sqrt of -0.0", {R(-0.0f)}, SqrtOperator, 0, {R(-0.0f)}},
      {"atan of 0 1", {I(0), I(1)}, AtanOperator, 0, {R(0.0f)}},
      {"atan of 1 0", {I(1), I(0)}, AtanOperator, 0, {R(90.0f)}},
      {"atan of 0 -1", {I(0), I(-1)}, AtanOperator, 0, {R(180.0f)}},
      {"atan of -1 0", {I(-1), I(0)}, AtanOperator, 0, {R(270.0f)}},
      {"atan of 1 1", {I(1), I(1)}, AtanOperator, 0, {R(45.0f)}},
      {"atan of -1 -1", {I(-1), I(-1)}, AtanOperator, 0, {R(225.0f)}},
      {"atan of -1 1", {I(-1), I(1)}, AtanOperator, 0, {R(315.0f)}},
      {"atan of 0 0", {I(0), I(0)}, AtanOperator, Err(PSError::undefinedresult), {}},
      {"atan of 0.0 -0.0", {R(0.0f), R(-0.0f)}, AtanOperator, Err(PSError::undefinedresult), {}},
      {"cos 0", {I(0)}, CosOperator, 0, {R(1.0f)}},
      {"cos 180", {I(180)}, CosOperator, 0, {R(-1.0f)}},
      {"sin 90", {I(90)}, SinOperator, 0, {R(1.0f)}},
      {"sin 30", {R(30.0f)}, SinOperator, 0, {R(0.5f)}},
      {"exp", {I(2), I(10)}, ExpOperator, 0, {R(1024.0f)}},
      {"exp of zero", {I(0), I(2)}, ExpOperator, 0, {R(0.0f)}},
      {"exp pole", {I(0), I(-1)}, ExpOperator, Err(PSError::undefinedresult), {}},
      {"exp of a negative base to a fraction", {I(-8), R(0.5f)}, ExpOperator, Err(PSError::undefinedresult), {}},
      {"exp too large", {I(10), I(40)}, ExpOperator, Err(PSError::undefinedresult), {}},
      {"ln 1", {I(1)}, LnOperator, 0, {R(0.0f)}},
      {"ln 0", {I(0)}, LnOperator, Err(PSError::rangecheck), {}},
      {"ln -0.0", {R(-0.0f)}, LnOperator, Err(PSError::rangecheck), {}},
      {"ln of a negative", {I(-1)}, LnOperator, Err(PSError::rangecheck), {}},
      {"log 1000", {I(1000)}, LogOperator, 0, {R(3.0f)}},
      {"log 0", {R(0.0f)}, LogOperator, Err(PSError::rangecheck), {}},
  });
}

// In binary 12 is 1100 and 10 is 1010, so and gives 1000, or gives 1110 and xor gives 0110. Mixed
// operands are tried with the boolean on top and underneath, since the top one selects the branch.
// The shift rows touch the limits 31, 32, -28 and -32.
TEST_F(MathOpsTest, LogicalAndBitwise) {
  RunCases({
      {"and", {I(12), I(10)}, AndOperator, 0, {I(8)}},
      {"or", {I(12), I(10)}, OrOperator, 0, {I(14)}},
      {"xor", {I(12), I(10)}, XorOperator, 0, {I(6)}},
      {"and of booleans", {B(true), B(false)}, AndOperator, 0, {B(false)}},
      {"or of booleans", {B(true), B(false)}, OrOperator, 0, {B(true)}},
      {"xor of equal booleans", {B(true), B(true)}, XorOperator, 0, {B(false)}},
      {"xor of unequal booleans", {B(false), B(true)}, XorOperator, 0, {B(true)}},
      {"integer under a boolean", {I(1), B(true)}, AndOperator, Err(PSError::typecheck), {}},
      {"boolean under an integer", {B(true), I(1)}, OrOperator, Err(PSError::typecheck), {}},
      {"real under an integer", {R(1.0f), I(1)}, XorOperator, Err(PSError::typecheck), {}},
      {"strings", {Str("a"), Str("b")}, AndOperator, Err(PSError::typecheck), {}},
      {"not of an integer", {I(0)}, NotOperator, 0, {I(-1)}},
      {"not of a boolean", {B(true)}, NotOperator, 0, {B(false)}},
      {"not of a real", {R(1.0f)}, NotOperator, Err(PSError::typecheck), {}},
      {"shift into the sign", {I(1), I(31)}, BitshiftOperator, 0, {I(-2147483648)}},
      {"shift by 32", {I(1), I(32)}, BitshiftOperator, 0, {I(0)}},
      {"shift right fills zeros", {I(-1), I(-28)}, BitshiftOperator, 0, {I(15)}},
      {"shift right", {I(8), I(-3)}, BitshiftOperator, 0, {I(1)}},
      {"shift by -32", {I(-1), I(-32)}, BitshiftOperator, 0, {I(0)}},
      {"shift by 0", {I(5), I(0)}, BitshiftOperator, 0, {I(5)}},
      {"shift of a real", {R(1.0f), I(1)}, BitshiftOperator, Err(PSError::typecheck), {}},
  });
}

// eq and ne accept unlike types, so 1 and (1) are simply unequal, whereas lt raises typecheck for
// such a pair and even for two names. The byte \xff must rank above a, which a signed comparison
// would reverse. The two large integers would become equal if they were rounded to single
// precision.
TEST_F(MathOpsTest, Relations) {
  RunCases({
      {"integer eq real", {I(1), R(1.0f)}, EqOperator, 0, {B(true)}},
      {"name eq string", {Name("abc"), Str("abc")}, EqOperator, 0, {B(true)}},
      {"strings eq", {Str("abc"), Str("abc")}, EqOperator, 0, {B(true)}},
      {"strings differ", {Str("abc"), Str("abd")}, EqOperator, 0, {B(false)}},
      {"integer and string", {I(1), Str("1")}, EqOperator, 0, {B(false)}},
      {"nulls", {MakeNull(), MakeNull()}, EqOperator, 0, {B(true)}},
      {"marks", {MakeMark(), MakeMark()}, EqOperator, 0, {B(true)}},
      {"eq of an unreadable string", {WithAccess(Str("a"), 0), Str("a")}, EqOperator, Err(PSError::invalidaccess), {}},
      {"ne", {I(1), I(2)}, NeOperator, 0, {B(true)}},
      {"ne of equal names", {Name("a"), Name("a", true)}, NeOperator, 0, {B(false)}},
      {"strings lt", {Str("abc"), Str("abd")}, LtOperator, 0, {B(true)}},
      {"prefix lt", {Str("ab"), Str("abc")}, LtOperator, 0, {B(true)}},
      {"longer not lt", {Str("abc"), Str("ab")}, LtOperator, 0, {B(false)}},
      {"bytes compare unsigned", {Str("a"), Str("\xff")}, LtOperator, 0, {B(true)}},
      {"integer lt real", {I(1), R(2.5f)}, LtOperator, 0, {B(true)}},
      {"large integers lt", {I(2147483646), I(2147483647)}, LtOperator, 0, {B(true)}},
      {"integer lt string", {I(1), Str("a")}, LtOperator, Err(PSError::typecheck), {}},
      {"names lt", {Name("a"), Name("b")}, LtOperator, Err(PSError::typecheck), {}},
      {"lt of an unreadable string", {Str("a"), WithAccess(Str("b"), 0)}, LtOperator, Err(PSError::invalidaccess), {}},
      {"gt", {I(3), I(2)}, GtOperator, 0, {B(true)}},
      {"gt of equals", {I(2), I(2)}, GtOperator, 0, {B(false)}},
      {"le of equals", {I(2), I(2)}, LeOperator, 0, {B(true)}},
      {"le of a larger real", {R(2.5f), I(2)}, LeOperator, 0, {B(false)}},
      {"ge of equals", {I(2), I(2)}, GeOperator, 0, {B(true)}},
      {"ge of strings", {Str("b"), Str("a")}, GeOperator, 0, {B(true)}},
      {"ge of a smaller", {I(1), I(2)}, GeOperator, 0, {B(false)}},
  });
}

// Runs the operator as the interpreter would and takes its result off the stack, so calls can be
// chained without leaving anything behind.
int32_t Rand() {
  EXPECT_EQ(CallOperator(RandOperator), 0);
  return PopInteger();
}
// Reads the state without advancing it, so it can be used between calls to Rand.
int32_t Rrand() {
  EXPECT_EQ(CallOperator(RrandOperator), 0);
  return PopInteger();
}

TEST_F(MathOpsTest, SrandSeeds) {
  struct Row {
    const char* name;
    int32_t value;
    // The state expected after srand, read back through rrand; it lies in 1..2147483646 for these
    // rows, whatever the input.
    int32_t seed;
  } rows[] = {
      {"one", 1, 1},
      {"zero", 0, 1},
      {"negative", -5, 6},
      {"the bottom", -2147483648, 3},
      {"the modulus", 2147483647, 2147483646},
      {"ordinary", 12345, 12345},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PushInts({r.value});
    ASSERT_EQ(CallOperator(SrandOperator), 0);
    EXPECT_EQ(Rrand(), r.seed);
  }
  // A real is refused even when its value is a whole number.
  PushOperand(R(1.0f));
  EXPECT_EQ(CallOperator(SrandOperator), Err(PSError::typecheck));
}

TEST_F(MathOpsTest, RandIsTheMinimalStandardGenerator) {
  PushInts({1});
  ASSERT_EQ(CallOperator(SrandOperator), 0);
  // From seed 1 the first number is the multiplier itself and the second its square, 16807 * 16807
  // = 282475249. The third is the first to need the reduction by the modulus.
  EXPECT_EQ(Rand(), 16807);
  EXPECT_EQ(Rand(), 282475249);
  EXPECT_EQ(Rand(), 1622650073);
  // The state is the last number handed out, so rrand repeats it.
  EXPECT_EQ(Rrand(), 1622650073);
}

TEST_F(MathOpsTest, RandNeverSticks) {
  // A new context starts from the zero state.
  EXPECT_EQ(Rrand(), 0);
  // The zero state is replaced by seed 1, so the sequence starts as it does after 1 srand.
  EXPECT_EQ(Rand(), 16807);
  for (int32_t stuck : {0, 2147483647, -7}) {
    SCOPED_TRACE(stuck);
    // Written straight into the context because srand would first map these values into the valid
    // range, and the fallback in rand would not be reached.
    g_contextState->mathWord = static_cast<uint32_t>(stuck);
    int32_t a = Rand(), b = Rand();
    // A generator stuck at one value would return it twice; with the fallback to seed 1 the two
    // numbers are 16807 and 282475249.
    EXPECT_NE(a, b);
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 2147483647);
  }
}

// A sample of names is followed from the system dictionary to the operator object and on to its
// handler, which shows that the table was installed and that names and functions were not mixed
// up.
TEST_F(MathOpsTest, HandlersAreRegisteredUnderTheirNames) {
  struct Row {
    const char* name;
    OperatorHandler handler;
  } rows[] = {{"abs", AbsOperator}, {"add", AddOperator}, {"xor", XorOperator}, {"rrand", RrandOperator}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PSObject op;
    DictGet(g_globalRoot->systemDict, Name(r.name), &op);
    // Must hold before the next line, which reads the tag as an operator index; in another type of
    // object that field would mean something else.
    ASSERT_EQ(ObjType(op), PSObjectType::Operator);
    EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(op.tag)), r.handler);
  }
}

class MathOpsTextTest : public CoreTest {
 protected:
  void SetUp() override {
    // The base setup comes first, and the handlers are installed on top of it. The rows ending in
    // stopped depend on them for the operator and error name in the expected text.
    CoreTest::SetUp();
    InstallStoppingErrorHandlers();
  }
};

TEST_F(MathOpsTextTest, PostScriptUse) {
  struct Row {
    const char* text;
    // The whole operand stack as text, bottom first.
    const char* stack;
  } rows[] = {
      {"1 2 add 3 mul 4 sub", "5"},
      {"2147483647 1 add", "2.14748e+09"},
      {"7 2 div", "3.5"},
      {"-7 2 idiv -7 2 mod", "-3 -1"},
      {"-2.5 round 2.5 round -3.7 truncate", "-2.0 3.0 -3.0"},
      {"-1 0 atan 0 1 atan", "270.0 0.0"},
      {"2 0.5 exp 100 log", "1.41421 2.0"},
      {"1 srand rand rand rrand", "16807 282475249 282475249"},
      {"1 31 bitshift -1 -28 bitshift", "-2147483648 15"},
      {"12 10 xor true false or", "6 true"},
      {"(abc) (abd) lt (ab) (abc) gt 2 2 le", "true false true"},
      {"/abc (abc) eq 1 1.0 ne", "true false"},
      {"{ 1 0 div } stopped", "1 0 --div-- /undefinedresult true"},
      {"{ -2147483648 -1 idiv } stopped", "-2147483648 -1 --idiv-- /undefinedresult true"},
      {"{ 0 ln } stopped", "0 --ln-- /rangecheck true"},
      {"{ 0 0 atan } stopped", "0 0 --atan-- /undefinedresult true"},
      {"{ 1 (a) lt } stopped", "1 (a) --lt-- /typecheck true"},
      {"{ 1 true and } stopped", "1 true --and-- /typecheck true"},
  };
  // In the failing rows the expected stack shows the operands put back, then the operator, the
  // error name, and the true that stopped pushes.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // 0 is expected for the failing rows too, since stopped catches the error inside the program.
    EXPECT_EQ(RunText(r.text), 0);
    EXPECT_EQ(TakeOperandText(), r.stack);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
