// Tests of the scanner: text and binary tokens, procedures, errors, comments handed to the PDF output.
#include "interp/scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/stream/ops/fileops.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/filetest.h"
#include "tests/psjob.h"
#include "tests/pstext.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Codes are shifted up by one so that 0 stays free to mean that nothing was raised. The expected
// errors below are written in this form and compared directly with what Raised and CallOperator
// answer.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

// --- rendering objects ---------------------------------------------------------------

std::string Render(const PSObject& o);

// Writes the bytes back in PostScript notation so that an expected result can be typed as plain
// text: parentheses and backslashes get a backslash, and bytes outside 32 to 126 become three
// octal digits. A line feed comes out as \012. The unsigned loop variable matters: as a signed
// char, byte 0x84 would be negative and would not print as \204.
std::string RenderString(const PSObject& s) {
  std::string out = "(";
  for (unsigned char ch : StringText(s)) {
    if (ch == '(' || ch == ')' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 32 || ch >= 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", ch);
      out += b;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + ")";
}

std::string RenderReal(float f) {
  char b[48];
  if (std::fabs(f) < 1e15f && f == std::trunc(f)) {
    std::snprintf(b, sizeof b, "%.1f", f);
    return b;
  }
  // Takes the shortest text that reads back as the same float, so 0.1 prints as 0.1 and not as the
  // longer decimal expansion of its binary value. Nine significant digits are enough to tell any
  // two single-precision floats apart, so a finite value has found its text by the last pass.
  for (int p = 1; p <= 9; ++p) {
    std::snprintf(b, sizeof b, "%.*g", p, f);
    if (std::strtof(b, nullptr) == f) break;
  }
  return b;
}

// The array object is taken by value because the packed branch passes no index: the decoder has to
// move the object on to the next element itself. That moves the copy and leaves the caller's
// object alone. The length is read once, before the first step, so the loop does not depend on
// what stepping does to it.
std::string RenderElements(PSObject a) {
  std::string out;
  for (uint32_t i = 0, n = ObjLength(a); i < n; ++i) {
    PSObject e;
    if (IsType(a, PSObjectType::PackedArray)) {
      DecodePackedElement(&a, &e);
    } else {
      e = RefTo<PSObject>(a.value)[i];
    }
    if (i) out += ' ';
    out += Render(e);
  }
  return out;
}

// The text shows type and attributes together, so that one string comparison checks both: /x
// against x for names, [ ] against { } for arrays, and a leading p when the array is packed.
// Nested arrays come back here through RenderElements.
std::string Render(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Null: return "null";
    case PSObjectType::Integer: return std::to_string(ObjInt(o));
    case PSObjectType::Real: return RenderReal(ObjReal(o));
    case PSObjectType::Boolean: return ObjBool(o) ? "true" : "false";
    case PSObjectType::Name: return (IsExecutable(o) ? "" : "/") + NameText(o);
    case PSObjectType::String: return RenderString(o);
    // An operator's value is read here as if it belonged to a name, by putting a Name tag on it.
    // The dashes keep the operator --add-- apart from the executable name add, which is how the
    // tests see that //add was replaced during scanning.
    case PSObjectType::Operator: return "--" + NameText(PSObject{MakeTag(PSObjectType::Name), o.value}) + "--";
    case PSObjectType::Array:
      return IsExecutable(o) ? "{" + RenderElements(o) + "}" : "[" + RenderElements(o) + "]";
    case PSObjectType::PackedArray:
      return (IsExecutable(o) ? "p{" : "p[") + RenderElements(o) + (IsExecutable(o) ? "}" : "]");
    default:
      return IsMark(o) ? "-mark-" : "-other-";
  }
}

// Position 0 is the top of the stack, so counting down from the depth writes the operands bottom
// first, in the order they were pushed. Testing i before the decrement lets the unsigned index
// reach 0 without wrapping, and an empty stack gives an empty text.
std::string RenderStack() {
  std::string out;
  uint32_t n = OperandDepth();
  for (uint32_t i = n; i-- > 0;) {
    if (!out.empty()) out += ' ';
    out += Render(*StackPositionOf(g_operandStack, static_cast<int32_t>(i)));
  }
  return out;
}

// --- scanning whole texts --------------------------------------------------------------

struct ScanResult {
  std::string tokens;     // returned tokens, blank-separated
  int32_t error = 0;      // E(...) of the error that ended the scan
  std::string offending;  // the top operand after an error
  std::string stack;      // the operand stack at the end
};

// Scans text to its end (or first error) in token or execution mode.
ScanResult ScanAll(const std::string& text, bool execMode = false, bool binary = false) {
  // With 2 the bytes from 128 up start binary tokens; with 0 they are ordinary name characters, as
  // the case "binary bytes off" checks. The setting lives in the context, so each scan sets it
  // again instead of inheriting it from the scan before.
  g_contextState->objectFormat = binary ? 2 : 0;
  // Raising an error uses this flag up: TokenErrorLeavesTheStringAndTheOffendingObject finds it 0
  // afterwards. It therefore has to be set before each scan that expects the offending object on
  // the stack.
  g_contextState->pushOffending = 1;
  // The stream needs a writable buffer and text is const. The copy must also outlive the stream,
  // which is why it is declared before the stream and the stream is closed before the function
  // returns.
  std::string copy = text;
  StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), 1);
  ScanResult r;
  for (;;) {
    PSObject t;
    int32_t got = 0;
    r.error = Raised([&] { got = ScanToken(s, &t, execMode); });
    if (r.error) {
      r.offending = OperandDepth() ? Render(TopOperand()) : "";
      break;
    }
    if (!got) break;
    if (!r.tokens.empty()) r.tokens += ' ';
    // The token is turned into text before the next ScanToken call. A returned string may lie in
    // the scratch region, and since it is not pushed here, the next scan may write over its bytes.
    r.tokens += Render(t);
  }
  r.stack = RenderStack();
  s->procs->Close(s);
  return r;
}

// Packing is turned off for each test so that procedures render as {..} and not p{..}; a test
// about packing turns it on for itself. TearDown clears the two globals that tests change, so
// neither a device nor a sequence reader reaches the next test.
class ScannerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_contextState->packing = 0;
  }
  void TearDown() override {
    // ScannerDSCTest points this at a member of the fixture, which is destroyed after the test.
    // Left in place, the pointer would dangle during the next test.
    g_currentPDFDevice = nullptr;
    SetBinObjSeqReader(nullptr);
  }
};

struct TextCase {
  const char* name;
  std::string input;
  // This pointer does not own its text. A case may point into a temporary string, as the two cases
  // on name length do; such a temporary lives until the RunTextCases call it was written in has
  // ended. A table kept in a variable of its own must not do this.
  const char* tokens;     // expected tokens, or the expected offending object on an error
  int32_t error;
};

