// Test helpers for the Type 1 engine: counting memory callbacks, a plain description and a recording sink.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/fonts/engine.h"
#include "interp/fonts/type1/description.h"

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

}  // namespace t1test
