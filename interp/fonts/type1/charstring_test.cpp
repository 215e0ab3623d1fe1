// Charstring interpreter: numbers, commands, Subrs, OtherSubrs, flex, blends, seac and the malformed cases.
#include "interp/fonts/type1/charstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/fonts/type1/charsupport.h"
#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/type1engine.h"
#include "tests/type1text.h"

namespace {

// --- Fixtures made with t1asm --------------------------------------------

bool Assemble(const std::vector<std::string>& subrs, const std::map<std::string, std::string>& glyphs,
              Type1Charstrings* out) {
  // The source goes through t1asm and back through the parser, so the tests run on real charstring
  // bytes. A failure of either step gives false.
  std::string font;
  if (!AssembleType1(Type1FontText(subrs, glyphs), &font)) return false;
  return ParseType1Charstrings(font, out);
}

// --- A glyph program over parsed charstrings ------------------------------

struct Program {
  std::string subrBytes{"\0", 1};  // offset 0 means "not in the table"
  std::vector<uint8_t> subrTable;
  std::string componentBytes{"\0", 1};
  std::vector<uint8_t> componentTable;
  // Holds its own copy of the charstring, because the glyph program points at the bytes and the
  // font may go away first. It stays empty when the font lacks the glyph.
  std::string main;
  // Points into this object's own strings and vectors. A Program must therefore stay where it was
  // built: a copy would still point at the first one's memory.
  GlyphProgram gp{};

  // Big-endian, in step with the offset width of 4 set in the constructor. Offset 258 at index 2
  // writes 0, 0, 1, 2 to bytes 8 to 11.
  static void PutOffset(std::vector<uint8_t>& table, size_t index, uint32_t offset) {
    for (int k = 0; k < 4; ++k) table[index * 4 + k] = static_cast<uint8_t>(offset >> (24 - 8 * k));
  }