void RunTextCases(const std::vector<TextCase>& cases, bool binary) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A failing case leaves its offending object behind, and the depth checks below expect a stack
    // that holds nothing from the case before.
    ClearStack(g_operandStack);
    ScanResult r = ScanAll(c.input, false, binary);
    EXPECT_EQ(r.error, c.error);
    if (c.error) {
      EXPECT_EQ(r.offending, c.tokens);
      // Exactly one operand may remain after an error. This is what shows that the scanner cleans
      // up a procedure it was building: for "{1 {2 )" the 1, the 2 and whatever marked the open
      // braces must be gone, with just the offending ) left.
      EXPECT_EQ(OperandDepth(), 1u) << "left on the stack: " << r.stack;
    } else {
      EXPECT_EQ(r.tokens, c.tokens);
      EXPECT_EQ(OperandDepth(), 0u) << r.stack;
    }
  }
}

const int32_t kSyntax = E(PSError::syntaxerror);
const int32_t kLimit = E(PSError::limitcheck);
const int32_t kUndefined = E(PSError::undefined);
const int32_t kUndefinedResult = E(PSError::undefinedresult);

// --- numbers -----------------------------------------------------------------------------

TEST_F(ScannerTest, Numbers) {
  // Radix numbers fill 32 bits, so 16#FFFFFFFF is -1, while a 33rd bit is a limitcheck; 36#Zz is
  // 35*36+35 = 1295. Decimal integers that do not fit become reals, with the rounding of a float:
  // between 2^33 and 2^34 floats are 1024 apart, so 12345678901.5 becomes 12056327*1024 =
  // 12345678848. Text that fails as a number falls back to a name, but a number too large for a
  // real is an error.
  RunTextCases(
      {
          {"largest integer", "2147483647", "2147483647", 0},
          {"overflow becomes real", "2147483648", "2147483648.0", 0},
          {"smallest integer", "-2147483648", "-2147483648", 0},
          {"negative overflow", "-2147483649", "-2147483648.0", 0},
          {"long overflow", "123456789012345678901234567890", "1.2345679e+29", 0},
          {"overflow past the real range", "1234567890123456789012345678901234567890",
           "(1234567890123456789012345678901234567890)", kLimit},
          {"signs", "+5 -0 007", "5 0 7", 0},
          {"radix all ones", "16#FFFFFFFF", "-1", 0},
          {"radix forms", "8#777 2#1010 36#Zz 16#ff", "511 10 1295 255", 0},
          {"radix above 2^31", "16#80000000", "-2147483648", 0},
          {"radix overflow", "16#100000000", "(16#100000000)", kLimit},
          {"base too large", "37#1", "37#1", 0},
          {"signed base", "-16#1", "-16#1", 0},
          {"base one", "1#0", "1#0", 0},
          {"no digits", "16#", "16#", 0},
          {"digit not below the base", "8#8 2#102", "8#8 2#102", 0},
          {"radix then letters", "16#FG", "16#FG", 0},
          {"point forms", "1. .5 -3.25 +.5", "1.0 0.5 -3.25 0.5", 0},
          {"exponent forms", "1e3 1E-2 -.5e+1 2.5E2 1.e1", "1000.0 0.01 -5.0 250.0 10.0", 0},
          {"tenths", "0.1 0.3 123.456", "0.1 0.3 123.456", 0},
          {"negative zero is the integer zero scaled", "-0.0 -.0", "0.0 0.0", 0},
          {"ten fraction digits", "1.0000000001", "1.0", 0},
          {"many digits with a point", "12345678901.5", "12345678848.0", 0},
          {"real overflow", "1e39", "(1e39)", kLimit},
          {"tiny real", "1e-50", "0.0", 0},
          {"broken numbers are names", "+ - . 1E 1E+ 12abc 1.2.3 1-2 .e", "+ - . 1E 1E+ 12abc 1.2.3 1-2 .e", 0},
          {"number then delimiter", "1(a)2[3]4{5}6/x", "1 (a) 2 [ 3 ] 4 {5} 6 /x", 0},
      },
      false);
}

// --- strings ------------------------------------------------------------------------------

TEST_F(ScannerTest, Strings) {
  // In octal escapes at most three digits count and the low 8 bits stay: \1234 is S followed by 4,
  // and \777 is \377. An odd last hex digit is padded with 0, so <41 4> ends in 0x40, the @. For
  // ASCII85, s8W-! is 4294967295, the largest 32-bit value, so s8W-" is one too many. A final
  // group of n digits gives n-1 bytes, so a single digit is an error. The offending object is the
  // bad byte or the bytes gathered so far, depending on the error.
  RunTextCases(
      {
          {"escapes", "(a\\101\\n)", "(aA\\012)", 0},
          {"all escapes", "(\\n\\r\\t\\b\\f\\\\\\(\\))", "(\\012\\015\\011\\010\\014\\\\\\(\\))", 0},
          {"other escaped byte", "(\\q\\%)", "(q%)", 0},
          {"line continuation LF", "(a\\\nb)", "(ab)", 0},
          {"line continuation CR LF", "(a\\\r\nb)", "(ab)", 0},
          {"line continuation CR", "(a\\\rb)", "(ab)", 0},
          {"CR LF becomes LF", "(x\r\ny)", "(x\\012y)", 0},
          {"CR becomes LF", "(x\ry)", "(x\\012y)", 0},
          {"CR CR", "(x\r\ry)", "(x\\012\\012y)", 0},
          {"CR at the end", "(x\r)", "(x\\012)", 0},
          {"octal forms", "(\\0\\12\\1234\\777\\7a)", "(\\000\\012S4\\377\\007a)", 0},
          {"octal before the end", "(\\12)", "(\\012)", 0},
          {"nested parentheses", "(a(b)c)", "(a\\(b\\)c)", 0},
          {"empty", "()", "()", 0},
          {"binary bytes inside", std::string("(\x84\x00)", 4), "(\\204\\000)", 0},
          {"unterminated", "(abc", "(abc)", kSyntax},
          {"backslash at the end", "(ab\\", "(ab)", kSyntax},
          {"unbalanced close", ")", "(\\))", kSyntax},
          {"hex", "<41 4>", "(A@)", 0},
          {"hex cases and white space", "<4a\t4B\r\n6 1>", "(JKa)", 0},
          {"empty hex", "<>", "()", 0},
          {"bad hex digit", "<4g>", "(g)", kSyntax},
          {"unterminated hex", "<41", "(A)", kSyntax},
          {"ascii85 zeros", "<~z~>", "(\\000\\000\\000\\000)", 0},
          {"ascii85 text", "<~87cURD]j7BEbo80~>", "(Hello world!)", 0},
          {"ascii85 with white space", "<~87c UR\nD]j7B Ebo80~>", "(Hello world!)", 0},
          {"ascii85 all ones", "<~s8W-!~>", "(\\377\\377\\377\\377)", 0},
          {"ascii85 partial groups", "<~@/~> <~@:B~> <~@:E^~>", "(a) (ab) (abc)", 0},
          {"ascii85 empty", "<~~>", "()", 0},
          {"ascii85 one digit", "<~!~>", "()", kSyntax},
          {"ascii85 group overflow", "<~s8W-\"~>", "()", kSyntax},
          {"ascii85 z inside a group", "<~!!z~>", "()", kSyntax},
          {"ascii85 byte out of range", "<~v~>", "()", kSyntax},
          {"ascii85 tilde without >", "<~z~x", "(\\000\\000\\000\\000)", kSyntax},
          {"ascii85 unterminated", "<~z", "(\\000\\000\\000\\000)", kSyntax},
      },
      false);
}

