// Glyph builds through a table-driven fake engine behind the FontType 3 technology.
#include "interp/fonts/glyphbuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "interp/fonts/engine.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/technologies.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/offsetfill.h"
#include "interp/paths/derived.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/corecontext.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Drives glyph builds with a scripted engine installed behind FontType 3 and checks PostScript
// output, call counts and paint parameters. A test sets fields here, the engine callbacks read
// them through g_fake and count their calls, and a host job shows a glyph. Font descriptions and
// built glyphs are kept between jobs, so a test that changes the description midway calls
// PurgeFontDescriptors before the next job. GlyphPaintTest adds a PDF output that notes the line
// parameters in force at each fill or stroke.
struct FakeBuild {
  int32_t metricsAnswer = 0;
  int32_t waitAnswer = 0;   // slot 11 and 13 after -13
  int32_t outlineAnswer = 0;
  uint32_t descFlags = 0;
  float emLength = 1000, strokeWidth = 0;
  const Matrix* fontMatrix = nullptr;  // the description's
  bool widenLines = false;             // the device adds pixels to line widths
  Fixed advance = 10 << 16;  // device pixels
  bool draws = true;
  int32_t metricsBuilds = 0, outlineBuilds = 0, waits = 0, checks = 0;
  int32_t prepared = 0, finished = 0;
  std::vector<int32_t> modes;
  std::vector<void*> buffers;  // the work-buffer record each build was given
};
// Points at the fixture's FakeBuild from SetUp to TearDown. Create also hands it out as the engine
// instance, so builds see a non-null instance pointer.
FakeBuild* g_fake = nullptr;

int32_t Create(const void*, const Fixed*, const Fixed*, const int32_t*, FontProgramCallbacks*, void** instance,
               void*) {
  *instance = g_fake;
  return 0;
}
int32_t Destroy(void*, FontProgramCallbacks*, void*) { return 0; }

// The advance as an engine gives it: in device space, and in character
// space (through the glyph's matrix).
void PutAdvance(void*, GlyphResult* r) {
  // The build is found through the show, so its record must already be attached there, as
  // BeginGlyphBuild does before calling the engine.
  auto* b = static_cast<GlyphBuildRecord*>(CurrentShowContext()->buildRecord);
  Matrix m;
  FloatPoint offset;
  ComputeGlyphMatrix(b->glyph.font, b->glyph.readyFont, b->component, &m, &offset);
  // Takes the device vector (w, 0) back through the inverse matrix. At 12 pixels to the em, 10
  // pixels over 0.012 give 833.333 units; a matrix with a nonzero b gives a wy as well.
  double d = double(m.a) * m.d - double(m.b) * m.c, w = g_fake->advance / 65536.0;
  r->metrics->deviceWidth.x = g_fake->advance;
  r->metrics->wx = Fixed(std::lround(w * m.d / d * 65536.0));
  r->metrics->wy = Fixed(std::lround(-w * m.b / d * 65536.0));
}

// The advance is written even when the scripted answer is a failure; the answer alone decides
// whether it is used.
int32_t Metrics(void* instance, FontProgramCallbacks*, void*, void* result, void*) {
  ++g_fake->metricsBuilds;
  auto* r = static_cast<GlyphResult*>(result);
  g_fake->buffers.push_back(r->buffers);
  PutAdvance(instance, r);
  return g_fake->metricsAnswer;
}
int32_t Outline(void* instance, FontProgramCallbacks*, void*, void* result, const OutlineSink* sink, int32_t mode,
                void* client) {
  ++g_fake->outlineBuilds;
  g_fake->modes.push_back(mode);
  auto* r = static_cast<GlyphResult*>(result);
  PutAdvance(instance, r);
  // A square of 4 pixels at (1, 2).
  FixedPoint p[4] = {{1 << 16, 2 << 16}, {5 << 16, 2 << 16}, {5 << 16, 6 << 16}, {1 << 16, 6 << 16}};
  // Two edges are set, which leaves the box as (7, 0, 0, 9), out of order. That lets the
  // outline-only test tell the engine's box from the path's.
  r->box[0] = 7 << 16;
  r->box[3] = 9 << 16;
  // A glyph that draws nothing still has its advance and box by now.
  if (!g_fake->draws) return g_fake->outlineAnswer;
  // Any procedure of a sink may be missing.
  if (sink->begin) sink->begin(client);
  if (sink->moveTo) sink->moveTo(&p[0], client);
  for (int i = 1; i < 4; ++i)
    if (sink->lineTo) sink->lineTo(&p[i], client);
  if (sink->closePath) sink->closePath(client);
  if (sink->end) sink->end(client);
  return g_fake->outlineAnswer;
}
int32_t Wait(void*) {
  ++g_fake->waits;
  return g_fake->waitAnswer;
}
// Serves the outline route, as Wait serves the metrics route; both give the same scripted answer.
int32_t Check(void*) {
  ++g_fake->checks;
  return g_fake->waitAnswer;
}
// Runs when a description is made, so changed fields take effect after PurgeFontDescriptors.
void Describe(FontTechnology*, void* record) {
  auto* d = static_cast<FontDescriptor*>(record);
  d->buildFlags = g_fake->descFlags;
  d->emLength = g_fake->emLength;
  d->strokeWidth = g_fake->strokeWidth;
  d->matrix = g_fake->fontMatrix;
}
// The engine's own point transform: 31.25 pixels to the em.
Fixed TransformPoint32(void*, Fixed x, Fixed y, FixedPoint* out) {
  out->x = x / 32;
  out->y = y / 32;
  return 0;
}
DeviceRecord* g_widened = nullptr;  // the device whose flag a build set
void Prepare(FontTechnology*, void*) {
  ++g_fake->prepared;
  // The flag has to be set before the glyph is painted, because FillGlyphPath picks its offsets by
  // it. NotePaint puts it back.
  if (g_fake->widenLines && GetGStateDevice()) {
    g_widened = GetGStateDevice();
    g_widened->deviceFlag = 1;
  }
}
void FinishBuild(FontTechnology*, void*) { ++g_fake->finished; }