  // Lays out the Subrs and the encoded glyphs and then points the glyph program at them. The
  // pointers are taken last, since appending to the strings can move their storage. Subrs listed
  // as missing are left out of the bytes.
  Program(const Type1Charstrings& font, const std::string& glyph, const std::vector<int>& missingSubrs = {}) {
    subrTable.assign(font.subrs.size() * 4, 0);
    for (size_t i = 0; i < font.subrs.size(); ++i) {
      bool missing = false;
      for (int m : missingSubrs) missing = missing || m == static_cast<int>(i);
      // The entry stays 0, but the number is still inside the table's count, so a call to it is in
      // range and has to be served by the fetch callback.
      if (missing) continue;
      PutOffset(subrTable, i, static_cast<uint32_t>(subrBytes.size()));
      subrBytes += font.subrs[i];
    }
    // A slot for each code of the standard encoding, so that a seac can find its components by
    // code; those absent from the font stay at 0.
    componentTable.assign(256 * 4, 0);
    const auto& names = StandardEncodingNames();
    for (size_t code = 0; code < names.size() && code < 256; ++code) {
      auto it = font.charstrings.find(names[code]);
      if (names[code] == ".notdef" || it == font.charstrings.end()) continue;
      PutOffset(componentTable, code, static_cast<uint32_t>(componentBytes.size()));
      componentBytes += it->second;
    }
    auto it = font.charstrings.find(glyph);
    if (it != font.charstrings.end()) main = it->second;
    gp.charString = reinterpret_cast<const uint8_t*>(main.data());
    gp.charStringLength = static_cast<uint32_t>(main.size());
    gp.subrsBase = reinterpret_cast<const uint8_t*>(subrBytes.data());
    gp.subrsLength = static_cast<uint32_t>(subrBytes.size());
    gp.subrsOffsets = subrTable.data();
    gp.subrsOffsetCount = static_cast<uint32_t>(font.subrs.size());
    gp.subrsOffsetWidth = 4;
    gp.componentBase = reinterpret_cast<const uint8_t*>(componentBytes.data());
    gp.componentLength = static_cast<uint32_t>(componentBytes.size());
    gp.componentOffsets = componentTable.data();
    gp.componentOffsetWidth = 4;
  }
};

// --- A sink that writes what it receives ----------------------------------

std::string Num(Fixed v) {
  // Whole values are printed without a fraction and others with six significant digits, which
  // keeps the expected logs short: 102400 gives "1.5625". The tolerance is far below one
  // fixed-point step of 1/65536, so no fraction is rounded away.
  char buf[32];
  double d = v / 65536.0;
  if (std::fabs(d - std::round(d)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%.0f", d);
  else
    std::snprintf(buf, sizeof buf, "%.6g", d);
  return buf;
}

// Writes the sink calls as one string of letters and coordinates: B begin, M move, L line, C
// curve, Z close, E end, each ended by a semicolon. A test can then compare the kind, the order
// and the points of all calls at once.
struct Recorder {
  std::string log;
  void Point(const FixedPoint* p) { log += " " + Num(p->x) + " " + Num(p->y); }
};

void RecBegin(void* c) { static_cast<Recorder*>(c)->log += "B;"; }
void RecMove(const FixedPoint* p, void* c) {
  auto* r = static_cast<Recorder*>(c);
  r->log += "M";
  r->Point(p);
  r->log += ";";
}
void RecLine(const FixedPoint* p, void* c) {
  auto* r = static_cast<Recorder*>(c);
  r->log += "L";
  r->Point(p);
  r->log += ";";
}
void RecCurve(const FixedPoint* cur, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* e, void* c) {
  auto* r = static_cast<Recorder*>(c);
  r->log += "C";
  // The current point is logged as well, so a C carries eight numbers, and a run that hands over a
  // wrong starting point shows in the log.
  r->Point(cur);
  r->Point(c1);
  r->Point(c2);
  r->Point(e);
  r->log += ";";
}
void RecClose(void* c) { static_cast<Recorder*>(c)->log += "Z;"; }
void RecEnd(void* c) { static_cast<Recorder*>(c)->log += "E;"; }

const OutlineSink kRecorder = {RecBegin, RecMove, RecLine, RecCurve, RecClose, RecEnd};

// --- Instance and callbacks -----------------------------------------------

void* TestAlloc(uint32_t bytes, void*) { return std::calloc(1, bytes); }
void TestFree(void* block, void*) { std::free(block); }
// Answers success after raising the recorded size. The buffer's pointer is left alone, as these
// tests look at the size and not at the block.
int32_t TestGrow(void* descriptor, uint32_t bytes, int32_t) {
  auto* b = static_cast<WorkBuffer*>(descriptor);
  b->size += bytes;
  return 1;
}

// What the client callback was last given. A count of -1 means that it has not been called since
// the record was reset.
struct OtherSubrCall {
  int32_t count = -1;
  std::vector<Fixed> area;
};
OtherSubrCall g_lastOtherSubr;

// Here n counts the arguments and the OtherSubr number after them. For "1 2 2 31 callothersubr" n
// is 3 and the area holds 1, 2, 31; the callback leaves 10 and 20 in the first two places.
int32_t TestOtherSubrs(int32_t n, void* operands, void*) {
  auto* area = static_cast<Fixed*>(operands);
  g_lastOtherSubr.count = n;
  g_lastOtherSubr.area.assign(area, area + n);
  // The results: each argument times ten, the first popped first.
  for (int32_t i = 0; i < n - 1; ++i) area[i] = area[i] * 10;
  return 1;
}

// An instance, callbacks and result records for calling RunCharString directly. The result points
// at members of the same object, so a harness must not be copied once it is built. State such as
// the BuildCharArray and the weights lasts from one Run to the next, which some tests rely on.
struct Harness {
  Type1Instance inst{};
  FontProgramCallbacks cb{};
  CharMetrics metrics{};
  Fixed box[4]{};
  WorkBuffer buffer{nullptr, 0};
  Type1GlyphResult result{};
  SeacRecord seac{};
  Recorder rec;

  explicit Harness(Fixed scale = kFixedOne) {
    inst.state = kStateIdle;
    inst.matrix[0] = scale;
    inst.matrix[3] = scale;
    // Wide enough for the Subr numbers that the tests call. A test about the limit itself sets its
    // own count.
    inst.subrsCount = 100;
    // Indices 0 to 7 are valid; the malformed case "1 8 put" steps just past the end.
    inst.buildCharLength = 8;
    cb.allocate = TestAlloc;
    cb.free = TestFree;
    cb.growBuffer = TestGrow;
    cb.otherSubrs = TestOtherSubrs;
    result.buffers = &buffer;
    result.metrics = &metrics;
    result.box = box;
  }
  // The array comes from TestAlloc during a run, and no DestroyInstance is called for this
  // instance. Without use it is null, which free accepts.
  ~Harness() { std::free(inst.buildCharArray); }

  // One bare run of the interpreter, without the outline build around it, so a seac is reported
  // and not put together. The recorder travels as the client data, and the seac record is the
  // harness's own, for the test to fill or read.
  int32_t Run(Program& p, int32_t modeWord, const OutlineSink* sink = &kRecorder) {
    CharStringMode mode{modeWord, &seac, nullptr, &rec};
    int32_t r = RunCharString(&inst, &cb, &p.gp, &result, 0, sink, &mode);
    // The run changes the mode word, for example by setting kModeSeacMet, so it is kept for the
    // test to look at.
    lastMode = mode.mode;
    return r;
  }
  int32_t lastMode = 0;
};

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper, and the test would go on.
#define NEED_T1ASM()                                        \
  if (!HaveT1asm()) GTEST_SKIP() << "t1asm is not installed"

// --- Numbers and arithmetic -----------------------------------------------

TEST(CharstringTest, NumbersAndArithmeticReachTheOutline) {
  NEED_T1ASM();
  struct Case {
    const char* name;
    const char* body;
    const char* log;
  };
  // 1000000 does not fit the integer part of 16.16 and becomes usable through its div, which gives
  // 1000. The later "7 2 div" must give 3.5, so the special handling may not outlast one div. In
  // the number forms case, -107 + 1131 gives x 1024 and 108 - 1131 gives y -1023.
  const Case cases[] = {
      {"large dividend over an ordinary divisor", "1000000 1000 div 0 rlineto", "B;M 0 0;L 1000 0;Z;E;"},
      {"32000 pushed without the mark", "32000 10 div 0 rlineto", "B;M 0 0;L 3200 0;Z;E;"},
      {"the mark ends with its div", "1000000 1000 div 7 2 div rlineto", "B;M 0 0;L 1000 3.5;Z;E;"},
      {"one- and two-byte forms", "-107 108 rlineto 1131 -1131 rlineto", "B;M 0 0;L -107 108;L 1024 -1023;Z;E;"},
      {"rmoveto after an unclosed contour closes it", "10 0 rlineto 5 5 rmoveto 0 10 rlineto",
       "B;M 0 0;L 10 0;Z;M 15 5;L 15 15;Z;E;"},
      {"closepath keeps the current point", "10 0 rlineto closepath 0 5 rmoveto 5 0 rlineto",
       "B;M 0 0;L 10 0;Z;M 10 5;L 15 5;Z;E;"},
      {"curves in all three forms", "0 10 20 30 40 0 rrcurveto 10 10 10 10 vhcurveto 5 5 5 5 hvcurveto",
       "B;M 0 0;C 0 0 0 10 20 40 60 40;C 60 40 60 50 70 60 80 60;C 80 60 85 60 90 65 90 70;Z;E;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type1Charstrings font;
    ASSERT_TRUE(Assemble({}, {{"a", std::string("0 500 hsbw\n") + c.body + "\nendchar"}}, &font));
    Program p(font, "a");
    Harness h;
    EXPECT_EQ(h.Run(p, kModeOutline), 0);
    EXPECT_EQ(h.rec.log, c.log);
  }
}

TEST(CharstringTest, OrientationPaintTypeAndSbw) {
  NEED_T1ASM();
  Type1Charstrings font;
  // sbw sets sidebearing (10, 20) and width (600, 30). The line goes to (13, 25), and the curve's
  // relative points add up to (14, 25), (14, 26) and (15, 27); the plain case logs just that.
  ASSERT_TRUE(Assemble({}, {{"a", "10 20 600 30 sbw\n3 5 rlineto 1 0 0 1 1 1 rrcurveto\nendchar"}}, &font));
  Program p(font, "a");
  struct Case {
    const char* name;
    uint32_t flags;
    uint16_t paintType;
    const char* log;
  };
  // The flags change the points on their way to the sink. The metrics checked below stay in
  // character space, so they are the same in all four cases.
  const Case cases[] = {
      {"plain", 0, 0, "B;M 10 20;L 13 25;C 13 25 14 25 14 26 15 27;Z;E;"},
      // Negated x, then swapped: (x, y) reaches the sink as (y, -x).
      {"swapped and x negated", kInstSwapped | kInstNegateX, 0,
       "B;M 20 -10;L 25 -13;C 25 -13 25 -14 26 -14 27 -15;Z;E;"},
      {"y negated", kInstNegateY, 0, "B;M 10 -20;L 13 -25;C 13 -25 14 -25 14 -26 15 -27;Z;E;"},
      {"paint type 2 leaves the contour open", 0, 2, "B;M 10 20;L 13 25;C 13 25 14 25 14 26 15 27;E;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.inst.flags = c.flags;
    h.inst.paintType = c.paintType;
    EXPECT_EQ(h.Run(p, kModeOutline), 0);
    EXPECT_EQ(h.rec.log, c.log);
    EXPECT_EQ(h.metrics.sby, 20 * kFixedOne);
    EXPECT_EQ(h.metrics.wy, 30 * kFixedOne);
    EXPECT_EQ(h.lastMode & kModeWrapped, 0) << "the wrap stays inside the run";
  }
}

TEST(CharstringTest, MetricsOnlyStopsAtTheSidebearingCommand) {
  NEED_T1ASM();
  Type1Charstrings font;
  // Everything after hsbw would be malformed.
  ASSERT_TRUE(Assemble({}, {{"a", "31 480 hsbw\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25"}},
                       &font));
  Program p(font, "a");
  // At this scale the matrix entry is 655, not exactly a hundredth, so a width of 480 becomes
  // about 4.797. The expected values are therefore worked out with FixedMul and the same entry.
  Harness h(kFixedOne / 100);
  EXPECT_EQ(h.Run(p, kModeMetricsOnly), 0);
  // Not even the begin call may reach the sink in this mode.
  EXPECT_EQ(h.rec.log, "");
  EXPECT_EQ(h.metrics.sbx, 31 * kFixedOne);
  EXPECT_EQ(h.metrics.wx, 480 * kFixedOne);
  EXPECT_EQ(h.metrics.sby, 0);
  EXPECT_EQ(h.metrics.deviceWidth.x, FixedMul(480 * kFixedOne, kFixedOne / 100));
  EXPECT_EQ(h.metrics.deviceSidebearing.x, FixedMul(31 * kFixedOne, kFixedOne / 100));
  // The full run reaches the operand-stack overflow.
  Harness full;
  // The 25 numbers after hsbw are one more than the stack of 24 holds. That this run fails shows
  // that the metrics run above really stopped before them.
  EXPECT_EQ(full.Run(p, kModeOutline), -1);
}

TEST(CharstringTest, MetricsOverridesAreRangeChecked) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, {{"a", "31 480 hsbw\n10 0 rlineto\nendchar"}}, &font));
  Program p(font, "a");
  struct Case {
    const char* name;
    int32_t kind;
    Fixed sbx, wx;
    int32_t answer;
    Fixed wantSbx, wantWx;
  };
  // The two Fixed values after the kind are the overrides, then come the answer and the metrics
  // wanted afterwards. A sidebearing of exactly 2000 passes and one step of 1/65536 more gives
  // -10, while a width may be 3000 but not 4096.
  const Case cases[] = {
      {"none", kOverrideNone, 5 * kFixedOne, 7 * kFixedOne, 0, 31 * kFixedOne, 480 * kFixedOne},
      {"width only", kOverrideWidth, 5 * kFixedOne, 7 * kFixedOne, 0, 31 * kFixedOne, 7 * kFixedOne},
      {"sidebearing and width", kOverrideSidebearingWidth, 5 * kFixedOne, 7 * kFixedOne, 0, 5 * kFixedOne,
       7 * kFixedOne},
      {"sidebearing of exactly 2000", kOverrideSidebearingWidth, 2000 * kFixedOne, 7 * kFixedOne, 0,
       2000 * kFixedOne, 7 * kFixedOne},
      {"sidebearing just over 2000", kOverrideSidebearingWidth, 2000 * kFixedOne + 1, 7 * kFixedOne, -10, 0, 0},
      {"width of 3000", kOverrideWidth, 0, 3000 * kFixedOne, 0, 31 * kFixedOne, 3000 * kFixedOne},
      {"width of 4096", kOverrideWidth, 0, 4096 * kFixedOne, -10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // The metrics record is input as well as output: the kind says which of sbx and wx the run
    // takes from it, and the others are replaced by the charstring's own values.
    h.metrics.overrideKind = c.kind;
    h.metrics.sbx = c.sbx;
    h.metrics.wx = c.wx;
    EXPECT_EQ(h.Run(p, kModeOutline), c.answer);
    // After a refused override the metrics and the log are not looked at.
    if (c.answer != 0) continue;
    EXPECT_EQ(h.metrics.sbx, c.wantSbx);
    EXPECT_EQ(h.metrics.wx, c.wantWx);
    // The outline starts at the sidebearing in force.
    EXPECT_EQ(h.rec.log.substr(0, 4 + Num(c.wantSbx).size()), "B;M " + Num(c.wantSbx));
  }
}

// A value in range is returned unchanged, with both limits included. One step beyond either limit
// raises an error, which RunProtected reports as false with the code and the message in the frame.
TEST(CharstringTest, CheckOverrideLimits) {
  EXPECT_EQ(CheckOverride(kSidebearingLimit, kSidebearingLimit), kSidebearingLimit);
  EXPECT_EQ(CheckOverride(-kSidebearingLimit, kSidebearingLimit), -kSidebearingLimit);
  for (Fixed bad : {kSidebearingLimit + 1, -kSidebearingLimit - 1}) {
    HandlerFrame f;
    bool ok = RunProtected(f, [&] { CheckOverride(bad, kSidebearingLimit); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.code, kErrOverrideRange);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.message), "sidebearing or width override out of bounds");
  }
}

// --- Subrs ---------------------------------------------------------------

TEST(CharstringTest, SubrsNestElevenDeepAndNoDeeper) {
  NEED_T1ASM();
  // The main charstring takes one of the twelve levels, which leaves eleven for Subrs. The chain
  // of 11 fits and the chain of 12 needs a thirteenth level.
  for (int chain : {11, 12}) {
    SCOPED_TRACE(chain);
    std::vector<std::string> subrs;
    // Subr i calls Subr i + 1, and the last one draws. For a chain of 11 these are Subrs 0 to 10.
    for (int i = 0; i < chain - 1; ++i) subrs.push_back(std::to_string(i + 1) + " callsubr\nreturn");
    subrs.push_back("1 0 rlineto\nreturn");
    Type1Charstrings font;
    ASSERT_TRUE(Assemble(subrs, {{"a", "0 500 hsbw\n0 callsubr\n0 1 rlineto\nendchar"}}, &font));
    Program p(font, "a");
    Harness h;
    EXPECT_EQ(h.Run(p, kModeOutline), chain == 11 ? 0 : -1);
    if (chain == 11) {
      // The line to (1, 1) comes from the main charstring, so it shows that all the returns found
      // their way back.
      EXPECT_EQ(h.rec.log, "B;M 0 0;L 1 0;L 1 1;Z;E;");
    }
  }
}

TEST(CharstringTest, SubrsComeFromTheFetchWhenTheTableLacksThem) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({"3 0 rlineto\n1 callsubr\n0 4 rlineto\nreturn", "1 1 rlineto\nreturn"},
                       {{"a", "0 500 hsbw\n0 callsubr\n0 callsubr\nendchar"}}, &font));
  // Both Subrs are missing from the table; the fetch serves each from a
  // buffer it reuses, so the caller's bytes must be fetched again on return.
  Program p(font, "a", {0, 1});
  // The fetch is a lambda used as a plain function pointer and so cannot capture; what it needs is
  // kept in statics, set again before the run.
  static std::string s_buffer;
  static const Type1Charstrings* s_font;
  static std::vector<std::pair<int32_t, int32_t>> s_asked;
  s_font = &font;
  s_asked.clear();
  Harness h;
  h.cb.fetch = [](int32_t kind, int32_t index, uint32_t* length, void*) -> const uint8_t* {
    s_asked.emplace_back(kind, index);
    if (kind != 0 || index < 0 || static_cast<size_t>(index) >= s_font->subrs.size()) return nullptr;
    s_buffer.assign(64, '\x0e');  // clobbered with endchar first
    s_buffer = s_font->subrs[index];
    *length = static_cast<uint32_t>(s_buffer.size());
    return reinterpret_cast<const uint8_t*>(s_buffer.data());
  };
  EXPECT_EQ(h.Run(p, kModeOutline), 0);
  // Each call of Subr 0 draws (3, 0), lets Subr 1 draw (1, 1) and then draws (0, 4). That last
  // line would be lost if the run went on reading the buffer that now holds Subr 1.
  EXPECT_EQ(h.rec.log, "B;M 0 0;L 3 0;L 4 1;L 4 5;L 7 5;L 8 6;L 8 10;Z;E;");
  // For one call from the main charstring: Subr 0, then Subr 1, then Subr 0 again on return. The
  // main charstring calls twice, hence six requests. It is not fetched itself, as its bytes lie in
  // the glyph program.
  std::vector<std::pair<int32_t, int32_t>> want = {{0, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 1}, {0, 0}};
  EXPECT_EQ(s_asked, want);
  // Without a fetch the charstring is unavailable.
  Harness none;
  // -11 sets a charstring that cannot be had apart from a malformed one, which answers -1.
  EXPECT_EQ(none.Run(p, kModeOutline), -11);
}

