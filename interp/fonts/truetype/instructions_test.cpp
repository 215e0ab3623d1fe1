// The instruction interpreter on small programs: opcode cases, the limits
// that stop a run with 277, and random programs.
#include "interp/fonts/truetype/instructions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "interp/fonts/truetype/transform.h"

namespace {

constexpr int32_t kGuard = 8;
constexpr int32_t kGuardValue = 0x5A5A5A5A;

// Arrays with guard cells after each, so that a write past a limit shows.
struct Arrays {
  std::vector<int32_t> v;
  explicit Arrays(int32_t n) : v(static_cast<size_t>(n + kGuard), 0) {
    for (int32_t i = n; i < n + kGuard; ++i) v[static_cast<size_t>(i)] = kGuardValue;
  }
  int32_t* data() { return v.data(); }
  bool GuardsIntact(int32_t n) const {
    for (int32_t i = n; i < n + kGuard; ++i)
      if (v[static_cast<size_t>(i)] != kGuardValue) return false;
    return true;
  }
};

struct ZoneData {
  int32_t points, contours;
  Arrays ux, uy, sx, sy, x, y;
  std::vector<uint8_t> touch, on;
  std::vector<int16_t> starts, ends;
  ZoneData(int32_t n, std::vector<int16_t> contourEnds)
      : points(n), contours(static_cast<int32_t>(contourEnds.size())), ux(n), uy(n), sx(n), sy(n), x(n), y(n),
        touch(static_cast<size_t>(n + kGuard), 0), on(static_cast<size_t>(n + kGuard), 1), ends(std::move(contourEnds)) {
    starts.resize(ends.size() + kGuard, 0);
    ends.resize(ends.size() + kGuard, 0);
  }
  InstructionZone View() {
    InstructionZone z{};
    z.arrays = GlyphZone{touch.data(), starts.data(), ends.data(), ux.data(), uy.data(), sx.data(), sy.data(),
                         x.data(), y.data(), on.data(), points, contours};
    z.points = points;
    z.contours = contours;
    return z;
  }
  // Unscaled u font units at 1 unit = 1/64 pixel: scaled and current equal u.
  void Set(int32_t p, int32_t px, int32_t py) {
    ux.v[static_cast<size_t>(p)] = sx.v[static_cast<size_t>(p)] = x.v[static_cast<size_t>(p)] = px;
    uy.v[static_cast<size_t>(p)] = sy.v[static_cast<size_t>(p)] = y.v[static_cast<size_t>(p)] = py;
  }
  bool GuardsIntact() const {
    return ux.GuardsIntact(points) && uy.GuardsIntact(points) && sx.GuardsIntact(points) && sy.GuardsIntact(points) &&
           x.GuardsIntact(points) && y.GuardsIntact(points);
  }
};

// One font's interpreter state: graphics state, storage, control values,
// definitions, a twilight zone of 4 points and a glyph of 3 contours
// (8 outline points and 4 phantoms).
struct Machine {
  static constexpr int32_t kStack = 32, kStorage = 8, kCvt = 8, kFunctions = 4, kIdefs = 2;
  GlobalGraphicsState gs{};
  InstructionProc dispatch[kDispatchEntries];
  Arrays stack{kStack}, storage{kStorage}, cvt{kCvt};
  std::vector<FunctionDef> functions = std::vector<FunctionDef>(kFunctions + kGuard, FunctionDef{-1, 0, 0});
  std::vector<InstructionDef> idefs = std::vector<InstructionDef>(kIdefs + kGuard, InstructionDef{-1, -1, 0, 0});
  ZoneData twilight{4, {3}};
  ZoneData glyph{12, {3, 5, 7}};
  std::vector<uint8_t> fpgm, prep;

