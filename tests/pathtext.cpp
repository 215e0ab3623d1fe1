// Paths as text for tests: the segments that EnumeratePathSegments delivers, and paths built from a short segment text.
#include "tests/pathtext.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "interp/paths/appending.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/pathwalk.h"

namespace {

// Writes path segments as text and builds paths from such text. SegmentText and CursorText pass
// their result string as the user data of a walk, and the callbacks append to it through Put. The
// walk over a segment list delivers coordinates as 32-bit words, so the W callbacks turn these
// into floats and forward them to the plain ones. AppendSegmentText goes the other way, from
// letters and numbers to append calls.
void Put(std::string* s, const char* op, std::initializer_list<float> v) {
  if (!s->empty()) *s += ' ';
  *s += op;
  for (float f : v) {
    char b[32];
    // %g keeps six significant digits, so 10 prints as "10" and 0.3333333 as "0.333333"; smaller
    // differences do not show.
    std::snprintf(b, sizeof b, " %g", static_cast<double>(f));
    *s += b;
  }
}

void Move(float x, float y, void* u) { Put(static_cast<std::string*>(u), "m", {x, y}); }
void Line(float x, float y, void* u) { Put(static_cast<std::string*>(u), "l", {x, y}); }
void Curve(float a, float b, float c, float d, float e, float f, void* u) {
  Put(static_cast<std::string*>(u), "c", {a, b, c, d, e, f});
}
void Close(void* u) { Put(static_cast<std::string*>(u), "h", {}); }
int32_t OpenEnd(void* u) {
  Put(static_cast<std::string*>(u), "e", {});
  return 0;
}

// Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0.
float Real(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
void WMove(uint32_t x, uint32_t y, void* u) { Move(Real(x), Real(y), u); }
void WLine(uint32_t x, uint32_t y, void* u) { Line(Real(x), Real(y), u); }
void WCurve(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, void* u) {
  Curve(Real(a), Real(b), Real(c), Real(d), Real(e), Real(f), u);
}

}  // namespace

std::string SegmentText(const PathRecord* path, const float* flatness) {
  std::string s;
  EnumeratePathSegments(path, Move, Line, Curve, Close, OpenEnd, flatness, &s);
  return s;
}

std::string CursorText(const SegmentCursor* cursor) {
  std::string s;
  const SegmentList* l = ListOf(cursor);
  // A cursor without a list, or with an empty one, gives "" and is never walked.
  if (!l || l->codes == 0) return s;
  PathSegmentCallbacks cb{WMove, WLine, WCurve, Close, OpenEnd, nullptr};
  WalkSegmentList(l, 0, nullptr, &cb, &s, nullptr, 0);
  return s;
}

void AppendSegmentText(PathRecord* path, const char* text) {
  // This comes before the cursor is taken, because it gives the path the storage in which that
  // cursor lives.
  PreparePathForAppend(path, 0);
  SegmentCursor* c = &StorageOf(path)->cursor;
  std::istringstream in(text);
  std::string op;
  while (in >> op) {
    float v[6] = {0, 0, 0, 0, 0, 0};
    // The letter decides how many numbers follow: six for c, none for h, two for m and l.
    int n = op == "c" ? 6 : op == "h" ? 0 : 2;
    for (int i = 0; i < n; ++i) in >> v[i];
    if (op == "m") AppendMoveTo(v[0], v[1], c);
    if (op == "l") AppendLineTo(v[0], v[1], c);
    if (op == "c") AppendCurveTo(v[0], v[1], v[2], v[3], v[4], v[5], c);
    if (op == "h") AppendClosePath(c);
  }
}