// --- Malformed charstrings -------------------------------------------------

TEST(CharstringTest, MalformedCharstringsAnswerMinusOne) {
  NEED_T1ASM();
  struct Case {
    const char* name;
    const char* body;
  };
  // Most bodies end with endchar, so that a command that wrongly passed would give 0 and be
  // noticed. "1 2 2 index" asks for the third value from the top when two are left, "1 2 3 2 roll"
  // wants three values where there are two, and the eight results exceed the limit of seven.
  const Case cases[] = {
      {"25 operands", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 endchar"},
      {"return without a call", "return"},
      {"put outside the BuildCharArray", "1 8 put endchar"},
      {"get outside the BuildCharArray", "-1 get endchar"},
      {"index below the stack", "1 2 2 index endchar"},
      {"roll below the stack", "1 2 3 2 roll endchar"},
      {"roll of 0", "1 2 0 1 roll endchar"},
      {"pop with nothing to pop", "pop endchar"},
      {"callothersubr 3 with 2 arguments", "1 2 2 3 callothersubr endchar"},
      {"flex end without seven points", "0 1 callothersubr 10 0 rmoveto 0 2 callothersubr 50 10 0 3 0 callothersubr"},
      {"callsubr outside the Subrs", "5 callsubr endchar"},
      {"eight results at once", "1 2 3 4 5 6 7 8 8 40 callothersubr endchar"},
      {"a charstring without endchar", "10 0 rlineto"},
      {"too few operands", "5 rlineto endchar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type1Charstrings font;
    ASSERT_TRUE(Assemble({"return"}, {{"a", std::string("0 500 hsbw\n") + c.body}}, &font));
    Program p(font, "a");
    Harness h;
    // The font has one Subr, so "5 callsubr" is out of range; the harness's count of 100 would let
    // the number through.
    h.inst.subrsCount = 1;
    EXPECT_EQ(h.Run(p, kModeOutline), -1);
  }
  // Raw bytes t1asm does not write: command 0, escape 23, a number cut short.
  for (std::string raw : {std::string("\x8b\x8b\x0d\x00", 4), std::string("\x8b\x8b\x0d\x0c\x17", 5),
                          std::string("\x8b\x8b\x0d\xff\x00\x01", 6)}) {
    Type1Charstrings font;
    // The bytes go in directly, past the assembler. They begin with two zeros and hsbw, so that
    // the run gets beyond the sidebearing command before it meets the bad part.
    font.charstrings["a"] = raw;
    Program p(font, "a");
    Harness h;
    EXPECT_EQ(h.Run(p, kModeOutline), -1);
  }
}

TEST(CharstringTest, StackCommandsAndBuildCharArray) {
  NEED_T1ASM();
  struct Case {
    const char* name;
    const char* body;
    const char* log;
  };
  // The line commands take the top two values. "1 2 3 3 1 roll" leaves 3 1 2 and draws (1, 2).
  // ifelse keeps the first value when the third is not greater than the fourth: 5 and 5 keep 1, 6
  // and 5 keep 2. After setcurrentpoint the contour still starts at (0, 0), but the next line
  // counts from (100, 200).
  const Case cases[] = {
      {"index 0 and negative", "7 0 index -3 index drop rlineto", "B;M 0 0;L 7 7;Z;E;"},
      {"roll", "1 2 3 3 1 roll rlineto", "B;M 0 0;L 1 2;Z;E;"},
      {"put and get", "42 3 put 3 get 3 get rlineto", "B;M 0 0;L 42 42;Z;E;"},
      {"ifelse", "1 2 5 5 ifelse 1 2 6 5 ifelse rlineto", "B;M 0 0;L 1 2;Z;E;"},
      {"and or not eq", "1 0 and 1 0 or rlineto 0 not 3 3 eq rlineto", "B;M 0 0;L 0 1;L 1 2;Z;E;"},
      {"abs neg add sub", "-5 abs 5 neg rlineto 2 3 add 2 3 sub rlineto", "B;M 0 0;L 5 -5;L 10 -6;Z;E;"},
      {"mul sqrt", "3 4 mul 16 sqrt rlineto", "B;M 0 0;L 12 4;Z;E;"},
      {"exch dup drop", "1 2 exch 9 drop rlineto 3 dup rlineto", "B;M 0 0;L 2 1;L 5 4;Z;E;"},
      {"setcurrentpoint", "100 200 setcurrentpoint 1 0 rlineto", "B;M 0 0;L 101 200;Z;E;"},
      {"OtherSubrs arithmetic leave their results on the stack",
       "3 4 2 20 callothersubr pop 6 2 2 21 callothersubr pop rlineto", "B;M 0 0;L 7 4;Z;E;"},
      {"OtherSubrs put and get", "9 2 2 24 callothersubr 2 1 25 callothersubr pop 0 rlineto", "B;M 0 0;L 9 0;Z;E;"},
      {"OtherSubrs ifelse, dup and exch", "1 2 0 3 4 27 callothersubr pop 5 1 29 callothersubr pop pop rlineto",
       "B;M 0 0;L 5 5;Z;E;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type1Charstrings font;
    ASSERT_TRUE(Assemble({}, {{"a", std::string("0 500 hsbw\n") + c.body + "\nendchar"}}, &font));
    Program p(font, "a");
    Harness h;
    EXPECT_EQ(h.Run(p, kModeOutline), 0);
    EXPECT_EQ(h.rec.log, c.log);
  }
}

TEST(CharstringTest, RandomRegistriesAndDesignPosition) {
  NEED_T1ASM();
  Type1Charstrings font;
  // "0 1 2 load" copies two values of registry 0 into the BuildCharArray from index 1 on. "0 1 0 1
  // store" writes one value, array entry 0, to place 1 of registry 0.
  ASSERT_TRUE(Assemble({}, {{"random", "0 500 hsbw\n0 28 callothersubr pop 0 28 callothersubr pop rlineto\nendchar"},
                            {"load", "0 500 hsbw\n0 1 2 load 1 get 2 get rlineto\nendchar"},
                            {"store", "0 500 hsbw\n5 0 put 0 1 0 1 store 9 1 put 0 4 1 1 store\nendchar"}},
                       &font));
  {
    Harness h;
    // From seed 1 the first step gives 1103527590, whose upper half is 16838; 16839 / 65536 is
    // 0.256943, the x of the line. The y is the second draw.
    h.inst.randomSeed = 1;
    Program p(font, "random");
    EXPECT_EQ(h.Run(p, kModeOutline), 0);
    // seed * 1103515245 + 12345, then ((seed >> 16) + 1) / 65536.
    EXPECT_EQ(h.rec.log, "B;M 0 0;L 0.256943 0.587875;Z;E;");
    // The seed must stay in the instance after two steps, so that the next glyph goes on with the
    // sequence.
    EXPECT_EQ(h.inst.randomSeed, 1103527590u * 1103515245u + 12345u);
  }
  {
    Harness h;
    h.inst.weightCount = 2;
    h.inst.weights[0] = kFixedOne * 3 / 4;
    h.inst.weights[1] = kFixedOne / 4;
    // The registry has length 2 and points at the instance's weights themselves, so a store to it
    // changes the weights directly.
    h.inst.registries[0] = {2, h.inst.weights};
    Program load(font, "load");
    EXPECT_EQ(h.Run(load, kModeOutline), 0);
    EXPECT_EQ(h.rec.log, "B;M 0 0;L 0.75 0.25;Z;E;");
    // Store writes registry 0, the weights; a store past its end is ignored.
    Program store(font, "store");
    EXPECT_EQ(h.Run(store, kModeOutline), 0);
    EXPECT_EQ(h.inst.weights[0], kFixedOne * 3 / 4);
    // The 5 came through array entry 0. The 9 was aimed at place 4 of a registry of length 2 and
    // must leave no trace, nor make the run fail.
    EXPECT_EQ(h.inst.weights[1], 5 * kFixedOne);
  }
  {
    // 0 500 hsbw; 10 10 0 setdesignposition (escape 19); 1 0 rlineto; endchar.
    Type1Charstrings raw;
    raw.charstrings["a"] = std::string("\x8b\xf8\x88\x0d\x95\x95\x8b\x0c\x13\x8c\x8b\x05\x0e");
    Program p(raw, "a");
    Harness h;
    EXPECT_EQ(h.Run(p, kModeOutline), 0);
    // The first two operands set the current point to (10, 10), and the line then adds (1, 0). The
    // contour itself was begun at (0, 0).
    EXPECT_EQ(h.rec.log, "B;M 0 0;L 11 10;Z;E;");
    EXPECT_EQ(h.inst.weightCount, 2);
    // The single axis value 0 becomes (0 + 100) / 200, so the two masters share equally.
    EXPECT_EQ(h.inst.weights[1], kFixedOne / 2);
    // Two axes give four weights by multilinear interpolation: (v + 100) / 200.
    raw.charstrings["b"] = std::string("\x8b\xf8\x88\x0d\x8b\x8b\x8b\xef\x0c\x13\x0e");  // 0 0 0 100
    Program q(raw, "b");
    Harness two;
    EXPECT_EQ(two.Run(q, kModeOutline), 0);
    EXPECT_EQ(two.inst.weightCount, 4);
    EXPECT_EQ(two.inst.weights[1], 0);  // t = (0.5, 1): (1-1) * 0.5
    EXPECT_EQ(two.inst.weights[2], kFixedOne / 2);
    EXPECT_EQ(two.inst.weights[3], kFixedOne / 2);
    // Seven operands are too many.
    raw.charstrings["c"] = std::string("\x8b\xf8\x88\x0d\x8b\x8b\x8b\x8b\x8b\x8b\x8b\x0c\x13\x0e");
    Program r(raw, "c");
    Harness seven;
    // Two of the operands are the point, which would leave five axes.
    EXPECT_EQ(seven.Run(r, kModeOutline), -1);
  }
}

// The BuildCharArray belongs to the instance: made on first use, kept across
// glyphs, freed once with the instance.
struct Allocations {
  // Blocks handed out and not yet given back, with their sizes. Empty at the end means that
  // nothing leaked.
  std::map<void*, uint32_t> live;
  // Frees of a pointer that is not in the live map, such as a second free of the same block.
  int32_t badFrees = 0;
};
// The build's client data is the sink's, so the count is kept aside.
Allocations g_allocations;
void* CountedAlloc(uint32_t bytes, void*) {
  void* p = std::calloc(1, bytes);
  g_allocations.live[p] = bytes;
  return p;
}
void CountedFree(void* p, void*) {
  Allocations* a = &g_allocations;
  if (!p) return;
  // Such a block is counted and not passed on to std::free, so a double free shows up as a failed
  // expectation and not as a crash of the test program.
  if (a->live.erase(p) == 0) {
    ++a->badFrees;
    return;
  }
  std::free(p);
}

TEST(CharstringTest, BuildCharArrayLivesWithTheInstance) {
  NEED_T1ASM();
  Type1Charstrings font;
  // Glyph a stores 7 at index 1, and glyph b reads index 1 without storing anything, so b can draw
  // (7, 7) only if the array outlives the first glyph.
  ASSERT_TRUE(Assemble({}, {{"a", "0 500 hsbw\n7 1 put 1 get 0 rlineto\nendchar"},
                            {"b", "0 500 hsbw\n1 get 1 get rlineto\nendchar"}},
                       &font));
  static FontEngineProcs table;
  ASSERT_EQ(RegisterType1Rasterizer(&table), 0);
  HintValues hints{};
  Type1Description desc{};
  desc.matrix[0] = kFracOne / 1000;
  desc.matrix[3] = kFracOne / 1000;
  desc.buildCharLength = 4;
  desc.hints = &hints;
  // The record is global, so it is emptied before the instance makes its first allocation.
  g_allocations = {};
  Allocations& mem = g_allocations;
  FontProgramCallbacks cb{};
  cb.allocate = CountedAlloc;
  cb.free = CountedFree;
  cb.growBuffer = TestGrow;
  const Fixed matrix[6] = {kFixedOne, 0, 0, kFixedOne, 0, 0};
  const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  void* instance = nullptr;
  ASSERT_EQ(CreateInstance(&desc, matrix, nullptr, options, &cb, &instance, &mem), 0);
  std::string logs;
  for (const char* glyph : {"a", "b"}) {
    Program p(font, glyph);
    CharMetrics metrics{};
    Fixed box[4];
    WorkBuffer buffer{nullptr, 0};
    Type1GlyphResult result{&buffer, &metrics, box};
    Recorder rec;
    ASSERT_EQ(BuildOutline(instance, &cb, &p.gp, &result, &kRecorder, 0, &rec), kEngineBusy);
    EXPECT_EQ(WaitCheck(instance), 0);
    logs += rec.log;
  }
  EXPECT_EQ(logs, "B;M 0 0;L 7 0;Z;E;B;M 0 0;L 7 7;Z;E;");
  // The instance was made through the counting callbacks and must give back all its blocks through
  // them, the BuildCharArray included; the two checks below rely on this call.
  EXPECT_EQ(DestroyInstance(instance, &cb, &mem), 0);
  EXPECT_TRUE(mem.live.empty());
  EXPECT_EQ(mem.badFrees, 0);
}

// Random charstrings and Subrs, each in a block of its own size: every run
// ends with one of the engine's answers and reads nothing outside its bytes.
TEST(CharstringTest, RandomCharstringsStayInsideTheirBytes) {
  uint32_t seed = 12345;
  // A fixed seed makes each round repeatable, so a round number in a failure message is enough to
  // find its bytes. The low eight bits are shifted out because they repeat with short periods in
  // such a generator.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // Mixes small numbers, arbitrary bytes, escapes, OtherSubr calls and plain commands, so that
  // runs get past the first few bytes often enough to reach deeper code. The length is a lower
  // bound: the last piece may run up to five bytes over.
  auto randomCharstring = [&](size_t length) {
    std::vector<uint8_t> cs;
    while (cs.size() < length) {
      uint32_t kind = next(10);
      if (kind < 4) {
        // Gives 135 to 143, the one-byte forms of -4 to 4, so the numbers fall both inside and
        // outside the six Subrs.
        cs.push_back(static_cast<uint8_t>(139 + next(9) - 4));  // small numbers, Subrs indices among them
      } else if (kind < 5) {
        cs.push_back(static_cast<uint8_t>(next(256)));
      } else if (kind < 6) {
        cs.push_back(12);
        cs.push_back(static_cast<uint8_t>(next(36)));
      } else if (kind < 7) {
        for (uint8_t b : {139, 139, 139, 139, 12, 16}) cs.push_back(b);  // callothersubr with few arguments
        // Replaces the fourth number, the one just before the escape, with an OtherSubr number
        // from 0 to 31. The zero before it is then the argument count.
        cs[cs.size() - 3] = static_cast<uint8_t>(139 + next(32));
      } else {
        static const uint8_t kCommands[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 21, 22, 30, 31};
        cs.push_back(kCommands[next(sizeof kCommands)]);
      }
    }
    return cs;
  };
  // 1 is the answer for a composite glyph; the negative ones are failures. Any other value means
  // that a run ended in a way its callers do not expect.
  const int32_t allowed[] = {0, 1, -1, -4, -10, -11};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::vector<uint8_t>> subrs;
    for (int i = 0; i < 6; ++i) subrs.push_back(randomCharstring(next(40)));
    std::vector<uint8_t> main = randomCharstring(1 + next(80));
    static std::vector<std::vector<uint8_t>>* s_subrs;
    s_subrs = &subrs;
    GlyphProgram gp{};
    gp.charString = main.data();
    gp.charStringLength = static_cast<uint32_t>(main.size());
    Harness h;
    h.inst.subrsCount = 6;
    h.inst.weightCount = static_cast<int32_t>(next(3));
    h.inst.weights[1] = kFixedOne / 3;
    // No client callback is set, so OtherSubrs that would go to the client are met without one.
    h.cb.otherSubrs = nullptr;
    h.cb.fetch = [](int32_t kind, int32_t index, uint32_t* length, void*) -> const uint8_t* {
      if (kind != 0 || index < 0 || index >= static_cast<int32_t>(s_subrs->size())) return nullptr;
      const std::vector<uint8_t>& v = (*s_subrs)[index];
      *length = static_cast<uint32_t>(v.size());
      // An empty Subr is answered as not available, since it has no first byte to point at.
      return v.empty() ? nullptr : v.data();
    };
    // The three runs share one harness, so what a broken run leaves in the instance is met by the
    // next mode as well.
    for (int32_t mode : {kModeOutline, kModeOutline | kModeHintsWanted, kModeMetricsOnly}) {
      CharStringMode m{mode, &h.seac, nullptr, &h.rec};
      int32_t r = RunCharString(&h.inst, &h.cb, &gp, &h.result, 0, &kRecorder, &m);
      bool known = false;
      for (int32_t a : allowed) known = known || r == a;
      EXPECT_TRUE(known) << "round " << round << " answered " << r;
    }
  }
}

// --- OtherSubrs ----------------------------------------------------------

TEST(CharstringTest, OtherSubrsAboveThirtyGoToTheClient) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, {{"a", "0 500 hsbw\n1 2 2 31 callothersubr pop pop rlineto\nendchar"}}, &font));
  Program p(font, "a");
  Harness h;
  // Cleared first, so that the count checked below must come from this run.
  g_lastOtherSubr = {};
  EXPECT_EQ(h.Run(p, kModeOutline), 0);
  // The client gets the arguments and the number and leaves its results
  // first popped first: the first pop takes 10, the second 20.
  ASSERT_EQ(g_lastOtherSubr.count, 3);
  EXPECT_EQ(g_lastOtherSubr.area, (std::vector<Fixed>{1 * kFixedOne, 2 * kFixedOne, 31 * kFixedOne}));
  // The first pop pushes 10 and the second 20, so rlineto reads them as dx 10 and dy 20.
  EXPECT_EQ(h.rec.log, "B;M 0 0;L 10 20;Z;E;");
}

