// Test helpers for the Type 1 engine: counting memory callbacks, a plain description and a recording sink.
#pragma once
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/engine.h"
#include "interp/fonts/type1/description.h"
#include "interp/fonts/type1/glyphprogram.h"
#include "interp/fonts/type1/type1engine.h"

namespace t1test {

inline Fixed F(double v) { return static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
inline double D(Fixed v) { return v / 65536.0; }

// Memory through the callbacks, counted; refuses once the budget is spent.
struct Memory {
  int32_t allocations = 0;
  int32_t frees = 0;
  int32_t budget = 1 << 30;  // allocations still allowed
};

// Builds hand the same client to the sink and the memory callbacks: while
// set, this Memory counts whatever the client is.
inline Memory*& ActiveMemory() {
  static Memory* active = nullptr;
  return active;
}

inline Memory* MemoryOf(void* client) { return ActiveMemory() ? ActiveMemory() : static_cast<Memory*>(client); }

inline void* CountingAlloc(uint32_t bytes, void* client) {
  Memory* m = MemoryOf(client);
  if (m->budget <= 0) return nullptr;
  --m->budget;
  ++m->allocations;
  return std::malloc(bytes);
}

inline void CountingFree(void* block, void* client) {
  ++MemoryOf(client)->frees;
  std::free(block);
}

inline FontProgramCallbacks Callbacks() {
  FontProgramCallbacks c{};
  c.allocate = CountingAlloc;
  c.free = CountingFree;
  return c;
}

// A 1000-unit font with an empty Private dictionary's defaults.
struct Description {
  HintValues hints[16] = {};
  Type1Description desc = {};
  Description() {
    desc.matrix[0] = desc.matrix[3] = 1073742;  // 0.001 in 2.30
    desc.expansionFactor = 3932;
    desc.forceBoldThreshold = 0;
    desc.hints = hints;
    for (HintValues& h : hints) {
      h.blueScale = 2597;
      h.blueFuzz = F(1);
      h.blueShift = F(7);
    }
  }
};

// Records every sink call as text, device coordinates in 16.16 units.
struct Recorder {
  std::vector<std::string> calls;
  static Recorder* Of(void* c) { return static_cast<Recorder*>(c); }
  static std::string P(const FixedPoint* p) { return std::to_string(p->x) + "," + std::to_string(p->y); }
  static void Begin(void* c) { Of(c)->calls.push_back("begin"); }
  static void Move(const FixedPoint* p, void* c) { Of(c)->calls.push_back("m " + P(p)); }
  static void Line(const FixedPoint* p, void* c) { Of(c)->calls.push_back("l " + P(p)); }
  static void Curve(const FixedPoint* a, const FixedPoint* b, const FixedPoint* d, const FixedPoint* e, void* c) {
    Of(c)->calls.push_back("c " + P(a) + " " + P(b) + " " + P(d) + " " + P(e));
  }
  static void Close(void* c) { Of(c)->calls.push_back("h"); }
  static void End(void* c) { Of(c)->calls.push_back("end"); }
  static constexpr OutlineSink kSink = {Begin, Move, Line, Curve, Close, End};
};

// A charstring from its text: integers and command names separated by spaces.
inline std::string Charstring(const std::string& text) {
  static const struct {
    const char* name;
    int code;
  } kCommands[] = {{"hstem", 1},          {"vstem", 3},       {"vmoveto", 4},      {"rlineto", 5},
                   {"hlineto", 6},        {"vlineto", 7},     {"rrcurveto", 8},    {"closepath", 9},
                   {"callsubr", 10},      {"return", 11},     {"hsbw", 13},        {"endchar", 14},
                   {"rmoveto", 21},       {"hmoveto", 22},    {"vhcurveto", 30},   {"hvcurveto", 31},
                   {"dotsection", 0x100}, {"vstem3", 0x101},  {"hstem3", 0x102},   {"seac", 0x106},
                   {"sbw", 0x107},        {"div", 0x10C},     {"callothersubr", 0x110}, {"pop", 0x111}};
  std::string out;
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    bool done = false;
    for (const auto& c : kCommands) {
      if (w != c.name) continue;
      if (c.code > 255) out += static_cast<char>(12);
      out += static_cast<char>(c.code & 255);
      done = true;
    }
    if (done) continue;
    int32_t v = std::atoi(w.c_str());
    if (v >= -107 && v <= 107) {
      out += static_cast<char>(v + 139);
    } else {
      out += static_cast<char>(255);
      for (int k = 3; k >= 0; --k) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 255);
    }
  }
  return out;
}

