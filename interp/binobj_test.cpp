// Tests of binary object sequences: the bytes printobject and writeobject write, and sequences read by the scanner.
#include "interp/binobj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "tests/corecontext.h"
#include "tests/errorname.h"
#include "tests/psjob.h"
#include "tests/pstext.h"

namespace {

// Checks the writer and the reader of binary object sequences against exact bytes. Writing tests
// run PostScript jobs and compare their output with byte strings built by B; reading tests pass
// such strings straight to the scanner through ReadSequence and compare text forms and errors. The
// round-trip test joins both paths, and the last one embeds a sequence in program text. The
// helpers work on the interpreter's global context and operand stack, so they need the fixture's
// set-up to have run.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class BinObjTest : public CoreTest {
 protected:
  // The base set-up has to come first, because the job support is prepared on top of what it
  // creates.
  void SetUp() override {
    CoreTest::SetUp();
    PreparePostScriptJobs();
  }
};

// --- writing ------------------------------------------------------------------------------------

TEST_F(BinObjTest, PrintObjectBytes) {
  // Offsets in the expected bytes count from the first record, just after the 4-byte header. In
  // the nested array case the top record takes 8 bytes and its five elements 40, so the inner
  // array starts at 48; its two records end at 64, where the texts begin. The total is 4 + 64 + 4
  // = 72. The bytes are a std::string because they contain zeros, which would end a C string.
  struct Case {
    const char* job;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"2 setobjectformat (ab) 7 printobject", B({129, 1, 14, 0, 5, 7, 2, 0, 8, 0, 0, 0, 'a', 'b'}), ""},
      {"1 setobjectformat (ab) 7 printobject", B({128, 1, 0, 14, 5, 7, 0, 2, 0, 0, 0, 8, 'a', 'b'}), ""},
      {"1 setobjectformat 42 0 printobject", B({128, 1, 0, 12, 1, 0, 0, 0, 0, 0, 0, 42}), ""},
      {"4 setobjectformat -2 255 printobject", B({131, 1, 12, 0, 1, 255, 0, 0, 254, 255, 255, 255}), ""},
      {"3 setobjectformat 1.5 1 printobject", B({130, 1, 0, 12, 2, 1, 0, 0, 0x3f, 0xc0, 0, 0}), ""},
      {"2 setobjectformat true 0 printobject null 0 printobject mark 0 printobject",
       B({129, 1, 12, 0, 4, 0, 0, 0, 1, 0, 0, 0}) + B({129, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
           B({129, 1, 12, 0, 10, 0, 0, 0, 0, 0, 0, 0}),
       ""},
      {"2 setobjectformat /add 0 printobject { add } 0 get 0 printobject",
       B({129, 1, 15, 0, 3, 0, 3, 0, 8, 0, 0, 0, 'a', 'd', 'd'}) +
           B({129, 1, 15, 0, 0x83, 0, 3, 0, 8, 0, 0, 0, 'a', 'd', 'd'}),
       ""},
      // Element records first, then the nested array's; texts in depth-first order.
      {"2 setobjectformat [1 (x) /y [2 (zz)] 3] 9 printobject",
       B({129, 1, 72, 0, 9, 9, 5, 0, 8, 0, 0, 0,                       // header, top record
          1, 0, 0, 0, 1, 0, 0, 0,   5, 0, 1, 0, 64, 0, 0, 0,           // 1 (x)
          3, 0, 1, 0, 65, 0, 0, 0,  9, 0, 2, 0, 48, 0, 0, 0,           // /y [..]
          1, 0, 0, 0, 3, 0, 0, 0,                                       // 3
          1, 0, 0, 0, 2, 0, 0, 0,   5, 0, 2, 0, 66, 0, 0, 0,           // 2 (zz)
          'x', 'y', 'z', 'z'}),
       ""},
      {"2 setobjectformat { 1 } 0 printobject", B({129, 1, 20, 0, 0x89, 0, 1, 0, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
       ""},
      {"2 setobjectformat [] 0 printobject () 0 printobject",
       B({129, 1, 12, 0, 9, 0, 0, 0, 8, 0, 0, 0}) + B({129, 1, 12, 0, 5, 0, 0, 0, 8, 0, 0, 0}), ""},
      {"(%stdout) (w) file 2 setobjectformat (ab) 7 writeobject",
       B({129, 1, 14, 0, 5, 7, 2, 0, 8, 0, 0, 0, 'a', 'b'}), ""},
      {"0 setobjectformat (ab) 7 printobject", "", "undefined"},
      {"2 setobjectformat (ab) 256 printobject", "", "rangecheck"},
      {"2 setobjectformat 1 dict 0 printobject", "", "typecheck"},
      {"2 setobjectformat [1 dict] 0 printobject", "", "typecheck"},
      {"2 setobjectformat (ab) noaccess 0 printobject", "", "invalidaccess"},
      {"2 setobjectformat [(ab) noaccess] 0 printobject", "", "invalidaccess"},
      {"2 setobjectformat [[[[[[[[[[[]]]]]]]]]]] 0 printobject", "", "limitcheck"},
      {"2 setobjectformat 65530 string 0 printobject", "", "limitcheck"},
      {"(%stdin) (r) file 2 setobjectformat (ab) 7 writeobject", "", "invalidaccess"},
      {"5 setobjectformat", "", "rangecheck"},
  };
  // The object format outlives a job, so each case that depends on it sets its own and the order
  // of the cases does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    std::string error;
    // Output is compared for failing jobs as well: an object refused at a nested element, as in [1
    // dict], must not leave a header or part of a sequence behind.
    EXPECT_EQ(RunPostScript(c.job, &error), c.bytes);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(BinObjTest, TenLevelsAreWritten) {
  std::string error;
  // Ten levels is the deepest nesting accepted; the table above has eleven, which gives
  // limitcheck.
  std::string out = RunPostScript("2 setobjectformat [[[[[[[[[[]]]]]]]]]] 0 printobject", &error);
  EXPECT_EQ(error, "");
  // Header and top record take 12 bytes. Nine of the ten arrays hold one 8-byte record each and
  // the innermost is empty, so the total is 12 + 72 = 84.
  EXPECT_EQ(out.size(), 12u + 9 * 8);
}

TEST_F(BinObjTest, ObjectFormatFollowsSaveLevels) {
  // The first value printed is the format in force before anything sets it, here 2.
  EXPECT_EQ(RunPostScript("currentobjectformat = 1 setobjectformat currentobjectformat ="), "2\n1\n");
  // Relies on the job before it, which left format 1: restore must bring back that 1, not the
  // initial 2.
  EXPECT_EQ(RunPostScript("save 3 setobjectformat currentobjectformat = restore currentobjectformat ="), "3\n1\n");
}

// --- reading -----------------------------------------------------------------------------------

struct ReadResult {
  std::string object;     // the token's text form, or ""
  std::string error;      // the error's name, or ""
  std::string offending;  // what the scanner left on the operand stack
};

// Scans one token from the bytes and reports either its text form or the error with the object
// left for it. State is set directly rather than by a job, so results do not depend on what an
// earlier case left.
ReadResult ReadSequence(const std::string& bytes) {
  ClearStack(g_operandStack);
  g_contextState->objectFormat = 2;
  g_contextState->pushOffending = 1;  // as the execution loop leaves it
  // The stream takes a pointer to writable bytes, so it gets its own copy, which has to live until
  // the stream is closed.
  std::string copy = bytes;
  StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), 1);
  PSObject token = MakeNull();
  int32_t got = 0;
  ReadResult r;
  // An error leaves the scan before got is assigned, so got stays 0 and the error name alone tells
  // failure from an absent token.
  r.error = ErrorNameOf([&] { got = ScanToken(s, &token, false); });
  if (r.error.empty() && got) r.object = ObjectTextForm(token);
  // Must be read before the stack is cleared below. On success nothing is recorded, even if the
  // stack is not empty.
  if (!r.error.empty() && StackDepth(g_operandStack) > 0) r.offending = ObjectTextForm(TopOperand());
  s->procs->Close(s);
  ClearStack(g_operandStack);
  return r;
}

// A normal header of the low-order-first type and its records.
std::string Seq(int count, std::string body) {
  // The length counts the header too: one 8-byte record gives 12. Only the low length byte is
  // filled, so a body may have at most 251 bytes, and count must be 1 to 255, since 0 there marks
  // the extended header.
  return B({129, count, static_cast<int>(body.size() + 4), 0}) + body;
}

TEST_F(BinObjTest, ReadingSequences) {
  // Fixed reals carry their scale in the length field: value 65536 with scale 16 is 65536 / 2^16 =
  // 1.0, and -3 with scale 1 is -1.5. The wrapping cases guard the bounds checks against 32-bit
  // sums: offset 0xfffffff8 plus two records of 8 bytes would come to 8 and seem to fit. An array
  // may not reach the place where the first text starts, even inside the sequence.
  struct Case {
    const char* name;
    std::string bytes;
    const char* object;
    const char* error;
    const char* offending;
  } cases[] = {
      {"one integer", Seq(1, B({1, 0, 0, 0, 42, 0, 0, 0})), "{42}", "", ""},
      {"high-order first", B({128, 1, 0, 12, 1, 0, 0, 0, 0, 0, 0, 42}), "{42}", "", ""},
      {"native reals as IEEE", B({131, 1, 12, 0, 2, 0, 0, 0, 0, 0, 0xc0, 0x3f}), "{1.5}", "", ""},
      {"extended header", B({129, 0, 1, 0, 16, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0}), "{7}", "", ""},
      {"fixed real", Seq(1, B({2, 0, 16, 0, 0, 0, 1, 0})), "{1.0}", "", ""},
      {"negative fixed real", Seq(1, B({2, 0, 1, 0, 253, 255, 255, 255})), "{-1.5}", "", ""},
      {"booleans, null and mark", Seq(3, B({4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0})),
       "{true null -mark-}", "", ""},
      {"string", Seq(1, B({5, 0, 2, 0, 8, 0, 0, 0, 'h', 'i'})), "{(hi)}", "", ""},
      {"executable string", Seq(1, B({0x85, 0, 2, 0, 8, 0, 0, 0, 'h', 'i'})), "{(hi)}", "", ""},
      {"empty string and array", Seq(2, B({5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0})), "{() []}", "", ""},
      {"name and executable name", Seq(2, B({3, 0, 2, 0, 16, 0, 0, 0, 0x83, 0, 2, 0, 16, 0, 0, 0, 'a', 'b'})),
       "{/ab ab}", "", ""},
      {"system name", Seq(1, B({3, 0, 255, 255, 1, 0, 0, 0})), "{/add}", "", ""},
      {"nested array", Seq(2, B({1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 1, 0, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})),
       "{1 [2]}", "", ""},
      {"immediately evaluated name", Seq(1, B({6, 0, 3, 0, 8, 0, 0, 0, 'a', 'd', 'd'})), "{--add--}", "", ""},
      {"sequence too short", B({129, 1, 11, 0, 1, 0, 0, 0, 42, 0, 0}), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=11, sequence too short)"},
      {"array too long", Seq(2, B({1, 0, 0, 0, 42, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=2, size=12, array too long)"},
      {"area too long", B({129, 0, 1, 0, 0x40, 0x4B, 0x4C, 0}), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=5000000, bin obj seq length too long)"},
      {"premature end", B({129, 1, 20, 0, 1, 0, 0, 0}), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=20, premature end)"},
      {"extended header cut", B({129, 0, 1, 0, 16, 0}), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=16, premature end)"},
      {"bad fixed scale", Seq(1, B({2, 0, 32, 0, 0, 0, 1, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, bad fixed scale)"},
      {"infinity", Seq(1, B({2, 0, 0, 0, 0, 0, 0x80, 0x7f})), "", "undefinedresult",
       "(bin obj seq, type=129, elements=1, size=12)"},
      {"tag byte read", Seq(1, B({1, 5, 0, 0, 42, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, non-zero unused field)"},
      {"integer with a length", Seq(1, B({1, 0, 1, 0, 42, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, non-zero unused field)"},
      {"null with a value", Seq(1, B({0, 0, 0, 0, 1, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, non-zero unused field)"},
      {"bad type", Seq(1, B({7, 0, 0, 0, 0, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, bad type)"},
      {"bad boolean", Seq(1, B({4, 0, 0, 0, 2, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, bad boolean value)"},
      {"string inside the records", Seq(1, B({5, 0, 2, 0, 0, 0, 0, 0, 'h', 'i'})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=14, string out of bounds)"},
      {"string past the end", Seq(1, B({5, 0, 9, 0, 8, 0, 0, 0, 'h', 'i'})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=14, string out of bounds)"},
      {"string offset that wraps", Seq(1, B({5, 0, 2, 0, 255, 255, 255, 255, 'h', 'i'})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=14, string out of bounds)"},
      {"name past the end", Seq(1, B({3, 0, 9, 0, 8, 0, 0, 0, 'a'})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=13, name string out of bounds)"},
      {"name too long", Seq(1, B({3, 0, 200, 0, 8, 0, 0, 0})), "", "limitcheck",
       "(bin obj seq, type=129, elements=1, size=12)"},
      {"bad name length", Seq(1, B({3, 0, 254, 255, 8, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, bad name length)"},
      {"empty system entry", Seq(1, B({3, 0, 255, 255, 229, 0, 0, 0})), "", "undefined", "/system229"},
      {"system index outside the table", Seq(1, B({3, 0, 255, 255, 0, 4, 0, 0})), "", "undefined", "/system1024"},
      {"no user name table", Seq(1, B({3, 0, 0, 0, 3, 0, 0, 0})), "", "undefined", "/user3"},
      {"unbound evaluated name", Seq(1, B({6, 0, 3, 0, 8, 0, 0, 0, 'z', 'q', 'x'})), "", "undefined", "/zqx"},
      {"bad array offset", Seq(2, B({9, 0, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=2, size=20, bad array offset)"},
      {"array offset that wraps", Seq(1, B({9, 0, 2, 0, 0xf8, 0xff, 0xff, 0xff})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, bad array offset)"},
      {"array into the texts", Seq(2, B({5, 0, 1, 0, 16, 0, 0, 0, 9, 0, 1, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})),
       "", "syntaxerror", "(bin obj seq, type=129, elements=2, size=28, array out of bounds)"},
      {"array past the end", Seq(1, B({9, 0, 5, 0, 8, 0, 0, 0})), "", "syntaxerror",
       "(bin obj seq, type=129, elements=1, size=12, array out of bounds)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = ReadSequence(c.bytes);
    EXPECT_EQ(r.object, c.object);
    EXPECT_EQ(r.error, c.error);
    // For sequence errors this is the string with type, element count and size; for undefined
    // names it is the name itself.
    EXPECT_EQ(r.offending, c.offending);
  }
}

TEST_F(BinObjTest, WrittenSequencesReadBack) {
  // Chosen to cover nesting, empty composites and texts at several depths, where offsets are
  // easiest to get wrong.
  const char* objects[] = {
      "42", "(text)", "/name", "[1 2.5 (s) /n [true [null]] (t)]", "{ 1 add }", "[[] () [[(deep)]]]",
  };
  for (const char* o : objects) {
    SCOPED_TRACE(o);
    std::string error;
    // The tag has to be 0, because the reader rejects a record whose tag byte is not zero.
    std::string bytes = RunPostScript(std::string("2 setobjectformat ") + o + " 0 printobject", &error);
    // A failed assertion ends the whole test, so the objects after it are not tried.
    ASSERT_EQ(error, "");
    ReadResult r = ReadSequence(bytes);
    EXPECT_EQ(r.error, "");
    // The same source text is run again to get an object to compare with, held under x.
    ASSERT_EQ(RunPostScript(std::string("/x ") + o + " def"), "");
    PSObject original;
    ASSERT_TRUE(LookupName(Name("x"), &original));
    // The reader wraps the top-level objects in an executable array, hence the added braces: 42
    // comes back as {42}.
    EXPECT_EQ(r.object, "{" + ObjectTextForm(original) + "}");
  }
}

// In executed text a sequence runs at once, unlike a procedure, which is
// pushed; token returns its array.
TEST_F(BinObjTest, SequencesInExecutedTextRunAtOnce) {
  g_contextState->objectFormat = 2;
  // The sequence stands for 2 add: two records fill 16 bytes, so the name's text is at offset 16.
  std::string seq = Seq(2, B({1, 0, 0, 0, 2, 0, 0, 0, 0x83, 0, 3, 0, 16, 0, 0, 0, 'a', 'd', 'd'}));
  // Running at once adds 2 to the 1 already pushed; a pushed array would not print 3.
  EXPECT_EQ(RunPostScript("1 " + seq + " ="), "3\n");
  // Inside braces the sequence becomes an element of the procedure. Executing the procedure only
  // pushes that array, and the second exec runs it, giving 1 + 2 = 3.
  EXPECT_EQ(RunPostScript("1 { " + seq + " } exec dup xcheck = exec ="), "true\n3\n");
  // The two objects stay together as one executable array in element 0 instead of being spliced
  // into the procedure.
  EXPECT_EQ(RunPostScript("{ " + seq + " } 0 get dup xcheck = length ="), "true\n2\n");
  std::string text = "(";
  // Each byte is written as an octal escape so that none is taken as a parenthesis, backslash or
  // line end. The unsigned type keeps 129 as \201, and three fixed digits stop a following digit
  // from joining the escape.
  for (unsigned char c : seq) {
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\%03o", c);
    text += esc;
  }
  text += ")";
  // After pop drops token's true, exch brings up the remaining string; its length 0 shows that the
  // whole sequence was consumed.
  EXPECT_EQ(RunPostScript(text + " token pop exch length = dup xcheck = length ="), "0\ntrue\n2\n");
  // An executable string is program text too, so the sequence runs at once: 2 + 2 = 4.
  EXPECT_EQ(RunPostScript("2 " + text + " cvx exec ="), "4\n");
}

}  // namespace