int32_t g_raiseCode = 0;
// RaiseError does not come back, so there is no value to return.
int32_t RaisingOtherSubrs(int32_t, void*, void*) { RaiseError(g_raiseCode); }

TEST(CharstringTest, ErrorsRaisedInsideBecomeAnswers) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, {{"a", "0 500 hsbw\n0 40 callothersubr\nendchar"}}, &font));
  Program p(font, "a");
  // Engine failures 257..272 are answered as 256 - n; memory (260) and
  // anything else travel on.
  struct Case {
    int32_t code;
    int32_t answer;  // 1: raised again
  };
  // Takes both ends of the engine's range and a code inside it: 256 - 257 = -1, 256 - 266 = -10
  // and 256 - 272 = -16. 260 lies in the range but must not be turned into -4, and kErrLimitCheck
  // stands for the errors from outside it.
  for (Case c : {Case{257, -1}, Case{266, -10}, Case{272, -16}, Case{260, 1}, Case{kErrLimitCheck, 1}}) {
    SCOPED_TRACE(c.code);
    Harness h;
    h.cb.otherSubrs = RaisingOtherSubrs;
    g_raiseCode = c.code;
    int32_t answer = 0;
    HandlerFrame f;
    // The outer frame catches what the run raises again. When the run answers instead, nothing
    // reaches this frame and ok is true.
    bool ok = RunProtected(f, [&] { answer = h.Run(p, kModeOutline); });
    if (c.answer == 1) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(f.code, c.code);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(answer, c.answer);
    }
  }
}