  Machine() {
    FillDispatchTable(dispatch);
    gs.dispatch = dispatch;
    gs.ppem = 12;
    gs.pointSize = 12;
    gs.ppemFixed = 12 << 16;
    gs.identity = 1;
    gs.stretchX = gs.stretchY = 0x10000;
    gs.scaling = MakeFontScaling(1 << 16, 64);  // one font unit is 1/64 pixel
    gs.current.controlValueCutIn = 68;
    gs.current.minimumDistance = 64;
    gs.current.deltaBase = 9;
    gs.current.deltaShift = 3;
    gs.current.autoFlip = 1;
    gs.defaults = gs.current;
    for (int32_t i = 0; i < 8; ++i) glyph.Set(i, 64 * i, 32 * i);
  }

  int32_t Run(ProgramKind kind, const std::vector<uint8_t>& code, int64_t limit = 0) {
    InstructionRun run{};
    run.gs = &gs;
    run.kind = kind;
    run.zones[0] = twilight.View();
    run.zones[1] = glyph.View();
    run.stack = stack.data();
    run.stackElements = kStack;
    run.storage = storage.data();
    run.storageCount = kStorage;
    run.cvt = cvt.data();
    run.cvtCount = kCvt;
    run.functions = functions.data();
    run.functionCount = kFunctions;
    run.instructionDefs = idefs.data();
    run.instructionDefCapacity = kIdefs;
    run.programs[0] = prep.empty() ? nullptr : prep.data();
    run.programLengths[0] = static_cast<int32_t>(prep.size());
    run.programs[1] = fpgm.empty() ? nullptr : fpgm.data();
    run.programLengths[1] = static_cast<int32_t>(fpgm.size());
    run.instructionLimit = limit;
    if (kind == ProgramKind::Font) fpgm = code;
    if (kind == ProgramKind::Pre) prep = code;
    run.programs[0] = prep.empty() ? nullptr : prep.data();
    run.programLengths[0] = static_cast<int32_t>(prep.size());
    run.programs[1] = fpgm.empty() ? nullptr : fpgm.data();
    run.programLengths[1] = static_cast<int32_t>(fpgm.size());
    return RunProgram(run, code.data(), static_cast<int32_t>(code.size()));
  }
  // Runs body with a store of its top value into storage 0 after it.
  int32_t Value(std::vector<uint8_t> body, ProgramKind kind = ProgramKind::Glyph) {
    std::vector<uint8_t> code = {0xB0, 0};
    code.insert(code.end(), body.begin(), body.end());
    code.push_back(0x42);
    int32_t r = Run(kind, code);
    EXPECT_EQ(r, 0);
    return storage.v[0];
  }
  bool GuardsIntact() const {
    return stack.GuardsIntact(kStack) && storage.GuardsIntact(kStorage) && cvt.GuardsIntact(kCvt) &&
           twilight.GuardsIntact() && glyph.GuardsIntact();
  }
};

// PUSHW of one signed value.
std::vector<uint8_t> W(int32_t v) { return {0xB8, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Instructions, ArithmeticAndRounding) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    int32_t expected;
  } cases[] = {
      {"10 to half grid", Cat({{0x19}, W(10), {0x68}}), 32},
      {"-10 to half grid", Cat({{0x19}, W(-10), {0x68}}), -32},
      {"96 to grid", Cat({W(96), {0x68}}), 128},
      {"-96 to grid", Cat({W(-96), {0x68}}), -128},
      {"40 to double grid", Cat({{0x3D}, W(40), {0x68}}), 32},
      {"100 down to grid", Cat({{0x7D}, W(100), {0x68}}), 64},
      {"65 up to grid", Cat({{0x7C}, W(65), {0x68}}), 128},
      {"10 off", Cat({{0x7A}, W(10), {0x68}}), 10},
      {"SROUND half pixel period, phase and threshold 16", Cat({W(0x28), {0x76}, W(50), {0x68}}), 32 + 16},
      {"DIV 128 by 64", Cat({W(128), W(64), {0x62}}), 128},
      {"DIV by 0", Cat({W(5), W(0), {0x62}}), 0x7FFFFFFF},
      {"DIV of 0 by 0", Cat({W(0), W(0), {0x62}}), 0x7FFFFFFF},
      {"DIV of a negative by 0", Cat({W(-5), W(0), {0x62}}), static_cast<int32_t>(0x80000000u)},
      {"MUL 1.5 by 1.5", Cat({W(96), W(96), {0x63}}), 144},
      {"EVEN of 96 under half grid", Cat({{0x19}, W(96), {0x57}}), 1},
      {"ODD of 96 under half grid", Cat({{0x19}, W(96), {0x56}}), 0},
      {"FLOOR -1", Cat({W(-1), {0x66}}), -64},
      {"CEILING 1", Cat({W(1), {0x67}}), 64},
      {"NROUND keeps the value", Cat({W(-70), {0x6C}}), -70},
      {"LT", Cat({W(1), W(2), {0x50}}), 1},
      {"GTEQ", Cat({W(1), W(2), {0x53}}), 0},
      {"MINDEX 3", Cat({W(7), W(8), W(9), {0xB0, 3, 0x26, 0x21, 0x21}}), 8},
      {"ROLL", Cat({W(7), W(8), W(9), {0x8A, 0x21, 0x21}}), 8},
      {"CINDEX 2", Cat({W(7), W(8), {0xB0, 2, 0x25, 0x23, 0x21, 0x23, 0x21}}), 7},
      {"DEPTH", Cat({W(7), W(8), {0x21, 0x21, 0x24}}), 1},  // the storage location is on the stack
      {"MPPEM", {0x4B}, 12},
      {"GETINFO version", {0xB0, 1, 0x88}, 2},
  };
  for (const Case& c : cases) {
    Machine m;
    EXPECT_EQ(m.Value(c.body), c.expected) << c.name;
  }
}

