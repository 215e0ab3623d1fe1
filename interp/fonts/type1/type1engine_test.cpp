/*
 * Drives the Type 1 engine through its public procedures with small charstrings written as words,
 * and checks the sink calls, metrics, boxes, states and memory counts that come back. CS encodes
 * the words, and the Engine fixture owns the instance together with the buffers and glyph program
 * that a build points into. A typical test creates an instance with a matrix, builds, takes the
 * status so that the instance is idle again, and then compares. The allocation counts show that a
 * build, finished or failed, leaves just the instance behind.
 */
#include "interp/fonts/type1/type1engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/glyphprogram.h"
#include "interp/fonts/type1/instance.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;
using t1test::Recorder;

// Charstring text: numbers and command names, encoded as the font format does.
std::string CS(std::initializer_list<const char*> words) {
  // Codes above 255 stand for two-byte commands: 12 is the escape byte and the low byte follows,
  // so seac is written as 12, 6.
  static const struct {
    const char* name;
    int code;
  } kCommands[] = {{"hsbw", 13},     {"rlineto", 5},  {"rmoveto", 21}, {"closepath", 9},
                   {"endchar", 14},  {"rrcurveto", 8}, {"hlineto", 6},  {"vlineto", 7},
                   {"seac", 12 * 256 + 6}};
  std::string out;
  for (const char* w : words) {
    bool done = false;
    for (const auto& c : kCommands) {
      if (std::strcmp(c.name, w) != 0) continue;
      if (c.code > 255) out += static_cast<char>(12), out += static_cast<char>(c.code & 255);
      else out += static_cast<char>(c.code);
      done = true;
    }
    if (done) continue;
    int32_t v = std::atoi(w);
    // Small numbers take one byte, 50 becoming 189. Others take 255 and four bytes, high byte
    // first: 600 gives 255, 0, 0, 2, 88. The two-byte forms of the format are not needed, since
    // the long form holds any value.
    if (v >= -107 && v <= 107) {
      out += static_cast<char>(v + 139);
    } else {
      out += static_cast<char>(255);
      for (int k = 3; k >= 0; --k) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 255);
    }
  }
  return out;
}

// One engine instance with everything a build points into. The members must outlive the instance,
// because the result record and the glyph program hold plain pointers to the buffer, the metrics,
// the box and the strings.
struct Engine {
  t1test::Memory memory;
  FontProgramCallbacks callbacks = t1test::Callbacks();
  t1test::Description d;
  FontEngineProcs procs{};
  void* inst = nullptr;
  std::vector<uint8_t> hintBytes = std::vector<uint8_t>(6168);
  WorkBuffer buffer{hintBytes.data(), static_cast<uint32_t>(hintBytes.size())};
  CharMetrics metrics{};
  Fixed box[4] = {};
  Type1GlyphResult result{&buffer, &metrics, box};
  std::string charstring;
  std::string components;
  std::vector<uint8_t> componentTable = std::vector<uint8_t>(256 * 4);
  GlyphProgram program{};

  Engine() {
    RegisterType1Rasterizer(&procs);
    // The memory is made active before an instance is created, so the allocations of the test are
    // counted here. The destructor clears the pointer, which would otherwise outlive the object.
    t1test::ActiveMemory() = &memory;
  }
  ~Engine() {
    t1test::ActiveMemory() = nullptr;
    if (inst) {
      // These two calls bring an instance from any state to idle: the reset turns busy or done
      // into done, and the check turns done into idle. DestroyInstance would refuse it otherwise.
      ResetInstance(inst);
      CheckStatus(inst);
      DestroyInstance(inst, &callbacks, &memory);
    }
  }
  int32_t Create(const Fixed m[6]) {
    const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
    return CreateInstance(&d.desc, m, nullptr, options, &callbacks, &inst, &memory);
  }
  // Uniform scale without translation; with 1.0 / 64 one character unit is 1024 in fixed point.
  int32_t Create(double s) {
    const Fixed m[6] = {F(s), 0, 0, F(s), 0, 0};
    return Create(m);
  }
  void Component(int code, const std::string& cs) {
    // The filler byte keeps offset 0 free. Unset table entries hold 0, so a real component must
    // not start there.
    if (components.empty()) components.push_back('\0');
    uint32_t off = static_cast<uint32_t>(components.size());
    // Offsets are stored in four bytes, high byte first: the first component lies at 1 and is
    // written as 0, 0, 0, 1.
    for (int k = 0; k < 4; ++k) componentTable[code * 4 + k] = static_cast<uint8_t>(off >> (24 - 8 * k));
    components += cs;
  }
  GlyphProgram* Program(const std::string& cs) {
    // The text is kept in the member because the program points into it; a temporary string would
    // be gone before the build runs.
    charstring = cs;
    program = GlyphProgram{};
    program.charString = reinterpret_cast<const uint8_t*>(charstring.data());
    program.charStringLength = static_cast<uint32_t>(charstring.size());
    // Without components the table fields stay empty, which is the case the missing seac component
    // test relies on.
    if (!components.empty()) {
      program.componentBase = reinterpret_cast<const uint8_t*>(components.data());
      program.componentLength = static_cast<uint32_t>(components.size());
      program.componentOffsets = componentTable.data();
      program.componentOffsetWidth = 4;
    }
    return &program;
  }
  int32_t Outline(const std::string& cs, Recorder* r, int32_t flags = 0) {
    // BuildOutline has a single client pointer for the sink and the allocator. The recorder takes
    // it here, so the allocations are counted through the active memory instead.
    return BuildOutline(inst, &callbacks, Program(cs), &result, &Recorder::kSink, flags, r);
  }
  int32_t Metrics(const std::string& cs) { return BuildMetrics(inst, &callbacks, Program(cs), &result, &memory); }
  int16_t State() const { return static_cast<Type1Instance*>(inst)->state; }
};