TEST(CharstringTest, HintMemoryIsAskedForOutlinesOnly) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, {{"a", "0 500 hsbw\n10 0 rlineto\nendchar"}}, &font));
  Program p(font, "a");
  static uint32_t s_asked;
  Harness h;
  // Short of the hint memory by 168 bytes. The request must be for the difference, not for the
  // whole 6168.
  h.buffer.size = 6000;
  h.cb.growBuffer = [](void*, uint32_t bytes, int32_t) -> int32_t {
    s_asked = bytes;
    return 0;
  };
  s_asked = 0;
  // The refused growth is answered as -4, and the empty log below shows that it was asked for
  // before anything was drawn.
  EXPECT_EQ(h.Run(p, kModeOutline), -4);
  EXPECT_EQ(s_asked, 6168u - 6000u);
  EXPECT_EQ(h.rec.log, "");
  s_asked = 0;
  EXPECT_EQ(h.Run(p, kModeMetricsOnly), 0);
  EXPECT_EQ(s_asked, 0u);
  // Exactly enough: the callback would still refuse, so the run succeeds only if it does not ask.
  h.buffer.size = 6168;
  EXPECT_EQ(h.Run(p, kModeOutline), 0);
  EXPECT_EQ(s_asked, 0u);
}

TEST(CharstringTest, HintReplacementCallsTheNamedSubr) {
  NEED_T1ASM();
  Type1Charstrings font;
  // Subr 1 draws a line besides giving its stem, so the outline shows whether it was the one
  // called. The pop has to bring back the 1 that was passed to OtherSubr 3; Subr 0 would draw
  // nothing.
  ASSERT_TRUE(Assemble({"return", "0 0 hstem\n20 0 rlineto\nreturn"},
                       {{"a", "0 500 hsbw\n10 20 hstem\n1 1 3 callothersubr\npop\ncallsubr\n0 5 rlineto\nendchar"}},
                       &font));
  Program p(font, "a");
  Harness h;
  EXPECT_EQ(h.Run(p, kModeOutline | kModeHintsWanted), 0);
  EXPECT_EQ(h.rec.log, "B;M 0 0;L 20 0;L 20 5;Z;E;");
}

