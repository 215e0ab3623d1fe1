// Glyph builds through a table-driven fake engine behind the FontType 3 technology.
#include "interp/fonts/glyphbuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interp/fonts/engine.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/technologies.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/graphics/gstate.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/corecontext.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {

struct FakeBuild {
  int32_t metricsAnswer = 0;
  int32_t waitAnswer = 0;   // slot 11 and 13 after -13
  int32_t outlineAnswer = 0;
  uint32_t descFlags = 0;
  Fixed advance = 10 << 16;  // device pixels
  bool draws = true;
  int32_t metricsBuilds = 0, outlineBuilds = 0, waits = 0, checks = 0;
  int32_t prepared = 0, finished = 0;
  std::vector<int32_t> modes;
  std::vector<void*> buffers;  // the work-buffer record each build was given
};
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
  auto* b = static_cast<GlyphBuildRecord*>(CurrentShowContext()->buildRecord);
  Matrix m;
  FloatPoint offset;
  ComputeGlyphMatrix(b->glyph.font, b->glyph.readyFont, b->component, &m, &offset);
  double d = double(m.a) * m.d - double(m.b) * m.c, w = g_fake->advance / 65536.0;
  r->metrics->deviceWidth.x = g_fake->advance;
  r->metrics->wx = Fixed(std::lround(w * m.d / d * 65536.0));
  r->metrics->wy = Fixed(std::lround(-w * m.b / d * 65536.0));
}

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
  r->box[0] = 7 << 16;
  r->box[3] = 9 << 16;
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
int32_t Check(void*) {
  ++g_fake->checks;
  return g_fake->waitAnswer;
}
void Describe(FontTechnology*, void* record) { static_cast<FontDescriptor*>(record)->buildFlags = g_fake->descFlags; }
void Prepare(FontTechnology*, void*) { ++g_fake->prepared; }
void FinishBuild(FontTechnology*, void*) { ++g_fake->finished; }

void BuildThroughEngine(FontTechnology* t, GlyphRef* g) {
  auto* r = static_cast<GlyphBuildRecord*>(NewGlyphBuildRecord());
  r->glyph = *g;
  r->fontObject = g->font->key.root;
  BeginGlyphBuild(t, r);
}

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
    PurgeFontDescriptors();
    FindFontTechnology(3)->engine = nullptr;
    g_fake = nullptr;
    ForgetHostInterpreter();
  }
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

const std::string kShowPoint = "0 0 moveto (a) show currentpoint exch = = ";

std::string ErrorOf(const char* name, const char* command) {
  return std::string("%%[ Error: ") + name + "; OffendingCommand: " + command + " ]%%\n";
}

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
  EXPECT_EQ(Job("0 0 moveto (aaa) show currentpoint exch = ="), "30.0\n0.0\n");
  EXPECT_EQ(fake.metricsBuilds, 1);
  ASSERT_FALSE(fake.buffers.empty());
  EXPECT_EQ(fake.buffers.back(), WorkingBuffers());
}

TEST_F(GlyphBuildTest, AFaultOfTheEngineIsFatal) {
  fake.metricsAnswer = -2;
  EXPECT_NE(FatalIdOf([&] { Job(kShowPoint); }), -1);
}

TEST_F(GlyphBuildTest, OutlineBuildAnswersMapToErrorsAndTheGraphicsStateComesBack) {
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
    EXPECT_EQ(Job("/d 0 def gsave 1 setlinewidth " + kShowPoint + "currentlinewidth = grestore"),
              r.output + (r.output.size() > 12 ? "" : "1.0\n"))
        << r.name;
    EXPECT_EQ(fake.metricsBuilds, 0) << r.name;
    EXPECT_EQ(fake.outlineBuilds, 1) << r.name;
    EXPECT_EQ(fake.prepared, 1) << r.name;
    EXPECT_EQ(fake.finished, 1) << r.name;
    EXPECT_EQ(fake.modes, std::vector<int32_t>{1}) << r.name;  // hinting, filled
  }
  fake.outlineAnswer = -7;
  EXPECT_NE(FatalIdOf([&] { Job(kShowPoint); }), -1);
}

TEST_F(GlyphBuildTest, CharpathTakesTheOutlineWithoutHinting) {
  fake.modes.clear();
  EXPECT_EQ(Job("100 200 moveto (a) false charpath pathbbox 4 {=} repeat"), "206.0\n105.0\n202.0\n101.0\n");
  EXPECT_EQ(fake.metricsBuilds, 0);
  EXPECT_EQ(fake.modes, std::vector<int32_t>{2});
}

TEST_F(GlyphBuildTest, MetricsEntriesAreRead) {
  fake.descFlags = kDescHasMetrics;
  EXPECT_EQ(Job("0 0 moveto (b) show"), ErrorOf("invalidfont", "show"));
  EXPECT_EQ(fake.prepared, 1);
  EXPECT_EQ(fake.finished, 1);
  EXPECT_EQ(Job(kShowPoint), "10.0\n0.0\n");
}

TEST_F(GlyphBuildTest, ASingularFontMatrixIsUndefinedResultAtTheFirstGlyph) {
  EXPECT_EQ(Job("/F findfont [0 0 0 0 0 0] makefont setfont (ab) stringwidth"),
            ErrorOf("undefinedresult", "stringwidth"));
  EXPECT_EQ(fake.prepared, 0);
  EXPECT_EQ(Job("/F findfont [0 0 0 0 0 0] makefont setfont 0 0 moveto () show (done) ="), "done\n");
}

void ExpectNear(const float* got, std::vector<float> want) {
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-3) << k;
}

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
  EXPECT_EQ(fake.prepared, fake.finished);
}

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
  sink.moveTo = CountPoint;
  sink.lineTo = CountPoint;
  OutlineResult result{&sink, {}, {}};
  g_sinkPoints = 0;
  RunGlyphOutline(font, Name("a"), &result);
  EXPECT_EQ(g_sinkPoints, 4);
  ExpectNear(result.box, {0, 0, 7, 9});
  // An error restores the mode.
  fake.outlineAnswer = -1;
  EXPECT_EQ(Raised([&] { GetGlyphMetrics(font, Name("a"), out); }), int32_t(PSError::invalidfont) + 1);
  EXPECT_FALSE(OutlineOnlyMode());
}

}  // namespace