TEST_F(ScannerTest, StringLengthLimits) {
  std::string longest = "(" + std::string(65535, 'a') + ")";
  ScanResult r = ScanAll(longest);
  EXPECT_EQ(r.error, 0);
  // The 65535 letters plus the two parentheses that RenderString adds.
  EXPECT_EQ(r.tokens.size(), 65537u);
  ClearStack(g_operandStack);
  r = ScanAll("(" + std::string(65536, 'b') + ")");
  EXPECT_EQ(r.error, kLimit);
  // The offending string holds the bytes gathered up to the limit, without the one that went over
  // it.
  EXPECT_EQ(r.offending, "(" + std::string(65535, 'b') + ")");
}

TEST_F(ScannerTest, ScannedStringsLieInTheScratchRegion) {
  g_contextState->objectFormat = 0;
  // The length given to the stream is 11 and leaves out the terminating NUL, which would otherwise
  // be read as data.
  uint8_t text[] = "(abc) (xyz)";
  StreamRecord* s = OpenBufferStream(text, 11, 1);
  PSObject a, b;
  ASSERT_EQ(ScanToken(s, &a, false), 1);
  EXPECT_TRUE(IsScratchObj(a));
  EXPECT_TRUE(InScratchRegion(ScratchRegionFor(a), a.value));
  // Nothing refers to the first string: the next scan starts the region again.
  ASSERT_EQ(ScanToken(s, &b, false), 1);
  // Equal references mean that the second string was written where the first one lay. From here on
  // a no longer stands for (abc), and its text must not be read again.
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(StringText(b), "xyz");
  s->procs->Close(s);

  // Strings held by the operand stack survive the scans that follow.
  ClearStack(g_operandStack);
  // Execution mode pushes each literal itself before it goes on scanning, so each earlier string
  // is referred to from the operand stack when the next one is written. The differing lengths
  // would show a string placed over its neighbour.
  ScanResult r = ScanAll("(a) (bb) (ccc) /x (dddd)", true);
  EXPECT_EQ(r.stack, "(a) (bb) (ccc) /x (dddd)");
}

// --- names and self-delimited tokens ------------------------------------------------------

TEST_F(ScannerTest, Names) {
  // The // cases below need something to find in the current dictionary: myproc is an executable
  // array of two integers and myval a plain integer. The case "immediate undefined" relies on
  // nosuchname not being defined.
  PSObject key = Name("myproc"), proc;
  NewArray(2, &proc);
  RefTo<PSObject>(proc.value)[0] = MakeInteger(1);
  RefTo<PSObject>(proc.value)[1] = MakeInteger(2);
  SetExecutable(proc, true);
  DefineInCurrentDict(&key, &proc);
  PSObject key2 = Name("myval"), five = MakeInteger(5);
  DefineInCurrentDict(&key2, &five);
  // A // name is replaced by its value during scanning, so //myproc gives the procedure itself and
  // a missing name is an error at once, with the name as offending object. 127 bytes is the
  // longest name; one more is a limitcheck that carries the first 127 as a string. In the last
  // case the literal is split before b because a hex escape would otherwise take the b as another
  // digit.
  RunTextCases(
      {
          {"executable", "abc a\\b~c #x", "abc a\\b~c #x", 0},
          {"literal", "/abc /a/b", "/abc /a /b", 0},
          {"empty literal", "/ /", "/ /", 0},
          {"empty literal before a delimiter", "/(x)", "/ (x)", 0},
          {"self-delimited", "[]<<>>{}", "[ ] << >> {}", 0},
          {"names end at delimiters", "a(b)c[d]e{f}g/h%i", "a (b) c [ d ] e {f} g /h", 0},
          {"lone >", "a > b", "(>)", kSyntax},
          {"> at the end", ">", "(>)", kSyntax},
          {"bad byte after <", "<x", "(x)", kSyntax},
          {"immediate operator", "//add", "--add--", 0},
          {"immediate procedure", "//myproc", "{1 2}", 0},
          {"immediate value", "//myval", "5", 0},
          {"immediate undefined", "//nosuchname", "nosuchname", kUndefined},
          {"longest name", std::string(127, 'n'), std::string(127, 'n').c_str(), 0},
          {"name too long", std::string(128, 'n'), ("(" + std::string(127, 'n') + ")").c_str(), kLimit},
          {"binary bytes off", std::string("a\x84\x9f") + "b", "a\x84\x9f" "b", 0},
      },
      false);
}

// --- procedures --------------------------------------------------------------------------------

TEST_F(ScannerTest, Procedures) {
  // Two kinds of failure leave different objects. When the data ends inside open braces, the
  // procedures are closed as they stand and the outermost is the offending object: "{1 {2" leaves
  // {1 {2}}. When a bad token turns up inside, the partial procedure is dropped and the token's
  // own object is left, so "{1 {2 )" leaves the string with the ) in it.
  RunTextCases(
      {
          {"nested", "{1 {2} /x (s) [ ] add}", "{1 {2} /x (s) [ ] add}", 0},
          {"empty", "{}", "{}", 0},
          {"newlines inside", "{\n1\r\n2\n}", "{1 2}", 0},
          {"immediate inside", "{//add}", "{--add--}", 0},
          {"unmatched close", "}", "(})", kSyntax},
          {"close after a token", "1 }", "(})", kSyntax},
          {"open at the end", "{1 {2", "{1 {2}}", kSyntax},
          {"error inside", "{1 {2 )", "(\\))", kSyntax},
          {"undefined inside", "{1 //nosuchname", "nosuchname", kUndefined},
      },
      false);
}

TEST_F(ScannerTest, PackedProceduresWhenPackingIsOn) {
  g_contextState->packing = 1;
  ScanResult r = ScanAll("{1 {/a (b)} c} [1 2]");
  EXPECT_EQ(r.error, 0);
  // Packing reaches the nested procedure as well as the outer one. The brackets stay separate
  // tokens here because the scanner returns them as names; an array comes into being when ] is
  // executed, as the rest of this test does.
  EXPECT_EQ(r.tokens, "p{1 p{/a (b)} c} [ 1 2 ]");
  ClearStack(g_operandStack);
  // With packing still on, the bracket form must give an ordinary literal array, which Render
  // shows by the missing p.
  PushOperand(MakeMark());
  PushInts({1, 2});
  ASSERT_EQ(CallOperator(ArrayCloseOperator), 0);
  EXPECT_EQ(RenderStack(), "[1 2]");
}

TEST_F(ScannerTest, ArrayCloseWithoutMark) {
  PushInts({1});
  EXPECT_EQ(CallOperator(ArrayCloseOperator), E(PSError::unmatchedmark));
  // The operand is still there, so the operator looked for the mark before it took anything off
  // the stack.
  EXPECT_EQ(RenderStack(), "1");
}

