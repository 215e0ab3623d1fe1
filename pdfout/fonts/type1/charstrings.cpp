// The charstring processor: Subrs needed, seac parts, advance and box of a Type 1 glyph, and Multiple Master snapshots.
#include "pdfout/fonts/type1/charstrings.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/clock.h"
#include "interp/fonts/charstrings.h"
#include "interp/stream/format.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"

namespace {

// Operands the stack can hold. Push fails the charstring beyond this, and Pop fails it on an empty
// stack.
constexpr int32_t kStackSize = 24;
// The charstring itself runs at depth 0, so ten levels of nested Subrs are allowed and the
// eleventh fails in Run.
constexpr int32_t kMaxDepth = 10;
// Five-byte numbers beyond plus or minus this are kept as raw integers, because shifting them left
// by 16 could leave the 32-bit range.
constexpr int32_t kLargeLimit = 32000;
constexpr int32_t kOne = 0x10000;
// Subrs that call each other many times at every level would run for ages: a run reads at most this many bytes.
constexpr int64_t kMaxBytesRead = 1 << 20;

// The standard Subrs 0 to 4 after decryption.
constexpr uint8_t kSubr0[] = {142, 139, 12, 16, 12, 17, 12, 17, 12, 33, 11};
constexpr uint8_t kSubr1[] = {139, 140, 12, 16, 11};
constexpr uint8_t kSubr2[] = {139, 141, 12, 16, 11};
constexpr uint8_t kSubr3[] = {11};
// Subr 4 is accepted in two forms. They differ in what they take from the stack, so Subr4Flags
// tells them apart and CallSubr writes each one differently.
constexpr uint8_t kSubr4First[] = {140, 142, 12, 16, 12, 17, 10, 11};
constexpr uint8_t kSubr4Second[] = {142, 140, 142, 12, 16, 12, 17, 10, 11};

// Command bytes and escapes.
enum : int32_t {
  kHStem = 1, kVStem = 3, kVMoveTo = 4, kRLineTo = 5, kHLineTo = 6, kVLineTo = 7, kRRCurveTo = 8,
  kClosePath = 9, kCallSubr = 10, kReturn = 11, kEscape = 12, kHsbw = 13, kEndChar = 14, kRMoveTo = 21,
  kHMoveTo = 22, kVHCurveTo = 30, kHVCurveTo = 31,
};
// These are the second bytes after kEscape. The numbers overlap those of the one-byte commands (3
// is kVStem there, 1 is kVStem3 here), so the two sets must go to separate switches.
enum : int32_t {
  kDotSection = 0, kVStem3 = 1, kHStem3 = 2, kSeac = 6, kSbw = 7, kAdd = 10, kSub = 11, kDiv = 12,
  kCallOtherSubr = 16, kPop = 17, kMul = 24, kDiv2 = 25, kDup = 26, kExch = 27, kPut = 28, kGet = 29,
  kIfElse = 30, kSetCurrentPoint = 33,
};

// Raised inside the run, answered as its code.
struct CSFail {
  int32_t code;
};

struct Point {
  int32_t x, y;
};

// The state of one run, shared by all nested Subr levels. Operands are 16.16 and are consumed by
// Command and Escape, which move the exact point and, in snapshot mode, append the rounded form of
// the same command to out.
struct State {
  int32_t stack[kStackSize];
  // Index of the next free slot, so also the number of operands present.
  int32_t sp;
  // Set when a raw, unscaled integer was pushed. The next division reads its numerator that way
  // and clears the flag.
  bool large;
  Point current;       // exact, 16.16
  Point emitted;       // the last emitted point, whole units
  Point sb;            // exact sidebearing
  // Stem edges are written relative to this rounded value, since it is the one the snapshot's own
  // sidebearing command carries.
  Point sbRounded;
  // Owned by the run until ProcessCharString hands it to its caller or frees it.
  uint8_t* out;
  int32_t outLength;
  int32_t outCapacity;
  // Smallest x, smallest y, largest x, largest y in 16.16. Meaningful only once boxSet is true.
  int32_t box[4];
  bool boxSet;
  int32_t width;
  // Set by endchar and seac. It stops the loops of all nesting levels, not just the innermost one.
  bool done;
  // Kept only for the stack overflow and underflow messages.
  uint8_t lastByte;
  // Counted once per number or command in Run and summed over all levels, so total work stays
  // bounded even when the depth limit is never reached.
  int64_t bytesRead;
  CharStringContext* context;
  CharStringCallbacks* callbacks;
  void* user;
};

[[noreturn]] void Fail(int32_t code) { throw CSFail{code}; }

// Adds one half and shifts down, so halves go upward: 2.5 gives 3 and -2.5 gives -2. The sum is
// made in 64 bits because adding 0x8000 near INT32_MAX would overflow.
int32_t Round16(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 0x8000) >> 16); }

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The 64-bit product carries 32 fraction bits; the shift brings it back to 16 after rounding, so
// 1.5 times 2.0 gives 3.0.
int32_t FixedMul(int32_t a, int32_t b) { return Saturate((static_cast<int64_t>(a) * b + 0x8000) >> 16); }

// The numerator is scaled up first so that the quotient is 16.16 again. The division truncates
// toward zero, and a zero divisor fails the charstring.
int32_t FixedDiv(int32_t a, int32_t b) {
  if (b == 0) Fail(kCSBadCharString);
  return Saturate((static_cast<int64_t>(a) * kOne) / b);
}