TEST(CharstringTest, BlendOfTwoMasters) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, {{"a", "0 500 hsbw\n100 40 2 14 callothersubr pop 0 rlineto\n"
                                  "10 20 4 8 4 15 callothersubr pop pop rlineto\nendchar"}},
                       &font));
  Program p(font, "a");
  Harness h;
  // With two masters a value has one delta, weighted by the second weight. OtherSubr 14 blends one
  // value and 15 blends two, with the values first and their deltas after them.
  h.inst.weightCount = 2;
  h.inst.weights[0] = kFixedOne * 3 / 4;
  h.inst.weights[1] = kFixedOne / 4;
  EXPECT_EQ(h.Run(p, kModeOutline), 0);
  // 100 + 0.25 * 40 = 110; then (10 + 0.25 * 4, 20 + 0.25 * 8).
  EXPECT_EQ(h.rec.log, "B;M 0 0;L 110 0;L 121 22;Z;E;");
  // Without weights the run ends there.
  Harness plain;
  EXPECT_EQ(plain.Run(p, kModeOutline), 0);
  // The answer is still 0, but the outline stops after its opening move, with neither a close nor
  // an end call.
  EXPECT_EQ(plain.rec.log, "B;M 0 0;");
}

TEST(CharstringTest, BlendValuesOverFourMasters) {
  Fixed weights[4] = {0, kFixedOne / 2, kFixedOne / 4, kFixedOne / 8};
  // Two values, each with three deltas.
  Fixed stack[8] = {100 * kFixedOne, 10 * kFixedOne, 8 * kFixedOne, 16 * kFixedOne,
                    32 * kFixedOne,  2 * kFixedOne,  4 * kFixedOne, 8 * kFixedOne};
  // The two values lie first and then the deltas, three for 100 and three for 10. So 100 + 8/2 +
  // 16/4 + 32/8 = 112 and 10 + 2/2 + 4/4 + 8/8 = 13. The weight of the first master is 0 here and
  // plays no part. The results replace the values, and the new stack top lies just after them.
  Fixed* top = BlendValues(stack + 8, weights, 4, 2);
  EXPECT_EQ(top, stack + 2);
  EXPECT_EQ(stack[0], 112 * kFixedOne);
  EXPECT_EQ(stack[1], 13 * kFixedOne);
}