// --- execution mode ------------------------------------------------------------------------------

TEST_F(ScannerTest, ExecutionModeReturnsOnlyExecutableTokens) {
  PSObject key = Name("myproc"), proc;
  NewArray(0, &proc);
  SetExecutable(proc, true);
  DefineInCurrentDict(&key, &proc);
  struct Case {
    const char* name;
    const char* input;
    const char* returned;
    const char* stack;
    int32_t error;
  };
  // The brackets in these texts are returned and not executed, so "1 add 2 [ ]" leaves just 1 and
  // 2 behind. When a procedure fails, the literals pushed before it stay and its own elements go:
  // "/a {1 )" keeps /a and loses the 1.
  const Case cases[] = {
      {"literals only", "/a 1 (x)", "", "/a 1 (x)", 0},
      {"names are returned", "1 add 2 [ ]", "add [ ]", "1 2", 0},
      {"procedures are pushed", "{1 2} exec", "exec", "{1 2}", 0},
      {"immediate operator", "//add //myproc", "--add--", "{}", 0},
      {"dictionary brackets", "<< /a 1 >>", "<< >>", "/a 1", 0},
      {"error keeps the literals before the procedure", "/a {1 )", "", "/a (\\))", kSyntax},
      {"unclosed procedure", "2 {1", "", "2 {1}", kSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStack(g_operandStack);
    ScanResult r = ScanAll(c.input, true);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.tokens, c.returned);
    EXPECT_EQ(r.stack, c.stack);
  }
}

// --- through the execution loop ----------------------------------------------------------------

// Runs the text as an executable string inside stopped; answers the operand stack.
std::string RunString(const std::string& text) {
  g_contextState->objectFormat = 0;
  PSObject proc = StoppedProcedure(text);
  // The depth is compared after the run because the scanner works from an executable string on the
  // execution stack. Once that string is used up or an error has stopped it, nothing of it may be
  // left there.
  uint32_t exec = StackDepth(g_execStack);
  EXPECT_EQ(ExecuteObject(proc), 0);
  EXPECT_EQ(StackDepth(g_execStack), exec);
  return TakeOperandText();
}

TEST_F(ScannerTest, ExecutableStringsRunThroughTheLoop) {
  InstallTestArithmetic();
  InstallStoppingErrorHandlers();
  struct Case {
    const char* text;
    const char* stack;
  };
  // The last operand is the answer of stopped: false after a normal end, true after an error, with
  // the error's name in front of it. The text comes from TakeOperandText, which does not escape
  // parentheses as Render does, so the offending ) shows as ()) here.
  const Case cases[] = {
      {"1 2 add", "3 false"},
      {"/x 5 def x x mul", "25 false"},
      {"/p {1 add} def 1 p p", "3 false"},
      {"{1 2} exec add", "3 false"},
      {"1 2 //add", "3 false"},
      {"/q {7} def //q", "{7} false"},
      {"[1 (a) /b [2]]", "[1 (a) /b [2]] false"},
      {"(a) (b) (c)", "(a) (b) (c) false"},
      {"1 %%Comment\n 2", "1 2 false"},
      {"1\n%!\n2", "1 2 false"},
      {"1 }", "1 (}) /syntaxerror true"},
      {"1 {2 {3 )", "1 ()) /syntaxerror true"},
      {"1 {2", "1 {2} /syntaxerror true"},
      {"//nosuchname", "nosuchname /undefined true"},
      {"1 nosuchname", "1 nosuchname /undefined true"},
      {"(abc", "(abc) /syntaxerror true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    for (const char* p = c.text; *p; ++p) {
      if (p[0] == '\\' && p[1] == 'n') {
        text += '\n';
        ++p;
      } else {
        text += *p;
      }
    }
    EXPECT_EQ(RunString(text), c.stack);
  }
}

// --- the token operator and the token-end rule --------------------------------------------------

TEST_F(ScannerTest, TokenOnStringsAndTheTokenEndRule) {
  struct Case {
    const char* name;
    std::string input;
    const char* token;  // empty: no token
    std::string rest;
  };
  // A name or number has to read one byte past its end to know that it is over. If that byte is
  // white space it is consumed, and CR LF counts as one: "abc\r\ndef" leaves "def", but
  // "abc\n\ndef" leaves "\ndef". A delimiter goes back to the data. Strings, procedures, [ and <<
  // end with their own last byte, so nothing after them is touched. The NUL case passes its length
  // because the string would otherwise stop at the zero.
  const Case cases[] = {
      {"space consumed", "abc def", "abc", "def"},
      {"only one space consumed", "abc  def", "abc", " def"},
      {"tab consumed", "1\tx", "1", "x"},
      {"LF consumed", "abc\n\ndef", "abc", "\ndef"},
      {"CR LF consumed together", "abc\r\ndef", "abc", "def"},
      {"CR alone", "abc\rdef", "abc", "def"},
      {"CR CR", "abc\r\rdef", "abc", "\rdef"},
      {"FF consumed", "abc\fdef", "abc", "def"},
      {"NUL consumed", std::string("abc\0def", 7), "abc", "def"},
      {"delimiter pushed back", "abc(x)", "abc", "(x)"},
      {"slash pushed back", "/a/b", "/a", "/b"},
      {"brace pushed back", "1.5}", "1.5", "}"},
      {"percent pushed back", "12%c", "12", "%c"},
      {"nothing read after a string", "(x) y", "(x)", " y"},
      {"nothing read after hex", "<41> y", "(A)", " y"},
      {"nothing read after ascii85", "<~z~>\ny", "(\\000\\000\\000\\000)", "\ny"},
      {"nothing read after a procedure", "{a} b", "{a}", " b"},
      {"nothing read after [", "[ 1", "[", " 1"},
      {"nothing read after <<", "<<\n", "<<", "\n"},
      {"leading white space and comments", "  %c\n  x y", "x", "y"},
      {"token at the end", "12", "12", ""},
      {"no token", " %just a comment", "", ""},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_contextState->objectFormat = 0;
    ClearStack(g_operandStack);
    PSObject s;
    NewString(static_cast<uint32_t>(c.input.size()), &s);
    if (!c.input.empty()) std::memcpy(RefToPtr(s.value), c.input.data(), c.input.size());
    PushOperand(s);
    ASSERT_EQ(CallOperator(TokenOperator), 0);
    if (*c.token) {
      // On success the operator leaves the rest of the string, the token and true, with true on
      // top at position 0. Without a token there is just false, and no rest is pushed.
      ASSERT_EQ(OperandDepth(), 3u);
      EXPECT_EQ(Render(*StackPositionOf(g_operandStack, 0)), "true");
      EXPECT_EQ(Render(*StackPositionOf(g_operandStack, 1)), c.token);
      EXPECT_EQ(StringText(*StackPositionOf(g_operandStack, 2)), c.rest);
    } else {
      ASSERT_EQ(OperandDepth(), 1u);
      EXPECT_EQ(Render(TopOperand()), "false");
    }
  }
}