// The sidebearing puts the pen at (50, 0); the path then runs through (50, 100), (450, 100), (450,
// 500) and (50, 500). The width is 600.
const std::string kSquare = CS({"50", "600", "hsbw", "0", "100", "rmoveto", "400", "0", "rlineto", "0", "400",
                                "rlineto", "-400", "0", "rlineto", "closepath", "endchar"});

TEST(Type1Engine, TableAndLimits) {
  FontEngineProcs t{};
  ASSERT_EQ(RegisterType1Rasterizer(&t), 0);
  EXPECT_EQ(t.version, 103u);
  EXPECT_EQ(Type1EngineOptions(), 0);
  // Reads the table as an array of pointers, which needs the 16 procedures to come first in the
  // struct, ahead of other fields.
  void* const* slots = reinterpret_cast<void* const*>(&t);
  for (int i = 0; i < 16; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  int32_t v[5];
  EXPECT_EQ(t.getEngineLimits(&v[0], &v[1], &v[2], &v[3], &v[4]), 0);
  EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{16384, 2048, 3072, 4096, 3072}));
  EXPECT_EQ(t.queryFeature(1), 0);
  EXPECT_EQ(t.releasePermanentMemory(), 0);
}

// Walks one instance through idle, done and busy, and checks which calls each state accepts and
// which calls change it.
TEST(Type1Engine, StatusMachine) {
  Engine e;
  ASSERT_EQ(e.Create(1.0 / 64), 0);
  EXPECT_EQ(e.State(), kStateIdle);
  // Taking the status of an idle instance answers idle and leaves it idle.
  EXPECT_EQ(TakeStatus(e.inst), kEngineIdle);
  EXPECT_EQ(ResetInstance(e.inst), kEngineIdle);

  Recorder r;
  EXPECT_EQ(e.Outline(kSquare, &r), kEngineBusy);
  EXPECT_EQ(e.State(), kStateDone);
  // Not idle: a second build is refused and the instance is kept.
  Recorder again;
  EXPECT_EQ(e.Outline(kSquare, &again), kEngineWrongState);
  EXPECT_TRUE(again.calls.empty());
  EXPECT_EQ(e.Metrics(kSquare), kEngineWrongState);
  // The count is kept to show that the refused destroy below frees nothing, not even the inner
  // buffers.
  int32_t frees = e.memory.frees;
  EXPECT_EQ(DestroyInstance(e.inst, &e.callbacks, &e.memory), kEngineBusy);
  EXPECT_EQ(e.memory.frees, frees);
  // The answer 0 is the finished state itself; reading it is what makes the instance idle again.
  EXPECT_EQ(WaitCheck(e.inst), 0);
  EXPECT_EQ(e.State(), kStateIdle);
  EXPECT_EQ(CheckStatus(e.inst), kEngineIdle);

  EXPECT_EQ(e.Metrics(kSquare), kEngineBusy);
  EXPECT_EQ(WaitStatus(e.inst), 0);
  EXPECT_EQ(e.State(), kStateIdle);

  // A busy instance reports busy and stays so; a reset makes it done.
  static_cast<Type1Instance*>(e.inst)->state = kStateBusy;
  EXPECT_EQ(CheckStatus(e.inst), kEngineBusy);
  EXPECT_EQ(TakeStatus(e.inst), kEngineBusy);
  EXPECT_EQ(DestroyInstance(e.inst, &e.callbacks, &e.memory), kEngineBusy);
  // The reset makes the busy instance done, the first take reads that as 0 and idles it, and the
  // second finds it idle.
  EXPECT_EQ(ResetInstance(e.inst), 0);
  EXPECT_EQ(TakeStatus(e.inst), 0);
  EXPECT_EQ(TakeStatus(e.inst), kEngineIdle);

  EXPECT_EQ(DestroyInstance(nullptr, &e.callbacks, &e.memory), kEngineBadArgument);
  EXPECT_EQ(DestroyInstance(e.inst, &e.callbacks, &e.memory), 0);
  // Cleared by hand so that the fixture's destructor does not destroy the instance a second time.
  e.inst = nullptr;
  EXPECT_EQ(e.memory.allocations, e.memory.frees);
}