// Ownership of the record passes to BeginGlyphBuild, which disposes of it however the build ends.
void BuildThroughEngine(FontTechnology* t, GlyphRef* g) {
  auto* r = static_cast<GlyphBuildRecord*>(NewGlyphBuildRecord());
  r->glyph = *g;
  r->fontObject = g->font->key.root;
  BeginGlyphBuild(t, r);
}

// Gives each test its own interpreter, script and engine table. The technology is patched in
// place, once the interpreter has started and the technology can be looked up.
class GlyphBuildTest : public ::testing::Test {
 protected:
  FakeHost host;
  FakeBuild fake;
  FontEngineProcs procs{};
  FontProgramCallbacks callbacks{};
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    g_fake = &fake;
    procs.createInstance = Create;
    procs.destroyInstance = Destroy;
    procs.buildMetrics = Metrics;
    procs.buildOutline = Outline;
    procs.waitStatus = Wait;
    procs.waitCheck = Check;
    FontTechnology* t = FindFontTechnology(3);
    ASSERT_NE(t, nullptr);
    t->engine = &procs;
    t->callbacks = &callbacks;
    t->describeFont = Describe;
    t->prepareBuild = Prepare;
    t->finishBuild = FinishBuild;
    t->buildGlyph = BuildThroughEngine;
  }
  void TearDown() override {
    // The purge runs while the engine table and g_fake are still in place, so instances made by
    // this engine go before the table does.
    PurgeFontDescriptors();
    FindFontTechnology(3)->engine = nullptr;
    g_fake = nullptr;
    ForgetHostInterpreter();
  }
  // In this font /b has a three-number Metrics entry, a form the reader rejects, and the CDevProc
  // removes the selector and so leaves the ten metrics unchanged. At size 12 one glyph unit is
  // 0.012 pixel.
  std::string Job(const std::string& text) {
    return RunHostJob(&host,
                      "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                      "/Encoding StandardEncoding /BuildChar {pop pop} "
                      "/Metrics << /b [1 2 3] /c 250 >> /CDevProc {pop} >> definefont pop "
                      "[1 0 0 1 0 0] setmatrix /F findfont 12 scalefont setfont " +
                          text)
        .output;
  }
};

// Prints x first and then y, since exch brings x to the top.
const std::string kShowPoint = "0 0 moveto (a) show currentpoint exch = = ";

std::string ErrorOf(const char* name, const char* command) {
  return std::string("%%[ Error: ") + name + "; OffendingCommand: " + command + " ]%%\n";
}