TEST_F(ScannerTest, TokenOperatorChecks) {
  PushInts({5});
  EXPECT_EQ(CallOperator(TokenOperator), E(PSError::typecheck));
  ClearStack(g_operandStack);
  PSObject s = Str("1 2");
  // Execute-only access lets a string be run but not read, and token reads it as data, hence
  // invalidaccess.
  SetAccess(s, kTagExecAccess);
  PushOperand(s);
  EXPECT_EQ(CallOperator(TokenOperator), E(PSError::invalidaccess));
  ClearStack(g_operandStack);
  EXPECT_EQ(CallOperator(TokenOperator), E(PSError::stackunderflow));
}

TEST_F(ScannerTest, TokenErrorLeavesTheStringAndTheOffendingObject) {
  g_contextState->objectFormat = 0;
  g_contextState->pushOffending = 1;
  PushOperand(Str("{1 {2 )"));
  EXPECT_EQ(Raised([] { TokenOperator(); }), kSyntax);
  // The operand taken by token is back on the stack, with the offending object above it. Both are
  // strings, so their parentheses appear escaped.
  EXPECT_EQ(RenderStack(), "({1 {2 \\)) (\\))");
  EXPECT_EQ(g_contextState->pushOffending, 0u);
}

TEST_F(ScannerTest, ScanningAScratchStringKeepsItsBytes) {
  g_contextState->objectFormat = 0;
  // The inner parentheses are balanced, so the whole text is one string token whose contents are
  // again PostScript: a procedure, a string and an integer. Scanning from that result makes the
  // scanner read from the scratch region while it writes there.
  uint8_t text[] = "({a b c} (rest-is-here) 1)";
  StreamRecord* s = OpenBufferStream(text, static_cast<int32_t>(sizeof text - 1), 1);
  PSObject source;
  ASSERT_EQ(ScanToken(s, &source, false), 1);
  // Closing the stream first is fine because the string's bytes lie in the scratch region and not
  // in the stream's buffer.
  s->procs->Close(s);
  ASSERT_TRUE(IsScratchObj(source));
  // The string is held by no stack: the scans from it must still neither
  // reset nor reuse its bytes (the procedure's array is larger than its text).
  std::string seen;
  PSObject token;
  while (ScanTokenFromString(source.tag, source.value, &source, &token, false)) seen += Render(token) + " ";
  // Each pass feeds the rest back in as the next source, so bytes damaged by an earlier token
  // would show up in a later one. The pass that finds no token sets the rest to the empty string,
  // which the next line checks.
  EXPECT_EQ(seen, "{a b c} (rest-is-here) 1 ");
  EXPECT_EQ(ObjLength(source), 0u);
}

// --- comments and DSC ---------------------------------------------------------------------

struct DSCFake {
  PDFDeviceProcs procs{};  // a PDF device starts with its procedures
  // Holds the address of this object's own procs member. A DSCFake must therefore not be copied or
  // moved: the copy's device would still point into the old object.
  PDFDevice* device = reinterpret_cast<PDFDevice*>(&procs);
  std::vector<std::string> comments;
  // Chooses the answer the fake gives: true reads the comment and answers 1, false leaves the rest
  // of it to the scanner and answers 0.
  bool consume = true;
};
// The device procedure is a plain function pointer and cannot carry state, so the fake finds its
// records through this global.
DSCFake* g_fake = nullptr;

// Records "%", the second byte and, when it consumes the comment, the rest
// of the comment (its end stays in the stream).
int32_t FakeDSCComment(PDFDevice*, StreamRecord* s, int32_t second) {
  std::string text = "%";
  text += static_cast<char>(second);
  if (g_fake->consume) {
    for (;;) {
      int32_t b = StreamGetChar(s);
      if (b < 0) break;
      if (b == '\r' || b == '\n' || b == '\f') {
        // The line end goes back because the scanner has to see it to know that the next byte
        // starts a line. If it were swallowed, a comment on the following line could go unnoticed.
        s->procs->UngetChar(b, s);
        break;
      }
      text += static_cast<char>(b);
    }
  }
  g_fake->comments.push_back(text);
  return g_fake->consume ? 1 : 0;
}

class ScannerDSCTest : public ScannerTest {
 protected:
  DSCFake fake;
  void SetUp() override {
    // The base class comes first because it sets up the interpreter context; the fake device is
    // installed on top of it, and the TearDown of ScannerTest removes it again.
    ScannerTest::SetUp();
    fake.procs.PDFDSCComment = FakeDSCComment;
    g_fake = &fake;
    g_currentPDFDevice = fake.device;
  }
  std::string Comments() {
    std::string out;
    for (const std::string& c : fake.comments) out += (out.empty() ? "" : "|") + c;
    return out;
  }
};