TEST(Instructions, SuperRoundPeriodBits) {
  const int32_t periods[4] = {32, 64, 128, 999};
  for (int32_t bits = 0; bits < 4; ++bits) {
    Machine m;
    ASSERT_EQ(m.Run(ProgramKind::Glyph, Cat({W(bits << 6), {0x76}})), 0);
    EXPECT_EQ(m.gs.current.superRoundPeriod, periods[bits]) << bits;
    EXPECT_EQ(m.gs.current.roundState, kRoundSuper);
  }
}

TEST(Instructions, DeltasApplyOnlyAtTheirSize) {
  // ppem 12, delta base 9: size 3 is this size. Nibble 15 is +8 steps, one pixel at shift 3.
  Machine m;
  m.storage.v[0] = 99;
  ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB2, (5 << 4) | 15, 1, 1, 0x5D, 0xB0, 0, 0x24, 0x42}), 0);
  EXPECT_EQ(m.glyph.x.v[1], 64);  // another size: nothing moves
  EXPECT_EQ(m.storage.v[0], 1);   // ... and both values are gone
  ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB5, (3 << 4) | 15, 1, (5 << 4) | 15, 2, (3 << 4) | 0, 2, 0xB0, 3, 0x5D}), 0);
  EXPECT_EQ(m.glyph.x.v[1], 128);
  EXPECT_EQ(m.glyph.x.v[2], 64);  // -8 steps
  // DELTAC: the control value gains the amount.
  m.cvt.v[3] = 100;
  ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB2, (3 << 4) | 8, 3, 1, 0x73}), 0);
  EXPECT_EQ(m.cvt.v[3], 108);
}