// Three answers count as built, and a busy one is replaced by what Wait gives. Out of memory is
// invalidfont on this route. The counts of prepared and finished must both be 1 in failing rows
// too.
TEST_F(GlyphBuildTest, MetricsBuildAnswersMapToAdvancesOrErrors) {
  struct Row {
    const char* name;
    int32_t answer, wait;
    std::string output;
    int32_t waits;
  } rows[] = {
      {"done", 0, 0, "10.0\n0.0\n", 0},
      {"idle", -14, 0, "10.0\n0.0\n", 0},
      {"in progress", -16, 0, "10.0\n0.0\n", 0},
      {"busy, then done", -13, 0, "10.0\n0.0\n", 1},
      {"busy, then a bad argument", -13, -1, ErrorOf("invalidfont", "show"), 1},
      {"a bad argument", -1, 0, ErrorOf("invalidfont", "show"), 0},
      {"out of memory", -4, 0, ErrorOf("invalidfont", "show"), 0},
  };
  for (const Row& r : rows) {
    fake.metricsAnswer = r.answer;
    fake.waitAnswer = r.wait;
    fake.waits = fake.prepared = fake.finished = fake.metricsBuilds = 0;
    PurgeFontDescriptors();
    EXPECT_EQ(Job(kShowPoint), r.output) << r.name;
    EXPECT_EQ(fake.waits, r.waits) << r.name;
    EXPECT_EQ(fake.outlineBuilds, 0) << r.name;
    // Borrowed once, given back on every exit: the next build can borrow them.
    EXPECT_EQ(fake.prepared, 1) << r.name;
    EXPECT_EQ(fake.finished, 1) << r.name;
  }
  // The same glyph again, with no PDF output: from the glyph cache, built once.
  fake.metricsAnswer = 0;
  fake.metricsBuilds = 0;
  PurgeFontDescriptors();
  // Three glyphs of 10 pixels make 30, out of a single engine build.
  EXPECT_EQ(Job("0 0 moveto (aaa) show currentpoint exch = ="), "30.0\n0.0\n");
  EXPECT_EQ(fake.metricsBuilds, 1);
  ASSERT_FALSE(fake.buffers.empty());
  EXPECT_EQ(fake.buffers.back(), WorkingBuffers());
}

// An engine fault takes the fatal error route instead of raising a PostScript error.
TEST_F(GlyphBuildTest, AFaultOfTheEngineIsFatal) {
  fake.metricsAnswer = -2;
  EXPECT_NE(FatalIdOf([&] { Job(kShowPoint); }), -1);
}

TEST_F(GlyphBuildTest, OutlineBuildAnswersMapToErrorsAndTheGraphicsStateComesBack) {
  // The flag makes BuildGlyphMetrics answer 0, which sends these jobs down the outline route.
  fake.descFlags = kDescHasCDevProc;
  struct Row {
    const char* name;
    int32_t answer, wait;
    std::string output;
  } rows[] = {
      {"done", 0, 0, "10.0\n0.0\n"},
      {"busy, then done", -13, 0, "10.0\n0.0\n"},
      {"too complex", -9, 0, ErrorOf("limitcheck", "show")},
      {"out of memory", -4, 0, ErrorOf("limitcheck", "show")},
      {"busy, then out of memory", -13, -4, ErrorOf("limitcheck", "show")},
      {"a bad argument", -1, 0, ErrorOf("invalidfont", "show")},
      {"a bitmap answer", -5, 0, ErrorOf("invalidfont", "show")},
  };
  for (const Row& r : rows) {
    fake.outlineAnswer = r.answer;
    fake.waitAnswer = r.wait;
    fake.prepared = fake.finished = fake.outlineBuilds = 0;
    fake.modes.clear();
    PurgeFontDescriptors();
    // A successful row prints 9 characters, and the job goes on to show that its line width is
    // still 1. An error message is longer than 12 characters and ends the job before that, so
    // nothing is appended.
    EXPECT_EQ(Job("/d 0 def gsave 1 setlinewidth " + kShowPoint + "currentlinewidth = grestore"),
              r.output + (r.output.size() > 12 ? "" : "1.0\n"))
        << r.name;
    EXPECT_EQ(fake.metricsBuilds, 0) << r.name;
    EXPECT_EQ(fake.outlineBuilds, 1) << r.name;
    EXPECT_EQ(fake.prepared, 1) << r.name;
    EXPECT_EQ(fake.finished, 1) << r.name;
    EXPECT_EQ(fake.modes, std::vector<int32_t>{1}) << r.name;  // hinting, filled
  }
  // On the outline route -7 is fatal, unlike the answers in the rows above.
  fake.outlineAnswer = -7;
  EXPECT_NE(FatalIdOf([&] { Job(kShowPoint); }), -1);
}

TEST_F(GlyphBuildTest, CharpathTakesTheOutlineWithoutHinting) {
  fake.modes.clear();
  // pathbbox leaves the upper y on top, so the values print as ury, urx, lly, llx. The square (1,
  // 2)-(5, 6) moved to (100, 200) gives 206, 105, 202, 101.
  EXPECT_EQ(Job("100 200 moveto (a) false charpath pathbbox 4 {=} repeat"), "206.0\n105.0\n202.0\n101.0\n");
  EXPECT_EQ(fake.metricsBuilds, 0);
  EXPECT_EQ(fake.modes, std::vector<int32_t>{2});
}

TEST_F(GlyphBuildTest, MetricsEntriesAreRead) {
  fake.descFlags = kDescHasMetrics;
  // The entry is rejected after Prepare has run, so the finish hook is due as well. The later job
  // shows /a, which has no entry, and is unaffected.
  EXPECT_EQ(Job("0 0 moveto (b) show"), ErrorOf("invalidfont", "show"));
  EXPECT_EQ(fake.prepared, 1);
  EXPECT_EQ(fake.finished, 1);
  EXPECT_EQ(Job(kShowPoint), "10.0\n0.0\n");
}