TEST_F(ScannerDSCTest, LineStartCommentsReachTheDevice) {
  struct Case {
    const char* name;
    std::string input;
    bool execMode;
    const char* comments;
    const char* tokens;
  };
  // A comment reaches the device when its % follows a line end or is the first byte a ScanToken
  // call reads. That is why "showpage %%Trailer" counts: the name was returned and took the blank
  // with it. In "/a %%NotDSC" the literal is pushed and the same call goes on, so the % is in
  // mid-line. A form feed ends a comment but does not start a line, so %%D is not reported. The
  // second byte must not be white space or NUL.
  const Case cases[] = {
      {"published header forms", "%!PS-Adobe-3.0\n%%Title: x\n1\n", false, "%!PS-Adobe-3.0|%%Title: x", "1"},
      {"EPS header", "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 10 10\r\n", false,
       "%!PS-Adobe-3.0 EPSF-3.0|%%BoundingBox: 0 0 10 10", ""},
      {"EPSF-2.0 header", "%!PS-Adobe-2.0 EPSF-2.0\n%%EndComments", false, "%!PS-Adobe-2.0 EPSF-2.0|%%EndComments", ""},
      {"after leading spaces", "  %%NotDSC\n", false, "", ""},
      {"ordinary comments", "% x\n%\tx\n%\n", false, "", ""},
      {"NUL second byte", std::string("%\0x\n", 4), false, "", ""},
      {"other second bytes", "%ALDImageID: 1\n%x\n", false, "%ALDImageID: 1|%x", ""},
      {"after a comment line", "%\n%%A", false, "%%A", ""},
      {"CR, CR LF and FF", "%%A\r\n%%B\r%%C\f%%D\n%%E", false, "%%A|%%B|%%C|%%E", ""},
      {"after an executable name", "showpage %%Trailer\n", true, "%%Trailer", "showpage"},
      {"after a literal in execution mode", "/a %%NotDSC\n", true, "", ""},
      {"after a literal and its line end", "1\n%%EndComments\n2\r\n%%Page: 1 1\n", true,
       "%%EndComments|%%Page: 1 1", ""},
      {"after a token in token mode", "1 %%X\n", false, "%%X", "1"},
      {"after a string", "(a)\n%%A\n", false, "%%A", "(a)"},
      {"inside a string", "(a\n%%NotDSC)", false, "", "(a\\012%%NotDSC)"},
      {"inside a procedure", "{\n%%InProc\n}", false, "%%InProc", "{}"},
      {"at the end", "x\n%%EOF", false, "%%EOF", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake gathers comments across scans, so they are cleared for each case.
    fake.comments.clear();
    ClearStack(g_operandStack);
    ScanResult r = ScanAll(c.input, c.execMode);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(Comments(), c.comments);
    EXPECT_EQ(r.tokens, c.tokens);
  }
}

TEST_F(ScannerDSCTest, UnconsumedCommentsAreSkipped) {
  fake.consume = false;
  // The device answers 0 here after reading nothing, so the scanner must skip to the line end
  // itself. The unbalanced parenthesis would start a string if the skipping stopped early, and the
  // 5 would be lost in it.
  ScanResult r = ScanAll("%%Skip this (and this\n5");
  EXPECT_EQ(Comments(), "%%");
  EXPECT_EQ(r.tokens, "5");
}

TEST_F(ScannerDSCTest, NoDeviceOrNoSlot) {
  // Two ways of having no receiver are tried: a device whose procedure is null, then no device at
  // all. In both the comment must be skipped like any other and the token after it found.
  fake.procs.PDFDSCComment = nullptr;
  ScanResult r = ScanAll("%%Title: x\n1");
  EXPECT_EQ(r.tokens, "1");
  g_currentPDFDevice = nullptr;
  r = ScanAll("%%Title: x\n2");
  EXPECT_EQ(r.tokens, "2");
  EXPECT_TRUE(fake.comments.empty());
}

TEST_F(ScannerDSCTest, TheDeviceReadsFromTheStreamAfterTheSecondByte) {
  std::string seenNext;
  // The lambda captures nothing, which lets it convert to the function pointer type. It reads one
  // byte from the stream to show where the stream stands: for "%!PS" the second byte is ! and the
  // next one read is P. The answer 0 then leaves the rest of the line to the scanner.
  fake.procs.PDFDSCComment = [](PDFDevice*, StreamRecord* s, int32_t second) -> int32_t {
    g_fake->comments.push_back(std::string(1, static_cast<char>(second)) + static_cast<char>(StreamGetChar(s)));
    return 0;
  };
  ScanResult r = ScanAll("%!PS\n%%Page: 1\n");
  EXPECT_EQ(Comments(), "!P|%P");
}

// --- the corpus ------------------------------------------------------------------------------

TEST_F(ScannerDSCTest, CorpusFilesTokeniseToTheirEnd) {
  for (const char* file : {"enscript-gpl.ps", "groff-man-ls.ps", "groffdoc-color_boxes.ps", "gnuplot-sin.eps"}) {
    SCOPED_TRACE(file);
    std::ifstream in(CorpusDir() + "/" + file, std::ios::binary);
    ASSERT_TRUE(in) << "tests/corpus/ps has no " << file;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<std::string> expected;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // The lines are split at LF, so a file with CR LF line ends leaves a CR that the device
      // never records, since the fake stops in front of it.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Every comment that starts a line and has a second byte other than
      // white space: "%%" and "%!" lines among them.
      if (line.size() >= 2 && line[0] == '%' && line[1] != ' ' && line[1] != '\t') expected.push_back(line);
    }
    fake.comments.clear();
    ClearStack(g_operandStack);
    // Binary tokens are switched on although the files are text, so this also checks that plain
    // text scans without error in that mode.
    g_contextState->objectFormat = 2;
    g_contextState->pushOffending = 1;
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 1);
    uint32_t tokens = 0;
    int32_t error = 0;
    for (;;) {
      PSObject t;
      int32_t got = 0;
      error = Raised([&] { got = ScanToken(s, &t, false); });
      if (error || !got) break;
      ++tokens;
    }
    s->procs->Close(s);
    EXPECT_EQ(error, 0) << "after " << tokens << " tokens: " << (OperandDepth() ? Render(TopOperand()) : "");
    // A lower bound, so that an empty or wrongly read file cannot pass just by giving no error.
    EXPECT_GT(tokens, 100u);
    EXPECT_EQ(fake.comments, expected);
  }
}

// --- files -------------------------------------------------------------------------------------

class ScannerFileTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    g_contextState->objectFormat = 0;
  }
  // token on the file until it answers false.
  std::string Tokens(const PSObject& f) {
    std::string out;
    // The bound turns an endless run of tokens into a wrong result instead of a test that hangs.
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(Run(TokenOperator, {f}), 0);
      // For a file the operator leaves the token with true above it, or false alone; there is no
      // rest as there is for a string. The boolean is popped first, and the token is popped only
      // after a true.
      if (!ObjBool(Pop())) break;
      out += (out.empty() ? "" : " ") + Render(Pop());
    }
    return out;
  }
};

TEST_F(ScannerFileTest, TokenOnFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    const char* tokens;
  };
  // Each chunk is delivered as one window of the stream, so these cases put the window's edge in
  // the middle of a name, a string, a number and a CR LF pair. "ab" and "c (d" must join to abc,
  // and the LF that opens the second window must still count as part of the CR before it, even
  // inside a procedure.
  const Case cases[] = {
      {"one window", {"1 (a) {b} /c"}, "1 (a) {b} /c"},
      {"tokens across windows", {"ab", "c (d", "e) 1", "2"}, "abc (de) 12"},
      {"CR LF across windows", {"abc\r", "\ndef"}, "abc def"},
      {"CR then a token across windows", {"abc\r", "def"}, "abc def"},
      {"CR LF inside a procedure", {"{a\r", "\nb}"}, "{a b}"},
      {"comment to the end", {"1 %c"}, "1"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkSource source;
    source.chunks = c.chunks;
    PSObject f = ChunkFile(&source);
    EXPECT_EQ(Tokens(f), c.tokens);
    // Reading to the end closed the file.
    EXPECT_EQ(Run(StatusOperator, {f}), 0);
    EXPECT_FALSE(ObjBool(Pop()));
  }
}

TEST_F(ScannerFileTest, ATokenEndedByCRDoesNotReadAhead) {
  ChunkSource source;
  source.chunks = {"abc\r", "\ndef"};
  PSObject f = ChunkFile(&source);
  ASSERT_EQ(Run(TokenOperator, {f}), 0);
  EXPECT_TRUE(ObjBool(Pop()));
  EXPECT_EQ(Render(Pop()), "abc");
  // The first chunk ends with the CR, and fetching a second one just to see whether LF follows
  // would make this 2. On a file that waits for input, such reading ahead would hold back a token
  // that is already complete. The LF is dealt with when the file is next read.
  EXPECT_EQ(source.next, 1u);
}