TEST(Type1Engine, DesignWeights) {
  Engine e;
  ASSERT_EQ(e.Create(1.0 / 64), 0);
  auto* inst = static_cast<Type1Instance*>(e.inst);
  // One weight more than the 16 the engine accepts, to test both sides of the limit.
  Fixed w[17];
  for (int i = 0; i < 17; ++i) w[i] = F(i + 1);
  EXPECT_EQ(SetDesignWeights(w, 17, e.inst), kEngineBadArgument);
  EXPECT_EQ(SetDesignWeights(w, 0, e.inst), kEngineBadArgument);
  EXPECT_EQ(SetDesignWeights(nullptr, 2, e.inst), kEngineBadArgument);
  EXPECT_EQ(SetDesignWeights(w, 2, nullptr), kEngineBadArgument);
  // The four refusals above must not have touched the instance, so the count and the first weight
  // are still zero.
  EXPECT_EQ(inst->weightCount, 0);
  EXPECT_EQ(inst->weights[0], 0);
  EXPECT_EQ(SetDesignWeights(w, 16, e.inst), 0);
  EXPECT_EQ(inst->weightCount, 16);
  EXPECT_EQ(inst->weights[15], F(16));
  EXPECT_EQ(inst->registries[0].count, 16);
}

TEST(Type1Engine, OutlineMetricsAndBox) {
  Engine e;
  ASSERT_EQ(e.Create(1.0 / 64), 0);
  Recorder r;
  ASSERT_EQ(e.Outline(kSquare, &r), kEngineBusy);
  ASSERT_EQ(WaitCheck(e.inst), 0);
  const Fixed u = 1024;  // one unit at 1/64
  EXPECT_EQ(r.calls.front(), "begin");
  // The first point joins the sidebearing 50 and the relative move (0, 100), scaled by 1024 to
  // 51200 and 102400.
  EXPECT_EQ(r.calls.at(1), "m " + std::to_string(50 * u) + "," + std::to_string(100 * u));
  EXPECT_EQ(r.calls.back(), "end");
  EXPECT_EQ(e.box[0], 50 * u);
  EXPECT_EQ(e.box[1], 100 * u);
  // The upper edges lie one fixed-point unit beyond the outermost coordinate: 450 * 1024 + 1 =
  // 460801. The lower edges are exact.
  EXPECT_EQ(e.box[2], 450 * u + 1);
  EXPECT_EQ(e.box[3], 500 * u + 1);
  EXPECT_EQ(e.metrics.wx, F(600));
  EXPECT_EQ(e.metrics.sbx, F(50));
  EXPECT_EQ(e.metrics.deviceWidth.x, 600 * u);
  EXPECT_EQ(e.memory.allocations - e.memory.frees, 1);  // only the instance is left

  // Metrics only: no sink call, the same metrics.
  e.metrics = CharMetrics{};
  ASSERT_EQ(e.Metrics(kSquare), kEngineBusy);
  ASSERT_EQ(WaitStatus(e.inst), 0);
  // The record was cleared before this build, so the values cannot be left over from the outline.
  EXPECT_EQ(e.metrics.wx, F(600));
  EXPECT_EQ(e.metrics.deviceSidebearing.x, 50 * u);
}

TEST(Type1Engine, GlyphThatOnlyMovesHasAZeroBox) {
  Engine e;
  ASSERT_EQ(e.Create(1.0 / 64), 0);
  // Filled with 77 first, so zeros afterwards prove that the build wrote the box.
  e.box[0] = e.box[1] = e.box[2] = e.box[3] = 77;
  Recorder r;
  ASSERT_EQ(e.Outline(CS({"0", "500", "hsbw", "100", "100", "rmoveto", "endchar"}), &r), kEngineBusy);
  ASSERT_EQ(WaitCheck(e.inst), 0);
  for (Fixed v : e.box) EXPECT_EQ(v, 0);
  for (const std::string& c : r.calls) EXPECT_NE(c[0], 'l');
}