TEST(Instructions, PointOperations) {
  {
    // SHC of contour 5 in a glyph of three contours changes nothing.
    Machine m;
    m.glyph.x.v[0] = 10;
    std::vector<int32_t> before = m.glyph.x.v;
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB0, 0, 0x10, 0xB0, 0, 0x11, 0xB0, 0, 0x12, 0xB0, 5, 0x34}), 0);
    EXPECT_EQ(m.glyph.x.v, before);
    // Contour 1 (points 4 and 5) follows rp2's movement.
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB0, 0, 0x12, 0xB0, 1, 0x34}), 0);
    EXPECT_EQ(m.glyph.x.v[4], 256 + 10);
    EXPECT_EQ(m.glyph.x.v[5], 320 + 10);
    EXPECT_EQ(m.glyph.x.v[6], 384);
  }
  {
    // MD 0x4A on points with equal font-unit x answers 0 after they moved apart; 0x49 sees the move.
    Machine m;
    m.glyph.Set(1, 0, 32);
    m.glyph.x.v[1] = 50;
    EXPECT_EQ(m.Value({0xB1, 1, 0, 0x4A}), 0);
    EXPECT_EQ(m.Value({0xB1, 1, 0, 0x49}), 50);
  }
  {
    // AdjustStemWidth at its target moves nothing but takes its pair.
    Machine m;
    m.cvt.v[0] = 128;
    m.glyph.Set(0, 0, 0);
    m.glyph.Set(1, 128, 0);
    std::vector<int32_t> before = m.glyph.x.v;
    EXPECT_EQ(m.Value({0xB2, 1, 0, 0, 0x8F, 0x24}), 1);
    EXPECT_EQ(m.glyph.x.v, before);
  }
  {
    // AdjustStemWidth above its target: 0x8F moves the end with the smaller move, 0x90 always p1.
    for (int32_t op : {0x8F, 0x90}) {
      Machine m;
      m.cvt.v[0] = 128;  // two pixels
      m.glyph.Set(0, 10, 0);
      m.glyph.Set(1, 200, 0);
      m.glyph.Set(2, 300, 0);
      m.glyph.Set(3, 400, 0);
      ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB2, 0, 1, 0, static_cast<uint8_t>(op)}), 0);
      if (op == 0x8F) {
        EXPECT_EQ(m.glyph.x.v[0], 33);  // up by 64 - 31 - 10
        EXPECT_EQ(m.glyph.x.v[1], 200);
      } else {
        EXPECT_EQ(m.glyph.x.v[0], 10);
        EXPECT_EQ(m.glyph.x.v[1], 159);  // down by 200 - 128 - 31
      }
      EXPECT_EQ(m.glyph.x.v[2], 300);
      EXPECT_EQ(m.glyph.x.v[3], 400);
    }
  }
  {
    // SPVTL of coincident points gives the x axis.
    Machine m;
    m.glyph.Set(3, 100, 100);
    m.glyph.Set(4, 100, 100);
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0x00, 0xB1, 3, 4, 0x06, 0x0C, 0xB0, 1, 0x23, 0x42, 0xB0, 0, 0x23, 0x42}), 0);
    EXPECT_EQ(m.storage.v[0], 0x4000);
    EXPECT_EQ(m.storage.v[1], 0);
  }
  {
    // Projection on y, freedom on x: a dot product of 0 counts as 1.0, so
    // SCFS moves x by the difference the projection measures.
    Machine m;
    ASSERT_EQ(m.Run(ProgramKind::Glyph, Cat({{0x02, 0x05, 0xB0, 2}, W(200), {0x48}})), 0);
    EXPECT_EQ(m.glyph.x.v[2], 128 + (200 - 64));
    EXPECT_EQ(m.glyph.y.v[2], 64);
    EXPECT_EQ(m.glyph.touch[2], 1);
  }
  {
    // IUP: untouched points between two touched ones interpolate from font units.
    Machine m;
    m.glyph.x.v[0] += 64;
    m.glyph.x.v[2] += 128;
    m.glyph.touch[0] = m.glyph.touch[2] = 1;
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0x31}), 0);
    EXPECT_EQ(m.glyph.x.v[1], (64 + 256) / 2);
    EXPECT_EQ(m.glyph.x.v[3], 192 + 128);  // beyond point 2 in font units: point 2's movement
  }
}

