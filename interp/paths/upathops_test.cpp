/*
 * Runs short PostScript jobs and checks what the user-path operators leave on the stack, hand to
 * the PDF output or paint. The fixture gives the graphics state a forwarding device with its own
 * procedure table, with or without a mark procedure, and can also install a bare PDF procedure
 * table as the current PDF device. With the PDF table in place, fills and strokes are noted as
 * text in g_calls; otherwise the region collector gathers what is painted and Painted turns it
 * into a bitmap's text. Most painting tests run a job twice, once with a user path and once with
 * ordinary operators, and compare the two results.
 */
#include "interp/paths/upathops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/derived.h"
#include "interp/paths/painting.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "tests/psjob.h"
#include "tests/regionraster.h"

namespace {
namespace QUOR_UNITY_ID {

// A PDF device that notes each fill and stroke with the path's box and the
// line width in device space.
std::vector<std::string> g_calls;
// Three decimals make the boxes comparable as text, so a difference below about 0.0005 goes
// unseen.
std::string PathText(PathRecord* path) {
  if (IsPathEmpty(path)) return "empty";
  float b[4];
  CopyPathBBox(path, b);
  char t[128];
  std::snprintf(t, sizeof t, "%.3f %.3f %.3f %.3f", b[0], b[1], b[2], b[3]);
  return t;
}
// The operands are valid only during the call, so the note is made as text here and no pointer is
// kept.
void NoteFill(PDFDevice*, int32_t evenOdd, const PDFPaintOperands* paint) {
  g_calls.push_back(std::string(evenOdd ? "eofill " : "fill ") + PathText(paint->path));
}
// The box tells where the path lies and the four matrix numbers tell the shape of the pen. The
// translation is left out of the note, as it does not change the pen.
void NoteStroke(PDFDevice*, const PDFPaintOperands* paint) {
  const Matrix* m = paint->ctm;
  char t[96];
  std::snprintf(t, sizeof t, " [%g %g %g %g]", m->a, m->b, m->c, m->d);
  g_calls.push_back("stroke " + PathText(paint->path) + t);
}

// Does nothing when called. What counts is that the slot is not null, which makes the device one
// that paints.
void Marks(DeviceRecord*, void*) {}
// The numbers go low, high, low, high, not corner by corner. They match the 200 by 200 bitmap that
// Painted draws into.
void Box200(DeviceRecord*, int32_t box[4]) {
  box[0] = 0;
  box[1] = 200;
  box[2] = 0;
  box[3] = 200;
}

class UserPathOperatorTest : public PostScriptJobTest {
 protected:
  // Devices made by UseDevice point at this member instead of copying it, so a later change here
  // reaches the earlier devices of the same test too.
  DeviceProcs procs{};
  PDFDeviceProcs pdf{};
  void SetUp() override {
    PostScriptJobTest::SetUp();
    // A copy, so that setting initialClip and mark leaves the default table as it was for other
    // tests.
    procs = *DefaultDeviceProcs();
    procs.initialClip = Box200;
    // Only these two slots are filled. The rest stay null from the braces above, and the callers
    // in pdfdevice.h skip a null slot.
    pdf.PDFFill = NoteFill;
    pdf.PDFStroke = NoteStroke;
    g_calls.clear();
  }
  // Undoes the global state a test may leave: the PDF device pointer aims into this fixture, which
  // dies with the test, and collected regions would otherwise turn up in the next one.
  void TearDown() override {
    g_currentPDFDevice = nullptr;
    g_gstateChain->collecting = 0;
    FreeRegionList(TakeCollectedRegions());
  }
  // Installs a fresh device over the shared table. A null mark slot stands for a device that
  // paints nothing, so only errors, stack results and PDF calls can be seen with it.
  void UseDevice(bool paints) {
    procs.mark = paints ? Marks : nullptr;
    DeviceRecord* d = NewForwardingDevice(nullptr);
    d->procs = &procs;
    SetGStateDevice(d);
  }
  // A bare procedure table can pass as a device because PDFProcsOf reads the procedures from the
  // device's first bytes, and the two note functions ignore the device they are handed.
  void TellPDF() { g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&pdf); }
  // The pixels the job paints, as the region collector gathers them.
  std::string Painted(const std::string& job) {
    // Each job starts from the same graphics state, so two calls can be compared whatever the
    // earlier job set. It runs before collecting is switched on.
    EXPECT_EQ(RunForStack("initgraphics"), "");
    g_gstateChain->collecting = 1;
    const std::string stack = RunForStack(job);
    g_gstateChain->collecting = 0;
    // A job must leave the stack bare. An error also comes back as text, so a failing operator
    // shows up here and not just as missing pixels.
    EXPECT_EQ(stack, "") << job;
    RegionList* collected = TakeCollectedRegions();
    Bitmap got(0, 0, 200, 200);
    // The list is null when nothing was collected. The bitmap then stays blank, which makes
    // Painted("") the reference for painting nothing.
    if (collected) DrawRegion(collected, &got);
    FreeRegionList(collected);
    return BitmapText(got);
  }
};

TEST_F(UserPathOperatorTest, UpathGivesTheCurrentPathInUserSpace) {
  UseDevice(false);
  // The length 22 is 5 for the box and setbbox, 3 for moveto, 3 for lineto, 7 for curveto, 1 for
  // closepath and 3 for the trailing moveto, which is kept as an element though the box ignores
  // it. In the last case the box 0 0 10 10 comes back one unit larger on each side.
  RunStackCases({
      {"newpath 1 2 moveto 3 4 lineto false upath dup xcheck exch {type} forall",
       "true realtype realtype realtype realtype operatortype realtype realtype operatortype realtype realtype "
       "operatortype"},
      {"newpath 1 2 moveto 3 4 lineto false upath", "{1.0 2.0 3.0 4.0 --setbbox-- 1.0 2.0 --moveto-- 3.0 4.0 --lineto--}"},
      {"newpath 1 2 moveto 3 4 lineto true upath", "{--ucache-- 1.0 2.0 3.0 4.0 --setbbox-- 1.0 2.0 --moveto-- 3.0 4.0 --lineto--}"},
      // Back through the inverse matrix; the box leaves out the trailing moveto.
      {"newpath 2 2 scale 1 2 moveto 3 4 lineto 4 4 2 4 1 0 curveto closepath 9 9 moveto initmatrix [2 0 0 2 0 0] "
       "setmatrix false upath length",
       "22"},
      {"initmatrix newpath 0 0 moveto 10 0 lineto 10 10 lineto closepath 50 50 moveto false upath 0 4 getinterval",
       "{0.0 0.0 10.0 10.0}"},
      {"newpath false upath", "error: nocurrentpoint"},
      {"newpath 1 2 moveto 3 upath", "error: typecheck"},
      // uappend then upath gives the path back, bounded as setbbox bounds it.
      {"initmatrix newpath {0 0 10 10 setbbox 1 1 moveto 9 1 lineto 9 9 lineto closepath} uappend false upath",
       "{-1.0 -1.0 11.0 11.0 --setbbox-- 1.0 1.0 --moveto-- 9.0 1.0 --lineto-- 9.0 9.0 --lineto-- --closepath--}"},
  }, "initmatrix newpath");
}

// The last number of ucachestatus is the item limit. Requests are brought into range: -5 gives 0,
// and the upper bound is a third of MaxUPathCache in both sizes tried, 100000 for 300000 and 10
// for 30. Shrinking the cache leaves the item limit alone until it is next set.
TEST_F(UserPathOperatorTest, CacheStatusParametersAndTheirRestore) {
  // The cases share one state and depend on their order: the empty parameter list expects the 3000
  // set just before it, and the restore case expects the 100000 of the case before that. Jobs that
  // shrink the cache put 300000 back for the same reason.
  RunStackCases({
      {"ucachestatus", "-mark- 0 300000 0 0 5000"},
      {"mark 200000 setucacheparams ucachestatus", "-mark- 0 300000 0 0 100000"},
      {"mark -5 setucacheparams ucachestatus", "-mark- 0 300000 0 0 0"},
      {"mark 1 2 3000 setucacheparams ucachestatus", "-mark- 0 300000 0 0 3000"},
      {"mark setucacheparams ucachestatus count", "-mark- 0 300000 0 0 3000 6"},
      {"5 setucacheparams", "error: unmatchedmark"},
      {"mark (x) setucacheparams", "error: typecheck"},
      {"<< /MaxUPathItem 200000 >> setuserparams currentuserparams /MaxUPathItem get", "100000"},
      {"save << /MaxUPathItem 7 >> setuserparams currentuserparams /MaxUPathItem get exch restore "
       "currentuserparams /MaxUPathItem get",
       "7 100000"},
      {"<< /MaxUPathCache 30 >> setsystemparams currentsystemparams dup /MaxUPathCache get exch /CurUPathCache get "
       "ucachestatus << /MaxUPathCache 300000 >> setsystemparams",
       "30 0 -mark- 0 30 0 0 100000"},
      {"<< /MaxUPathCache 9999999 >> setsystemparams currentsystemparams /MaxUPathCache get", "300000"},
      {"<< /MaxUPathItem 90 >> setuserparams << /MaxUPathCache 30 >> setsystemparams "
       "<< /MaxUPathItem 90 >> setuserparams currentuserparams /MaxUPathItem get "
       "<< /MaxUPathCache 300000 >> setsystemparams",
       "10"},
  });
}

// With a PDF device the PDF output sees the ordinary fills and strokes of the
// same path; the graphics state is as it was afterwards.
TEST_F(UserPathOperatorTest, WithAPDFDeviceUserPathsPaintAsOrdinaryPaths) {
  UseDevice(false);
  TellPDF();
  const std::string up = "{10 10 150 120 setbbox 20 30 moveto 140 40 lineto 60 110 lineto closepath} ";
  // The ordinary path runs setbbox too, since that box bounds the path and so appears in the noted
  // text.
  const std::string path = "newpath 10 10 150 120 setbbox 20 30 moveto 140 40 lineto 60 110 lineto closepath ";
  struct Case {
    const char* name;
    std::string user, ordinary;
  };
  const std::vector<Case> cases = {
      {"ufill", up + "ufill", path + "fill"},
      {"ueofill", up + "ueofill", path + "eofill"},
      {"ustroke", up + "ustroke", path + "stroke"},
      {"ustroke with a matrix", up + "[2 0 0 1 0 0] ustroke", path + "[2 0 0 1 0 0] concat stroke"},
      {"encoded", "[[10 10 150 120 20 30 140 40 60 110] <00 01 22 03 0a>] ufill", path + "fill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    ASSERT_EQ(RunForStack("initgraphics 5 5 moveto " + c.user + " currentpoint"), "5.0 5.0")
        << "the current path is kept";
    const std::vector<std::string> user = g_calls;
    g_calls.clear();
    // The gsave and grestore do by hand what the user-path operator does by itself, so the concat
    // of the matrix case does not outlive the job.
    ASSERT_EQ(RunForStack("initgraphics gsave " + c.ordinary + " grestore"), "");
    EXPECT_EQ(user, g_calls);
    // Exactly one call is wanted. Without this check two empty lists would compare equal and pass.
    EXPECT_EQ(user.size(), 1u);
  }
  g_calls.clear();
  EXPECT_EQ(RunForStack("initgraphics {0 0 10 10 setbbox 5 5 lineto} ufill"), "error: typecheck");
  EXPECT_EQ(RunForStack("initgraphics currentpoint"), "error: nocurrentpoint") << "grestore ran";
  // The faulty path is refused before the PDF device hears of any fill.
  EXPECT_TRUE(g_calls.empty());
}

// Without a PDF device the user path goes straight to the fillers and the
// stroker: the pixels are those of fill and stroke of the same path.
TEST_F(UserPathOperatorTest, TheDirectRoutePaintsTheFillersAndTheStrokersPixels) {
  UseDevice(true);
  // The box surrounds the points of every case below, as a user path's coordinates must lie within
  // its setbbox.
  const std::string box = "5 5 190 190 setbbox ";
  struct Case {
    const char* name;
    std::string body;  // the path after setbbox, as user-path elements and as operators
    const char* paint;
  };
  const std::vector<Case> cases = {
      {"triangle", "10 10 moveto 150 20 lineto 60 170 lineto closepath", "fill"},
      {"star even-odd", "100 20 moveto 150 180 lineto 20 70 lineto 180 70 lineto 50 180 lineto closepath", "eofill"},
      {"star non-zero", "100 20 moveto 150 180 lineto 20 70 lineto 180 70 lineto 50 180 lineto closepath", "fill"},
      {"curves and an arc", "20 20 moveto 180 20 20 180 180 180 curveto closepath 100 100 40 0 360 arc closepath",
       "eofill"},
      {"relative operators", "30 30 moveto 100 0 rlineto 0 100 rlineto -50 20 rlineto closepath", "fill"},
      {"polyline stroke", "20 30 moveto 170 60 lineto 40 150 lineto", "stroke"},
      {"single line stroke", "20 30 moveto 170 60 lineto", "stroke"},
      {"curve stroke", "20 20 moveto 180 20 20 180 180 180 curveto", "stroke"},
  };
  // No extra clip, a rectangle and a triangle, so each case is painted under clips of different
  // shape.
  for (const char* clip : {"", "30 25 120 130 rectclip ", "newpath 0 0 moveto 200 0 lineto 0 200 lineto clip "}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " under \"" + clip + "\"");
      const std::string setup = std::string(clip) + "5 setlinewidth 1 setlinejoin ";
      const std::string op = std::string(c.paint) == "fill" ? "ufill" : std::string(c.paint) == "eofill" ? "ueofill" : "ustroke";
      const std::string ordinary = Painted(setup + "newpath " + c.body + " " + c.paint);
      const std::string user = Painted(setup + "{" + box + c.body + "} " + op);
      EXPECT_EQ(user, ordinary);
      // Guards against a pair of blank bitmaps, which would be equal without proving anything.
      EXPECT_NE(ordinary.find('#'), std::string::npos);
    }
  }
  // Under each class of matrix (integer translations: a user path's matrix
  // has its translation rounded): the span filler's 16.16 walk, and the
  // stroker's. (The decomposer scales its grid to the box it is given, the
  // setbbox box here and the path's own box for fill, so an edge pixel of a
  // rotated polygon may differ.)
  for (const char* matrix : {"[1 0 0 -1 0 200]", "[0.5 0 0 0.75 3 7]", "[0 1 1 0 0 0]", "[0 -1.1 0.9 0 2 199]",
                             "[0.8 0.6 -0.6 0.8 60 -10]"}) {
    // Picks by position the curves with the arc, the polyline stroke and the curve stroke. A case
    // inserted earlier in the list shifts these choices.
    for (size_t i : {3, 5, 7}) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + " under " + matrix);
      const std::string setup = std::string(matrix) + " setmatrix 5 setlinewidth ";
      const std::string op = std::string(c.paint) == "fill" ? "ufill" : std::string(c.paint) == "eofill" ? "ueofill" : "ustroke";
      const std::string ordinary = Painted(setup + "newpath " + c.body + " " + c.paint);
      EXPECT_EQ(Painted(setup + "{" + box + c.body + "} " + op), ordinary);
      EXPECT_NE(ordinary.find('#'), std::string::npos);
    }
  }
  // A large encoded path: a zigzag of 400 points.
  std::string numbers = "0 0 200 200 10 10", ops = "00 01";
  // In an encoded user path a byte above 32 repeats the next operator that many times less 32.
  // Here ff is 255, so 255 - 32 = 223 linetos, and two of them make the 446 points of the loop
  // below; the counts must change together.
  for (int i = 0; i < 2; ++i) ops += " ff 03";  // 2 x 223 linetos
  std::string ordinary = "newpath 10 10 moveto";
  for (int i = 0; i < 446; ++i) {
    // Both coordinates stay within 10 to 189, inside the 0 to 200 box. For i = 5, x is 10 + 185 %
    // 180 = 15 and y is 10 + 265 % 180 = 95. The points repeat after 180 steps, so the path runs
    // over itself.
    const int x = 10 + (i * 37) % 180, y = 10 + (i * 53) % 180;
    numbers += " " + std::to_string(x) + " " + std::to_string(y);
    ordinary += " " + std::to_string(x) + " " + std::to_string(y) + " lineto";
  }
  EXPECT_EQ(Painted("[[" + numbers + "] <" + ops + ">] ueofill"), Painted(ordinary + " eofill"));
  EXPECT_EQ(Painted("[[" + numbers + "] <" + ops + ">] ufill"), Painted(ordinary + " fill"));
}