// --- Flex -------------------------------------------------------------------

// A horizontal flex from (0, 0) to (200, 0) whose joint lies depth units up.
std::string FlexGlyph(int depth) {
  // Calls the OtherSubrs directly, without wrapping Subrs. The last call passes the flex height
  // 50, in hundredths of a pixel, and the end point (200, 0), which the two pops then return for
  // setcurrentpoint. The closing line of 100 units shows that the point was right.
  std::ostringstream s;
  s << "0 500 hsbw\n0 1 callothersubr\n"
    << "100 0 rmoveto 0 2 callothersubr\n"  // reference point (100, 0)
    << "-50 0 rmoveto 0 2 callothersubr\n"  // (50, 0)
    << "25 " << depth << " rmoveto 0 2 callothersubr\n"  // (75, depth)
    << "25 0 rmoveto 0 2 callothersubr\n"   // joint (100, depth)
    << "25 0 rmoveto 0 2 callothersubr\n"   // (125, depth)
    << "25 " << -depth << " rmoveto 0 2 callothersubr\n"  // (150, 0)
    << "50 0 rmoveto 0 2 callothersubr\n"   // end (200, 0)
    << "50 200 0 3 0 callothersubr pop pop setcurrentpoint\n0 100 rlineto\nendchar";
  return s.str();
}

TEST(CharstringTest, FlexThroughOtherSubrsZeroToTwo) {
  NEED_T1ASM();
  struct Case {
    const char* name;
    int depth;
    Fixed scale;
    int32_t mode;
    const char* log;
  };
  // The scale of 1/32 turns the end at 200 units into 6.25 and the following line of 100 units
  // into 3.125. A null log asks for the looser check below: two curves that end in the right
  // place.
  const Case cases[] = {
      {"two curves when no hints are wanted", 20, kFixedOne, 0,
       "B;M 0 0;C 0 0 50 0 75 20 100 20;C 100 20 125 20 150 0 200 0;L 200 100;Z;E;"},
      {"two curves when deep enough", 20, kFixedOne, kModeHintsWanted,
       "B;M 0 0;C 0 0 50 0 75 20 100 20;C 100 20 125 20 150 0 200 0;L 200 100;Z;E;"},
      // At 1/32 pixel per unit 13 units are 0.41 pixel, under 50 / 100.
      {"a line when 0.4 pixel deep", 13, kFixedOne / 32, kModeHintsWanted, "B;M 0 0;L 6.25 0;L 6.25 3.125;Z;E;"},
      {"curves when 0.6 pixel deep", 19, kFixedOne / 32, kModeHintsWanted, nullptr},
      // Kept: the joint at 19/32 pixel moves to the mirrored place in its
      // pixel, 1.0, so joint and neighbours rise by 13 units to y 32.
      {"the kept joint placed in its pixel", 19, kFixedOne / 32, kModeHintsWanted,
       "B;M 0 0;C 0 0 1.5625 0 2.34375 1 3.125 1;C 3.125 1 3.90625 1 4.6875 0 6.25 0;L 6.25 3.125;Z;E;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type1Charstrings font;
    ASSERT_TRUE(Assemble({}, {{"a", FlexGlyph(c.depth)}}, &font));
    Program p(font, "a");
    Harness h(c.scale);
    EXPECT_EQ(h.Run(p, kModeOutline | c.mode), 0);
    if (c.log) {
      EXPECT_EQ(h.rec.log, c.log);
    } else {
      // A flattened flex would be a single line to (6.25, 0), so that line must not appear.
      EXPECT_EQ(h.rec.log.find("L 6.25 0;"), std::string::npos) << h.rec.log;
      EXPECT_EQ(std::count(h.rec.log.begin(), h.rec.log.end(), 'C'), 2) << h.rec.log;
      EXPECT_NE(h.rec.log.find(" 6.25 0;L 6.25 3.125;Z;E;"), std::string::npos) << h.rec.log;
    }
  }
}

// --- Seac ------------------------------------------------------------------

const std::map<std::string, std::string> kSeacGlyphs = {
    {"A", "20 600 hsbw\n0 0 rmoveto 300 0 rlineto 0 400 rlineto closepath\nendchar"},
    {"acute", "40 300 hsbw\n0 0 rmoveto 50 0 rlineto 0 50 rlineto closepath\nendchar"},
    {"Aacute", "30 600 hsbw\n40 180 500 65 194 seac"},
    {"Bad", "20 600 hsbw\n40 180 500 65 194 seac"},
};

TEST(CharstringTest, SeacInOutlineModeFillsTheShiftRecord) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, kSeacGlyphs, &font));
  Program p(font, "Aacute");
  // The half scale shows that the shift is recorded in device units: 170 and 500 units become 85
  // and 250.
  Harness h(kFixedOne / 2);
  // The answer 1 says that a composite was met and its parts are still to be run; the caller finds
  // the shift and the two codes in the record.
  EXPECT_EQ(h.Run(p, kModeOutline), 1);
  EXPECT_TRUE(h.lastMode & kModeSeacMet);
  // (adx - asb + sbx, ady) = (180 - 40 + 30, 500) at half scale.
  EXPECT_EQ(h.seac.dx, 85 * kFixedOne);
  EXPECT_EQ(h.seac.dy, 250 * kFixedOne);
  EXPECT_EQ(h.seac.base, 65);
  EXPECT_EQ(h.seac.accent, 194);
}

TEST(CharstringTest, SeacInsideAComponentAnswersMinusOne) {
  NEED_T1ASM();
  Type1Charstrings font;
  std::map<std::string, std::string> glyphs = kSeacGlyphs;
  glyphs["acute"] = glyphs["Bad"];  // the accent is itself a composite
  ASSERT_TRUE(Assemble({}, glyphs, &font));
  Program p(font, "Aacute");
  Harness h;
  // Filled by hand, as the outline build would have it after the first run: no shift, accent code
  // 194 and base code 65. The mode then chooses which of the two is run.
  h.seac = SeacRecord{0, 0, 194, 65};
  EXPECT_EQ(h.Run(p, kModeOutline | kModeSeacAccent), -1);
  EXPECT_TRUE(h.lastMode & kModeSeacMet);
  Harness base;
  base.seac = SeacRecord{0, 0, 194, 65};
  EXPECT_EQ(base.Run(p, kModeOutline | kModeSeacBase), 0);
  // The outline starts at 20, the sidebearing of A itself, and not at the composite's 30. The
  // first move comes from the start of the run and the second from the glyph's own "0 0 rmoveto".
  EXPECT_EQ(base.rec.log, "B;M 20 0;M 20 0;L 320 0;L 320 400;Z;E;");
}