TEST(Instructions, DefinitionsAndControl) {
  {
    // An IDEF for 0x7B is recorded, yet 0x7B always stops the run.
    Machine m;
    ASSERT_EQ(m.Run(ProgramKind::Font, {0xB0, 0x7B, 0x89, 0xB0, 1, 0x2D}), 0);
    EXPECT_EQ(m.gs.instructionDefCount, 1);
    EXPECT_EQ(m.Run(ProgramKind::Glyph, {0x7B}), kScalerPanic);
    EXPECT_EQ(m.Run(ProgramKind::Glyph, {0x91}), kScalerPanic);  // undefined, no IDEF
    // An IDEF for 0x91 runs its body.
    ASSERT_EQ(m.Run(ProgramKind::Font, {0xB0, 0x91, 0x89, 0xB1, 0, 9, 0x42, 0x2D}), 0);
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0x91}), 0);
    EXPECT_EQ(m.storage.v[0], 9);
  }
  {
    // Functions: FDEF in the font program, CALL and LOOPCALL from a glyph program.
    Machine m;
    ASSERT_EQ(m.Run(ProgramKind::Font, {0xB0, 1, 0x2C, 0xB0, 0, 0x43, 0xB0, 1, 0x60, 0xB0, 0, 0x23, 0x42, 0x2D}), 0);
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB1, 5, 1, 0x2A}), 0);
    EXPECT_EQ(m.storage.v[0], 5);
    EXPECT_EQ(m.Run(ProgramKind::Glyph, {0xB0, 1, 0x2C, 0x2D}), kScalerPanic);  // no definitions in glyph programs
  }
  {
    // INSTCTRL does nothing in a glyph program and sets the bit in the pre-program.
    Machine m;
    ASSERT_EQ(m.Run(ProgramKind::Glyph, {0xB1, 1, 1, 0x8E}), 0);
    EXPECT_EQ(m.gs.current.instructionControl, 0);
    ASSERT_EQ(m.Run(ProgramKind::Pre, {0xB1, 1, 1, 0x8E, 0xB1, 2, 2, 0x8E}), 0);
    EXPECT_EQ(m.gs.current.instructionControl, 3);
  }
  {
    // At 1 ppem a glyph program does not run; the font program still does.
    Machine m;
    m.gs.ppem = 1;
    EXPECT_EQ(m.Run(ProgramKind::Glyph, {0xB1, 0, 7, 0x42}), 0);
    EXPECT_EQ(m.storage.v[0], 0);
    EXPECT_EQ(m.Run(ProgramKind::Font, {0xB1, 0, 7, 0x42}), 0);
    EXPECT_EQ(m.storage.v[0], 7);
  }
  {
    // IF and ELSE skip push data and nested conditions.
    Machine m;
    EXPECT_EQ(m.Value({0xB0, 0, 0x58, 0x40, 2, 0x58, 0x1B, 0xB0, 1, 0x58, 0x59, 0x1B, 0xB0, 4, 0x59}), 4);
  }
}