TEST_F(UserPathOperatorTest, UstrokeWithAMatrixWidensTheLineAlongX) {
  UseDevice(true);
  // A vertical and a horizontal line of width 4 under [2 0 0 1 0 0]: the
  // vertical one becomes 8 pixels wide, the horizontal one stays 4 tall.
  const std::string up = "{0 0 200 200 setbbox 50 20 moveto 50 100 lineto 100 150 moveto 180 150 lineto}";
  const std::string user = Painted("4 setlinewidth " + up + " [2 0 0 1 0 0] ustroke");
  // The concat comes after the path is built, so it moves no point and changes only the pen, which
  // is what the matrix operand of ustroke does.
  EXPECT_EQ(user, Painted("4 setlinewidth newpath 50 20 moveto 50 100 lineto 100 150 moveto 180 150 lineto "
                          "[2 0 0 1 0 0] concat stroke"));
  // Row 60 crosses the vertical line, column 140 the horizontal one.
  Bitmap check(0, 0, 200, 200);
  int32_t row = 0, column = 0;
  // Walks the bitmap text line by line. Each line is a row number, a space and the pixels.
  for (size_t i = 0, y = 0; i < user.size(); ++y) {
    const size_t end = user.find('\n', i);
    const std::string line = user.substr(i, end - i);
    const std::string pixels = line.substr(line.find(' ') + 1);
    // stoi stops at the space, so it reads just the row number.
    const int32_t device = std::stoi(line);
    if (device == 60) row = static_cast<int32_t>(std::count(pixels.begin(), pixels.end(), '#'));
    // The bitmap starts at 0, so index 140 is device column 140. It lies between 100 and 180, on
    // the horizontal line and clear of the vertical one, so the count is that line's height.
    if (pixels.size() > 140 && pixels[140] == '#') ++column;
    i = end == std::string::npos ? user.size() : end + 1;
  }
  EXPECT_EQ(row, 8);
  EXPECT_EQ(column, 4);
  // The ordinary operand errors.
  EXPECT_EQ(RunForStack("5 ustroke"), "error: typecheck");
  // With a matrix on top, the operand beneath it is checked as the user path.
  EXPECT_EQ(RunForStack("5 [2 0 0 1 0 0] ustroke"), "error: typecheck");
  EXPECT_EQ(RunForStack("[2 0 0 1 0 0] ustroke"), "error: stackunderflow") << "the matrix taken, no user path";
}