// The error comes before Prepare, hence prepared stays 0. makefont and setfont raise nothing
// themselves, and an empty show builds no glyph, so the second job prints done.
TEST_F(GlyphBuildTest, ASingularFontMatrixIsUndefinedResultAtTheFirstGlyph) {
  EXPECT_EQ(Job("/F findfont [0 0 0 0 0 0] makefont setfont (ab) stringwidth"),
            ErrorOf("undefinedresult", "stringwidth"));
  EXPECT_EQ(fake.prepared, 0);
  EXPECT_EQ(Job("/F findfont [0 0 0 0 0 0] makefont setfont 0 0 moveto () show (done) ="), "done\n");
}

// got must hold at least as many floats as want lists.
void ExpectNear(const float* got, std::vector<float> want) {
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << k;
}

// 12 times 0.2 is 2.4 pixels: 2 split off and 0.4 left. 12 times -0.3 is -3.6, which rounds to -4
// and leaves 0.4. The first row's 0.0048 rounds to zero and stays whole in the matrix.
TEST_F(GlyphBuildTest, ATranslationRoundingToZeroIsNotSplitOff) {
  struct Row {
    const char* matrix;
    int32_t split;
    float offset, rest;
  } rows[] = {
      {"[0.001 0 0 0.001 0.0004 0]", 0, 0, 0.0048f},  // 12 x 0.0004 pixels
      {"[0.001 0 0 0.001 0.2 0]", 1, 2, 0.4f},
      {"[0.001 0 0 0.001 -0.3 0]", 1, -4, 0.4f},
      {"[0.001 0 0 0.001 0 0]", 0, 0, 0},
  };
  for (const Row& r : rows) {
    std::string text = std::string("[1 0 0 1 0 0] setmatrix /T << /FontType 3 /FontMatrix ") + r.matrix +
                       " /FontBBox [0 0 1 1] /Encoding StandardEncoding /BuildChar {pop pop} >> definefont "
                       "12 scalefont setfont";
    ASSERT_EQ(RunString(text.c_str()), 0);
    Matrix m;
    FloatPoint offset;
    EXPECT_EQ(ComputeGlyphMatrix(g_gstate->madeFont, CurrentReadyFont(), 0, &m, &offset), r.split) << r.matrix;
    EXPECT_FLOAT_EQ(offset.x, r.offset) << r.matrix;
    EXPECT_NEAR(m.tx, r.rest, 1e-5) << r.matrix;
    EXPECT_FLOAT_EQ(m.a, 0.012f) << r.matrix;
  }
}

TEST_F(GlyphBuildTest, ASplitOffOffsetJoinsTheCacheOriginOfAMetricsBuild) {
  EXPECT_EQ(RunHostJob(&host, "[1 0 0 1 0 0] setmatrix /T << /FontType 3 /FontMatrix [0.001 0 0 0.001 0.2 0] "
                              "/FontBBox [0 0 1 1] /Encoding StandardEncoding /BuildChar {pop pop} >> definefont "
                              "12 scalefont setfont 0 0 moveto (aa) show currentpoint exch = =")
                .output,
            "20.0\n0.0\n");
  EXPECT_EQ(fake.metricsBuilds, 1);  // the offset went into the origin: the glyph was cached
}

TEST_F(GlyphBuildTest, ACDevProcReplacesTheMetricsOfAnOutlineBuild) {
  fake.descFlags = kDescHasCDevProc;
  // The first procedure below drops the selector, rolls w0x up from the bottom and puts 2000 in
  // its place. The second drops the selector and v, prints the box from the top of the stack down
  // and pushes a zero v again. The third leaves nine numbers, one short.
  auto job = [&](const std::string& proc) {
    return RunHostJob(&host, "[1 0 0 1 0 0] setmatrix /C << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] "
                             "/FontBBox [0 0 1 1] /Encoding StandardEncoding /BuildChar {pop pop} /CDevProc " +
                                 proc + " >> definefont 12 scalefont setfont 0 0 moveto (a) show currentpoint exch = =")
        .output;
  };
  // The selector is on top, w0x at the bottom of the ten: w0x := 2000 units, 24 pixels.
  EXPECT_EQ(job("{/a ne {stop} if 10 -1 roll pop 2000 10 1 roll}"), "24.0\n0.0\n");
  EXPECT_EQ(fake.outlineBuilds, 1);
  EXPECT_EQ(fake.finished, 1);
  // The box: the square's corners in glyph space, below v.
  EXPECT_EQ(job("{pop pop pop 4 copy 4 {=} repeat 0 0}"), "500.0\n416.667\n166.667\n83.3333\n10.0\n0.0\n");
  EXPECT_EQ(job("{pop pop}"), ErrorOf("stackunderflow", "show"));
  // The font says it has one, the dictionary has none.
  EXPECT_EQ(RunHostJob(&host, "/N << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
                              "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont setfont "
                              "0 0 moveto (a) show")
                .output,
            ErrorOf("undefined", "show"));
  // Holds over the failing jobs as well: a build that was prepared is finished even when the
  // CDevProc raises or is absent.
  EXPECT_EQ(fake.prepared, fake.finished);
}