TEST_F(ScannerFileTest, TokenAccessAndClosedFiles) {
  PSObject f = TextFile("1 2");
  SetAccess(f, kTagExecAccess);
  EXPECT_EQ(Run(TokenOperator, {f}), E(PSError::invalidaccess));
  ClearStack(g_operandStack);
  // The current file is read whatever its access.
  PushExec(f);
  EXPECT_EQ(Tokens(f), "1 2");
  PopExec();
  // A closed file has no tokens.
  PSObject g = TextFile("1 2");
  ASSERT_EQ(Run(CloseFileOperator, {g}), 0);
  EXPECT_EQ(Tokens(g), "");
}

TEST_F(ScannerFileTest, CurrentFileTokenInAFileBeingRun) {
  InstallStoppingErrorHandlers();
  // The running file and token share one stream: token takes the 5 out of the program text and
  // pushes 5 and true, pop removes the true, and execution goes on with (x). The execute-only
  // access below makes this work only because the file is the one being run.
  PSObject f = TextFile("currentfile token 5 pop (x)");
  SetExecutable(f, true);
  SetAccess(f, kTagExecAccess);
  EXPECT_EQ(ExecuteObject(f), 0);
  EXPECT_EQ(TakeOperandText(), "5 (x)");
}

TEST_F(ScannerFileTest, CorpusFilesTokeniseThroughAPostScriptLoop) {
  InstallTestArithmetic();
  InstallStoppingErrorHandlers();
  for (const char* file : {"enscript-gpl.ps", "groff-man-ls.ps", "groffdoc-color_boxes.ps", "gnuplot-sin.eps"}) {
    SCOPED_TRACE(file);
    std::string text = ReadHostFile(CorpusDir() + "/" + file);
    ASSERT_NE(text, "<missing>") << "tests/corpus/ps has no " << file;
    // The count the scanner gives over a buffer stream.
    g_contextState->objectFormat = 2;
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 1);
    int32_t count = 0;
    PSObject t;
    while (ScanToken(s, &t, false)) ++count;
    s->procs->Close(s);
    temp.Write("job.ps", text);
    // The program counts in n what the operator finds and leaves the loop at the first false.
    // Afterwards the stack holds the answer of stopped, the count and the file's status, so "false
    // n false" means no error, the same number of tokens as the direct scan, and a file closed by
    // reading to its end.
    std::string program = "/n 0 def { (" + temp.At("job.ps") +
                          ") (r) file /f exch def { f token { pop /n n 1 add def } { exit } ifelse } loop } "
                          "stopped n f status";
    EXPECT_EQ(RunText(program.c_str()), 0);
    EXPECT_EQ(TakeOperandText(), "false " + std::to_string(count) + " false");
    EXPECT_GT(count, 100);
  }
}

// --- binary tokens ----------------------------------------------------------------------------

std::string B(std::initializer_list<int> bytes) {
  // Builds the text byte by byte so that zero bytes can stand inside it; a string literal given
  // without a length would end at the first one. Values up to 255 are narrowed to char and keep
  // their bit pattern.
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Gives the four bytes in the order of the host, as the native forms expect them: token type 140
// and the number array representations 49 and 177.
std::string NativeFloat(float f) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &f, 4);
  return s;
}

TEST_F(ScannerTest, BinaryTokens) {
  // The rows on sequences are about a scanner without a sequence reader.
  SetBinObjSeqReader(nullptr);
  // For type 137 the byte after the type gives size, scale and byte order. Values below 32 mean 32
  // bits with that many fraction bits, 32 to 47 mean 16 bits with the value less 32, and adding
  // 128 puts the low byte first. So 16 with 00 01 80 00 is 98304/65536 = 1.5, and 47 with C0 00 is
  // -16384/32768 = -0.5. No fraction bits gives an integer. Most malformed tokens leave a string
  // naming the type as the offending object.
  RunTextCases(
      {
          {"int32 high first", B({132, 0, 0, 1, 0, 132, 255, 255, 255, 254}), "256 -2", 0},
          {"int32 low first", B({133, 0, 1, 0, 0, 133, 254, 255, 255, 255}), "256 -2", 0},
          {"int16 sign extended", B({134, 255, 254, 135, 254, 255, 134, 1, 0}), "-2 -2 256", 0},
          {"int8 sign extended", B({136, 255, 136, 127}), "-1 127", 0},
          {"fixed 32-bit integer", B({137, 0, 0, 0, 0, 5}), "5", 0},
          {"fixed 32-bit high first", B({137, 16, 0, 1, 128, 0}), "1.5", 0},
          {"fixed 32-bit low first", B({137, 144, 0, 128, 1, 0}), "1.5", 0},
          {"fixed 32-bit negative", B({137, 31, 128, 0, 0, 0}), "-1.0", 0},
          {"fixed 16-bit integer", B({137, 32, 255, 254}), "-2", 0},
          {"fixed 16-bit high first", B({137, 40, 1, 128}), "1.5", 0},
          {"fixed 16-bit low first", B({137, 168, 128, 1}), "1.5", 0},
          {"fixed 16-bit 15 bits", B({137, 47, 192, 0}), "-0.5", 0},
          {"fixed representation 48", B({137, 48, 0, 0}), "(binary token, type=137)", kSyntax},
          {"fixed representation 176", B({137, 176, 0, 0}), "(binary token, type=137)", kSyntax},
          {"real high first", B({138, 0x3f, 0xc0, 0, 0}), "1.5", 0},
          {"real low first", B({139, 0, 0, 0xc0, 0x3f}), "1.5", 0},
          {"real native", B({140}) + NativeFloat(-2.25f), "-2.25", 0},
          {"real infinity", B({138, 0x7f, 0x80, 0, 0}), "(binary token, type=138)", kUndefinedResult},
          {"real not a number", B({139, 0, 0, 0xc0, 0x7f}), "(binary token, type=139)", kUndefinedResult},
          {"booleans", B({141, 1, 141, 0}), "true false", 0},
          {"bad boolean", B({141, 2}), "(binary token, type=141)", kSyntax},
          {"strings", B({142, 3}) + "abc" + B({143, 0, 2}) + "hi" + B({144, 2, 0}) + "yo" + B({142, 0}),
           "(abc) (hi) (yo) ()", 0},
          {"short string", B({142, 5}) + "ab", "(binary token, type=142)", kSyntax},
          {"system names", B({145, 1, 146, 1, 145, 199, 146, 173}), "/add add /FontDirectory token", 0},
          {"empty system entry", B({145, 229}), "/system229", kUndefined},
          {"executable missing system name", B({146, 255}), "system255", kUndefined},
          {"no user name table", B({147, 0}), "/user0", kUndefined},
          {"unassigned type", B({150}), "(binary token, type=150)", kSyntax},
          {"type 159", B({159}), "(binary token, type=159)", kSyntax},
          {"end of data inside", B({132, 0, 1}), "(binary token, type=132)", kSyntax},
          {"end of data after the type", B({136}), "(binary token, type=136)", kSyntax},
          {"binary tokens end names", "ab" + B({136, 7}) + "cd", "ab 7 cd", 0},
          {"binary tokens inside procedures", "{" + B({136, 7, 146, 1}) + "}", "{7 add}", 0},
          {"sequence without a reader", B({128, 1, 0, 12}), "(bin obj seq, type=128, elements=1, size=12)", kSyntax},
          {"extended sequence header", B({129, 0, 1, 0}), "(bin obj seq, type=129, elements=1, size=0)", kSyntax},
      },
      true);
}