TEST(Instructions, LimitViolationsStopWith277) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
  } cases[] = {
      {"stack underflow", {0x21}},
      {"stack overflow", {0xB0, 1, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                          0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                          0x20, 0x20, 0x20, 0x20}},
      {"push past the stack", Cat({{0x40, 40}, std::vector<uint8_t>(40, 0)})},
      {"bad point", {0xB0, 12, 0x2E}},
      {"negative point", Cat({W(-1), {0x2E}})},
      {"bad reference point", {0xB1, 0, 99, 0x10, 0xC0}},
      {"bad zone", {0xB0, 2, 0x13}},
      {"bad twilight point", {0xB1, 4, 0, 0x13, 0x2E}},
      {"bad control value", {0xB0, 8, 0x45}},
      {"bad storage", {0xB1, 8, 1, 0x42}},
      {"bad function", {0xB0, 4, 0x2B}},
      {"undefined function", {0xB0, 3, 0x2B}},
      {"jump out of the program", Cat({W(100), {0x1C}})},
      {"jump before the program", Cat({W(-10), {0x1C}})},
      {"endless loop", Cat({W(0), {0x1C}})},
      {"endless backward loop", {0xB8, 0xFF, 0xFD, 0x1C}},
      {"push data past the end", {0x40, 5, 1, 2}},
      {"ENDF outside a definition", {0x2D}},
      {"unterminated FDEF", {0xB0, 0, 0x2C, 0x20}},
      {"CINDEX past the stack", {0xB0, 5, 0x25}},
      {"DELTAP with too few pairs", {0xB1, 1, 3, 0x5D}},
  };
  for (const Case& c : cases) {
    Machine m;
    EXPECT_EQ(m.Run(ProgramKind::Pre, c.code, 100000), kScalerPanic) << c.name;
    EXPECT_TRUE(m.GuardsIntact()) << c.name;
  }
  // Recursion and long loops end at the call depth and the instruction count.
  Machine m;
  ASSERT_EQ(m.Run(ProgramKind::Font, {0xB0, 0, 0x2C, 0xB0, 0, 0x2B, 0x2D, 0xB0, 1, 0x2C, 0x2D}), 0);
  EXPECT_EQ(m.Run(ProgramKind::Glyph, {0xB0, 0, 0x2B}), kScalerPanic);
  EXPECT_EQ(m.Run(ProgramKind::Glyph, Cat({W(30000), {0xB0, 1, 0x2A}}), 20000), kScalerPanic);
  EXPECT_EQ(m.Run(ProgramKind::Glyph, Cat({W(30000), {0xB0, 1, 0x2A}})), 0);
}

TEST(Instructions, RandomProgramsEndWithZeroOr277) {
  std::mt19937 rng(20261217);
  // Byte choices lean to small pushes so that programs get past their first instructions.
  auto program = [&](int32_t length) {
    std::vector<uint8_t> code;
    while (static_cast<int32_t>(code.size()) < length) {
      uint32_t r = rng() % 12;
      if (r >= 10) {
        code.push_back(0xB8);  // PUSHW of any value
        code.push_back(static_cast<uint8_t>(rng()));
        code.push_back(static_cast<uint8_t>(rng()));
      } else if (r < 4) {
        int32_t n = 1 + static_cast<int32_t>(rng() % 4);
        code.push_back(static_cast<uint8_t>(0xB0 + n - 1));
        for (int32_t i = 0; i < n; ++i) code.push_back(static_cast<uint8_t>(rng() % 14));
      } else {
        code.push_back(static_cast<uint8_t>(rng()));
      }
    }
    return code;
  };
  int32_t ok = 0, stopped = 0;
  for (int32_t i = 0; i < 10000; ++i) {
    Machine m;
    if (i % 2)  // far-flung points, some coincident
      for (int32_t p = 0; p < 12; ++p)
        m.glyph.Set(p, static_cast<int32_t>(rng() % 3) == 0 ? 0 : static_cast<int32_t>(rng()) >> (rng() % 24),
                    static_cast<int32_t>(rng()) >> (rng() % 24));
    int32_t codes[3] = {m.Run(ProgramKind::Font, program(1 + static_cast<int32_t>(rng() % 48)), 200000),
                        m.Run(ProgramKind::Pre, program(1 + static_cast<int32_t>(rng() % 48)), 200000),
                        m.Run(ProgramKind::Glyph, program(1 + static_cast<int32_t>(rng() % 64)), 200000)};
    for (int32_t code : codes) {
      ASSERT_TRUE(code == 0 || code == kScalerPanic) << "program " << i << " gave " << code;
      (code == 0 ? ok : stopped)++;
    }
    ASSERT_TRUE(m.GuardsIntact()) << "program " << i;
  }
  EXPECT_GT(ok, 0);
  EXPECT_GT(stopped, 0);
}

}  // namespace