// The empty slot is noticed after Prepare, so both jobs still have to be finished. The CDevProc
// flag sends the second job to the outline slot.
TEST_F(GlyphBuildTest, AnEmptyEngineSlotIsInvalidFont) {
  procs.buildMetrics = nullptr;
  EXPECT_EQ(Job(kShowPoint), ErrorOf("invalidfont", "show"));
  fake.descFlags = kDescHasCDevProc;
  procs.buildOutline = nullptr;
  PurgeFontDescriptors();
  EXPECT_EQ(Job(kShowPoint), ErrorOf("invalidfont", "show"));
  EXPECT_EQ(fake.prepared, 2);
  EXPECT_EQ(fake.finished, 2);
}

int32_t g_sinkPoints = 0;
void CountPoint(const FixedPoint*, void*) { ++g_sinkPoints; }

TEST_F(GlyphBuildTest, OutlineOnlyBuildsGiveMetricsAndBoxWithoutCaching) {
  ASSERT_EQ(RunString("/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                      "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont pop /F findfont"),
            0);
  PSObject font = PopOperand();
  // Receives the advance in x and y, then the four box edges.
  float out[6];
  GetGlyphMetrics(font, Name("a"), out);
  // The square at (1, 2)-(5, 6) of the identity space, advance 10.
  ExpectNear(out, {10, 0, 1, 2, 5, 6});
  GetGlyphMetrics(font, Name("a"), out);
  EXPECT_EQ(fake.outlineBuilds, 2);  // not taken from the glyph cache
  EXPECT_EQ(fake.metricsBuilds, 0);
  EXPECT_FALSE(OutlineOnlyMode());
  // A glyph that draws nothing has a zero box.
  fake.draws = false;
  GetGlyphMetrics(font, Name("a"), out);
  ExpectNear(out, {10, 0, 0, 0, 0, 0});
  // A caller's sink gets the points; the box is the engine's, normalised.
  fake.draws = true;
  OutlineSink sink{};
  // The sink's other procedures stay null, so closing the path is not counted: one move and three
  // lines make 4 points.
  sink.moveTo = CountPoint;
  sink.lineTo = CountPoint;
  OutlineResult result{&sink, {}, {}};
  g_sinkPoints = 0;
  RunGlyphOutline(font, Name("a"), &result);
  EXPECT_EQ(g_sinkPoints, 4);
  // The engine left (7, 0, 0, 9); put in order, that is (0, 0, 7, 9).
  ExpectNear(result.box, {0, 0, 7, 9});
  // An error restores the mode.
  fake.outlineAnswer = -1;
  EXPECT_EQ(Raised([&] { GetGlyphMetrics(font, Name("a"), out); }), int32_t(PSError::invalidfont) + 1);
  // The failed build must have put the previous null record back, or later shows would paint
  // nothing.
  EXPECT_FALSE(OutlineOnlyMode());
}

// A PDF output that notes the line parameters each glyph paint sees.
std::vector<std::string> g_paints;
// Rises on suppress and falls on resume, so zero after a job means the calls were paired.
int32_t g_suppressed = 0;
// Reads the graphics state at the moment of painting; after the show the job's own values are back
// and the glyph's can no longer be seen.
void NotePaint(const char* what) {
  char t[200];
  std::snprintf(t, sizeof t, "%s width %g miter %g flat %g dash %u join %u correction %.4f", what,
                g_gstate->lineWidth, g_gstate->miterLimit, g_gstate->flatness, ObjLength(g_gstate->dashArray),
                (g_gstate->flags & kGSLineJoinMask) >> kGSLineJoinShift, GetStrokeDiagonalCorrection());
  g_paints.push_back(t);
  // The job's device goes with the job: its flag is put back while it lives.
  if (g_widened) g_widened->deviceFlag = 0;
  g_widened = nullptr;
}
std::vector<float> g_fillLeft;  // the left edge of each glyph fill's path
void NoteGlyphFill(PDFDevice*, int32_t, const PDFPaintOperands* paint) {
  NotePaint("fill");
  float b[4];
  CopyPathBBox(paint->path, b);
  g_fillLeft.push_back(b[0]);
}
void NoteGlyphStroke(PDFDevice*, const PDFPaintOperands*) { NotePaint("stroke"); }
// The device returned here is the one FillGlyphPath later hands to Resume; a null would skip that
// call.
PDFDevice* Suppress(PDFDevice* d) {
  ++g_suppressed;
  return d;
}
void Resume(PDFDevice*) { --g_suppressed; }

// The address of the procedure table is used as the device pointer, so the current device must be
// cleared before pdf goes away. TearDown also resets the count of forced failures, which would
// otherwise carry over to another test.
class GlyphPaintTest : public GlyphBuildTest {
 protected:
  PDFDeviceProcs pdf{};
  void SetUp() override {
    GlyphBuildTest::SetUp();
    pdf.PDFFill = NoteGlyphFill;
    pdf.PDFStroke = NoteGlyphStroke;
    pdf.PDFSuppressMarks = Suppress;
    pdf.PDFResumeMarks = Resume;
    g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&pdf);
    g_paints.clear();
    g_suppressed = 0;
  }
  void TearDown() override {
    g_currentPDFDevice = nullptr;
    FailOffsetFillAttemptsForTest(0);
    GlyphBuildTest::TearDown();
  }
  // The job's own line parameters, none of which a glyph may use.
  std::string Show(const std::string& size) {
    // The job sets line parameters that differ from a glyph's and prints them after the show,
    // which proves that the glyph's values did not leak into the job.
    return RunHostJob(&host, "[1 0 0 1 0 0] setmatrix /F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] "
                             "/FontBBox [0 0 1 1] /Encoding StandardEncoding /BuildChar {pop pop} /CDevProc {pop} "
                             ">> definefont " +
                                 size +
                                 " scalefont setfont 1 setmiterlimit [3 1] 0 setdash 5 setflat "
                                 "1 setlinejoin 7 setlinewidth 100 100 moveto (a) show currentlinewidth = "
                                 "currentmiterlimit = currentflat = currentlinejoin = currentdash = length =")
        .output;
  }
  // Width, miter limit, flatness and join, then the dash offset before the array length, because
  // currentdash leaves the offset on top.
  const std::string kJobsOwn = "7.0\n1.0\n5.0\n1\n0.0\n2\n";
};