TEST_F(ScannerTest, NumberArrays) {
  // The header is the type, the representation and a two-byte length. Adding 128 to the
  // representation turns round the length as well as the elements, so 149 128 2 0 announces two
  // integers. With the native forms 49 and 177 just the length changes its order, since the
  // elements are already in the host's. The error text names representation and length, followed
  // by the reader's reason where it gives one.
  RunTextCases(
      {
          {"int32 high first", B({149, 0, 0, 2, 0, 0, 0, 1, 255, 255, 255, 255}), "[1 -1]", 0},
          {"int32 low first", B({149, 128, 2, 0, 1, 0, 0, 0, 255, 255, 255, 255}), "[1 -1]", 0},
          {"fixed32 high first", B({149, 16, 0, 1, 0, 1, 128, 0}), "[1.5]", 0},
          {"fixed32 low first", B({149, 144, 1, 0, 0, 128, 1, 0}), "[1.5]", 0},
          {"int16 high first", B({149, 32, 0, 3, 255, 254, 0, 5, 128, 0}), "[-2 5 -32768]", 0},
          {"int16 low first", B({149, 160, 2, 0, 254, 255, 5, 0}), "[-2 5]", 0},
          {"fixed16 high first", B({149, 40, 0, 2, 1, 128, 255, 0}), "[1.5 -1.0]", 0},
          {"fixed16 low first", B({149, 168, 1, 0, 128, 1}), "[1.5]", 0},
          {"ieee high first", B({149, 48, 0, 2, 0x3f, 0xc0, 0, 0, 0xc0, 0, 0, 0}), "[1.5 -2.0]", 0},
          {"ieee low first", B({149, 176, 1, 0, 0, 0, 0xc0, 0x3f}), "[1.5]", 0},
          {"native reals", B({149, 49, 0, 2}) + NativeFloat(0.25f) + NativeFloat(-8.0f), "[0.25 -8.0]", 0},
          {"native reals low first", B({149, 177, 1, 0}) + NativeFloat(3.0f), "[3.0]", 0},
          {"empty", B({149, 0, 0, 0}), "[]", 0},
          {"several arrays", B({149, 32, 0, 1, 0, 7, 149, 160, 1, 0, 9, 0}), "[7] [9]", 0},
          {"bad representation", B({149, 50, 0, 1, 0, 0, 0, 0}),
           "(bin num array, rep=50, length=1, bad representation)", kSyntax},
          {"premature end", B({149, 0, 0, 2, 0, 0, 0, 1}), "(bin num array, rep=0, length=2, premature end)", kSyntax},
          {"end inside the header", B({149, 0, 0}), "(binary token, type=149)", kSyntax},
          {"infinity", B({149, 48, 0, 1, 0x7f, 0x80, 0, 0}), "(bin num array, rep=48, length=1)", kUndefinedResult},
      },
      true);
}

// A reader that takes a one-integer sequence and otherwise fails with its text.
void TestSequenceReader(StreamRecord* s, uint8_t header[8], PSObject* out) {
  uint8_t record[8];
  // A zero in the second byte marks the extended header. Its other four bytes have to be read
  // before the first record and are stored in header itself, where the scanner finds the size for
  // its error text.
  if (header[1] == 0) {
    if (s->procs->ReadBlock(header + 4, 1, 4, s) != 4) RaiseSyntaxError();
  }
  if (s->procs->ReadBlock(record, 1, 8, s) != 8 || record[0] != 1) {
    // RaiseSyntaxError takes no message, so it is run under a handler just to learn its error
    // code. The same code is then raised again with the text, which the scanner adds to the end of
    // its description of the sequence.
    HandlerFrame f;
    RunProtected(f, [] { RaiseSyntaxError(); });
    RaiseError(f.code, reinterpret_cast<intptr_t>("premature end"));
  }
  PSObject a;
  NewArray(1, &a);
  int32_t v;
  // Bytes 4 to 7 of the record hold the value and are copied in the order of the host, so the 42 0
  // 0 0 of the test reads as 42 on a machine that stores the low byte first.
  std::memcpy(&v, record + 4, 4);
  RefTo<PSObject>(a.value)[0] = MakeInteger(v);
  // Execution mode returns executable tokens and pushes literal ones, so the array is made
  // executable in order to show up among the returned tokens.
  SetExecutable(a, true);
  *out = a;
}

TEST_F(ScannerTest, SequencesGoToTheReader) {
  SetBinObjSeqReader(TestSequenceReader);
  ClearStack(g_operandStack);
  // The short header 129 1 12 0 announces one element and 12 bytes in all: these 4 and the 8 of
  // the record. The x behind it shows that the reader left the stream exactly at the end of the
  // sequence.
  ScanResult r = ScanAll(B({129, 1, 12, 0, 1, 0, 0, 0, 42, 0, 0, 0}) + "x", true, true);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.tokens, "{42} x");
  ClearStack(g_operandStack);
  // The extended header gives a size of 20, but after its 8 bytes just 2 are left, so the read of
  // the record comes back short. The size=20 in the expected text shows that the scanner took it
  // from the bytes the reader stored.
  r = ScanAll(B({129, 0, 1, 0, 20, 0, 0, 0, 1, 0}), false, true);
  EXPECT_EQ(r.error, kSyntax);
  EXPECT_EQ(r.offending, "(bin obj seq, type=129, elements=1, size=20, premature end)");
}

// --- statements -------------------------------------------------------------------------------

TEST_F(ScannerTest, StatementCompleteness) {
  struct Case {
    const char* name;
    const char* input;
    int32_t complete;
  };
  // The answer is 0 when the text ends inside an open brace, parenthesis or hex string, since more
  // lines could still close it. An error can't be mended by more input, so it gives 1 at once: in
  // "}\n{" the unmatched close decides, and the brace left open after it no longer counts.
  const Case cases[] = {
      {"plain statement", "1 2 add\n", 1},
      {"open procedure", "{ 1\n", 0},
      {"closed procedure", "{ 1 }\n", 1},
      {"name before a brace", "a{b\n", 0},
      {"open string", "(abc\n", 0},
      {"parentheses nest", "(a(b)\n", 0},
      {"braces in strings do not count", "(a{)\n", 1},
      {"parentheses in procedures", "{ (}) \n", 0},
      {"escaped parenthesis", "(\\))\n", 1},
      {"escape at a line end", "(a\\\n", 0},
      {"braces in comments", "% {\n", 1},
      {"unmatched close", "}\n{", 1},
      {"syntax error", ")\n{", 1},
      {"open hex string", "<41\n", 0},
      {"dictionary brackets", "<< /a 1 >>\n", 1},
      {"empty", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_contextState->objectFormat = 0;
    std::string copy = c.input;
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), 1);
    EXPECT_EQ(IsStatementComplete(s), c.complete);
    s->procs->Close(s);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