// Rotated and mirrored matrices: the sink receives the matrix's own points,
// neither swapped nor negated twice.
TEST(Type1Engine, OutlinesUnderEveryOrientation) {
  // One subpath with two lines and a curve, placed off the axes and uneven in shape, so that a
  // swapped or mirrored result cannot match by chance.
  const std::string glyph = CS({"0", "500", "hsbw", "100", "200", "rmoveto", "300", "0", "rlineto", "-100", "250",
                                "rlineto", "-50", "20", "-100", "0", "-50", "-20", "rrcurveto", "closepath",
                                "endchar"});
  // The same points in absolute units. The curve starts at (300, 450), and its relative steps lead
  // to (250, 470), (150, 470) and (100, 450).
  const double pts[6][2] = {{100, 200}, {400, 200}, {300, 450}, {250, 470}, {150, 470}, {100, 450}};
  const double s = 1.0 / 64;
  // Each row is a, b, c, d: the rotations by 0, 90, 180 and 270 degrees, then three mirrorings,
  // and last a slant with c = 0.25.
  const double cases[][4] = {{1, 0, 0, 1},  {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0},
                             {-1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0},   {1, 0, 0.25, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
    // The matrix is fixed when an instance is created, so each case needs a new engine.
    Engine e;
    const Fixed m[6] = {F(c[0] * s), F(c[1] * s), F(c[2] * s), F(c[3] * s), 0, 0};
    ASSERT_EQ(e.Create(m), 0);
    Recorder r;
    ASSERT_EQ(e.Outline(glyph, &r), kEngineBusy);
    ASSERT_EQ(WaitCheck(e.inst), 0);
    std::vector<std::string> want = {"begin"};
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    std::string p[6];
    for (int i = 0; i < 6; ++i) {
      double x = (c[0] * pts[i][0] + c[2] * pts[i][1]) * s, y = (c[1] * pts[i][0] + c[3] * pts[i][1]) * s;
      p[i] = std::to_string(F(x)) + "," + std::to_string(F(y));
      // The expected box takes in the control points too. The curve itself rises only to 465, but
      // the box has to reach 470 before scaling.
      lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
    }
    want.push_back("m " + p[0]);
    want.push_back("l " + p[1]);
    want.push_back("l " + p[2]);
    // A recorded curve names its start point ahead of the two control points and the end point.
    want.push_back("c " + p[2] + " " + p[3] + " " + p[4] + " " + p[5]);
    // Must hold before the loop below indexes the calls, so a short recording stops the test here.
    ASSERT_GE(r.calls.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.calls[i], want[i]);
    // The tolerance of 0.001 also covers the extra unit at the upper edges.
    EXPECT_NEAR(D(e.box[0]), lo[0], 1e-3);
    EXPECT_NEAR(D(e.box[1]), lo[1], 1e-3);
    EXPECT_NEAR(D(e.box[2]), hi[0], 1e-3);
    EXPECT_NEAR(D(e.box[3]), hi[1], 1e-3);
  }
}

TEST(Type1Engine, SeacGivesShiftedAccentAndBase) {
  Engine e;
  // Base "a" (code 97) and accent "acute" (code 194).
  e.Component(97, CS({"20", "500", "hsbw", "0", "0", "rmoveto", "400", "0", "rlineto", "0", "400", "rlineto",
                      "closepath", "endchar"}));
  // The accent alone starts at (60, 600) and reaches up to y = 700.
  e.Component(194, CS({"60", "300", "hsbw", "0", "600", "rmoveto", "100", "100", "rlineto", "-100", "0",
                       "rlineto", "closepath", "endchar"}));
  ASSERT_EQ(e.Create(1.0), 0);
  Recorder r;
  // asb 60, adx 150, ady 20; the composite's sidebearing 20.
  ASSERT_EQ(e.Outline(CS({"20", "500", "hsbw", "60", "150", "20", "97", "194", "seac"}), &r), kEngineBusy);
  ASSERT_EQ(WaitCheck(e.inst), 0);
  auto P = [](double x, double y) { return std::to_string(F(x)) + "," + std::to_string(F(y)); };
  std::vector<std::string> moves;
  for (const std::string& c : r.calls)
    if (c[0] == 'm') moves.push_back(c.substr(2));
  // The accent pass runs before the base pass: the accent moved by
  // (150 - 60 + 20, 20), then the base at its own place.
  ASSERT_EQ(moves.size(), 2u);
  // The accent's own start (60, 600) plus the shift (110, 20) gives (170, 620).
  EXPECT_EQ(moves[0], P(60 + 110, 620));
  EXPECT_EQ(moves[1], P(20, 0));
  EXPECT_EQ(r.calls.front(), "begin");
  // Two component runs still make one outline for the sink.
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "begin"), 1);
  // The box joins both parts: the right edge is the base's 20 + 400, the top is the accent's 700 +
  // 20.
  EXPECT_EQ(e.box[2], F(420) + 1);
  EXPECT_EQ(e.box[3], F(720) + 1);
  EXPECT_EQ(e.metrics.wx, F(500));  // the composite's metrics, not the accent's
  EXPECT_EQ(e.memory.allocations - e.memory.frees, 1);
}