TEST_F(GlyphPaintTest, StrokedFontsAreStrokedWithTheirOwnLineParameters) {
  fake.descFlags = kDescHasCDevProc | kDescStroked;
  // This value must be found again after each job, while the stroke itself sees 0.4046, that is
  // 0.45 times 0.8992.
  SetStrokeDiagonalCorrection(0.25f);
  struct Row {
    const char* name;
    const char* size;
    float strokeWidth;
    const char* paint;
  } rows[] = {
      // 250 units at 12 pixels to the em: 3 pixels, one less for the fill
      // offset: 2 pixels, 166.667 units.
      {"small", "12", 250, "stroke width 166.667 miter 2 flat 0.1875 dash 0 join 0 correction 0.4046"},
      // Under a pixel: no width at all.
      {"hairline", "12", 40, "stroke width 0 miter 2 flat 0.1875 dash 0 join 0 correction 0.4046"},
      // 40 pixels to the em is flat enough at half a pixel; 10 pixels less one.
      {"large", "40", 250, "stroke width 225 miter 2 flat 0.5 dash 0 join 0 correction 0.4046"},
  };
  for (const Row& r : rows) {
    fake.strokeWidth = r.strokeWidth;
    g_paints.clear();
    PurgeFontDescriptors();
    EXPECT_EQ(Show(r.size), kJobsOwn) << r.name;
    EXPECT_EQ(g_paints, std::vector<std::string>{r.paint}) << r.name;
    EXPECT_EQ(fake.modes.back(), 3) << r.name;  // hinted, for stroking
    EXPECT_FLOAT_EQ(GetStrokeDiagonalCorrection(), 0.25f) << r.name;
    EXPECT_EQ(g_suppressed, 0) << r.name;
  }
}

// At size 12 the em is 12 pixels, within 4 to 2000, so the offset fill is used and fails. Size 3
// gives 3 pixels, and 200000 units at size 12 give 2400, so both are filled plainly. Width, join
// and correction are seen unchanged, since a filled glyph sets just miter limit, flatness and
// dash.
TEST_F(GlyphPaintTest, FilledGlyphsAreEmboldenedWithinTheirSizes) {
  fake.descFlags = kDescHasCDevProc;
  // The offset fill fails on every attempt: a glyph filled through it
  // raises limitcheck; a plain fill reaches the PDF output.
  struct Row {
    const char* name;
    const char* size;
    float em;
    std::string output;
    std::vector<std::string> paints;
  } rows[] = {
      {"offset", "12", 1000, "%%[ Error: limitcheck; OffendingCommand: show ]%%\n", {}},
      {"below 4 pixels", "3", 1000, kJobsOwn, {"fill width 7 miter 10 flat 0.1875 dash 0 join 1 correction 0.2500"}},
      {"above 2000 pixels", "12", 200000, kJobsOwn, {"fill width 7 miter 10 flat 0.5 dash 0 join 1 correction 0.2500"}},
  };
  for (const Row& r : rows) {
    SetStrokeDiagonalCorrection(0.25f);
    fake.emLength = r.em;
    g_paints.clear();
    PurgeFontDescriptors();
    // Four failures use up the attempts of one offset fill; the job after the loop shows that
    // three leave one that succeeds.
    FailOffsetFillAttemptsForTest(4);
    EXPECT_EQ(Show(r.size), r.output) << r.name;
    EXPECT_EQ(g_paints, r.paints) << r.name;
    EXPECT_EQ(g_suppressed, 0) << r.name;  // resumed on the error too
  }
  // Three failures are retried at a coarser flatness.
  FailOffsetFillAttemptsForTest(3);
  fake.emLength = 1000;
  PurgeFontDescriptors();
  EXPECT_EQ(Show("12"), kJobsOwn);
}