void Push(State& st, int32_t v) {
  if (st.sp >= kStackSize) {
    PrintfStdout("\nStack overflow: C = '%c'\n", st.lastByte);
    Fail(kCSBadCharString);
  }
  st.stack[st.sp++] = v;
}

int32_t Pop(State& st) {
  if (st.sp <= 0) {
    PrintfStdout("\nStack underflow: C = '%c'\n", st.lastByte);
    Fail(kCSBadCharString);
  }
  return st.stack[--st.sp];
}

// Demands an exact count, not a minimum: operands left over from an earlier command make the next
// one fail.
void Need(State& st, int32_t n) {
  if (st.sp != n) Fail(kCSBadCharString);
}

// --- snapshot output ------------------------------------------------------------------------

bool Snapshot(const State& st) { return (st.callbacks->flags & kCSSnapshot) != 0; }

void Reserve(State& st, int32_t n) {
  if (st.outLength + n <= st.outCapacity) return;
  // The extra 100 bytes spare a resize for each byte written.
  int32_t capacity = st.outLength + n + 100;
  auto* grown = static_cast<uint8_t*>(PDFResize(st.out, static_cast<uint32_t>(capacity)));
  // st.out is replaced only after success, so on failure ProcessCharString still has the old block
  // to free.
  if (!grown) Fail(kCSNoMemory);
  st.out = grown;
  st.outCapacity = capacity;
}

void EmitByte(State& st, uint8_t b) {
  Reserve(st, 1);
  st.out[st.outLength++] = b;
}