TEST(CharstringTest, SeacGivesTheShiftedAccentAndTheBase) {
  NEED_T1ASM();
  Type1Charstrings font;
  ASSERT_TRUE(Assemble({}, kSeacGlyphs, &font));
  static FontEngineProcs table;
  ASSERT_EQ(RegisterType1Rasterizer(&table), 0);
  Program p(font, "Aacute");
  Harness h;
  // Goes through the whole build, which takes the shift record of the first run and then runs the
  // accent and the base. One begin call covers both parts, while each part has its own end call.
  ASSERT_EQ(BuildOutline(&h.inst, &h.cb, &p.gp, &h.result, &kRecorder, 0, &h.rec), kEngineBusy);
  EXPECT_EQ(WaitCheck(&h.inst), 0);
  // The accent drawn from its own sidebearing (40, 0) and moved by
  // (adx - asb + sbx, ady) = (180 - 40 + 30, 500), then the base glyph.
  EXPECT_EQ(h.rec.log, "B;M 210 500;L 260 500;L 260 550;Z;E;M 20 0;L 320 0;L 320 400;Z;E;");
  EXPECT_EQ(h.metrics.wx, 600 * kFixedOne);
  // The metrics left at the end are those of the base glyph, which ran last: the composite's own
  // sidebearing is 30.
  EXPECT_EQ(h.metrics.sbx, 20 * kFixedOne);
  // The box covers both parts, x from the base and the top from the accent at 550. Its upper edges
  // lie one step of 1/65536 beyond the largest coordinates.
  const Fixed box[4] = {20 * kFixedOne, 0, 320 * kFixedOne + 1, 550 * kFixedOne + 1};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(h.box[k], box[k]) << k;
  // An accent that is itself a composite fails the build.
  std::map<std::string, std::string> glyphs = kSeacGlyphs;
  glyphs["acute"] = glyphs["Bad"];
  Type1Charstrings nested;
  ASSERT_TRUE(Assemble({}, glyphs, &nested));
  Program q(nested, "Aacute");
  Harness bad;
  EXPECT_EQ(BuildOutline(&bad.inst, &bad.cb, &q.gp, &bad.result, &kRecorder, 0, &bad.rec), -1);
  // A failed build must not leave the instance busy, or the next glyph could not be started.
  EXPECT_EQ(bad.inst.state, kStateIdle);
}

// --- Restarts of a hinted run ----------------------------------------------

// Two horizontal stems 30 units high, their centres 100 units (1.2 pixels at
// 12 pixels per em) apart, and their two bars; in the direct pass the
// separation pass moves the upper one a pixel up (the lock pass locks its
// stems as aligned, which the separation leaves alone).
const char kCloseStems[] = "200 30 hstem 300 30 hstem ";
// The bars fill y 200 to 230 and 300 to 330, matching the stems. closepath keeps the current
// point, so the last move of -330 leads back to (0, 0), and the text can be repeated any number of
// times with the bars in the same place.
const char kTwoBars[] =
    "0 200 rmoveto 500 0 rlineto 0 30 rlineto -500 0 rlineto closepath "
    "0 70 rmoveto 500 0 rlineto 0 30 rlineto -500 0 rlineto closepath 0 -330 rmoveto ";

// Device y of the two bars' bottoms: the bars' first points.
double BarDistance(const std::vector<FixedPoint>& p) { return p.size() < 5 ? -1 : (p[4].y - p[0].y) / 65536.0; }

TEST(CharstringTest, ASeparationMoveBeforeAHintReplacementRestartsWithoutSeparation) {
  std::string replacements;  // the same close stems given again and again
  for (int i = 0; i < 30; ++i) replacements += "0 1 3 callothersubr " + std::string(kCloseStems) + kTwoBars;
  struct Case {
    const char* name;
    std::string body;
    // Indexed by the style loop below. The true distance of 1.2 pixels becomes 1 when the stems
    // are rounded and 2 when the separation pushes the upper one up.
    double distance[2];  // between the first two bars, pixels: directly, through the prepass
  };
  const Case cases[] = {
      {"no replacement: the upper stem moves", std::string(kCloseStems) + kTwoBars, {2, 1}},
      {"a replacement after the bars: no stem moves",
       std::string(kCloseStems) + kTwoBars + "0 1 3 callothersubr " + kCloseStems + kTwoBars, {1, 1}},
      {"thirty replacements", std::string(kCloseStems) + kTwoBars + replacements, {1, 1}},
  };
  for (uint16_t style : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (style ? ", through the prepass" : ""));
      std::string glyph = "0 1000 hsbw " + c.body + "endchar";
      // A scale of 0.012 pixel per unit, or 12 pixels for 1000 units, where 100 units are the 1.2
      // pixels that make the stems crowd each other.
      t1test::HintedEngine e;
      ASSERT_EQ(e.Create(0.012, style), 0);
      std::vector<FixedPoint> plain = e.Outline(glyph, false);
      std::vector<FixedPoint> hinted = e.Outline(glyph);
      ASSERT_EQ(e.answer, 0);
      // The outline is delivered once, whatever ran before the restart.
      ASSERT_EQ(hinted.size(), plain.size());
      EXPECT_DOUBLE_EQ(BarDistance(hinted), c.distance[style]);
      // Every pair of bars alike.
      for (size_t k = 8; k + 4 < hinted.size(); k += 8)
        EXPECT_EQ(hinted[k + 4].y - hinted[k].y, hinted[4].y - hinted[0].y) << k;
    }
  }
}

// Hint memory that fails in the lock pass (a ghost stem first met there
// needs a record) restarts the glyph directly; what the lock pass had drawn
// is not delivered.
TEST(CharstringTest, AHintFailureInTheLockPassGivesTheDirectGlyph) {
  // The second stem hint has the negative height -21, the mark of a ghost stem, and comes after
  // the first bar has been drawn. So the lock pass already has part of an outline in hand when it
  // needs the new record.
  const std::string glyph =
      "0 1000 hsbw 200 40 hstem 100 40 vstem 100 200 rmoveto 40 0 rlineto 0 300 rlineto -40 0 rlineto closepath "
      "500 -21 hstem 200 0 rmoveto 40 0 rlineto 0 300 rlineto -40 0 rlineto closepath endchar";
  t1test::HintedEngine direct;
  ASSERT_EQ(direct.Create(0.05, 0), 0);
  // The reference: the same glyph at the same scale, built without the prepass.
  std::vector<FixedPoint> want = direct.Outline(glyph);
  ASSERT_EQ(direct.answer, 0);
  t1test::HintedEngine full;
  ASSERT_EQ(full.Create(0.05, 1), 0);
  // With memory to spare the lock pass completes, and the stem count shows that it did add the
  // ghost. This confirms that the glyph really needs the record that the next engine refuses.
  std::vector<FixedPoint> locked = full.Outline(glyph);
  ASSERT_EQ(full.answer, 0);
  EXPECT_EQ(g_hintMemory.stemCount, 3);  // the ghost added in the lock pass
  // Two records and the stem array grow; the ghost's record cannot.
  t1test::HintedEngine e;
  ASSERT_EQ(e.Create(0.05, 1), 0);
  // Three requests for more memory are granted and the next one fails, which puts the failure at
  // the ghost's record.
  e.growsLeft = 3;
  std::vector<FixedPoint> got = e.Outline(glyph);
  // The failure inside the lock pass does not reach the caller: the glyph still succeeds, with the
  // points of the direct build.
  ASSERT_EQ(e.answer, 0);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].x, want[k].x) << k;
    EXPECT_EQ(got[k].y, want[k].y) << k;
  }
  // Just the count is compared, since the lock pass may place the points elsewhere than the direct
  // build does.
  EXPECT_EQ(locked.size(), want.size());
}

}  // namespace