TEST_F(GlyphPaintTest, DevicesThatWidenLinesGetNoFillOffset) {
  fake.descFlags = kDescHasCDevProc;
  // An offset fill would now fail the job, so output without an error shows that the plain fill
  // was taken.
  FailOffsetFillAttemptsForTest(4);
  fake.widenLines = true;
  SetStrokeDiagonalCorrection(0.25f);
  EXPECT_EQ(Show("12"), kJobsOwn);
  EXPECT_EQ(g_paints, std::vector<std::string>{"fill width 7 miter 10 flat 0.1875 dash 0 join 1 correction 0.2500"});
  // Stroked: the amount widened by half, and no pixel taken off the width.
  fake.descFlags = kDescHasCDevProc | kDescStroked;
  // 250 units are 3 pixels at this size. With no pixel taken off, the line width comes out as 250
  // units again, and the correction is 0.4046 times 1.5, or 0.6069.
  fake.strokeWidth = 250;
  g_paints.clear();
  PurgeFontDescriptors();
  EXPECT_EQ(Show("12"), kJobsOwn);
  EXPECT_EQ(g_paints, std::vector<std::string>{"stroke width 250 miter 2 flat 0.1875 dash 0 join 0 correction 0.6069"});
  EXPECT_EQ(g_widened, nullptr);
}

TEST_F(GlyphBuildTest, VerticalMetricsOfAMetricsBuildGoThroughTheGlyphSpaceTransform) {
  // Static because the description keeps the pointer, and TearDown purges descriptions after this
  // function has returned.
  static const Matrix kThousandth{0.001f, 0, 0, 0.001f, 0, 0};
  auto job = [&](const char* metrics2) {
    return RunHostJob(&host, std::string("[1 0 0 1 0 0] setmatrix /V << /FontType 3 /WMode 1 "
                                         "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
                                         "/Encoding StandardEncoding /BuildChar {pop pop} ") +
                                 metrics2 + " >> definefont 12 scalefont setfont 0 0 moveto (a) show currentpoint exch = =")
        .output;
  };
  // With WMode 1 the show moves by w1. At 0.012 pixel to the unit, -1000 gives -12 and (100, -500)
  // gives (1.2, -6); the engine's transform gives -1000 / 32 = -31.25. The last row has no
  // vertical metrics, so w1 equals w0 and the move is horizontal.
  struct Row {
    const char* name;
    uint32_t flags;
    const Matrix* matrix;
    bool engineTransform;
    const char* metrics2;
    const char* output;
  } rows[] = {
      {"Metrics2 through the font matrix", kDescHasMetrics, &kThousandth, false,
       "/Metrics2 << /a [0 -1000 250 880] >>", "0.0\n-12.0\n"},
      {"Metrics2 through the engine's transform", kDescHasMetrics, nullptr, true,
       "/Metrics2 << /a [0 -1000 250 880] >>", "0.0\n-31.25\n"},
      {"Metrics2 through the glyph matrix", kDescHasMetrics, nullptr, false, "/Metrics2 << /a [100 -500 250 880] >>",
       "1.2\n-6.0\n"},
      {"the default vertical metrics", kDescHasCDevProc | kDescDefaultVMetrics, &kThousandth, false, "",
       "0.0\n-12.0\n"},
      {"horizontal metrics alone", 0, &kThousandth, false, "", "10.0\n0.0\n"},
  };
  for (const Row& r : rows) {
    fake.descFlags = r.flags;
    fake.fontMatrix = r.matrix;
    procs.transformGlyphPoint = r.engineTransform ? TransformPoint32 : nullptr;
    PurgeFontDescriptors();
    EXPECT_EQ(job(r.metrics2), r.output) << r.name;
    EXPECT_EQ(fake.outlineBuilds, 0) << r.name;
  }
}