// Writes the shortest Type 1 number form, the inverse of the decoding in Run. For 500, w is 392,
// giving the bytes 248 and 136; 1131 gives 250 and 255, the last value of the two-byte range.
// Anything outside plus or minus 1131 takes 255 and four bytes, high byte first.
void EmitNumber(State& st, int32_t v) {
  // Without the snapshot flag nothing is written, so st.out stays null and only the box, width and
  // seac results are gathered.
  if (!Snapshot(st)) return;
  if (v >= -107 && v <= 107) {
    EmitByte(st, static_cast<uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    int32_t w = v - 108;
    EmitByte(st, static_cast<uint8_t>(247 + (w >> 8)));
    EmitByte(st, static_cast<uint8_t>(w & 0xff));
  } else if (v >= -1131 && v <= -108) {
    int32_t w = -v - 108;
    EmitByte(st, static_cast<uint8_t>(251 + (w >> 8)));
    EmitByte(st, static_cast<uint8_t>(w & 0xff));
  } else {
    auto u = static_cast<uint32_t>(v);
    EmitByte(st, 255);
    EmitByte(st, static_cast<uint8_t>(u >> 24));
    EmitByte(st, static_cast<uint8_t>(u >> 16));
    EmitByte(st, static_cast<uint8_t>(u >> 8));
    EmitByte(st, static_cast<uint8_t>(u));
  }
}

// The whole part of a 16.16 value.
void EmitFixed(State& st, int32_t v) { EmitNumber(st, v >> 16); }

void EmitOp(State& st, int32_t op) {
  if (Snapshot(st)) EmitByte(st, static_cast<uint8_t>(op));
}

void EmitEscape(State& st, int32_t op) {
  if (!Snapshot(st)) return;
  EmitByte(st, kEscape);
  EmitByte(st, static_cast<uint8_t>(op));
}

// --- points ---------------------------------------------------------------------------------

void Extend(State& st, Point p) {
  // The first point sets both corners; growing from the zeroed box instead would always take in
  // the origin. Curve control points arrive here too, so the box encloses them and may be larger
  // than the drawn outline.
  if (!st.boxSet) {
    st.box[0] = st.box[2] = p.x;
    st.box[1] = st.box[3] = p.y;
    st.boxSet = true;
    return;
  }
  if (p.x < st.box[0]) st.box[0] = p.x;
  if (p.y < st.box[1]) st.box[1] = p.y;
  if (p.x > st.box[2]) st.box[2] = p.x;
  if (p.y > st.box[3]) st.box[3] = p.y;
}

// Moves the current point by (dx, dy) and answers the rounded delta from the last emitted point.
Point Advance(State& st, int32_t dx, int32_t dy) {
  st.current.x = Saturate(static_cast<int64_t>(st.current.x) + dx);
  st.current.y = Saturate(static_cast<int64_t>(st.current.y) + dy);
  Extend(st, st.current);
  // The absolute position is rounded, not the delta, so errors cannot add up. Three steps of 0.4
  // reach 0.4, 0.8 and 1.2, which round to 0, 1 and 1 and give deltas 0, 1, 0; rounding each delta
  // would never move at all.
  Point r{Round16(st.current.x), Round16(st.current.y)};
  Point d{r.x - st.emitted.x, r.y - st.emitted.y};
  st.emitted = r;
  return d;
}

// A stem edge relative to the sidebearing: rounded edge and the width that lands the far edge on a whole unit.
void StemEdge(int32_t edge, int32_t width, int32_t sb, int32_t sbRounded, int32_t* e, int32_t* w) {
  // Both edges are rounded as absolute positions. With edge 10.4, width 20.4, sb 0.3 and sbRounded
  // 0, near is 10.7 or 11 and far is 31.1 or 31, so the stem is written as 11 with width 20.
  int32_t near = Round16(Saturate(static_cast<int64_t>(edge) + sb));
  int32_t far = Round16(Saturate(static_cast<int64_t>(edge) + width + sb));
  *e = near - sbRounded;
  *w = far - near;
}

// --- the transient array --------------------------------------------------------------------

int32_t& Transient(State& st, int32_t index16) {
  int32_t index = index16 >> 16;
  CharStringContext* c = st.context;
  // An index with a fraction is cut to its whole part. A font without a transient array fails here
  // on first use.
  if (!c->transient || index < 0 || index >= c->transientLength) Fail(kCSBadCharString);
  return c->transient[index];
}

// Clears the flag in the caller's own callbacks structure, so the change is still visible after
// the run, even one that fails.
void ClearOnDemand(State& st) { st.callbacks->flags &= ~kCSSubrsOnDemand; }

// --- operators ------------------------------------------------------------------------------

void Run(State& st, const uint8_t* cs, int32_t length, int32_t depth);

// With standard Subrs, calls to 0 to 3 are written as calls and never run, and Subr 4 is treated
// by its form. Any other Subr is run in place, so its commands land in the snapshot instead of the
// call.
void CallSubr(State& st, int32_t depth) {
  int32_t number = Pop(st) >> 16;
  uint32_t flags = st.context->flags;
  if (flags & kCSStandardSubrs) {
    if (number == 1 || number == 2 || number == 3) {
      EmitNumber(st, number);
      EmitOp(st, kCallSubr);
      return;
    }
    if (number == 0) {
      int32_t y = Pop(st);
      int32_t x = Pop(st);
      int32_t height = Pop(st);
      // The flex end point is absolute, so it replaces the current point instead of being added to
      // it. Setting emitted as well keeps the next delta relative to what the snapshot holds.
      st.current = {x, y};
      Extend(st, st.current);
      st.emitted = {Round16(x), Round16(y)};
      EmitFixed(st, height);
      EmitNumber(st, st.emitted.x);
      EmitNumber(st, st.emitted.y);
      EmitNumber(st, 0);
      EmitOp(st, kCallSubr);
      return;
    }
    if (number == 4 && (flags & kCSSubr4First)) {
      // The snapshot gets Subr 3 as its hint Subr, and the real one runs in place below. So "7 4
      // callsubr" is written as "3 4 callsubr" followed by the commands of Subr 7.
      EmitNumber(st, 3);
      EmitNumber(st, 4);
      EmitOp(st, kCallSubr);
      number = Pop(st) >> 16;  // the hint Subr, expanded here
    } else if (number == 4 && (flags & kCSSubr4Second)) {
      // This form takes no operand from the stack, so the bare call is enough.
      EmitNumber(st, 4);
      EmitOp(st, kCallSubr);
      return;
    }
  }
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // Run reads these bytes as they are, so the callback must deliver them decrypted and keep them
  // valid until the nested run ends.
  if (!st.callbacks->subrs || !st.callbacks->subrs(number, &data, &length, st.user) || !data) Fail(kCSSubrFailed);
  Run(st, data, length, depth + 1);
}

// The operands are one base value per result, then k - 1 deltas for each result in turn. Weight 0
// is not used because the base already stands for the first master: with k = 2, weights 0.25 and
// 0.75 and operands 100 and 40, the result is 100 + 0.75 * 40 = 130.
void Blend(State& st, int32_t results, int32_t count) {
  int32_t k = st.context->weightCount;
  if (k < 1 || count != results * k || st.sp < count) Fail(kCSBadCharString);
  int32_t* args = &st.stack[st.sp - count];
  // Six is the largest result count passed in, by OtherSubr 18. The results are gathered here
  // first because pushing them at once would overwrite operands still to be read.
  int32_t values[6];
  for (int32_t j = 0; j < results; ++j) {
    int64_t v = args[j];
    for (int32_t i = 1; i < k; ++i) v += FixedMul(st.context->weights[i], args[results + j * (k - 1) + (i - 1)]);
    values[j] = Saturate(v);
  }
  st.sp -= count;
  for (int32_t j = 0; j < results; ++j) Push(st, values[j]);
}

// Arguments emitted again with their count and number.
void EmitOtherSubr(State& st, int32_t number, int32_t count) {
  // EmitFixed cuts off the fraction, so one half is added first to round: 2.5 is written as 3.
  for (int32_t i = st.sp - count; i < st.sp; ++i) EmitFixed(st, st.stack[i] + 0x8000);
  EmitNumber(st, count);
  EmitNumber(st, number);
  EmitEscape(st, kCallOtherSubr);
}

// The number is on top, then the count, then the arguments. Results go straight back to the same
// stack, not to a separate PostScript stack, which is why the pop escape has nothing to do.
void CallOtherSubr(State& st) {
  int32_t number = Pop(st) >> 16;
  int32_t count = Pop(st) >> 16;
  if (number < 0 || number >= 31 || count < 0 || count > st.sp) Fail(kCSBadCharString);
  switch (number) {
    case 0:  // end of flex: its results are the end point, left for pop pop setcurrentpoint
      if (count != 3) Fail(kCSBadCharString);
      EmitOtherSubr(st, number, count);
      EmitEscape(st, kPop);
      EmitEscape(st, kPop);
      {
        int32_t y = Pop(st);
        int32_t x = Pop(st);
        Pop(st);
        Push(st, x);
        Push(st, y);
      }
      return;
    case 1:
    case 2:
    case 12:
    case 13:
      // These leave no result, so the arguments are written out and dropped.
      EmitOtherSubr(st, number, count);
      st.sp -= count;
      return;
    case 3:  // hint replacement: the empty Subr 3 now, the charstring's Subr expanded next
      if (count != 1) Fail(kCSBadCharString);
      // For "7 1 3 callothersubr pop callsubr" the snapshot gets "3 1 3 callothersubr pop
      // callsubr", and the callsubr that follows in the input then runs Subr 7 in place.
      EmitNumber(st, 3);
      EmitNumber(st, 1);
      EmitNumber(st, 3);
      EmitEscape(st, kCallOtherSubr);
      EmitEscape(st, kPop);
      EmitOp(st, kCallSubr);
      return;  // the argument stays as the Subr number for the pop and callsubr that follow
    case 4:
      if (count != 1) Fail(kCSBadCharString);
      Pop(st);
      if (Pop(st) != 0) Fail(kCSBadCharString);
      EmitNumber(st, 0);
      EmitNumber(st, 4);
      EmitEscape(st, kCallOtherSubr);
      return;
    case 6:
      if (count != 0) Fail(kCSBadCharString);
      EmitNumber(st, 0);
      EmitNumber(st, 6);
      EmitEscape(st, kCallOtherSubr);
      return;
    case 14: Blend(st, 1, count); return;
    case 15: Blend(st, 2, count); return;
    case 16: Blend(st, 3, count); return;
    case 17: Blend(st, 4, count); return;
    case 18: Blend(st, 6, count); return;
    case 19: {
      if (count != 1) Fail(kCSBadCharString);
      int32_t index = Pop(st) >> 16;
      CharStringContext* c = st.context;
      // The whole weight vector must fit from index on: with four weights and index 2, slots 2 to
      // 5 are written.
      if (!c->transient || index < 0 || index + c->weightCount > c->transientLength) Fail(kCSBadCharString);
      for (int32_t i = 0; i < c->weightCount; ++i) c->transient[index + i] = c->weights[i];
      return;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
      if (count != 2) Fail(kCSBadCharString);
      int32_t b = Pop(st);
      int32_t a = Pop(st);
      int32_t r = number == 20   ? Saturate(static_cast<int64_t>(a) + b)
                  : number == 21 ? Saturate(static_cast<int64_t>(a) - b)
                  : number == 22 ? FixedMul(a, b)
                                 : FixedDiv(a, b);
      if (number == 23) st.large = false;
      Push(st, r);
      return;
    }
    case 24:
    case 26: {
      if (count != 2) Fail(kCSBadCharString);
      // The index is on top and the value beneath it. The array belongs to the context, so stored
      // values outlive this run.
      int32_t index = Pop(st);
      int32_t value = Pop(st);
      Transient(st, index) = value;
      return;
    }
    case 25: {
      if (count != 1) Fail(kCSBadCharString);
      int32_t index = Pop(st);
      Push(st, Transient(st, index));
      ClearOnDemand(st);
      return;
    }
    case 27: {
      if (count != 4) Fail(kCSBadCharString);
      // Declarators are evaluated from left to right, so the operands come off in the order
      // written, top first. Operands 5 9 1 2 give s1 = 5, s2 = 9, x = 1 and y = 2, and the result
      // is 5.
      int32_t y = Pop(st), x = Pop(st), s2 = Pop(st), s1 = Pop(st);
      Push(st, x <= y ? s1 : s2);
      ClearOnDemand(st);
      return;
    }
    case 28: {
      if (count != 0) Fail(kCSBadCharString);
      CharStringContext* c = st.context;
      // The seed stays in the context, so later calls continue the sequence. Its upper half plus 1
      // lies in 1 to 65536, which read as 16.16 is above 0 and at most 1.0.
      c->seed = c->seed * 1103515245u + 12345u;
      Push(st, static_cast<int32_t>((c->seed >> 16) + 1));
      ClearOnDemand(st);
      return;
    }
    case 29: {
      if (count != 1) Fail(kCSBadCharString);
      int32_t v = Pop(st);
      Push(st, v);
      Push(st, v);
      return;
    }
    case 30: {
      if (count != 2) Fail(kCSBadCharString);
      int32_t b = Pop(st), a = Pop(st);
      Push(st, b);
      Push(st, a);
      return;
    }
    default: Fail(kCSBadCharString);
  }
}

void Stem3(State& st, bool horizontal) {
  Need(st, 6);
  int32_t sb = horizontal ? st.sb.y : st.sb.x;
  int32_t sbr = horizontal ? st.sbRounded.y : st.sbRounded.x;
  int32_t* a = st.stack;
  st.sp = 0;
  bool up = a[0] < a[2] && a[2] < a[4];
  bool down = a[0] > a[2] && a[2] > a[4];
  // Stems that are not in strictly rising or falling order are dropped from the snapshot without
  // failing the glyph.
  if (!up && !down) return;
  int32_t e0, w0, e1, w1;
  StemEdge(a[0], a[1], sb, sbr, &e0, &w0);
  StemEdge(a[2], a[3], sb, sbr, &e1, &w1);
  // The third stem is rebuilt from the first two, because rounding each one alone could spoil the
  // equal gaps and equal outer widths this hint requires. Rising stems at 10 width 20 and 50 width
  // 30 have a gap of 20, so the third is written at 50 + 30 + 20 = 100 with width 20. Its own
  // operands serve only to find the direction.
  int32_t gap = up ? e1 - (e0 + w0) : e0 - (e1 + w1);
  int32_t e2 = up ? e1 + w1 + gap : e1 - gap - w0;
  EmitNumber(st, e0);
  EmitNumber(st, w0);
  EmitNumber(st, e1);
  EmitNumber(st, w1);
  EmitNumber(st, e2);
  EmitNumber(st, w0);
  EmitEscape(st, horizontal ? kHStem3 : kVStem3);
}

void Escape(State& st, uint8_t op) {
  switch (op) {
    case kDotSection:
      Need(st, 0);
      EmitEscape(st, kDotSection);
      return;
    case kVStem3: Stem3(st, false); return;
    case kHStem3: Stem3(st, true); return;
    case kSeac: {
      Need(st, 5);
      int32_t* a = st.stack;
      st.sp = 0;
      st.callbacks->seacBase = a[3] >> 16;
      st.callbacks->seacAccent = a[4] >> 16;
      // The x shift is the second operand minus the first, so 50 and 120 give 70.0. The
      // subtraction is done in 64 bits because two 16.16 values can differ by more than 32 bits
      // hold.
      st.callbacks->seacShift[0] = static_cast<float>(static_cast<int64_t>(a[1]) - a[0]) / 65536.0f;
      st.callbacks->seacShift[1] = static_cast<float>(a[2]) / 65536.0f;
      EmitNumber(st, Round16(a[0]));
      EmitNumber(st, Round16(a[1]));
      EmitNumber(st, Round16(a[2]));
      EmitNumber(st, a[3] >> 16);
      EmitNumber(st, a[4] >> 16);
      EmitEscape(st, kSeac);
      // The parts are not drawn here; the caller gets their codes and the shift through callbacks
      // and must process them itself.
      st.done = true;
      return;
    }
    case kSbw: {
      Need(st, 4);
      int32_t* a = st.stack;
      st.sp = 0;
      st.sb = {a[0], a[1]};
      st.sbRounded = {Round16(a[0]), Round16(a[1])};
      // The sidebearing point only starts the path. It is not added to the box, which begins with
      // the first point reached by a later command.
      st.current = st.sb;
      st.emitted = st.sbRounded;
      st.width = a[2];
      EmitNumber(st, st.sbRounded.x);
      EmitNumber(st, st.sbRounded.y);
      EmitNumber(st, Round16(a[2]));
      EmitNumber(st, Round16(a[3]));
      EmitEscape(st, kSbw);
      return;
    }
    case kAdd:
    case kSub:
    case kMul: {
      int32_t b = Pop(st), a = Pop(st);
      Push(st, op == kAdd   ? Saturate(static_cast<int64_t>(a) + b)
               : op == kSub ? Saturate(static_cast<int64_t>(a) - b)
                            : FixedMul(a, b));
      return;
    }
    case kDiv:
    case kDiv2: {
      int32_t b = Pop(st), a = Pop(st);
      if (st.large) {
        // The numerator is a raw integer.
        if (b == 0) Fail(kCSBadCharString);
        // The numerator is raw and the divisor 16.16, so scaling by 2^32 yields a 16.16 quotient.
        // For 100000 divided by 4 this is 100000 * 2^32 / 262144 = 1638400000, which is 25000.0.
        double q = static_cast<double>(a) * kOne * kOne / static_cast<double>(b);
        // The clamp comes before the cast because converting a double outside the integer's range
        // is undefined.
        Push(st, Saturate(static_cast<int64_t>(std::fmax(std::fmin(q, 2147483647.0), -2147483648.0))));
        st.large = false;
      } else {
        Push(st, FixedDiv(a, b));
      }
      return;
    }
    case kCallOtherSubr: CallOtherSubr(st); return;
    // CallOtherSubr has already left its results on this stack, so there is nothing to move.
    case kPop: return;
    case kDup: {
      int32_t v = Pop(st);
      Push(st, v);
      Push(st, v);
      return;
    }
    case kExch: {
      int32_t b = Pop(st), a = Pop(st);
      Push(st, b);
      Push(st, a);
      return;
    }
    case kPut: {
      int32_t index = Pop(st);
      int32_t value = Pop(st);
      Transient(st, index) = value;
      return;
    }
    case kGet: {
      int32_t index = Pop(st);
      Push(st, Transient(st, index));
      ClearOnDemand(st);
      return;
    }
    case kIfElse: {
      int32_t y = Pop(st), x = Pop(st), s2 = Pop(st), s1 = Pop(st);
      Push(st, x <= y ? s1 : s2);
      ClearOnDemand(st);
      return;
    }
    case kSetCurrentPoint: {
      Need(st, 2);
      st.sp = 0;
      // Absolute, like the end point of Subr 0, and the rounded point is set along with it so that
      // later deltas start from the same place.
      st.current = {st.stack[0], st.stack[1]};
      st.emitted = {Round16(st.current.x), Round16(st.current.y)};
      EmitNumber(st, st.emitted.x);
      EmitNumber(st, st.emitted.y);
      EmitEscape(st, kSetCurrentPoint);
      return;
    }
    default: Fail(kCSBadCharString);
  }
}

void Command(State& st, uint8_t op, int32_t depth) {
  // The cases set sp to 0 and go on reading through this pointer. That works because the slots
  // keep their values until the next Push, and neither Advance nor the emit functions push.
  int32_t* a = st.stack;
  switch (op) {
    case kHStem:
    case kVStem: {
      Need(st, 2);
      st.sp = 0;
      bool h = op == kHStem;
      int32_t e, w;
      StemEdge(a[0], a[1], h ? st.sb.y : st.sb.x, h ? st.sbRounded.y : st.sbRounded.x, &e, &w);
      EmitNumber(st, e);
      EmitNumber(st, w);
      EmitOp(st, op);
      return;
    }
    case kVMoveTo:
    case kVLineTo: {
      Need(st, 1);
      st.sp = 0;
      // Only d.y needs writing: emitted is kept equal to the rounded current point, so an axis
      // that does not move has a delta of exactly 0. The one-axis parts of the curve commands rely
      // on the same rule.
      Point d = Advance(st, 0, a[0]);
      EmitNumber(st, d.y);
      EmitOp(st, op);
      return;
    }
    case kHMoveTo:
    case kHLineTo: {
      Need(st, 1);
      st.sp = 0;
      Point d = Advance(st, a[0], 0);
      EmitNumber(st, d.x);
      EmitOp(st, op);
      return;
    }
    case kRMoveTo:
    case kRLineTo: {
      Need(st, 2);
      st.sp = 0;
      Point d = Advance(st, a[0], a[1]);
      EmitNumber(st, d.x);
      EmitNumber(st, d.y);
      EmitOp(st, op);
      return;
    }
    case kRRCurveTo: {
      Need(st, 6);
      st.sp = 0;
      for (int32_t i = 0; i < 6; i += 2) {
        // Each control point is relative to the one before, so the calls must run in path order.
        Point d = Advance(st, a[i], a[i + 1]);
        EmitNumber(st, d.x);
        EmitNumber(st, d.y);
      }
      EmitOp(st, op);
      return;
    }
    case kVHCurveTo: {
      Need(st, 4);
      st.sp = 0;
      Point d1 = Advance(st, 0, a[0]);
      Point d2 = Advance(st, a[1], a[2]);
      Point d3 = Advance(st, a[3], 0);
      EmitNumber(st, d1.y);
      EmitNumber(st, d2.x);
      EmitNumber(st, d2.y);
      EmitNumber(st, d3.x);
      EmitOp(st, op);
      return;
    }
    case kHVCurveTo: {
      Need(st, 4);
      st.sp = 0;
      Point d1 = Advance(st, a[0], 0);
      Point d2 = Advance(st, a[1], a[2]);
      Point d3 = Advance(st, 0, a[3]);
      EmitNumber(st, d1.x);
      EmitNumber(st, d2.x);
      EmitNumber(st, d2.y);
      EmitNumber(st, d3.y);
      EmitOp(st, op);
      return;
    }
    case kClosePath:
      Need(st, 0);
      EmitOp(st, op);
      return;
    case kEndChar:
      Need(st, 0);
      EmitOp(st, op);
      st.done = true;
      return;
    case kHsbw: {
      Need(st, 2);
      st.sp = 0;
      // This command has no vertical sidebearing, so y is set to 0 for the horizontal stems that
      // use it later.
      st.sb = {a[0], 0};
      st.sbRounded = {Round16(a[0]), 0};
      st.current = st.sb;
      st.emitted = st.sbRounded;
      st.width = a[1];
      EmitNumber(st, st.sbRounded.x);
      EmitNumber(st, Round16(a[1]));
      EmitOp(st, op);
      return;
    }
    case kCallSubr: CallSubr(st, depth); return;
    case 2:
      // The flag must be cleared before Fail, which throws and does not come back.
      ClearOnDemand(st);
      Fail(kCSBadCharString);
    default: Fail(kCSBadCharString);
  }
}

// The shift is done unsigned because shifting a negative signed value left was undefined before
// C++20. Callers pass only values within kLargeLimit, so nothing is lost.
void PushNumber(State& st, int32_t v) { Push(st, static_cast<int32_t>(static_cast<uint32_t>(v) << 16)); }

// The interpreter loop: numbers are pushed, return leaves this level, and commands go to Escape or
// Command, which come back here through CallSubr for nested Subrs. Running off the end of the
// bytes counts as a return, not as an error.
void Run(State& st, const uint8_t* cs, int32_t length, int32_t depth) {
  if (depth > kMaxDepth) Fail(kCSBadCharString);
  int32_t i = 0;
  while (i < length && !st.done) {
    if (++st.bytesRead > kMaxBytesRead) Fail(kCSBadCharString);
    uint8_t b = cs[i++];
    st.lastByte = b;
    if (b >= 32) {
      if (b <= 246) {
        // One byte covers -107 to 107: byte 32 gives -107, 139 gives 0 and 246 gives 107.
        PushNumber(st, b - 139);
      } else if (b <= 254) {
        if (i >= length) Fail(kCSBadCharString);
        int32_t w = cs[i++];
        // Bytes 248 and 136 give 256 + 136 + 108 = 500; 252 and 136 give -500.
        PushNumber(st, b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
      } else {
        if (length - i < 4) Fail(kCSBadCharString);
        auto u = (static_cast<uint32_t>(cs[i]) << 24) | (static_cast<uint32_t>(cs[i + 1]) << 16) |
                 (static_cast<uint32_t>(cs[i + 2]) << 8) | cs[i + 3];
        i += 4;
        auto v = static_cast<int32_t>(u);
        if (v > kLargeLimit || v < -kLargeLimit) {
          // Pushed unscaled, so the value is only right as the numerator of a division, which the
          // flag announces.
          Push(st, v);
          st.large = true;
        } else {
          PushNumber(st, v);
        }
      }
      continue;
    }
    // These bytes, which have no command here, are read as numbers by the one-byte formula, so 15
    // pushes -124. Byte 2 is left out and goes to Command.
    if (b == 0 || (b >= 15 && b <= 20) || (b >= 23 && b <= 29)) {
      PushNumber(st, b - 139);
      continue;
    }
    if (b == kReturn) return;
    if (b == kEscape) {
      if (i >= length) Fail(kCSBadCharString);
      uint8_t e = cs[i++];
      st.lastByte = e;
      Escape(st, e);
      continue;
    }
    Command(st, b, depth);
  }
}

bool SameBytes(const uint8_t* a, int32_t n, const uint8_t* b, size_t m) {
  // The lengths are compared first, so memcmp never reads past a shorter Subr.
  return n == static_cast<int32_t>(m) && std::memcmp(a, b, m) == 0;
}

// Subr 4's form from its plain bytes.
uint32_t Subr4Flags(const uint8_t* data, int32_t n) {
  if (SameBytes(data, n, kSubr4First, sizeof kSubr4First)) return kCSSubr4First;
  if (SameBytes(data, n, kSubr4Second, sizeof kSubr4Second)) return kCSSubr4Second;
  return 0;
}

bool IsStandardSubr(int32_t number, const uint8_t* data, int32_t n) {
  switch (number) {
    case 0: return SameBytes(data, n, kSubr0, sizeof kSubr0);
    case 1: return SameBytes(data, n, kSubr1, sizeof kSubr1);
    case 2: return SameBytes(data, n, kSubr2, sizeof kSubr2);
    // Stands for Subr 3; callers pass only 0 to 3.
    default: return SameBytes(data, n, kSubr3, sizeof kSubr3);
  }
}

PSObject NamedKey(const char* text) {
  PSObject o;
  NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &o);
  return o;
}

// A Subr of the font's Private Subrs decrypted with lenIV into buffer (room for 16 bytes).
bool PlainSubr(const PSObject& subrs, uint32_t index, int32_t lenIV, uint8_t* buffer, int32_t* n) {
  PSObject s;
  ArrayGet(subrs, index, &s);
  if (ObjType(s) != PSObjectType::String) return false;
  uint32_t length = ObjectLength(s);
  // Decryption drops lenIV leading bytes, so with lenIV 4 up to 20 encrypted bytes give at most 16
  // plain ones. A longer Subr cannot match, since the standard ones have at most 11 bytes.
  if (length > 16 + static_cast<uint32_t>(lenIV > 0 ? lenIV : 0)) return false;
  *n = DecryptCharStringBytes(length ? ObjectText(s) : nullptr, static_cast<int32_t>(length), buffer, lenIV);
  return true;
}

// The caller has set kCSStandardSubrs beforehand and this only takes it away. One mismatch among
// Subrs 0 to 3 is enough, and then CallSubr runs every Subr in place.
void CheckStandardSubrs(const PSObject& priv, CharStringContext* c) {
  PSObject subrs, lenIVObject;
  if (!DictFind(priv, PDFName(pdfname::Subrs), &subrs) ||
      (ObjType(subrs) != PSObjectType::Array && ObjType(subrs) != PSObjectType::PackedArray) ||
      ObjectLength(subrs) <= 3) {
    c->flags &= ~kCSStandardSubrs;
    return;
  }
  int32_t lenIV = 4;
  if (DictFind(priv, PDFName(pdfname::lenIV), &lenIVObject) && ObjType(lenIVObject) == PSObjectType::Integer)
    lenIV = ObjInt(lenIVObject);
  uint8_t plain[32];
  int32_t n = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!PlainSubr(subrs, i, lenIV, plain, &n) || !IsStandardSubr(static_cast<int32_t>(i), plain, n)) {
      c->flags &= ~kCSStandardSubrs;
      return;
    }
  }
  // Subr 4 is optional here: if it is absent or has neither known form, no flag is set and
  // CallSubr treats it like an ordinary Subr.
  if (ObjectLength(subrs) > 4 && PlainSubr(subrs, 4, lenIV, plain, &n)) c->flags |= Subr4Flags(plain, n);
}

}  // namespace