TEST(Type1Engine, FailuresLeaveTheInstanceIdle) {
  Engine e;
  ASSERT_EQ(e.Create(1.0 / 64), 0);
  Recorder r;
  // An unknown command: malformed.
  EXPECT_EQ(e.Outline(CS({"0", "500", "hsbw"}) + std::string(1, '\x10'), &r), kEngineBadArgument);
  EXPECT_EQ(e.State(), kStateIdle);
  // No outline block: memory.
  e.memory.budget = 0;
  // With no block granted the build fails at its first request, and the same instance builds again
  // once the budget is back.
  EXPECT_EQ(e.Outline(kSquare, &r), kEngineNoMemory);
  EXPECT_EQ(e.State(), kStateIdle);
  e.memory.budget = 100;
  EXPECT_EQ(e.Outline(kSquare, &r), kEngineBusy);
  EXPECT_EQ(WaitCheck(e.inst), 0);
  EXPECT_EQ(e.memory.allocations - e.memory.frees, 1);
  // A second block refused in the middle of a long outline.
  std::vector<const char*> words = {"0", "500", "hsbw"};
  // Sixty lines are more than one outline block holds, so the build has to ask for a second.
  for (int i = 0; i < 60; ++i) words.insert(words.end(), {"10", "10", "rlineto"});
  words.push_back("endchar");
  std::string longGlyph;
  // CS takes a fixed list of words, so the words of this vector are encoded one at a time and
  // joined.
  for (const char* w : words) longGlyph += CS({w});
  // The budget of 1 grants the first block and refuses the next.
  e.memory.budget = 1;
  EXPECT_EQ(e.Outline(longGlyph, &r), kEngineNoMemory);
  EXPECT_EQ(e.State(), kStateIdle);
  // The first block, already filled when the second was refused, has been given back as well.
  EXPECT_EQ(e.memory.allocations - e.memory.frees, 1);
  e.memory.budget = 100;
  // A seac component that is missing.
  EXPECT_EQ(e.Outline(CS({"0", "500", "hsbw", "0", "0", "0", "97", "194", "seac"}), &r), kEngineNoCharstring);
  EXPECT_EQ(e.State(), kStateIdle);
  // Metrics of a malformed charstring.
  EXPECT_EQ(e.Metrics(std::string(1, '\x10')), kEngineBadArgument);
  EXPECT_EQ(e.State(), kStateIdle);
  EXPECT_EQ(e.memory.allocations - e.memory.frees, 1);
}

TEST(Type1Engine, CreateInstanceRefusals) {
  Engine e;
  // The scale is harmless; the x translation of 0.6 is what the setup refuses.
  const Fixed shifted[6] = {F(0.01), 0, 0, F(0.01), F(0.6), 0};
  e.memory.allocations = 0;
  EXPECT_EQ(e.Create(shifted), kEngineTranslationOutOfRange);
  EXPECT_EQ(e.inst, nullptr);
  // The setup refuses after the instance block is allocated, so equal counts show that
  // CreateInstance gave the block back.
  EXPECT_EQ(e.memory.allocations, e.memory.frees);
  e.memory.budget = 0;
  EXPECT_EQ(e.Create(0.01), kEngineNoMemory);
  EXPECT_EQ(e.inst, nullptr);
}

TEST(Type1Engine, TransformGlyphPointUndoesTheOrientation) {
  Engine e;
  const double s = 1.0 / 64;
  const Fixed m[6] = {0, F(s), F(-s), 0, 0, 0};  // 90 degrees
  ASSERT_EQ(e.Create(m), 0);
  FixedPoint out;
  // The matrix takes (x, y) to (-y/64, x/64), so (128, 64) must come out as (-1, 2) however the
  // instance stores its matrix.
  Fixed x = TransformGlyphPoint(e.inst, F(128), F(64), &out);
  EXPECT_EQ(out.x, F(-1));
  EXPECT_EQ(out.y, F(2));
  EXPECT_EQ(x, out.x);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