// Hinted builds of charstrings through the engine, with the five work buffers
// a build keeps its hint memory in; buffers from refuseFrom on cannot grow,
// and the hint memory buffers (1 to 4) grow only growsLeft times when that
// is not negative.
struct HintedEngine {
  FontEngineProcs procs{};
  FontProgramCallbacks callbacks{};
  Description d;
  void* inst = nullptr;
  WorkBuffer buffers[5] = {};
  int32_t refuseFrom = 5;
  int32_t growsLeft = -1;
  std::string charstring;
  GlyphProgram program{};
  int32_t answer = 0;

  static HintedEngine*& Active() {
    static HintedEngine* active = nullptr;
    return active;
  }
  static void* Alloc(uint32_t bytes, void*) { return std::calloc(1, bytes); }
  static void Free(void* block, void*) { std::free(block); }
  static int32_t Grow(void* descriptor, uint32_t bytes, int32_t) {
    auto* b = static_cast<WorkBuffer*>(descriptor);
    HintedEngine* e = Active();
    if (e && b - e->buffers >= e->refuseFrom && b - e->buffers < 5) return 0;
    if (e && b - e->buffers >= 1 && b - e->buffers < 5 && e->growsLeft >= 0 && e->growsLeft-- == 0) return 0;
    void* grown = std::realloc(b->data, b->size + bytes);
    if (!grown) return 0;
    b->data = grown;
    b->size += bytes;
    return 1;
  }
  static void Add(const FixedPoint* p, void* c) { static_cast<std::vector<FixedPoint>*>(c)->push_back(*p); }
  static void Curve(const FixedPoint*, const FixedPoint* a, const FixedPoint* b, const FixedPoint* e, void* c) {
    Add(a, c);
    Add(b, c);
    Add(e, c);
  }

  HintedEngine() {
    RegisterType1Rasterizer(&procs);
    callbacks.allocate = Alloc;
    callbacks.free = Free;
    callbacks.growBuffer = Grow;
    Active() = this;
  }
  ~HintedEngine() {
    if (inst) DestroyInstance(inst, &callbacks, nullptr);
    for (WorkBuffer& b : buffers) std::free(b.data);
    Active() = nullptr;
  }
  // An instance at s pixels per unit; hint style 1 runs the hint prepass.
  int32_t Create(double s, uint16_t hintStyle) {
    if (inst) DestroyInstance(inst, &callbacks, nullptr);
    inst = nullptr;
    d.desc.hintStyle = hintStyle;
    const Fixed m[6] = {F(s), 0, 0, F(s), 0, 0};
    const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
    return CreateInstance(&d.desc, m, nullptr, options, &callbacks, &inst, nullptr);
  }
  // The outline's points (curves give their three points); the build's
  // answer in answer.
  std::vector<FixedPoint> Outline(const std::string& text, bool hinted = true) {
    charstring = Charstring(text);
    program = GlyphProgram{};
    program.charString = reinterpret_cast<const uint8_t*>(charstring.data());
    program.charStringLength = static_cast<uint32_t>(charstring.size());
    CharMetrics metrics{};
    Fixed box[4];
    Type1GlyphResult result{buffers, &metrics, box};
    std::vector<FixedPoint> points;
    static const OutlineSink kSink = {nullptr, Add, Add, Curve, nullptr, nullptr};
    answer = BuildOutline(inst, &callbacks, &program, &result, &kSink, hinted ? kModeHintsWanted : 0, &points);
    if (answer == kEngineBusy) answer = WaitCheck(inst);
    return points;
  }
};

}  // namespace t1test