// Returns the number of plain bytes in out. A negative lenIV means the data is not encrypted and
// is copied whole, so out must then have room for the full length.
int32_t DecryptCharStringBytes(const uint8_t* source, int32_t length, uint8_t* out, int32_t lenIV) {
  if (length <= 0) return 0;
  if (lenIV < 0) {
    std::memcpy(out, source, static_cast<size_t>(length));
    return length;
  }
  return static_cast<int32_t>(DecipherCharstring(source, static_cast<uint32_t>(length), out, static_cast<uint32_t>(lenIV)));
}

int32_t ProcessCharString(const uint8_t* charstring, int32_t length, CharStringContext* context,
                          CharStringCallbacks* callbacks, uint8_t** out, int32_t* outLength, float* box,
                          float* width, void* user) {
  State st{};
  st.context = context;
  st.callbacks = callbacks;
  st.user = user;
  // Cleared up front so that a glyph without seac does not show the parts of an earlier one.
  callbacks->seacBase = 0;
  callbacks->seacAccent = 0;
  callbacks->seacShift[0] = callbacks->seacShift[1] = 0;
  // Also cleared before the run, so a failed run leaves the caller a null buffer and length 0.
  // Whenever out is given, outLength must be given too.
  if (out) *out = nullptr;
  if (outLength) *outLength = 0;
  int32_t code = kCSOk;
  try {
    Run(st, charstring, length, 0);
  } catch (const CSFail& f) {
    code = f.code;
  } catch (...) {
    PDFFree(st.out);  // a PostScript error from the Subrs callback
    throw;
  }
  if (code != kCSOk) {
    PDFFree(st.out);
    if (box) box[0] = box[1] = box[2] = box[3] = 0;
    if (width) *width = 0;
    return code;
  }
  if (out) {
    *out = st.out;
    *outLength = st.outLength;
  } else {
    PDFFree(st.out);
  }
  if (box) {
    // A glyph that reached no point, such as a space, gets an all-zero box.
    for (int32_t i = 0; i < 4; ++i) box[i] = st.boxSet ? static_cast<float>(st.box[i]) / 65536.0f : 0.0f;
  }
  if (width) *width = static_cast<float>(st.width) / 65536.0f;
  return kCSOk;
}