TEST_F(UserPathOperatorTest, APatternColourWithoutAPatternPaintsNothing) {
  UseDevice(true);
  for (const char* op : {"ufill", "ueofill", "ustroke"}) {
    SCOPED_TRACE(op);
    // The 9 lies under the user path as a marker. If the operator left its operand, the comparison
    // would not see 9 and the job would stop; if it took too much, the stack would run short.
    EXPECT_EQ(Painted("/Pattern setcolorspace 9 {0 0 10 10 setbbox 1 1 moveto 5 1 lineto 5 5 lineto closepath} " +
                      std::string(op) + " 9 ne {stop} if"),
              Painted("")) << "nothing painted, the operand taken";
  }
  // The path is still read when the colour can paint nothing, so a lineto without a current point
  // is reported.
  EXPECT_EQ(RunForStack("initgraphics /Pattern setcolorspace {0 0 10 10 setbbox 5 5 lineto} ufill"),
            "error: typecheck");
}

TEST_F(UserPathOperatorTest, AnEmptyClipConsumesTheUserPathAndPaintsNothing) {
  UseDevice(true);
  for (const char* op : {"ufill", "ueofill", "ustroke", "[1 0 0 1 0 0] ustroke"}) {
    SCOPED_TRACE(op);
    // Clipping to an empty path leaves no area to paint. The marker 9 shows that the user path,
    // and the matrix in the last form, are still taken from the stack.
    EXPECT_EQ(Painted("newpath clip 9 {0 0 10 10 setbbox 1 1 moveto 5 1 lineto 5 5 lineto closepath} " +
                      std::string(op) + " 9 ne {stop} if"),
              Painted(""));
  }
  // Without a painting device nothing is collected, but errors still show.
  UseDevice(false);
  EXPECT_EQ(RunForStack("initgraphics {0 0 10 10 setbbox 5 5 lineto} ufill"), "error: typecheck");
}

