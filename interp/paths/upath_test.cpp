/*
 * Runs small PostScript jobs that leave a user path on the operand stack, then checks how it is
 * read, walked and classified. The test operators walk and strokewalk take the path from there and
 * walk it into callbacks that write text such as "m 1 1 l 2 2 e"; a failing job yields its error
 * text instead. Other tests push a path with PushFromJob and call the user path functions
 * directly. The callbacks get no user pointer, so the record, the point list and the word format
 * are globals that must be set before a walk starts.
 */
#include "interp/paths/upath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/exec.h"
#include "interp/graphics/gstate.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/psjob.h"

namespace {

// --- what a walk delivers ------------------------------------------------------------------------------

std::string g_walk;
// Tells Coord how to read the words of the walk under way. It must agree with the fixedPoints
// argument of SetUpUserPathWalk, since a word itself does not show whether it holds float bits or
// a 16.16 number.
bool g_fixedWords = false;

// Turns one callback word into a float. In 16.16 form the word goes through int32_t first so that
// negative values keep their sign: 0x00018000 gives 98304 / 65536 = 1.5 and 0xFFFF8000 gives -0.5.
// Otherwise the word holds the bits of a float, which memcpy takes over without a numeric
// conversion.
float Coord(uint32_t w) {
  if (g_fixedWords) return static_cast<float>(static_cast<int32_t>(w)) / 65536.0f;
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
// Adds one entry to the record, with a space before it unless it is the first, so that a record
// compares equal to a plain literal. %g drops trailing zeros, which lets the expected texts say 1
// rather than 1.000000.
void Note(const char* what, uint32_t x, uint32_t y) {
  char t[96];
  std::snprintf(t, sizeof t, "%s%s %g %g", g_walk.empty() ? "" : " ", what, Coord(x), Coord(y));
  g_walk += t;
}
void WalkMove(uint32_t x, uint32_t y, void*) { Note("m", x, y); }
void WalkLine(uint32_t x, uint32_t y, void*) { Note("l", x, y); }
void WalkClose(void*) { g_walk += " h"; }
// Ends a subpath that was left open; a closed one is recorded as h instead, so e and h tell the
// two apart in the expected texts.
int32_t WalkEnd(void*) {
  g_walk += " e";
  return 0;
}
// A nonzero phase opens the bracket around a flattened curve and zero closes it.
void WalkMark(int32_t phase, void*) { g_walk += phase ? " (" : " )"; }
const StrokeWalkCallbacks kRecord = {WalkMove, WalkLine, WalkClose, WalkEnd, WalkMark, nullptr};

// Points of a walk as numbers, for comparing two walks.
std::vector<float> g_points;
// Serves as both the move and the line callback in kKeep, so a comparison of two walks covers the
// number, order and values of the points but not their kind.
void KeepPoint(uint32_t x, uint32_t y, void*) {
  g_points.push_back(Coord(x));
  g_points.push_back(Coord(y));
}
void KeepClose(void*) {}
int32_t KeepEnd(void*) { return 0; }
void KeepMark(int32_t, void*) {}
const StrokeWalkCallbacks kKeep = {KeepPoint, KeepPoint, KeepClose, KeepEnd, KeepMark, nullptr};

// The operators the jobs below walk user paths with: userpath walk (a fill's
// walk, the trailing moveto dropped), userpath strokewalk (kept), userpath
// walkbox (the device box as text).
void WalkWith(bool drop) {
  // The order is fixed: popping fills the state, reading the box checks the operators and takes
  // the matrix, and the set-up needs both. g_walk is cleared after those checks, so a path that is
  // valid but delivers nothing leaves an empty record.
  UserPathState s;
  PopUserPath(&s);
  ReadUserPathBBox(&s);
  g_walk.clear();
  g_fixedWords = false;
  SetUpUserPathWalk(&s, &kRecord, drop ? 1 : 0, 0.5f, 0, 0);
  WalkUserPath(&s);
}
void WalkOperator() { WalkWith(true); }
void StrokeWalkOperator() { WalkWith(false); }

// Runs the job, which leaves a user path (or other object) on the stack.
void PushFromJob(const std::string& job) {
  // The job runs under stopped, which leaves a boolean on top of the job's own result. Popping it,
  // and requiring false, leaves the user path as the top operand for the caller.
  ASSERT_EQ(ExecuteObject(StoppedProcedure(job)), 0);
  ASSERT_FALSE(ObjBool(PopOperand())) << job;
}

class UserPathTest : public PostScriptJobTest {
 protected:
  void SetUp() override {
    PostScriptJobTest::SetUp();
    DefineOperator("walk", WalkOperator);
    DefineOperator("strokewalk", StrokeWalkOperator);
  }
  // The walk's record, or the error it stopped with.
  std::string Walked(const std::string& job) {
    // The marker shows when no walk took place: a job that leaves nothing on the stack but never
    // reaches the walk returns "(none)", which differs from the empty record of an empty path.
    g_walk = "(none)";
    const std::string stack = RunForStack(job);
    return stack.empty() ? g_walk : stack;
  }
};

// A user path is job input: every malformed form is a PostScript error.
TEST_F(UserPathTest, MalformedUserPathsRaiseTheirErrors) {
  struct Case {
    const char* name;
    const char* job;
    const char* result;
  };
  // In the encoded cases a byte above 32 repeats the next operator that many times less 32, and
  // the numbers must come out exactly. <00 01 22 03> is setbbox, moveto and two linetos: 4 + 2 + 2
  // * 2 = 10 numbers, the 000a of the header. <00 23 03> is setbbox and three linetos, 4 + 3 * 2 =
  // 10, so nine numbers fail on the count and ten fail later on the missing moveto. An empty
  // result means that the path is valid but has nothing to deliver, as with a lone moveto, which a
  // fill's walk drops.
  const std::vector<Case> cases = {
      {"setbbox alone is an empty path", "{0 0 10 10 setbbox} walk", ""},
      {"a lone lineto", "{0 0 10 10 setbbox 5 5 lineto} walk", "error: typecheck"},
      {"a moveto outside the box", "{0 0 10 10 setbbox 11 5 moveto} walk", "error: rangecheck"},
      {"a curve point outside the box", "{0 0 10 10 setbbox 1 1 moveto 2 2 3 12 4 4 curveto} walk",
       "error: rangecheck"},
      {"an inverted box", "{10 0 0 10 setbbox} walk", "error: rangecheck"},
      {"no setbbox", "{1 1 moveto 2 2 lineto} walk", "error: typecheck"},
      {"too short for setbbox", "{0 0 10 setbbox} walk", "error: typecheck"},
      {"a name where setbbox belongs", "{0 0 10 10 moveto 1 1 lineto} walk", "error: typecheck"},
      {"an operator with too few numbers", "{0 0 10 10 setbbox 1 moveto} walk", "error: typecheck"},
      {"seven numbers", "{0 0 10 10 setbbox 1 2 3 4 5 6 7 curveto} walk", "error: typecheck"},
      {"numbers after the last operator", "{0 0 10 10 setbbox 1 1 moveto 2 2} walk", "error: typecheck"},
      {"a string element", "{0 0 10 10 setbbox 1 1 moveto (a) 2 lineto} walk", "error: typecheck"},
      {"an unknown operator", "{0 0 10 10 setbbox 1 1 moveto 2 2 add} walk", "error: typecheck"},
      {"setbbox again", "{0 0 10 10 setbbox 0 0 5 5 setbbox} walk", "error: typecheck"},
      {"ucache first is allowed", "{ucache 0 0 10 10 setbbox 1 1 moveto 2 2 lineto} walk", "m 1 1 l 2 2 e"},
      {"ucache after setbbox", "{0 0 10 10 setbbox ucache 1 1 moveto} walk", "error: typecheck"},
      {"ucache last", "{ucache 0 0 10 10 setbbox 1 1 moveto ucache} walk", "error: typecheck"},
      {"ucache alone", "{ucache} walk", "error: typecheck"},
      {"an empty array", "{} walk", "error: typecheck"},
      {"not an array", "5 walk", "error: typecheck"},
      {"no read access", "{0 0 10 10 setbbox} executeonly walk", "error: invalidaccess"},
      {"a packed array", "true setpacking {0 0 10 10 setbbox 1 1 moveto 2 2 lineto} false setpacking walk",
       "m 1 1 l 2 2 e"},
      {"operators as operator objects", "[0 0 10 10 /setbbox load 1 1 /moveto load 2 2 /lineto load] walk",
       "m 1 1 l 2 2 e"},
      // Encoded: 16-bit integers (representation 32), the count in the header.
      {"an encoded path", "[<9520000a 0000 0000 000a 000a 0001 0001 0002 0002 0003 0003> <00 01 22 03>] walk",
       "m 1 1 l 2 2 l 3 3 e"},
      {"setbbox, repeat 35 and lineto need 10 numbers; 9 are too few",
       "[<95200009 0000 0000 000a 000a 0001 0001 0002 0002 0003> <00 23 03>] walk", "error: typecheck"},
      {"with 10 the count fits, but the lineto has no moveto",
       "[<9520000a 0000 0000 000a 000a 0001 0001 0002 0002 0003 0003> <00 23 03>] walk", "error: typecheck"},
      {"too many numbers", "[[0 0 10 10 1 1 2 2 3] <00 01 03>] walk", "error: typecheck"},
      {"fewer than four numbers", "[[0 0 10] <00>] walk", "error: typecheck"},
      {"the count beyond the data", "[<95200009 0000 0000 000a 000a> <00>] walk", "error: typecheck"},
      {"not a number string", "[<94200004 0000 0000 000a 000a> <00>] walk", "error: typecheck"},
      {"a repeat byte at the end", "[[0 0 10 10] <00 23>] walk", "error: typecheck"},
      {"an operator code above 11", "[[0 0 10 10 1 1] <00 0c>] walk", "error: typecheck"},
      {"setbbox not first", "[[1 1 0 0 10 10] <01 00>] walk", "error: typecheck"},
      {"encoded ucache first", "[[0 0 10 10 1 1] <0b 00 01>] walk", ""},
      {"encoded ucache later", "[[0 0 10 10 1 1] <00 01 0b>] walk", "error: typecheck"},
      {"encoded ucache alone", "[[0 0 10 10] <0b>] walk", "error: typecheck"},
      {"an array of numbers as the source", "[[0 0 10 10 1 1 2 2] <00 01 03>] walk", "m 1 1 l 2 2 e"},
      {"a non-number in the number array", "[[0 0 10 10 1 (x)] <00 01>] walk", "error: typecheck"},
      {"an unreadable number string",
       "[<9520000a 0000 0000 000a 000a 0001 0001 0002 0002 0003 0003> noaccess <00 01 22 03>] walk",
       "error: invalidaccess"},
  };
  for (const Case& c : cases) EXPECT_EQ(Walked(c.job), c.result) << c.name;
}

TEST_F(UserPathTest, WalksDeliverSubpathsRelativePointsCurvesAndTheTrailingMove) {
  struct Case {
    const char* name;
    const char* job;
    const char* result;
  };
  // A subpath ends in e when the next moveto or the end of the path finds it open, and in h after
  // closepath. In the rounded translation case 0.4 becomes 0 and 0.6 becomes 1, so the point 1 1
  // under a scale of 2 lands on 2 3 and 2 2 lands on 4 5.
  const std::vector<Case> cases = {
      {"a fill drops a trailing moveto", "{0 0 10 10 setbbox 1 1 moveto 2 2 lineto 9 9 moveto} walk",
       "m 1 1 l 2 2 e"},
      {"a stroke keeps it", "{0 0 10 10 setbbox 1 1 moveto 2 2 lineto 9 9 moveto} strokewalk",
       "m 1 1 l 2 2 e m 9 9"},
      {"a moveto that follows a moveto replaces it", "{0 0 10 10 setbbox 1 1 moveto 3 3 moveto 4 4 lineto} walk",
       "m 3 3 l 4 4 e"},
      {"relative operators start at the current point",
       "{0 0 10 10 setbbox 1 1 moveto 2 3 rlineto 1 1 rmoveto 1 0 rlineto} walk", "m 1 1 l 3 4 e m 4 5 l 5 5 e"},
      {"closepath returns to the start; a lineto after it opens a subpath there",
       "{0 0 10 10 setbbox 1 1 moveto 5 1 lineto closepath 1 5 lineto} walk", "m 1 1 l 5 1 h m 1 1 l 1 5 e"},
      {"a closepath after a moveto closes a one-point subpath", "{0 0 10 10 setbbox 2 2 moveto closepath} walk",
       "m 2 2 h"},
      {"closepath without a current point does nothing", "{0 0 10 10 setbbox closepath} walk", ""},
      {"rlineto without a current point", "{0 0 10 10 setbbox 1 1 rlineto} walk", "error: typecheck"},
      {"the matrix's translation is rounded", "2 0 0 2 0.4 0.6 matrix astore setmatrix {0 0 10 10 setbbox 1 1 moveto 2 2 lineto} walk",
       "m 2 3 l 4 5 e"},
      {"encoded relative operators and closepath",
       "[[0 0 10 10 1 1 2 0 0 2] <00 01 22 04 0a>] walk", "m 1 1 l 3 1 l 3 3 h"},
  };
  for (const Case& c : cases) {
    // The expected texts are in device units, so the matrix is reset first to keep one case's
    // setmatrix from reaching the next.
    EXPECT_EQ(Walked("initmatrix " + std::string(c.job)), c.result) << c.name;
  }
  // A curve is bracketed and flattened into lines that end at its end point.
  const std::string curve = Walked("initmatrix {0 0 100 100 setbbox 0 0 moveto 0 50 100 50 100 0 curveto} walk");
  // The curve's record has to start with its moveto and an opening bracket, end on the exact end
  // point before the closing bracket, and hold at least five lines between them.
  ASSERT_EQ(curve.substr(0, 8), "m 0 0 ( ") << curve;
  EXPECT_EQ(curve.substr(curve.size() - 11), "l 100 0 ) e") << curve;
  EXPECT_GT(std::count(curve.begin(), curve.end(), 'l'), 4) << curve;
  // An arc: a full circle of radius 10 touches its box.
  const std::string arc = Walked("initmatrix {0 0 40 40 setbbox 20 20 10 0 360 arc closepath} walk");
  // With no current point the arc opens with a moveto to its first point, 20 + 10 = 30 across at
  // angle 0. The radius of 30 further down reaches from -10 to 50 and so leaves the box of 0 to
  // 40.
  EXPECT_EQ(arc.substr(0, 8), "m 30 20 ") << arc;
  EXPECT_EQ(arc.substr(arc.size() - 2), " h") << arc;
  EXPECT_EQ(Walked("initmatrix {0 0 40 40 setbbox 20 20 30 0 360 arc} walk"), "error: rangecheck")
      << "an arc beyond the box";
  // arct from the current point.
  const std::string arct = Walked("initmatrix {0 0 40 40 setbbox 0 0 moveto 20 0 20 20 5 arct} walk");
  // The corner at 20 0 is a right angle, so the tangent point lies one radius before it, at 20 - 5
  // = 15. The walk first draws a straight line there and then opens the bracket for the rounded
  // part.
  EXPECT_EQ(arct.substr(0, 16), "m 0 0 l 15 0 ( l") << arct;
  EXPECT_EQ(Walked("{0 0 40 40 setbbox 20 0 20 20 5 arct} walk"), "error: typecheck") << "arct without a point";
}

// The 16.16 walk must give the real walk's points for every matrix class, or
// a user path filled by the span filler would differ from the same path
// filled by fill.
TEST_F(UserPathTest, TheFixedWalkGivesTheRealWalksPointsUnderEveryMatrixClass) {
  // Mixes absolute and relative lines, a curve, a closepath, a second subpath and an arc, with
  // fractions that 16.16 cannot hold exactly. The last rlineto starts at the arc's end, so a drift
  // in the current point would show in its end point.
  const char* path =
      "{-20 -10 120 110 setbbox 0 0 moveto 100.3 7.25 lineto 33.3 99.9 66.6 -5.5 -17.125 50 curveto closepath "
      "10 10 moveto 3.7 0 rlineto 0 4.1 rlineto 50 50 20 0 300 arc 1 1 rlineto}";
  struct Case {
    const char* name;
    const char* matrix;
    int32_t matrixClass;
  };
  const std::vector<Case> cases = {
      {"translation only", "[1 0 0 1 30 40]", 0},
      {"flipped y", "[1 0 0 -1 30 700]", 1},
      {"scaled", "[2.5 0 0 0.75 3 4]", 2},
      {"swapped axes", "[0 1.3 -0.7 0 500 20]", 3},
      {"rotated and skewed", "[0.8 0.6 -0.6 0.8 200.5 100.25]", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunForStack(std::string(c.matrix) + " setmatrix"), "");
    std::vector<float> walks[2];
    // Pass 0 takes the real walk and pass 1 the 16.16 walk, with the same flatness so that curves
    // split alike. The path is pushed again for each pass because PopUserPath consumes it.
    for (int fixed = 0; fixed < 2; ++fixed) {
      PushFromJob(path);
      UserPathState s;
      PopUserPath(&s);
      ReadUserPathBBox(&s);
      g_points.clear();
      // Both passes ask for 16.16 points, the real walk converting its results on the way out, so
      // one decoding serves both.
      g_fixedWords = true;
      SetUpUserPathWalk(&s, &kKeep, 1, 0.3f, 1, 0);
      if (fixed) {
        // More than a question: this call prepares the fixed matrix and box that WalkUserPathFixed
        // works with, so it has to come before that walk.
        ASSERT_TRUE(UserPathHasFixedForm(&s));
        EXPECT_EQ(s.matrixClass, c.matrixClass);
        WalkUserPathFixed(&s);
      } else {
        WalkUserPath(&s);
      }
      walks[fixed] = g_points;
    }
    ASSERT_EQ(walks[0].size(), walks[1].size());
    // Two empty walks would also agree, so more than 40 coordinates, that is more than 20 points,
    // are required before the values are compared. The tolerance is four units of 1/65536.
    ASSERT_GT(walks[0].size(), 40u);
    for (size_t i = 0; i < walks[0].size(); ++i)
      ASSERT_NEAR(walks[0][i], walks[1][i], 4.0f / 65536.0f) << "coordinate " << i;
  }
  // A packed array, and a box beyond the 16.16 range, have no fixed form.
  PushFromJob("initmatrix true setpacking {0 0 10 10 setbbox} false setpacking");
  UserPathState s;
  PopUserPath(&s);
  ReadUserPathBBox(&s);
  EXPECT_FALSE(UserPathHasFixedForm(&s));
  PushFromJob("{0 0 20000 10 setbbox}");
  PopUserPath(&s);
  ReadUserPathBBox(&s);
  EXPECT_FALSE(UserPathHasFixedForm(&s));
}

TEST_F(UserPathTest, ASingleLineAndTheMatrixOperandAreRecognised) {
  struct Case {
    const char* job;
    bool line;
    const char* points;
  };
  // Under a scale of 2 the point 1 2 becomes 2 4. The lineto to 3 4 ends at 6 8, while the rlineto
  // ends at (1 + 3, 2 + 4) = 4 6, which becomes 8 12. The encoded form is refused even though it
  // holds the same moveto and lineto.
  const std::vector<Case> cases = {
      {"{0 0 10 10 setbbox 1 2 moveto 3 4 lineto}", true, "2 4 6 8"},
      {"{0 0 10 10 setbbox 1 2 moveto 3 4 rlineto}", true, "2 4 8 12"},
      {"{ucache 0 0 10 10 setbbox 1 2 moveto 3 4 lineto}", true, "2 4 6 8"},
      {"{0 0 10 10 setbbox 1 2 moveto 3 4 lineto closepath}", false, ""},
      {"{0 0 10 10 setbbox 1 2 lineto 3 4 lineto}", false, ""},
      {"[[0 0 10 10 1 2 3 4] <00 01 03>]", false, ""},
  };
  for (const Case& c : cases) {
    PushFromJob("[2 0 0 2 0 0] setmatrix " + std::string(c.job));
    UserPathState s;
    PopUserPath(&s);
    ReadUserPathBBox(&s);
    FloatPoint a, b;
    const bool line = UserPathAsLine(&s, &a, &b);
    EXPECT_EQ(line, c.line) << c.job;
    // The two points are read only after a true result; the test asks nothing of them otherwise.
    if (line) {
      char t[64];
      std::snprintf(t, sizeof t, "%g %g %g %g", a.x, a.y, b.x, b.y);
      EXPECT_EQ(std::string(t), c.points) << c.job;
    }
  }
  // Length alone is not enough: the string has six elements but is no array, and the array with a
  // string in it has six elements that are not all numbers.
  const std::vector<std::pair<const char*, bool>> matrices = {
      {"[1 0 0 1 0 0]", true}, {"[1 0 0 1 0]", false}, {"[1 0 0 1 0 (x)]", false}, {"(abcdef)", false}, {"5", false}};
  for (const auto& [job, expected] : matrices) {
    PushFromJob(job);
    EXPECT_EQ(HasMatrixOperand(), expected) << job;
    // HasMatrixOperand looks at the operand without popping it, so the stack is emptied before the
    // next case.
    ClearStack(g_operandStack);
  }
}

}  // namespace

namespace {

TEST_F(UserPathTest, TheFormAndTheUcachePrefixAreRecorded) {
  struct Case {
    const char* job;
    uint32_t flags;
  };
  // The prefix counts both as a name and as an operator object. In the last case the PostScript
  // string holds the single byte 0, the code of setbbox, and making the outer array executable
  // does not change its encoded form.
  const std::vector<Case> cases = {
      {"{0 0 10 10 setbbox}", 0},
      {"{ucache 0 0 10 10 setbbox}", kUPathUCache},
      {"[/ucache load 0 0 10 10 /setbbox load]", kUPathUCache},
      {"true setpacking {ucache 0 0 10 10 setbbox} false setpacking", kUPathUCache | kUPathPacked},
      {"[[0 0 10 10] <00>]", kUPathEncoded},
      {"[[0 0 10 10] <0b 00>]", kUPathEncoded | kUPathUCache},
      {"[[0 0 10 10] (\\000)] cvx", kUPathEncoded},
  };
  for (const Case& c : cases) {
    PushFromJob(c.job);
    UserPathState s;
    PopUserPath(&s);
    // The flags are already complete after PopUserPath, before the box is read. The mask limits
    // the comparison to the form and the prefix.
    EXPECT_EQ(s.flags & (kUPathUCache | kUPathPacked | kUPathEncoded), c.flags) << c.job;
    EXPECT_EQ(s.state, kUPathNoPoint);
    ReadUserPathBBox(&s);
    // An upper x of 10 shows that the box was read from the right place, after a ucache prefix as
    // well as without one.
    EXPECT_EQ(s.userBox[2], 10.0f) << c.job;
  }
}

}  // namespace