void InitCharStringContext(const PSObject& font, CharStringContext* c) {
  // Overwrites the transient pointer without freeing it, so a context already in use must go
  // through ReleaseCharStringContext first.
  std::memset(c, 0, sizeof *c);
  c->flags = kCSInitialised | kCSStandardSubrs;
  c->seed = static_cast<uint32_t>(MillisecondClock());
  PSObject priv;
  bool havePrivate = DictFind(font, PDFName(pdfname::Private), &priv) && ObjType(priv) == PSObjectType::Dictionary;
  if (havePrivate) {
    CheckStandardSubrs(priv, c);
  } else {
    c->flags &= ~kCSStandardSubrs;
  }
  PSObject weights;
  if (DictFind(font, PDFName(pdfname::WeightVector), &weights) &&
      (ObjType(weights) == PSObjectType::Array || ObjType(weights) == PSObjectType::PackedArray)) {
    uint32_t k = ObjectLength(weights);
    // Checked before the loop, which fills a fixed array of kCSMaxWeights entries.
    if (k > static_cast<uint32_t>(kCSMaxWeights)) PDFRaiseInvalidFont();
    for (uint32_t i = 0; i < k; ++i) {
      PSObject w;
      ArrayGet(weights, i, &w);
      float f;
      if (ObjType(w) == PSObjectType::Integer) {
        f = static_cast<float>(ObjInt(w));
      } else if (ObjType(w) == PSObjectType::Real) {
        f = ObjReal(w);
      } else {
        PDFRaiseInvalidFont();
      }
      // Written as a negated comparison so that NaN is refused too. The bound keeps the value
      // within 16.16.
      if (!(std::fabs(f) < 32767.0f)) PDFRaiseInvalidFont();
      // A weight of 0.25 is stored as 16384.
      c->weights[i] = static_cast<int32_t>(std::lround(static_cast<double>(f) * kOne));
    }
    c->weightCount = static_cast<int32_t>(k);
  }
  if (!havePrivate) return;
  PSObject o;
  int32_t length = 0;
  // The explicit length takes precedence; the size of BuildCharArray is used only when that key is
  // missing or not an integer.
  if (DictFind(priv, NamedKey("lenBuildCharArray"), &o) && ObjType(o) == PSObjectType::Integer) {
    length = ObjInt(o);
  } else if (DictFind(priv, NamedKey("BuildCharArray"), &o) &&
             (ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray)) {
    length = static_cast<int32_t>(ObjectLength(o));
  }
  if (length < 0 || length > 65535) PDFRaiseInvalidFont();
  if (length > 0) {
    // Zeroed, so reading a slot before anything is stored gives 0.
    c->transient = static_cast<int32_t*>(PDFAllocZeroed(static_cast<uint32_t>(length), sizeof(int32_t)));
    if (!c->transient) PDFRaiseLimitCheck();
    c->transientLength = length;
  }
}