// A technology whose engine reports metrics only, settled with the
// CDevProc of the font.
int32_t g_settled = 0;
// Bypasses BeginGlyphBuild: no hooks run, no work buffers are borrowed and the record is not
// attached to the show. It therefore has to release the instance and the record itself, either on
// the error path or after settling.
void BuildAndSettle(FontTechnology* t, GlyphRef* g) {
  auto* r = static_cast<GlyphBuildRecord*>(NewGlyphBuildRecord());
  r->glyph = *g;
  r->fontObject = g->font->key.root;
  r->technology = t;
  r->instance = FindFontInstance(g->font, g->readyFont, 0, r->fontObject, r);
  {
    // 10 pixels, given in character space through the glyph's matrix.
    Matrix m;
    FloatPoint offset;
    ComputeGlyphMatrix(g->font, g->readyFont, 0, &m, &offset);
    double d = double(m.a) * m.d - double(m.b) * m.c;
    r->metrics.wx = Fixed(std::lround(10 * m.d / d * 65536.0));
    r->metrics.wy = Fixed(std::lround(-10 * m.b / d * 65536.0));
  }
  r->box[0] = 1 << 16;                   // (1, 2) - (5, 6)
  r->box[1] = 2 << 16;
  r->box[2] = 5 << 16;
  r->box[3] = 6 << 16;
  RunGuarded([&] { SettleEngineMetrics(r, 0); },
             [&] {
               ReleaseFontInstance(r->instance);
               FreeGlyphBuildRecord(r);
             });
  // An error does not get here, so this counts settled builds.
  ++g_settled;
  ReleaseFontInstance(r->instance);
  FreeGlyphBuildRecord(r);
}

TEST_F(GlyphBuildTest, ACDevProcSettlesTheMetricsOfAnEngineBuild) {
  FindFontTechnology(3)->buildGlyph = BuildAndSettle;
  fake.descFlags = kDescHasCDevProc;
  auto job = [&](const std::string& proc, const char* size) {
    return RunHostJob(&host, "[1 0 0 1 0 0] setmatrix /C << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] "
                             "/FontBBox [0 0 1 1] /Encoding StandardEncoding /BuildChar {pop pop} /CDevProc " +
                                 proc + " >> definefont " + size +
                                 " scalefont setfont 0 0 moveto (aa) show currentpoint exch = =")
        .output;
  };
  // The glyph-space values: w0 833.333, the box (83.33 166.67) - (416.67 500).
  g_settled = 0;
  // With the selector popped, 2 index is the box's upper y and 5 index its left edge; a mismatch
  // runs stop. w0x then becomes 2000 units, so two glyphs of 24 pixels make 48.
  EXPECT_EQ(job("{pop 2 index 500 sub abs 0.01 gt {stop} if 5 index 83.3333 sub abs 0.01 gt {stop} if "
                "10 -1 roll pop 2000 10 1 roll}",
                "12"),
            "48.0\n0.0\n");
  EXPECT_EQ(g_settled, 1);  // 24 pixels a glyph: the second came from the cache
  // A result too large for 16.16: the glyph is not cached, the show goes on in reals.
  g_settled = 0;
  // 1000000 units are 12000 pixels, beyond the limit of 8192, so two uncached glyphs add up to
  // 24000.
  EXPECT_EQ(job("{pop 10 -1 roll pop 1000000 10 1 roll}", "12"), "24000.0\n0.0\n");
  EXPECT_EQ(g_settled, 2);
  // Its error leaves the show.
  EXPECT_EQ(job("{pop pop pop}", "12"), ErrorOf("stackunderflow", "show"));
  EXPECT_EQ(job("{pop undefinedname}", "12"), ErrorOf("undefined", "undefinedname"));
}

TEST_F(GlyphPaintTest, TheWholePixelsSplitOffTheGlyphMatrixPlaceTheOutline) {
  fake.descFlags = kDescHasCDevProc;
  // 100 units are 1.2 pixels at this size, under the 4 that the offset fill needs.
  fake.emLength = 100;  // a plain fill
  auto job = [&](const char* tx) {
    return RunHostJob(&host, std::string("[1 0 0 1 0 0] setmatrix /F << /FontType 3 /FontMatrix [0.001 0 0 0.001 ") +
                                 tx +
                                 " 0] /FontBBox [0 0 1 1] /Encoding StandardEncoding /BuildChar {pop pop} "
                                 "/CDevProc {pop} >> definefont 12 scalefont setfont 100 100 moveto (a) show")
        .output;
  };
  g_fillLeft.clear();
  EXPECT_EQ(job("0"), "");
  PurgeFontDescriptors();
  EXPECT_EQ(job("0.2"), "");  // 2.4 pixels: 2 split off, 0.4 left in the matrix
  ASSERT_EQ(g_fillLeft.size(), 2u);
  // The engine draws its square without looking at the matrix, so the 0.4 left there does not show
  // and the edges differ by exactly the 2 split off.
  EXPECT_FLOAT_EQ(g_fillLeft[1] - g_fillLeft[0], 2.0f);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