TEST_F(UserPathOperatorTest, UstrokepathAndUappendBuildTheCurrentPath) {
  UseDevice(false);
  // A width of 4 reaches 2 to each side of y = 50, giving 48 to 52; a matrix with y scale 3 makes
  // that 6, giving 44 to 56, and the current matrix is unchanged afterwards. ustrokepath replaces
  // the current path, so the earlier point 1 1 is not in the box. uappend keeps it: two elements
  // before and two added make the count of 4, setbbox adding none.
  RunStackCases({
      {"initmatrix newpath {0 0 100 100 setbbox 10 50 moveto 90 50 lineto} 4 setlinewidth ustrokepath pathbbox",
       "10.0 48.0 90.0 52.0"},
      {"initmatrix newpath {0 0 100 100 setbbox 10 50 moveto 90 50 lineto} [1 0 0 3 0 0] 4 setlinewidth ustrokepath "
       "pathbbox matrix currentmatrix",
       "10.0 44.0 90.0 56.0 [1.0 0.0 0.0 1.0 0.0 0.0]"},
      {"initmatrix newpath 1 1 moveto {0 0 100 100 setbbox 10 50 moveto 90 50 lineto} 4 setlinewidth ustrokepath "
       "pathbbox",
       "10.0 48.0 90.0 52.0"},
      // uappend adds to the current path and bounds it by the setbbox box.
      {"initmatrix newpath 1 1 moveto 2 2 lineto {0 0 100 100 setbbox 10 50 moveto 90 60 lineto} uappend "
       "0 {pop pop 1 add} {pop pop 1 add} {} {} pathforall",
       "4"},
      {"initmatrix newpath 1 1 moveto {0 0 100 100 setbbox 5 5 lineto} uappend", "error: typecheck"},
      {"initmatrix newpath {0 0 100 100 setbbox 50 50 moveto 60 60 lineto} uappend pathbbox", "-1.0 -1.0 101.0 101.0"},
  });
}

}  // namespace QUOR_UNITY_ID
}  // namespace