void InitCIDCharStringContext(CharStringContext* c, CharStringSubrProc subrs, void* user) {
  // Weights and transient array stay empty, so blends and transient access fail for charstrings
  // run with this context. The random seed starts at 0.
  std::memset(c, 0, sizeof *c);
  c->flags = kCSInitialised | kCSStandardSubrs;
  // Unlike the font dictionary case, Subr 4 is required here: if any of the five is missing or
  // differs, all Subrs are run in place.
  for (int32_t i = 0; i < 5; ++i) {
    const uint8_t* data = nullptr;
    int32_t n = 0;
    if (!subrs || !subrs(i, &data, &n, user) || !data) {
      c->flags &= ~kCSStandardSubrs;
      return;
    }
    if (i < 4) {
      if (!IsStandardSubr(i, data, n)) {
        c->flags &= ~kCSStandardSubrs;
        return;
      }
    } else {
      uint32_t form = Subr4Flags(data, n);
      if (!form) {
        c->flags &= ~kCSStandardSubrs;
        return;
      }
      c->flags |= form;
    }
  }
}

void ReleaseCharStringContext(CharStringContext* c) {
  PDFFree(c->transient);
  // Pointer and length are cleared together, so a later Transient call fails its check instead of
  // reaching freed memory.
  c->transient = nullptr;
  c->transientLength = 0;
  c->flags &= ~kCSInitialised;
}
