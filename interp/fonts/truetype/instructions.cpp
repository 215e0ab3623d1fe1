// The TrueType instruction interpreter and its instruction set. Every limit
// (stack, points, contours, zones, storage, control values, definitions,
// jumps, call depth, instruction count) is checked; a violation stops the
// run with 277.
#include "interp/fonts/truetype/instructions.h"

#include "interp/base/errors.h"
#include "interp/base/numconv.h"
#include "interp/fonts/truetype/transform.h"
#include "interp/fonts/truetype/ttmath.h"

namespace {

// 1.0 in 2.14. Vectors and dot products equal to it take shortcuts that need no rounding.
constexpr int32_t kOne14 = 0x4000;
const char kPanicMessage[] = "fnt: Panic";

struct Vector {
  int32_t x, y;  // 2.14
};

// Everything one run needs, handed to each instruction procedure as a void pointer. gs and pb
// point into the caller's state, so changes there outlast the run; vectors, reference points, zone
// pointers, loop and stack depth start afresh in RunProgram.
struct InstructionState {
  const InstructionRun* run;
  GlobalGraphicsState* gs;
  ParameterBlock* pb;
  InstructionZone zones[2];
  // zoneNumber must change together with zp, because IsTwilight looks only at the number.
  InstructionZone* zp[3];
  int32_t zoneNumber[3];
  // dual equals proj except after SetDualProjectionToLine, which takes it from the original
  // outline.
  Vector proj, free, dual;
  // Freedom vector times projection vector in 2.14. Spread divides by it, so a change of proj or
  // free has to refresh it.
  int32_t dot;
  int32_t rp[3];
  // The repeat count less one: SLOOP 3 stores 2. Instructions that repeat read loop + 1 and put it
  // back to 0 at once.
  int32_t loop;
  // The code being run: a whole program, ip absolute inside it.
  const uint8_t* code;
  int32_t codeLength;
  // End of the code that may run now, either a whole program or one function body. Fetches and
  // jumps are bounded by it.
  int32_t rangeEnd;
  int32_t ip;
  int32_t opcodeAt;
  int32_t opcode;
  int32_t programId;  // 0 pre-program, 1 font program, 2 glyph program
  int32_t* stack;
  int32_t sp;
  int32_t stackCap;
  // One count for the whole run. Calls and instructions skipped by IF draw on it too, so an
  // endless loop ends in a panic.
  int64_t budget;
  int32_t depth;
};

InstructionState* S(void* p) { return static_cast<InstructionState*>(p); }

// Doesn't return: the raise goes to RunProtected in RunProgram. Checks therefore need no error
// result, and the rest of the instruction is abandoned.
[[noreturn]] void Panic() { RaiseError(kScalerPanic, reinterpret_cast<intptr_t>(kPanicMessage)); }

// INT32_MIN has no positive counterpart, so it gives INT32_MAX.
int32_t Abs32(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
// Keeps the low 32 bits, so a sum taken in 64 bits wraps round without signed overflow: INT32_MAX
// + 1 becomes INT32_MIN.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

int32_t Pop(InstructionState* s) {
  if (s->sp <= 0) Panic();
  return s->stack[--s->sp];
}
void Push(InstructionState* s, int32_t v) {
  if (s->sp >= s->stackCap) Panic();
  s->stack[s->sp++] = v;
}
// Takes 64 bits so that a doubled pair count can't overflow before it is compared.
void Need(InstructionState* s, int64_t n) {
  if (n < 0 || n > s->sp) Panic();
}

// Bounded by the range and not by the program, so inline data can't reach past the end of a
// function body.
int32_t NextByte(InstructionState* s) {
  if (s->ip >= s->rangeEnd) Panic();
  return s->code[s->ip++];
}

InstructionZone* Zone(InstructionState* s, int32_t which) { return s->zp[which]; }
bool IsTwilight(InstructionState* s, int32_t which) { return s->zoneNumber[which] == 0; }

// Returns the point so that the check can wrap a pop. Points are numbered from the zone's own
// start, and for a glyph the bound includes its four phantom points.
int32_t CheckPoint(const InstructionZone* z, int32_t p) {
  if (p < 0 || p >= z->points) Panic();
  return p;
}

// --- Vectors, projection and movement ---

void ComputeDot(InstructionState* s) {
  int32_t d = ShortFracDot(s->free.x, s->proj.x) + ShortFracDot(s->free.y, s->proj.y);
  // Nearly perpendicular vectors would make Spread divide by almost nothing and throw points far
  // away. A product smaller than 1024, which is 1/16, therefore counts as 1 with its sign kept:
  // -500 becomes -0x4000.
  if (d > -1024 && d < 1024) d = d < 0 ? -kOne14 : kOne14;
  s->dot = d;
}

// (dx, dy) onto a 2.14 vector, the sum rounded once.
int32_t Dot14(int32_t dx, int32_t dy, Vector v) {
  // Both products fit in 64 bits. Rounding works on the absolute value, so halves go away from
  // zero on both sides: p = 0x2000 gives 1 and p = -0x2000 gives -1.
  int64_t p = static_cast<int64_t>(dx) * v.x + static_cast<int64_t>(dy) * v.y;
  int64_t m = p < 0 ? -p : p;
  m = (m + 0x2000) >> 14;
  return Wrap(p < 0 ? -m : m);
}

// An axis-aligned vector returns the coordinate itself, so the usual case is exact.
int32_t Project(const InstructionState* s, int32_t dx, int32_t dy) {
  if (s->proj.x == kOne14 && s->proj.y == 0) return dx;
  if (s->proj.x == 0 && s->proj.y == kOne14) return dy;
  return Dot14(dx, dy, s->proj);
}
int32_t DualProject(const InstructionState* s, int32_t dx, int32_t dy) {
  if (s->dual.x == kOne14 && s->dual.y == 0) return dx;
  if (s->dual.x == 0 && s->dual.y == kOne14) return dy;
  return Dot14(dx, dy, s->dual);
}

int32_t Diff(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }

// The distance is a minus b, positive when a lies further along the vector. Callers depend on this
// order for the sign of their movements.
int32_t ProjectCurrent(InstructionState* s, const InstructionZone* za, int32_t a, const InstructionZone* zb, int32_t b) {
  return Project(s, Diff(za->arrays.x[a], zb->arrays.x[b]), Diff(za->arrays.y[a], zb->arrays.y[b]));
}
// The same distance in the original outline: scaled, but not moved by instructions.
int32_t DualScaled(InstructionState* s, const InstructionZone* za, int32_t a, const InstructionZone* zb, int32_t b) {
  return DualProject(s, Diff(za->arrays.scaledX[a], zb->arrays.scaledX[b]),
                     Diff(za->arrays.scaledY[a], zb->arrays.scaledY[b]));
}
// In font units, so a caller scales one exact difference instead of subtracting two rounded
// coordinates. Twilight points hold scaled values in these arrays, which is why callers use
// DualScaled for them.
int32_t DualUnscaled(InstructionState* s, const InstructionZone* za, int32_t a, const InstructionZone* zb, int32_t b) {
  return DualProject(s, Diff(za->arrays.unscaledX[a], zb->arrays.unscaledX[b]),
                     Diff(za->arrays.unscaledY[a], zb->arrays.unscaledY[b]));
}

// The freedom-vector components of a movement d.
void Spread(const InstructionState* s, int32_t d, int32_t* dx, int32_t* dy) {
  // Dividing by dot makes the movement, measured along the projection vector, come out as d. With
  // the freedom vector on x and dot at 0x2000, a d of 64 moves the point 128 along x.
  if (s->dot == kOne14) {
    *dx = ShortFracMul(d, s->free.x);
    *dy = ShortFracMul(d, s->free.y);
  } else {
    *dx = MulDivShort(d, s->free.x, s->dot);
    *dy = MulDivShort(d, s->free.y, s->dot);
  }
}

void MovePoint(InstructionState* s, InstructionZone* z, int32_t p, int32_t d) {
  GlyphZone& a = z->arrays;
  // With dot at 1 and the freedom vector on an axis, all of d goes to one coordinate without
  // rounding.
  if (s->free.x == kOne14 && s->free.y == 0 && s->dot == kOne14) {
    a.x[p] = Wrap(static_cast<int64_t>(a.x[p]) + d);
    a.touch[p] |= 1;
    return;
  }
  if (s->free.x == 0 && s->free.y == kOne14 && s->dot == kOne14) {
    a.y[p] = Wrap(static_cast<int64_t>(a.y[p]) + d);
    a.touch[p] |= 2;
    return;
  }
  int32_t dx, dy;
  Spread(s, d, &dx, &dy);
  // An axis the freedom vector doesn't reach stays untouched, so InterpolateUntouched can still
  // move the point there. A movement of 0 marks the point all the same.
  if (s->free.x != 0) {
    a.x[p] = Wrap(static_cast<int64_t>(a.x[p]) + dx);
    a.touch[p] |= 1;
  }
  if (s->free.y != 0) {
    a.y[p] = Wrap(static_cast<int64_t>(a.y[p]) + dy);
    a.touch[p] |= 2;
  }
}

// The projection direction's stretch (non-identity matrices).
Fixed ProjectionStretch(const InstructionState* s) {
  // Weights the two stretches by the squares of the vector's components, which add up to 1 for a
  // unit vector; at 45 degrees each counts half.
  const GlobalGraphicsState* gs = s->gs;
  if (s->proj.y == 0) return gs->stretchX;
  if (s->proj.x == 0) return gs->stretchY;
  return ShortFracMul(gs->stretchY, ShortFracDot(s->proj.y, s->proj.y)) +
         ShortFracMul(gs->stretchX, ShortFracDot(s->proj.x, s->proj.x));
}

int32_t CheckCvt(InstructionState* s, int32_t n) {
  if (n < 0 || n >= s->run->cvtCount) Panic();
  return n;
}
int32_t ReadCvt(InstructionState* s, int32_t n) {
  // The stretch is applied on reading and not in the table, so the same entry can read differently
  // once the projection vector changes.
  int32_t v = s->run->cvt[CheckCvt(s, n)];
  return s->gs->identity ? v : FixedMul(v, ProjectionStretch(s));
}
int32_t ReadSingleWidth(InstructionState* s) {
  int32_t v = s->pb->singleWidthScaled;
  return s->gs->identity ? v : FixedMul(v, ProjectionStretch(s));
}

// A vector from the difference of two points, normalised to 2.14.
Vector NormalVector(int32_t dx, int32_t dy) {
  // Two points in one place give no direction; the x axis stands in.
  if (dx == 0 && dy == 0) return Vector{kOne14, 0};
  int64_t x = dx, y = dy;
  int64_t m = (x < 0 ? -x : x) > (y < 0 ? -y : y) ? (x < 0 ? -x : x) : (y < 0 ? -y : y);
  // Brings the larger component to between 0.5 and 1 in 2.30, which keeps precision for short
  // lines and the sum of squares below 2. A line of (3, 4) becomes (0.375, 0.5) with length 0.625,
  // and the result is (9830, 13107) in 2.14.
  while (m >= (int64_t{1} << 30)) {
    x /= 2;
    y /= 2;
    m >>= 1;
  }
  while (m < (int64_t{1} << 29)) {
    x *= 2;
    y *= 2;
    m <<= 1;
  }
  Frac fx = static_cast<Frac>(x), fy = static_cast<Frac>(y);
  Frac length = FracSqrt(FracMul(fx, fx) + FracMul(fy, fy));
  if (length == 0) return Vector{kOne14, 0};
  auto to14 = [](Frac v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 0x8000) >> 16); };
  return Vector{to14(FracDiv(fx, length)), to14(FracDiv(fy, length))};
}

// A quarter turn counterclockwise: (1, 0) becomes (0, 1).
Vector Turn(Vector v, bool turn) { return turn ? Vector{-v.y, v.x} : v; }

// --- Rounding ---

int32_t Compensation(InstructionState* s, int32_t type) { return s->gs->compensations[type & 3]; }

// Works on the absolute value that RoundByState passes in, with the compensation c added before
// rounding. To the grid and with c at 0, 31 gives 63 & ~63 = 0 and 40 gives 72 & ~63 = 64.
int32_t RoundPositive(const ParameterBlock& pb, int64_t v, int64_t c, bool* flipped) {
  int64_t r = 0;
  *flipped = false;
  switch (pb.roundState) {
    case kRoundToHalfGrid:
      // Goes to the middle of the pixel the value lies in: 70 gives 64 + 32 = 96. A sum below zero
      // gives the first middle, 32.
      r = ((v + c) & ~int64_t{63}) + 32;
      if (r < 0) return 32;
      return Sat(r);
    case kRoundToDoubleGrid:
      // Steps of half a pixel: 40 gives 56 & ~31 = 32, and 50 gives 66 & ~31 = 64.
      r = (v + c + 16) & ~int64_t{31};
      break;
    case kRoundDownToGrid:
      r = (v + c) & ~int64_t{63};
      break;
    case kRoundUpToGrid:
      r = (v + c + 63) & ~int64_t{63};
      break;
    case kRoundOff:
      r = v + c;
      break;
    case kRoundSuper: {
      int64_t period = pb.superRoundPeriod;
      // The phase is taken off before the cut to a multiple of the period and added again after
      // it. With period 64, phase 16 and threshold 32, a v of 50 gives 66 & -64 = 64, and then 80.
      r = ((v + c - pb.superRoundPhase + pb.superRoundThreshold) & -period) + pb.superRoundPhase;
      if (r < 0) return pb.superRoundPhase;
      return Sat(r);
    }
    case kRoundSuper45: {
      // This period is a 2.30 fraction and can't serve as a mask. The value is divided by it, the
      // part below a whole period is cleared, and the count is multiplied back. A period of 0
      // skips the division.
      Frac period = pb.superRound45Period;
      int32_t base = Sat(v + c - pb.superRoundPhase + pb.superRoundThreshold);
      int32_t q = period != 0 ? (FracDiv(base, period) & ~63) : 0;
      r = static_cast<int64_t>(FracMul(q, period)) + pb.superRoundPhase;
      if (r < 0) return pb.superRoundPhase;
      return Sat(r);
    }
    case kRoundToGrid:
    default:
      r = (v + c + 32) & ~int64_t{63};
      break;
  }
  // A negative compensation larger than the value would carry the result across zero, so it stops
  // there.
  if (r < 0) {
    *flipped = true;
    return 0;
  }
  return Sat(r);
}

int32_t Round(InstructionState* s, int32_t v, int32_t type) { return RoundByState(*s->pb, v, Compensation(s, type)); }

// Leaves the value unrounded but still compensated, mirrored for negative values. The compensation
// can't carry it across zero: v = 5 with c = -8 gives 0.
int32_t NoRound(int32_t v, int32_t c) {
  if (v >= 0) {
    int64_t r = static_cast<int64_t>(v) + c;
    return r < 0 ? 0 : Sat(r);
  }
  int64_t r = static_cast<int64_t>(v) - c;
  return r > 0 ? 0 : Sat(r);
}

// Uses a parameter block of its own, so ODD and EVEN don't depend on the round state the program
// has set.
int32_t RoundToGridPlain(int32_t v) {
  ParameterBlock pb{};
  pb.roundState = kRoundToGrid;
  return RoundByState(pb, v, 0);
}

// --- Running code ---

void RunRange(InstructionState* s, const uint8_t* code, int32_t codeLength, int32_t start, int32_t end, int32_t program);

// Skips the inline data of the opcode just fetched.
void SkipInstruction(InstructionState* s, int32_t op) {
  // Inline data has to be passed over as a unit, or a data byte such as 0x59 would be taken for an
  // EIF. 0x40 and 0x41 are followed by a count byte, the others hold the count in the opcode: 3
  // bytes follow 0xB2 and 4 follow 0xB9.
  int32_t n = 0;
  if (op == 0x40) {
    n = NextByte(s);
  } else if (op == 0x41) {
    n = 2 * NextByte(s);
  } else if (op >= 0xB0 && op <= 0xB7) {
    n = op - 0xB0 + 1;
  } else if (op >= 0xB8 && op <= 0xBF) {
    n = 2 * (op - 0xB8 + 1);
  }
  if (n > s->rangeEnd - s->ip) Panic();
  s->ip += n;
}

// Skips to the ELSE (stopAtElse) or EIF that matches; the pointer ends after it.
void SkipConditional(InstructionState* s, bool stopAtElse) {
  // Counts the inner IFs, whose ELSE and EIF are passed over. Code that ends before the match
  // simply ends the range.
  int32_t nesting = 0;
  while (s->ip < s->rangeEnd) {
    if (--s->budget < 0) Panic();
    int32_t op = NextByte(s);
    if (op == 0x58) {
      ++nesting;
    } else if (op == 0x59) {
      if (nesting == 0) return;
      --nesting;
    } else if (op == 0x1B && stopAtElse && nesting == 0) {
      return;
    } else {
      SkipInstruction(s, op);
    }
  }
}

void Jump(InstructionState* s, int32_t offset) {
  // The offset counts from the jump's own opcode, not from the byte after it. A target equal to
  // rangeEnd is allowed and ends the range.
  int64_t target = static_cast<int64_t>(s->opcodeAt) + offset;
  if (target < 0 || target > s->rangeEnd) Panic();
  s->ip = static_cast<int32_t>(target);
}

// --- The instruction procedures ---

void SetVectorsToAxis(void* p) {
  InstructionState* s = S(p);
  // An odd opcode picks x and an even one y, here and in the two procedures below.
  Vector v = (s->opcode & 1) ? Vector{kOne14, 0} : Vector{0, kOne14};
  s->proj = s->dual = s->free = v;
  s->dot = kOne14;
}

void SetProjectionToAxis(void* p) {
  InstructionState* s = S(p);
  s->proj = s->dual = (s->opcode & 1) ? Vector{kOne14, 0} : Vector{0, kOne14};
  ComputeDot(s);
}

void SetFreedomToAxis(void* p) {
  InstructionState* s = S(p);
  s->free = (s->opcode & 1) ? Vector{kOne14, 0} : Vector{0, kOne14};
  ComputeDot(s);
}

void SetVectorToLine(void* p) {
  InstructionState* s = S(p);
  int32_t p2 = Pop(s), p1 = Pop(s);
  InstructionZone* z2 = Zone(s, 2);
  InstructionZone* z1 = Zone(s, 1);
  CheckPoint(z2, p2);
  CheckPoint(z1, p1);
  // The vector runs from p2, the top of the stack, to p1, and an odd opcode turns it to the
  // perpendicular. 0x06 and 0x07 set the projection, 0x08 and 0x09 the freedom vector.
  Vector v = Turn(NormalVector(Diff(z1->arrays.x[p1], z2->arrays.x[p2]), Diff(z1->arrays.y[p1], z2->arrays.y[p2])),
                  s->opcode & 1);
  if (s->opcode < 0x08)
    s->proj = s->dual = v;
  else
    s->free = v;
  ComputeDot(s);
}

void SetVectorFromStack(void* p) {
  InstructionState* s = S(p);
  // Only the low 16 bits count, as signed 2.14. The vector is taken as given, with no normalising.
  int32_t y = static_cast<int16_t>(Pop(s));
  int32_t x = static_cast<int16_t>(Pop(s));
  if (s->opcode == 0x0A)
    s->proj = s->dual = Vector{x, y};
  else
    s->free = Vector{x, y};
  ComputeDot(s);
}

void GetVector(void* p) {
  InstructionState* s = S(p);
  Vector v = s->opcode == 0x0C ? s->proj : s->free;
  Push(s, v.x);
  Push(s, v.y);
}

void SetFreedomToProjection(void* p) {
  InstructionState* s = S(p);
  s->free = s->proj;
  // Set directly, as for a unit vector multiplied by itself.
  s->dot = kOne14;
}

void Intersect(void* p) {
  InstructionState* s = S(p);
  int32_t b1 = Pop(s), b0 = Pop(s), a1 = Pop(s), a0 = Pop(s), pt = Pop(s);
  InstructionZone* za = Zone(s, 1);
  InstructionZone* zb = Zone(s, 0);
  InstructionZone* zp = Zone(s, 2);
  CheckPoint(za, a0);
  CheckPoint(za, a1);
  CheckPoint(zb, b0);
  CheckPoint(zb, b1);
  CheckPoint(zp, pt);
  const GlyphZone& A = za->arrays;
  const GlyphZone& B = zb->arrays;
  // Two 32-bit coordinates can lie further apart than 32 bits hold, so the differences take 64
  // bits and their products below 128.
  int64_t ax = A.x[a0], ay = A.y[a0], dax = static_cast<int64_t>(A.x[a1]) - ax, day = static_cast<int64_t>(A.y[a1]) - ay;
  int64_t bx = B.x[b0], by = B.y[b0], dbx = static_cast<int64_t>(B.x[b1]) - bx, dby = static_cast<int64_t>(B.y[b1]) - by;
  int64_t rx, ry;
  // One line is vertical and the other horizontal: the crossing is read from the coordinates with
  // no division.
  if (dbx == 0 && day == 0 && dby != 0 && dax != 0) {
    rx = bx;
    ry = ay;
  } else if (dby == 0 && dax == 0 && dbx != 0 && day != 0) {
    rx = ax;
    ry = by;
  } else {
    __int128 denom = static_cast<__int128>(dax) * dby - static_cast<__int128>(day) * dbx;
    __int128 numer = static_cast<__int128>(bx - ax) * dby - static_cast<__int128>(by - ay) * dbx;
    // Parallel lines, or a line between two equal points, have no single crossing; the mean of the
    // four end points is used.
    if (denom == 0) {
      rx = (ax + A.x[a1] + bx + B.x[b1]) / 4;
      ry = (ay + A.y[a1] + by + B.y[b1]) / 4;
    } else if (numer == 0) {
      rx = ax;
      ry = ay;
    } else {
      // The crossing lies numer/denom of the way from a0 to a1. The quotient is rounded on
      // absolute values and gets its sign back: numer 1, denom 2 and extent 3 give (3 + 1) / 2 =
      // 2.
      auto along = [&](int64_t extent) {
        __int128 q = numer * extent;
        __int128 half = (denom < 0 ? -denom : denom) / 2;
        bool negative = (q < 0) != (denom < 0);
        __int128 mq = q < 0 ? -q : q, md = denom < 0 ? -denom : denom;
        __int128 r = (mq + half) / md;
        return static_cast<int64_t>(negative ? -r : r);
      };
      rx = ax + along(dax);
      ry = ay + along(day);
    }
  }
  GlyphZone& P = zp->arrays;
  P.x[pt] = Sat(rx);
  P.y[pt] = Sat(ry);
  // The point is set outright, so both axes count as touched whatever the freedom vector is.
  P.touch[pt] |= 3;
}

void SetStateValue(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s);
  switch (s->opcode) {
    case 0x10:
    case 0x11:
    case 0x12:
      // The number is checked by the instruction that uses it, since the zone it refers to can
      // change in between.
      s->rp[s->opcode - 0x10] = v;
      break;
    case 0x17:
      s->loop = v - 1;
      break;
    default:
      break;  // POP
  }
}

void SetZonePointer(void* p) {
  InstructionState* s = S(p);
  int32_t n = Pop(s);
  // 0 is the twilight zone and 1 the glyph. Opcodes 0x13 to 0x15 set one pointer each, 0x16 all
  // three.
  if (n != 0 && n != 1) Panic();
  auto set = [&](int32_t i) {
    s->zp[i] = &s->zones[n];
    s->zoneNumber[i] = n;
  };
  if (s->opcode == 0x16) {
    set(0);
    set(1);
    set(2);
  } else {
    set(s->opcode - 0x13);
  }
}

void SetRoundState(void* p) {
  InstructionState* s = S(p);
  switch (s->opcode) {
    case 0x18: s->pb->roundState = kRoundToGrid; break;
    case 0x19: s->pb->roundState = kRoundToHalfGrid; break;
    case 0x3D: s->pb->roundState = kRoundToDoubleGrid; break;
    case 0x7A: s->pb->roundState = kRoundOff; break;
    case 0x7C: s->pb->roundState = kRoundUpToGrid; break;
    default: s->pb->roundState = kRoundDownToGrid; break;
  }
}

void SetParameter(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s);
  switch (s->opcode) {
    case 0x1A: s->pb->minimumDistance = v; break;
    case 0x1D: s->pb->controlValueCutIn = v; break;
    case 0x1E: s->pb->singleWidthCutIn = v; break;
    case 0x5E: s->pb->deltaBase = v; break;
    default: s->pb->deltaShift = v; break;
  }
}

void SetSingleWidth(void* p) {
  InstructionState* s = S(p);
  int32_t v = static_cast<int16_t>(Pop(s));
  // The font units are kept beside the scaled value because RunProgram scales them again before a
  // glyph program.
  s->pb->singleWidthUnits = v;
  s->pb->singleWidthScaled = ScaleFontUnits(s->gs->scaling, v);
}

void If(void* p) {
  InstructionState* s = S(p);
  // A false condition goes on after the matching ELSE or EIF. A true one runs straight on, and the
  // ELSE it meets later skips to the EIF through SkipElse.
  if (Pop(s) == 0) SkipConditional(s, true);
}
void SkipElse(void* p) { SkipConditional(S(p), false); }
void EndIf(void*) {}

void JumpOp(void* p) {
  InstructionState* s = S(p);
  if (s->opcode == 0x1C) {
    Jump(s, Pop(s));
    return;
  }
  int32_t e = Pop(s);
  int32_t offset = Pop(s);
  // 0x78 jumps when e is not zero, 0x79 when it is.
  if ((s->opcode == 0x78) == (e != 0)) Jump(s, offset);
}

void StackOp(void* p) {
  InstructionState* s = S(p);
  switch (s->opcode) {
    case 0x20: {  // DUP
      int32_t v = Pop(s);
      Push(s, v);
      Push(s, v);
      break;
    }
    case 0x22:  // CLEAR
      s->sp = 0;
      break;
    case 0x23: {  // SWAP
      int32_t a = Pop(s), b = Pop(s);
      Push(s, a);
      Push(s, b);
      break;
    }
    case 0x24:  // DEPTH
      // sp is read before the push, so the depth doesn't count its own result.
      Push(s, s->sp);
      break;
    case 0x25: {  // CINDEX
      // k counts from the top once k itself is popped: 1 is the element that lay just below it.
      int32_t k = Pop(s);
      if (k < 1 || k > s->sp) Panic();
      Push(s, s->stack[s->sp - k]);
      break;
    }
    case 0x26: {  // MINDEX
      int32_t k = Pop(s);
      if (k < 1 || k > s->sp) Panic();
      int32_t v = s->stack[s->sp - k];
      // The elements above the chosen one close the gap. With 7 8 9, 9 on top, and k = 3, the
      // stack becomes 8 9 7.
      for (int32_t i = s->sp - k; i < s->sp - 1; ++i) s->stack[i] = s->stack[i + 1];
      s->stack[s->sp - 1] = v;
      break;
    }
    default: {  // ROLL
      // The third element comes to the top: a b c becomes b c a.
      Need(s, 3);
      int32_t v = s->stack[s->sp - 3];
      s->stack[s->sp - 3] = s->stack[s->sp - 2];
      s->stack[s->sp - 2] = s->stack[s->sp - 1];
      s->stack[s->sp - 1] = v;
      break;
    }
  }
}

void AlignPoints(void* p) {
  InstructionState* s = S(p);
  int32_t p2 = Pop(s), p1 = Pop(s);
  InstructionZone* z0 = Zone(s, 0);
  InstructionZone* z1 = Zone(s, 1);
  CheckPoint(z0, p2);
  CheckPoint(z1, p1);
  int32_t d = ProjectCurrent(s, z0, p2, z1, p1);
  // The two movements differ by exactly d, so an odd distance loses nothing: for d = 5, p1 moves
  // by 2 and p2 by -3, and they meet.
  int32_t half = d >> 1;
  MovePoint(s, z1, p1, half);
  MovePoint(s, z0, p2, half - d);
}

void PushAdvance(void* p) {
  InstructionState* s = S(p);
  const InstructionZone& g = s->zones[1];
  if (g.points < 4) {
    Push(s, 0);
    return;
  }
  // The phantom points are the last four of the zone, origin first and advance second. Their
  // original positions are read, so movements made by the program don't change the answer.
  int32_t origin = g.points - 4;
  Push(s, Diff(g.arrays.scaledX[origin + 1], g.arrays.scaledX[origin]));
}

void Untouch(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z = Zone(s, 0);
  int32_t pt = CheckPoint(z, Pop(s));
  // Clears just the axes the freedom vector reaches; InterpolateUntouched can then move the point
  // there again.
  if (s->free.x != 0) z->arrays.touch[pt] &= ~1;
  if (s->free.y != 0) z->arrays.touch[pt] &= ~2;
}

void CallBody(InstructionState* s, int32_t program, int32_t offset, int32_t length) {
  // Definitions hold a program number and an offset instead of a pointer, so they stay valid when
  // a program's data has another address in a later run.
  if (program < 0 || program > 1) Panic();
  const uint8_t* code = s->run->programs[program];
  int32_t codeLength = s->run->programLengths[program];
  // The length is compared with what is left after offset, because a sum of the two could
  // overflow.
  if (code == nullptr || offset < 0 || length < 0 || offset > codeLength || length > codeLength - offset) Panic();
  // Each call nests RunRange on the native stack, so the depth has a limit besides the instruction
  // budget.
  if (s->depth >= kMaxCallDepth) Panic();
  ++s->depth;
  RunRange(s, code, codeLength, offset, offset + length, program);
  --s->depth;
}

void Call(void* p) {
  InstructionState* s = S(p);
  int32_t f = Pop(s);
  int32_t count = 1;
  if (s->opcode == 0x2A) count = Pop(s);
  if (f < 0 || f >= s->run->functionCount) Panic();
  const FunctionDef def = s->run->functions[f];
  // RunProgram fills the table with -1 before the font program, so this catches a function that
  // was never defined.
  if (def.program < 0) Panic();
  for (int32_t i = 0; i < count; ++i) {
    // Charged for each round, so that a huge count with an empty body also ends. A count of 0 or
    // less calls nothing.
    if (--s->budget < 0) Panic();
    CallBody(s, def.program, def.offset, def.length);
  }
}

// Records the body that follows in the current code, up to ENDF.
void RecordBody(InstructionState* s, int32_t* offset, int32_t* length) {
  if (s->programId > 1) Panic();  // definitions belong to the font and control value programs
  int32_t start = s->ip;
  // Finds the ENDF without running anything. Instructions are passed over with their data, so a
  // 0x2D inside pushed bytes doesn't end the body.
  while (true) {
    if (s->ip >= s->rangeEnd) Panic();
    int32_t op = NextByte(s);
    if (op == 0x2D) break;
    if (op == 0x2C || op == 0x89) Panic();  // nested definitions
    SkipInstruction(s, op);
  }
  // ip stands after the ENDF, which is left out: a body ends by reaching its rangeEnd, and an ENDF
  // met in running code is a panic.
  int32_t n = s->ip - 1 - start;
  if (n > 0xFFFF) Panic();
  *offset = start;
  *length = n;
}

void DefineFunction(void* p) {
  InstructionState* s = S(p);
  int32_t f = Pop(s);
  if (f < 0 || f >= s->run->functionCount) Panic();
  int32_t offset, length;
  RecordBody(s, &offset, &length);
  // A repeated number replaces the earlier definition. programId records which program the offset
  // counts in.
  s->run->functions[f] = FunctionDef{s->programId, offset, length};
}

void DefineInstruction(void* p) {
  InstructionState* s = S(p);
  int32_t op = Pop(s);
  if (op < 0 || op > 255) Panic();
  int32_t offset, length;
  RecordBody(s, &offset, &length);
  GlobalGraphicsState* gs = s->gs;
  int32_t count = gs->instructionDefCount;
  if (count < 0 || count > s->run->instructionDefCapacity) count = 0;
  InstructionDef* defs = s->run->instructionDefs;
  // A new definition of the same opcode takes over the old slot, so repeats don't use up the
  // capacity.
  for (int32_t i = 0; i < count; ++i)
    if (defs[i].opcode == op) {
      defs[i] = InstructionDef{s->programId, op, offset, length};
      return;
    }
  if (count >= s->run->instructionDefCapacity) Panic();
  defs[count] = InstructionDef{s->programId, op, offset, length};
  gs->instructionDefCount = count + 1;
}

void RaiseInstructionPanic(void*) { Panic(); }

// FillDispatchTable leaves this on the opcodes that have no procedure of their own, so a
// definition there can't replace a built-in instruction.
void UserInstruction(void* p) {
  InstructionState* s = S(p);
  int32_t count = s->gs->instructionDefCount;
  if (count < 0 || count > s->run->instructionDefCapacity) Panic();
  for (int32_t i = 0; i < count; ++i) {
    const InstructionDef def = s->run->instructionDefs[i];
    if (def.opcode == s->opcode) {
      CallBody(s, def.program, def.offset, def.length);
      return;
    }
  }
  Panic();
}

void MoveDirectAbsolute(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z = Zone(s, 0);
  int32_t pt = CheckPoint(z, Pop(s));
  int32_t d = 0;
  // An even opcode moves the point by 0, which still marks it as touched. An odd one rounds its
  // position: to the grid and uncompensated, 40 goes to 64 and d is 24.
  if (s->opcode & 1) {
    int32_t cur = Project(s, z->arrays.x[pt], z->arrays.y[pt]);
    d = Diff(Round(s, cur, 0), cur);
  }
  MovePoint(s, z, pt, d);
  s->rp[0] = s->rp[1] = pt;
}

// Moves the untouched points of one axis to follow the touched ones of their contour. It reads and
// writes coordinates directly, so the projection and freedom vectors play no part.
void InterpolateAxis(InstructionZone* z, bool xAxis) {
  GlyphZone& a = z->arrays;
  int32_t* cur = xAxis ? a.x : a.y;
  const int32_t* org = xAxis ? a.scaledX : a.scaledY;
  const int32_t* uns = xAxis ? a.unscaledX : a.unscaledY;
  uint8_t flag = xAxis ? 1 : 2;
  auto moved = [&](int32_t k) { return Diff(cur[k], org[k]); };
  auto shift = [&](int32_t t, int32_t d) { cur[t] = Wrap(static_cast<int64_t>(org[t]) + d); };  // from the original
  int32_t start = 0;
  for (int32_t c = 0; c < z->contours; ++c) {
    // contourBias turns ends that count from the start of a composite's zone into this zone's
    // numbering.
    int32_t end = a.ends[c] - z->contourBias;
    // An empty contour or one outside the zone is passed over, but start still moves on so that
    // the next contour begins at its own first point.
    if (end < start || end >= z->points) {
      start = end + 1 > start ? end + 1 : start;
      continue;
    }
    int32_t first = -1;
    for (int32_t i = start; i <= end; ++i)
      if (a.touch[i] & flag) {
        first = i;
        break;
      }
    // A contour with no touched point on this axis stays as it is.
    if (first >= 0) {
      int32_t length = end - start + 1;
      auto next = [&](int32_t i) { return i == end ? start : i + 1; };
      int32_t k1 = first;
      // Goes round the contour from one touched point to the next and ends on returning to the
      // first. next wraps from the last point to the start, so the gap across the contour's seam
      // is handled like the others.
      do {
        int32_t k2 = next(k1);
        int32_t steps = 1;
        while (!(a.touch[k2] & flag) && steps < length) {
          k2 = next(k2);
          ++steps;
        }
        if (k2 == k1) {
          // One touched point: every other point follows it.
          int32_t d = moved(k1);
          for (int32_t t = next(k1); t != k1; t = next(t)) shift(t, d);
          break;
        }
        int32_t low = k1, high = k2;
        // Ordered by font units, so span can't be negative.
        if (uns[k1] >= uns[k2]) {
          low = k2;
          high = k1;
        }
        int64_t span = static_cast<int64_t>(uns[high]) - uns[low];
        int64_t curSpan = static_cast<int64_t>(cur[high]) - cur[low];
        // Shorter spans multiply first and divide once; longer ones go through a 16.16 ratio, so
        // the two ways can differ in the last unit.
        bool wide = span >= 0x8000 || curSpan >= 0x8000 || curSpan <= -0x8000;
        Fixed ratio = wide && span != 0 ? FixedDiv(Sat(curSpan), Sat(span)) : 0;
        for (int32_t t = next(k1); t != k2; t = next(t)) {
          if (span == 0) {
            // Both ends have the same font-unit coordinate, so there is nothing to interpolate
            // between.
            shift(t, moved(k2));
          } else if (org[t] <= org[low]) {
            // A point at or beyond an end keeps its original distance from that end.
            shift(t, moved(low));
          } else if (org[t] >= org[high]) {
            shift(t, moved(high));
          } else {
            int64_t off = static_cast<int64_t>(uns[t]) - uns[low];
            // Takes the point's share of the font-unit span: with ends at 0 and 100 moved to 10
            // and 74, a point at 50 gets (50 * 64 + 50) / 100 = 32 and lands on 42.
            int64_t v = wide ? FixedMul(Sat(off), ratio) : (off * curSpan + span / 2) / span;
            cur[t] = Sat(cur[low] + v);
          }
        }
        k1 = k2;
      } while (k1 != first);
    }
    start = end + 1;
  }
}

void InterpolateUntouched(void* p) {
  InstructionState* s = S(p);
  InterpolateAxis(Zone(s, 2), s->opcode & 1);
}

// The reference point of SHP, SHC and SHZ and its movement spread along the freedom vector.
void ShiftReference(InstructionState* s, InstructionZone** zone, int32_t* point, int32_t* dx, int32_t* dy) {
  // Odd opcodes use rp1 through zone pointer 0, even ones rp2 through zone pointer 1. The movement
  // is the distance from the reference's original to its current position.
  bool first = s->opcode & 1;
  InstructionZone* z = first ? Zone(s, 0) : Zone(s, 1);
  int32_t rp = CheckPoint(z, first ? s->rp[1] : s->rp[2]);
  int32_t d = Project(s, Diff(z->arrays.x[rp], z->arrays.scaledX[rp]), Diff(z->arrays.y[rp], z->arrays.scaledY[rp]));
  Spread(s, d, dx, dy);
  *zone = z;
  *point = rp;
}

// Takes a movement that is already spread, so a shift of many points is worked out once, where
// MovePoint would spread it for each.
void ShiftOne(InstructionState* s, InstructionZone* z, int32_t pt, int32_t dx, int32_t dy) {
  GlyphZone& a = z->arrays;
  if (s->free.x != 0) {
    a.x[pt] = Wrap(static_cast<int64_t>(a.x[pt]) + dx);
    a.touch[pt] |= 1;
  }
  if (s->free.y != 0) {
    a.y[pt] = Wrap(static_cast<int64_t>(a.y[pt]) + dy);
    a.touch[pt] |= 2;
  }
}

void Shift(void* p) {
  InstructionState* s = S(p);
  InstructionZone* rz;
  int32_t rp, dx, dy;
  int32_t op = s->opcode;
  // 0x32 and 0x33 shift single points, 0x34 and 0x35 a contour, 0x36 and 0x37 a zone.
  if (op <= 0x33) {
    InstructionZone* z = Zone(s, 2);
    int32_t n = s->loop + 1;
    s->loop = 0;
    for (int32_t i = 0; i < n; ++i) {
      int32_t pt = CheckPoint(z, Pop(s));
      // Worked out once: the reference may be among the points, and measuring it again after its
      // own shift would count the movement twice.
      if (i == 0) ShiftReference(s, &rz, &rp, &dx, &dy);
      ShiftOne(s, z, pt, dx, dy);
    }
    return;
  }
  if (op <= 0x35) {
    InstructionZone* z = Zone(s, 2);
    int32_t c = Pop(s);
    ShiftReference(s, &rz, &rp, &dx, &dy);
    // A contour the zone doesn't have shifts nothing; the reference point has been checked all the
    // same.
    if (c < 0 || c >= z->contours) return;
    int32_t start = c == 0 ? 0 : z->arrays.ends[c - 1] - z->contourBias + 1;
    int32_t end = z->arrays.ends[c] - z->contourBias;
    if (start < 0) start = 0;
    if (end >= z->points) end = z->points - 1;
    // The reference is left out, since it has already made this movement.
    for (int32_t i = start; i <= end; ++i)
      if (!(z == rz && i == rp)) ShiftOne(s, z, i, dx, dy);
    return;
  }
  int32_t n = Pop(s);
  if (n != 0 && n != 1) Panic();
  ShiftReference(s, &rz, &rp, &dx, &dy);
  InstructionZone* z = &s->zones[n];
  if (z->contours <= 0) return;
  // Stops at the end of the last contour, so the phantom points after it don't move.
  int32_t last = z->arrays.ends[z->contours - 1] - z->contourBias;
  if (last >= z->points) last = z->points - 1;
  for (int32_t i = 0; i <= last; ++i)
    if (!(z == rz && i == rp)) ShiftOne(s, z, i, dx, dy);
}

void ShiftByPixels(void* p) {
  InstructionState* s = S(p);
  int32_t d = Pop(s);
  InstructionZone* z = Zone(s, 2);
  int32_t n = s->loop + 1;
  s->loop = 0;
  // d is laid along the freedom vector itself; the projection vector and dot don't enter.
  int32_t dx = ShortFracMul(d, s->free.x), dy = ShortFracMul(d, s->free.y);
  for (int32_t i = 0; i < n; ++i) ShiftOne(s, z, CheckPoint(z, Pop(s)), dx, dy);
}

void InterpolatePoint(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z0 = Zone(s, 0);
  InstructionZone* z1 = Zone(s, 1);
  InstructionZone* z2 = Zone(s, 2);
  int32_t r1 = CheckPoint(z0, s->rp[1]);
  int32_t r2 = CheckPoint(z1, s->rp[2]);
  // As soon as one of the zones is the twilight zone, scaled originals serve for all three, so
  // that the ratio isn't taken from mixed units.
  bool twilight = IsTwilight(s, 0) || IsTwilight(s, 1) || IsTwilight(s, 2);
  auto original = [&](InstructionZone* za, int32_t a, InstructionZone* zb, int32_t b) {
    return twilight ? DualScaled(s, za, a, zb, b) : DualUnscaled(s, za, a, zb, b);
  };
  int32_t range = original(z1, r2, z0, r1);
  int32_t curRange = ProjectCurrent(s, z1, r2, z0, r1);
  int32_t n = s->loop + 1;
  s->loop = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t pt = CheckPoint(z2, Pop(s));
    int32_t off = original(z2, pt, z0, r1);
    int32_t curOff = ProjectCurrent(s, z2, pt, z0, r1);
    // Keeps the point's share of the way between the references: an original range of 200, an
    // offset of 50 and a current range of 128 put it 32 from rp1. With an original range of 0 it
    // stays where it is.
    int32_t target = range == 0 ? curOff : MulDiv(curRange, off, range);
    MovePoint(s, z2, pt, Diff(target, curOff));
  }
}

// Places a twilight point at rp0's original plus d along the projection, current at rp0's current.
void PlaceTwilight(InstructionState* s, InstructionZone* z, int32_t pt, InstructionZone* rz, int32_t r0, int32_t d) {
  // A twilight point has no outline of its own, so its original position is made here for later
  // instructions to measure. Starting at rp0's current position lets the caller's MovePoint add
  // the whole distance.
  GlyphZone& a = z->arrays;
  a.scaledX[pt] = Wrap(static_cast<int64_t>(rz->arrays.scaledX[r0]) + ShortFracMul(d, s->proj.x));
  a.scaledY[pt] = Wrap(static_cast<int64_t>(rz->arrays.scaledY[r0]) + ShortFracMul(d, s->proj.y));
  a.unscaledX[pt] = a.scaledX[pt];
  a.unscaledY[pt] = a.scaledY[pt];
  a.x[pt] = rz->arrays.x[r0];
  a.y[pt] = rz->arrays.y[r0];
}

void MoveStackIndirect(void* p) {
  InstructionState* s = S(p);
  int32_t d = Pop(s);
  InstructionZone* z1 = Zone(s, 1);
  InstructionZone* z0 = Zone(s, 0);
  int32_t pt = CheckPoint(z1, Pop(s));
  int32_t r0 = CheckPoint(z0, s->rp[0]);
  // Has to come before the move, which measures from the current position set here.
  if (IsTwilight(s, 1)) PlaceTwilight(s, z1, pt, z0, r0, d);
  MovePoint(s, z1, pt, Diff(d, ProjectCurrent(s, z1, pt, z0, r0)));
  // rp1 takes the old rp0, so this comes before rp0 may change.
  s->rp[1] = s->rp[0];
  s->rp[2] = pt;
  if (s->opcode & 1) s->rp[0] = pt;
}

void AlignToReference(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z1 = Zone(s, 1);
  InstructionZone* z0 = Zone(s, 0);
  int32_t n = s->loop + 1;
  s->loop = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t pt = CheckPoint(z1, Pop(s));
    int32_t r0 = CheckPoint(z0, s->rp[0]);
    // Measured from the point to the reference, so the move brings their projected distance to 0.
    MovePoint(s, z1, pt, ProjectCurrent(s, z0, r0, z1, pt));
  }
}

void MoveIndirectAbsolute(void* p) {
  InstructionState* s = S(p);
  int32_t n = Pop(s);
  InstructionZone* z = Zone(s, 0);
  int32_t pt = CheckPoint(z, Pop(s));
  int32_t value = ReadCvt(s, n);
  GlyphZone& a = z->arrays;
  // A twilight point is created at the control value along the projection vector, original and
  // current alike, before its position is measured.
  if (IsTwilight(s, 0)) {
    a.scaledX[pt] = a.unscaledX[pt] = a.x[pt] = ShortFracMul(value, s->proj.x);
    a.scaledY[pt] = a.unscaledY[pt] = a.y[pt] = ShortFracMul(value, s->proj.y);
  }
  int32_t d = Project(s, a.x[pt], a.y[pt]);
  if (s->opcode & 1) {
    // A control value too far from the outline gives way to the point's own position: with a
    // cut-in of 68, a value of 640 and a d of 560 differ by 80, so 560 is rounded. Even opcodes
    // use the value without this test or rounding.
    if (Abs32(Diff(value, d)) > s->pb->controlValueCutIn) value = d;
    value = Round(s, value, 0);
  }
  MovePoint(s, z, pt, Diff(value, d));
  s->rp[0] = s->rp[1] = pt;
}

void PushData(void* p) {
  InstructionState* s = S(p);
  int32_t op = s->opcode;
  int32_t n;
  bool words;
  if (op == 0x40 || op == 0x41) {
    n = NextByte(s);
    words = op == 0x41;
  } else {
    words = op >= 0xB8;
    n = (op & 7) + 1;
  }
  // Code and stack room are checked for the whole push, so the loop can read and write without
  // testing each element.
  if ((words ? 2 * n : n) > s->rangeEnd - s->ip) Panic();
  if (n > s->stackCap - s->sp) Panic();
  for (int32_t i = 0; i < n; ++i) {
    if (words) {
      // Words are big-endian and signed, bytes unsigned: FF FE gives -2, while a single FF gives
      // 255.
      int32_t v = static_cast<int16_t>((s->code[s->ip] << 8) | s->code[s->ip + 1]);
      s->ip += 2;
      s->stack[s->sp++] = v;
    } else {
      s->stack[s->sp++] = s->code[s->ip++];
    }
  }
}

void WriteStore(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s), at = Pop(s);
  if (at < 0 || at >= s->run->storageCount) Panic();
  s->run->storage[at] = v;
}

void ReadStore(void* p) {
  InstructionState* s = S(p);
  int32_t at = Pop(s);
  if (at < 0 || at >= s->run->storageCount) Panic();
  Push(s, s->run->storage[at]);
}

void WriteControlValue(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s), n = CheckCvt(s, Pop(s));
  s->run->cvt[n] = v;
  if (v != 0) {
    int32_t w = ReadCvt(s, n);
    // ReadCvt applies the stretch, so the stored value is raised to make it read back as v. With a
    // stretch of one half, 100 reads as 50; 100 * (100 / 50) = 200 is stored and reads as 100.
    if (w != 0 && w != v) s->run->cvt[n] = FixedMul(v, FixedDiv(v, w));
  }
}

void WriteControlValueUnits(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s), n = CheckCvt(s, Pop(s));
  s->run->cvt[n] = ScaleFontUnits(s->gs->scaling, v);
}

void ReadControlValue(void* p) {
  InstructionState* s = S(p);
  Push(s, ReadCvt(s, Pop(s)));
}

void GetCoordinate(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z = Zone(s, 2);
  int32_t pt = CheckPoint(z, Pop(s));
  const GlyphZone& a = z->arrays;
  // Odd opcodes read the original position along the dual vector, even ones the current position
  // along the projection vector.
  Push(s, (s->opcode & 1) ? DualProject(s, a.scaledX[pt], a.scaledY[pt]) : Project(s, a.x[pt], a.y[pt]));
}

void SetCoordinate(void* p) {
  InstructionState* s = S(p);
  int32_t k = Pop(s);
  InstructionZone* z = Zone(s, 2);
  int32_t pt = CheckPoint(z, Pop(s));
  GlyphZone& a = z->arrays;
  MovePoint(s, z, pt, Diff(k, Project(s, a.x[pt], a.y[pt])));
  // The original of a twilight point follows its new position, so later measurements of the
  // original outline see it.
  if (IsTwilight(s, 2)) {
    a.scaledX[pt] = a.x[pt];
    a.scaledY[pt] = a.y[pt];
  }
}

void MeasureSeparation(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z1 = Zone(s, 1);
  InstructionZone* z0 = Zone(s, 0);
  int32_t p2 = CheckPoint(z1, Pop(s));
  int32_t p1 = CheckPoint(z0, Pop(s));
  int32_t d;
  // 0x49 measures the current outline and 0x4A the original one. Outside the twilight zone the
  // latter scales a single difference of font units.
  if (s->opcode == 0x49)
    d = ProjectCurrent(s, z0, p1, z1, p2);
  else if (IsTwilight(s, 0) || IsTwilight(s, 1))
    d = DualScaled(s, z0, p1, z1, p2);
  else
    d = ScaleFontUnits(s->gs->scaling, DualUnscaled(s, z0, p1, z1, p2));
  Push(s, d);
}

void PushPpem(void* p) {
  InstructionState* s = S(p);
  int32_t v = s->gs->ppem;
  // The size in the direction of the projection vector, which differs from the nominal one under a
  // stretch.
  if (!s->gs->identity) v = FixedMul(v, ProjectionStretch(s));
  Push(s, v);
}

void PushPointSize(void* p) {
  InstructionState* s = S(p);
  Push(s, s->gs->pointSize);
}

void SetAutoFlip(void* p) {
  InstructionState* s = S(p);
  s->pb->autoFlip = s->opcode == 0x4D ? 1 : 0;
}

void PopOnly(void* p) { Pop(S(p)); }

void BinaryOp(void* p) {
  InstructionState* s = S(p);
  // b was on top, so the operations read in the order pushed: a - b, a < b.
  int32_t b = Pop(s), a = Pop(s);
  int32_t r = 0;
  switch (s->opcode) {
    case 0x50: r = a < b; break;
    case 0x51: r = a <= b; break;
    case 0x52: r = a > b; break;
    case 0x53: r = a >= b; break;
    case 0x54: r = a == b; break;
    case 0x55: r = a != b; break;
    case 0x5A: r = (a != 0 && b != 0); break;
    case 0x5B: r = (a != 0 || b != 0); break;
    case 0x60: r = Wrap(static_cast<int64_t>(a) + b); break;
    case 0x61: r = Wrap(static_cast<int64_t>(a) - b); break;
    // Division by zero gives the largest value with the sign of a instead of a panic; an a of 0
    // counts as positive.
    case 0x62: r = b == 0 ? (a < 0 ? INT32_MIN : INT32_MAX) : Div26Dot6(a, b); break;
    case 0x63: r = Mul26Dot6(a, b); break;
    case 0x8B: r = a > b ? a : b; break;
    default: r = a < b ? a : b; break;
  }
  Push(s, r);
}

void UnaryOp(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s);
  int32_t r = 0;
  switch (s->opcode) {
    // Tests the lowest bit of the whole pixel number after rounding: 100 rounds to 128, which is
    // pixel 2 and so even.
    case 0x56: r = ((RoundToGridPlain(v) >> 6) & 1) == 1; break;
    case 0x57: r = ((RoundToGridPlain(v) >> 6) & 1) == 0; break;
    case 0x5C: r = v == 0; break;
    case 0x64: r = Abs32(v); break;
    case 0x65: r = Wrap(-static_cast<int64_t>(v)); break;
    // Rounds towards minus infinity: -10 gives -64.
    case 0x66: r = v & ~63; break;
    default: r = Wrap((static_cast<int64_t>(v) + 63) & ~int64_t{63}); break;
  }
  Push(s, r);
}

int32_t DeltaSize(InstructionState* s) {
  // The place of the current size in the instruction's window of 16 sizes. With a delta base of 9,
  // a size of 12 gives 3 for the first group, and a size of 27 gives 27 - 9 - 16 = 2 for the
  // second.
  int32_t ppem = s->gs->ppem;
  if (!s->gs->identity) ppem = FixedMul(ppem, ProjectionStretch(s));
  int32_t group = 0;
  if (s->opcode == 0x71 || s->opcode == 0x74) group = 16;
  if (s->opcode == 0x72 || s->opcode == 0x75) group = 32;
  return Wrap(static_cast<int64_t>(ppem) - s->pb->deltaBase - group);
}

// Pops the n pairs and applies those for the current size through apply(target, amount).
template <class Apply>
void Deltas(InstructionState* s, Apply&& apply) {
  int32_t n = Pop(s);
  if (n < 0) Panic();
  Need(s, 2 * static_cast<int64_t>(n));
  int32_t base = s->sp - 2 * n;
  // Takes all pairs off in one step. Their values stay readable in the array because the apply
  // callbacks push nothing.
  s->sp = base;
  int32_t size = DeltaSize(s);
  // The size nibble of an argument can only name 0 to 15.
  if (size < 0 || size > 15) return;
  // Every pair for the size applies, in whichever order the font lists them
  // (fonts have both); a search that stops at the first larger size misses some.
  const int32_t* pairs = s->stack + base;  // deepest first: argument, then its target
  int32_t shiftBy = s->pb->deltaShift;
  // Shifting by a negative count or by more than 31 is undefined in C++, so the count is held
  // within that range.
  if (shiftBy < 0) shiftBy = 0;
  if (shiftBy > 31) shiftBy = 31;
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t arg = pairs[2 * i];
    if ((arg >> 4) != size) continue;
    int32_t nibble = arg & 15;
    // The nibble has no value for zero: 0 to 7 mean -8 to -1 and 8 to 15 mean 1 to 8. Nibble 9
    // with a delta shift of 3 gives 2 * 64 >> 3 = 16, a quarter of a pixel.
    int32_t steps = nibble < 8 ? nibble - 8 : nibble - 7;
    apply(pairs[2 * i + 1], (steps * 64) >> shiftBy);
  }
}

void DeltaPoint(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z = Zone(s, 0);
  // The point is checked inside the callback, so a pair for another size has no effect even if its
  // number lies outside the zone.
  Deltas(s, [&](int32_t pt, int32_t amount) { MovePoint(s, z, CheckPoint(z, pt), amount); });
}

void DeltaControlValue(void* p) {
  InstructionState* s = S(p);
  Deltas(s, [&](int32_t n, int32_t amount) {
    CheckCvt(s, n);
    s->run->cvt[n] = Wrap(static_cast<int64_t>(s->run->cvt[n]) + amount);
  });
}

void RoundValue(void* p) {
  InstructionState* s = S(p);
  Push(s, Round(s, Pop(s), s->opcode - 0x68));
}

void NoRoundValue(void* p) {
  InstructionState* s = S(p);
  Push(s, NoRound(Pop(s), Compensation(s, s->opcode - 0x6C)));
}

void SetSuperRound(void* p) {
  InstructionState* s = S(p);
  int32_t n = Pop(s);
  ParameterBlock* pb = s->pb;
  int32_t period;
  if (s->opcode == 0x76) {
    static const int32_t kPeriods[4] = {32, 64, 128, 999};
    period = kPeriods[(n >> 6) & 3];
    pb->superRoundMask = -period;
    pb->roundState = kRoundSuper;
  } else {
    static const int32_t kPeriods45[4] = {0x16A09E66, 0x2D413CCD, 0x5A82799A, 999};
    pb->superRound45Period = kPeriods45[(n >> 6) & 3];
    // Rounds the 2.30 period to 26.6 for the phase and threshold below: 0x2D413CCD gives 45.
    period = static_cast<int32_t>((static_cast<int64_t>(pb->superRound45Period) + 0x800000) >> 24);
    pb->roundState = kRoundSuper45;
  }
  pb->superRoundPeriod = period;
  // The phase is none, a quarter, a half or three quarters of the period, rounded: 0, 16, 32 or 48
  // for a period of 64.
  switch ((n >> 4) & 3) {
    case 0: pb->superRoundPhase = 0; break;
    case 1: pb->superRoundPhase = (period + 2) >> 2; break;
    case 2: pb->superRoundPhase = (period + 1) >> 1; break;
    default: pb->superRoundPhase = (3 * period + 2) >> 2; break;
  }
  int32_t k = n & 15;
  // k counts eighths of the period from -3 to 11, and 0 means just under a whole period, which
  // rounds up. An n of 0x48 gives period 64, phase 0 and threshold 260 >> 3 = 32, the same as
  // rounding to the grid.
  pb->superRoundThreshold = k == 0 ? period - 1 : ((k - 4) * period + 4) >> 3;
}

void FlipPoint(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z = Zone(s, 0);
  int32_t n = s->loop + 1;
  s->loop = 0;
  // Flips bit 0 alone, so the other flags stored with the point survive.
  for (int32_t i = 0; i < n; ++i) z->arrays.onCurve[CheckPoint(z, Pop(s))] ^= 1;
}

void FlipRange(void* p) {
  InstructionState* s = S(p);
  int32_t high = Pop(s), low = Pop(s);
  InstructionZone* z = Zone(s, 0);
  if (low > high) return;
  // With both ends inside the zone, so is every point between them.
  CheckPoint(z, low);
  CheckPoint(z, high);
  for (int32_t i = low; i <= high; ++i) {
    if (s->opcode == 0x81)
      z->arrays.onCurve[i] |= 1;
    else
      z->arrays.onCurve[i] &= ~1;
  }
}

void SetScanControl(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s);
  s->pb->scanControl = (s->pb->scanControl & ~0xFFFF) | v;
}

void SetDualProjectionToLine(void* p) {
  InstructionState* s = S(p);
  int32_t p2 = Pop(s), p1 = Pop(s);
  InstructionZone* z2 = Zone(s, 2);
  InstructionZone* z1 = Zone(s, 1);
  CheckPoint(z2, p2);
  CheckPoint(z1, p1);
  bool turn = s->opcode & 1;
  const GlyphZone& a = z1->arrays;
  const GlyphZone& b = z2->arrays;
  // The projection follows the line as it lies now and the dual vector the line in the original
  // outline, so original distances are measured in the original direction.
  s->proj = Turn(NormalVector(Diff(a.x[p1], b.x[p2]), Diff(a.y[p1], b.y[p2])), turn);
  s->dual = Turn(NormalVector(Diff(a.scaledX[p1], b.scaledX[p2]), Diff(a.scaledY[p1], b.scaledY[p2])), turn);
  ComputeDot(s);
}

void GetInfo(void* p) {
  InstructionState* s = S(p);
  int32_t selector = Pop(s);
  int32_t r = 0;
  // Each selector bit adds its own answer: selector 6 with both orientation bits set gives 0x300.
  if (selector & 1) r |= 2;
  if ((selector & 2) && (s->gs->orientation & 1)) r |= 0x100;
  if ((selector & 4) && (s->gs->orientation & 2)) r |= 0x200;
  Push(s, r);
}

void SetScanType(void* p) {
  InstructionState* s = S(p);
  int32_t v = Pop(s);
  // The type lies above the SCANCTRL value in one field, and the mask keeps that value. Types
  // other than 0 to 2 are ignored.
  if (v >= 0 && v <= 2) s->pb->scanControl = (s->pb->scanControl & 0xFFFF) | (v << 16);
}

void InstructionControl(void* p) {
  InstructionState* s = S(p);
  int32_t selector = Pop(s), value = Pop(s);
  // Outside the pre-program the operands are taken off the stack and nothing changes.
  if (s->run->kind != ProgramKind::Pre) return;
  int32_t& ic = s->pb->instructionControl;
  if (selector == 1) ic = (ic & ~1) | (value & 1);
  // The value must carry the bit that the selector names: selector 2 sets the bit with value 2 and
  // clears it with value 0.
  if (selector == 2) ic = (ic & ~2) | (value & 2);
}

// Walks round the contour of pt setting the neighbours that lie between the old and new coordinate.
void AdjustNeighbours(InstructionZone* z, int32_t pt, int32_t* coord, uint8_t flag, int32_t from, int32_t to) {
  int32_t start = 0, end = -1;
  for (int32_t c = 0; c < z->contours; ++c) {
    int32_t e = z->arrays.ends[c] - z->contourBias;
    if (pt >= start && pt <= e) {
      end = e;
      break;
    }
    if (e + 1 > start) start = e + 1;
  }
  if (end >= 0 && end < z->points && end == start) return;  // a contour of one point: nothing moves
  coord[pt] = to;
  z->arrays.touch[pt] |= flag;
  // A point on no contour, such as a phantom point, moves alone.
  if (end < 0 || end >= z->points) return;
  int32_t length = end - start + 1;
  int32_t lo = from < to ? from : to, hi = from < to ? to : from;
  // Points the moved one passes over or lies level with go along, so the outline doesn't fold
  // back. Moving from 100 to 133 takes a neighbour at 100 with it, while one at 300 ends the walk
  // in that direction.
  auto inRange = [&](int32_t i) { return coord[i] >= lo && coord[i] <= hi; };
  int32_t i = pt == end ? start : pt + 1;
  // Forward first, then backward below. The count and the test against pt keep a walk from going
  // round the contour more than once.
  for (int32_t k = 0; k < length - 1 && i != pt && inRange(i); ++k) {
    coord[i] = to;
    z->arrays.touch[i] |= flag;
    i = i == end ? start : i + 1;
  }
  i = pt == start ? end : pt - 1;
  for (int32_t k = 0; k < length - 1 && i != pt && inRange(i); ++k) {
    coord[i] = to;
    z->arrays.touch[i] |= flag;
    i = i == start ? end : i - 1;
  }
}

void AdjustStemWidth(void* p) {
  InstructionState* s = S(p);
  // The wanted width in whole pixels, at least 1: a control value of 90 gives 122 >> 6 = 1.
  int32_t target = (ReadCvt(s, Pop(s)) + 32) >> 6;
  if (target < 1) target = 1;
  InstructionZone* z = Zone(s, 0);
  bool xAxis = s->free.x != 0;
  int32_t* coord = xAxis ? z->arrays.x : z->arrays.y;
  uint8_t flag = xAxis ? 1 : 2;
  int32_t n = s->loop + 1;
  s->loop = 0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t p1 = CheckPoint(z, Pop(s) & 0xFFFF);
    int32_t p2 = CheckPoint(z, Pop(s) & 0xFFFF);
    int32_t lo = p1, hi = p2;
    if (coord[p2] < coord[p1]) {
      lo = p2;
      hi = p1;
    }
    int64_t L = coord[lo], H = coord[hi];
    // The pixel boundary nearest to the lower edge, the lower one for a tie. With L = 40 and H =
    // 170, G is 64 and the width is (170 - 64 + 32) >> 6 = 2.
    int64_t G = (L + 31) & ~int64_t{63};
    int64_t width = (H - G + 32) >> 6;
    if (width == target) continue;
    int64_t loMove, hiMove;
    if (width > target) {
      // Both moves go just far enough to change the width by one pixel. For L = 40 and H = 170,
      // loMove is 57, to 97, and hiMove is -11, to 159; either leaves a width of 1.
      loMove = (G - L) + 33;
      hiMove = -(H - ((H - 32) & ~int64_t{63}) - 31);
    } else {
      // The same for one pixel more: from L = 40 and H = 170, -8 takes the lower edge to 32 or 54
      // takes the upper one to 224, for a width of 3.
      loMove = -((L - G) + 32);
      hiMove = ((H - 32) & ~int64_t{63}) - H + 96;
    }
    int32_t chosen;
    int64_t move;
    // 0x90 moves the first point popped; 0x8F moves the edge with the shorter way, the lower one
    // for a tie.
    if (s->opcode == 0x90) {
      chosen = p1;
      move = p1 == lo ? loMove : hiMove;
    } else {
      int64_t al = loMove < 0 ? -loMove : loMove, ah = hiMove < 0 ? -hiMove : hiMove;
      chosen = al <= ah ? lo : hi;
      move = chosen == lo ? loMove : hiMove;
    }
    int32_t from = coord[chosen];
    AdjustNeighbours(z, chosen, coord, flag, from, Sat(from + move));
  }
}

// MDRP and MIRP: the move of p from rp0 to the distance found, and the reference points.
void FinishRelative(InstructionState* s, InstructionZone* z1, int32_t pt, InstructionZone* z0, int32_t r0,
                    int32_t distance) {
  // Moves by what is missing from the wanted distance, as earlier instructions may have moved
  // either point.
  MovePoint(s, z1, pt, Diff(distance, ProjectCurrent(s, z1, pt, z0, r0)));
  s->rp[1] = s->rp[0];
  s->rp[2] = pt;
  if (s->opcode & 0x10) s->rp[0] = pt;
}

int32_t KeepMinimum(InstructionState* s, int32_t d, int32_t result) {
  // Bit 0x08 asks for the minimum. The sign of d, the distance before rounding, picks the side:
  // with a minimum of 64, a d of 20 rounded to 0 gives 64 and a d of -20 gives -64.
  if (!(s->opcode & 0x08)) return result;
  int32_t m = s->pb->minimumDistance;
  if (d >= 0) return result < m ? m : result;
  int32_t neg = Wrap(-static_cast<int64_t>(m));
  return result > neg ? neg : result;
}

int32_t ApplySingleWidth(InstructionState* s, int32_t v) {
  int32_t cutIn = s->pb->singleWidthCutIn;
  // A cut-in of 0 turns the single width off. Otherwise a nearby distance takes it: 100 becomes 96
  // for a single width of 96 and a cut-in of 10.
  if (cutIn == 0) return v;
  int32_t sw = ReadSingleWidth(s);
  if (Abs32(Diff(v, sw)) < cutIn) return v >= 0 ? sw : Wrap(-static_cast<int64_t>(sw));
  return v;
}

void MoveDirectRelative(void* p) {
  InstructionState* s = S(p);
  InstructionZone* z1 = Zone(s, 1);
  InstructionZone* z0 = Zone(s, 0);
  int32_t pt = CheckPoint(z1, Pop(s));
  int32_t r0 = CheckPoint(z0, s->rp[0]);
  // The distance comes from the original outline, scaled once from font units unless a twilight
  // point is involved.
  int32_t d = IsTwilight(s, 0) || IsTwilight(s, 1) ? DualScaled(s, z1, pt, z0, r0)
                                                   : ScaleFontUnits(s->gs->scaling, DualUnscaled(s, z1, pt, z0, r0));
  d = ApplySingleWidth(s, d);
  // The two low bits choose the compensation, 0x04 rounding, 0x08 the minimum distance and 0x10
  // whether pt becomes rp0. 0xCD thus rounds with compensation 1, keeps the minimum and leaves
  // rp0.
  int32_t type = s->opcode & 3;
  int32_t result = (s->opcode & 0x04) ? Round(s, d, type) : NoRound(d, Compensation(s, type));
  FinishRelative(s, z1, pt, z0, r0, KeepMinimum(s, d, result));
}

void MoveIndirectRelative(void* p) {
  InstructionState* s = S(p);
  int32_t n = Pop(s);
  InstructionZone* z1 = Zone(s, 1);
  InstructionZone* z0 = Zone(s, 0);
  int32_t pt = CheckPoint(z1, Pop(s));
  int32_t r0 = CheckPoint(z0, s->rp[0]);
  int32_t a = ApplySingleWidth(s, ReadCvt(s, n));
  // Has to come before d is measured, because it creates the original position that d is taken
  // from.
  if (IsTwilight(s, 1)) PlaceTwilight(s, z1, pt, z0, r0, a);
  int32_t d = DualScaled(s, z1, pt, z0, r0);
  // The outline decides the direction: a control value of 70 with an original distance of -66
  // becomes -70. This precedes the cut-in test, where opposite signs would look like a large
  // difference.
  if (s->pb->autoFlip && ((a < 0) != (d < 0)) && a != 0 && d != 0) a = Wrap(-static_cast<int64_t>(a));
  int32_t type = s->opcode & 3;
  if (s->opcode & 0x04) {
    // Applies only when rounding; without bit 0x04 the control value is used however far it lies
    // from the outline.
    if (Abs32(Diff(a, d)) > s->pb->controlValueCutIn) a = d;
    a = Round(s, a, type);
  } else {
    a = NoRound(a, Compensation(s, type));
  }
  FinishRelative(s, z1, pt, z0, r0, KeepMinimum(s, d, a));
}

void RunRange(InstructionState* s, const uint8_t* code, int32_t codeLength, int32_t start, int32_t end, int32_t program) {
  // The caller's place is saved here and put back when the body ends, so a call goes on after its
  // own opcode. A panic skips this, which does no harm because the state is dropped with the run.
  const uint8_t* savedCode = s->code;
  int32_t savedLength = s->codeLength, savedEnd = s->rangeEnd, savedIp = s->ip, savedAt = s->opcodeAt,
          savedOp = s->opcode, savedProgram = s->programId;
  s->code = code;
  s->codeLength = codeLength;
  s->rangeEnd = end;
  s->ip = start;
  s->programId = program;
  InstructionProc* table = s->gs->dispatch;
  while (s->ip < s->rangeEnd) {
    if (--s->budget < 0) Panic();
    // Noted before the fetch, since jump offsets count from the opcode itself.
    s->opcodeAt = s->ip;
    s->opcode = s->code[s->ip++];
    // Procedures move ip by reading inline data or jumping, so the loop tests it afresh after each
    // one.
    table[s->opcode](s);
  }
  s->code = savedCode;
  s->codeLength = savedLength;
  s->rangeEnd = savedEnd;
  s->ip = savedIp;
  s->opcodeAt = savedAt;
  s->opcode = savedOp;
  s->programId = savedProgram;
}

}  // namespace

int32_t RoundByState(const ParameterBlock& pb, int32_t v, int32_t c) {
  bool flipped;
  if (v >= 0) return RoundPositive(pb, v, c, &flipped);
  // Rounds the absolute value and puts the sign back, so that v and -v round alike: -40 gives -64
  // on the grid. The 64-bit negation also holds for INT32_MIN.
  int32_t r = RoundPositive(pb, -static_cast<int64_t>(v), c, &flipped);
  return Wrap(-static_cast<int64_t>(r));
}

// All 256 entries get UserInstruction first and the built-in procedures replace it afterwards, so
// the order of the calls matters.
void FillDispatchTable(InstructionProc* t) {
  auto set = [&](int32_t from, int32_t to, InstructionProc proc) {
    for (int32_t i = from; i <= to; ++i) t[i] = proc;
  };
  set(0x00, 0xFF, UserInstruction);
  set(0x00, 0x01, SetVectorsToAxis);
  set(0x02, 0x03, SetProjectionToAxis);
  set(0x04, 0x05, SetFreedomToAxis);
  set(0x06, 0x09, SetVectorToLine);
  set(0x0A, 0x0B, SetVectorFromStack);
  set(0x0C, 0x0D, GetVector);
  t[0x0E] = SetFreedomToProjection;
  t[0x0F] = Intersect;
  set(0x10, 0x12, SetStateValue);
  set(0x13, 0x16, SetZonePointer);
  t[0x17] = SetStateValue;
  t[0x18] = t[0x19] = t[0x3D] = t[0x7A] = t[0x7C] = t[0x7D] = SetRoundState;
  t[0x1A] = t[0x1D] = t[0x1E] = SetParameter;
  t[0x1F] = SetSingleWidth;
  t[0x1B] = SkipElse;
  t[0x58] = If;
  t[0x59] = EndIf;
  t[0x1C] = t[0x78] = t[0x79] = JumpOp;
  t[0x20] = t[0x22] = t[0x23] = t[0x24] = t[0x25] = t[0x26] = t[0x8A] = StackOp;
  t[0x21] = SetStateValue;
  t[0x27] = AlignPoints;
  t[0x28] = PushAdvance;
  t[0x29] = Untouch;
  t[0x2A] = t[0x2B] = Call;
  t[0x2C] = DefineFunction;
  t[0x89] = DefineInstruction;
  t[0x2D] = t[0x7B] = RaiseInstructionPanic;
  set(0x2E, 0x2F, MoveDirectAbsolute);
  set(0x30, 0x31, InterpolateUntouched);
  set(0x32, 0x37, Shift);
  t[0x38] = ShiftByPixels;
  t[0x39] = InterpolatePoint;
  set(0x3A, 0x3B, MoveStackIndirect);
  t[0x3C] = AlignToReference;
  set(0x3E, 0x3F, MoveIndirectAbsolute);
  t[0x40] = t[0x41] = PushData;
  set(0xB0, 0xBF, PushData);
  t[0x42] = WriteStore;
  t[0x43] = ReadStore;
  t[0x44] = WriteControlValue;
  t[0x45] = ReadControlValue;
  set(0x46, 0x47, GetCoordinate);
  t[0x48] = SetCoordinate;
  set(0x49, 0x4A, MeasureSeparation);
  t[0x4B] = PushPpem;
  t[0x4C] = PushPointSize;
  t[0x4D] = t[0x4E] = SetAutoFlip;
  // The operand has to come off although it has no effect, or the next instructions would find the
  // stack out of step.
  t[0x4F] = t[0x7E] = t[0x7F] = PopOnly;
  set(0x50, 0x55, BinaryOp);
  t[0x5A] = t[0x5B] = BinaryOp;
  set(0x60, 0x63, BinaryOp);
  t[0x8B] = t[0x8C] = BinaryOp;
  t[0x56] = t[0x57] = t[0x5C] = UnaryOp;
  set(0x64, 0x67, UnaryOp);
  t[0x5D] = t[0x71] = t[0x72] = DeltaPoint;
  set(0x73, 0x75, DeltaControlValue);
  t[0x5E] = t[0x5F] = SetParameter;
  set(0x68, 0x6B, RoundValue);
  set(0x6C, 0x6F, NoRoundValue);
  t[0x70] = WriteControlValueUnits;
  t[0x76] = t[0x77] = SetSuperRound;
  t[0x80] = FlipPoint;
  t[0x81] = t[0x82] = FlipRange;
  t[0x85] = SetScanControl;
  set(0x86, 0x87, SetDualProjectionToLine);
  t[0x88] = GetInfo;
  t[0x8D] = SetScanType;
  t[0x8E] = InstructionControl;
  t[0x8F] = t[0x90] = AdjustStemWidth;
  set(0xC0, 0xDF, MoveDirectRelative);
  set(0xE0, 0xFF, MoveIndirectRelative);
}

int32_t RunProgram(const InstructionRun& run, const uint8_t* program, int32_t length) {
  GlobalGraphicsState* gs = run.gs;
  // Definitions and storage are cleared even when the font program turns out to be empty, so
  // nothing is left from an earlier run.
  if (run.kind == ProgramKind::Font) {
    for (int32_t i = 0; i < run.functionCount; ++i) run.functions[i] = FunctionDef{-1, 0, 0};
    for (int32_t i = 0; i < run.storageCount; ++i) run.storage[i] = 0;
    gs->instructionDefCount = 0;
  } else {
    // Programs don't run at sizes this small. That is no failure: 0 is returned and the outline
    // stays as scaled.
    if (gs->ppem < 2) return 0;
    if (!gs->identity && (FixedMul(gs->ppemFixed, gs->stretchX) <= kFixedOne || FixedMul(gs->ppemFixed, gs->stretchY) <= kFixedOne))
      return 0;
  }
  if (program == nullptr || length <= 0) return 0;
  // The scale may have changed since the width was set, so it is computed again from its font
  // units.
  if (run.kind == ProgramKind::Glyph && gs->current.singleWidthUnits != 0)
    gs->current.singleWidthScaled = ScaleFontUnits(gs->scaling, gs->current.singleWidthUnits);

  InstructionState s{};
  s.run = &run;
  s.gs = gs;
  s.pb = &gs->current;
  s.zones[0] = run.zones[0];
  s.zones[1] = run.zones[1];
  // All zone pointers start at the glyph zone, as numbers and as pointers.
  for (int32_t i = 0; i < 3; ++i) {
    s.zp[i] = &s.zones[1];
    s.zoneNumber[i] = 1;
  }
  s.proj = s.dual = s.free = Vector{kOne14, 0};
  s.dot = kOne14;
  s.stack = run.stack;
  // Without a stack the capacity is 0, so the first push is a panic and not a write through null.
  s.stackCap = run.stack ? run.stackElements : 0;
  s.budget = run.instructionLimit > 0 ? run.instructionLimit : kDefaultInstructionLimit;
  // 0 and 1 are also the indexes in run.programs that definitions record; a glyph program gets 2,
  // which RecordBody refuses.
  int32_t id = run.kind == ProgramKind::Font ? 1 : run.kind == ProgramKind::Pre ? 0 : 2;
  InstructionProc fallback[kDispatchEntries];
  // The dispatch table is lent to gs for this run only. It is put back after a failed run too,
  // because fallback lives in this stack frame and the pointer would dangle.
  InstructionProc* saved = gs->dispatch;
  if (run.dispatch) gs->dispatch = run.dispatch;
  if (gs->dispatch == nullptr) {
    FillDispatchTable(fallback);
    gs->dispatch = fallback;
  }
  HandlerFrame f;
  bool done = RunProtected(f, [&] { RunRange(&s, program, length, 0, length, id); });
  gs->dispatch = saved;
  return done ? 0 : f.code;
}

int32_t RunInstructions(ScalerKey* key, const uint8_t* program, int32_t length, const GlyphLoader* glyph) {
  GlobalGraphicsState* gs = KeyGraphicsState(key);
  InstructionRun run{};
  run.gs = gs;
  run.kind = gs->programNumber == 1 ? ProgramKind::Font : glyph ? ProgramKind::Glyph : ProgramKind::Pre;
  run.zones[0].arrays = KeyTwilightZone(key);
  run.zones[0].points = static_cast<int32_t>(key->twilight.points);
  run.zones[0].contours = 1;
  if (glyph) {
    const LoadedGlyph& g = glyph->current;
    // A copy of the pointers, moved on to the glyph's first point and contour so that its program
    // numbers them from 0. The arrays themselves are shared, so movements land in the loaded
    // glyph.
    GlyphZone z = glyph->zone;
    int32_t first = g.firstPoint, fc = g.firstContour;
    z.touch += first;
    z.unscaledX += first;
    z.unscaledY += first;
    z.scaledX += first;
    z.scaledY += first;
    z.x += first;
    z.y += first;
    z.onCurve += first;
    z.starts += fc;
    z.ends += fc;
    run.zones[1].arrays = z;
    // The four phantom points follow the outline points, and programs may move them as well.
    run.zones[1].points = g.points + 4;
    run.zones[1].contours = g.contours;
    // A composite's contour ends count from the start of the whole zone: with a first of 20, an
    // end of 34 is point 14 here.
    run.zones[1].contourBias = g.composite ? first : 0;
  } else if (key->memory[kMemGlyphWork]) {
    run.zones[1].arrays = KeyGlyphZone(key);
  }
  // The areas from the blocks as they are now: a block may have moved since the last run.
  auto* font = static_cast<uint8_t*>(key->memory[kMemFontWork]);
  auto* work = static_cast<uint8_t*>(key->memory[kMemGlyphWork]);
  run.stack = work ? reinterpret_cast<int32_t*>(work + key->stackOffset) : nullptr;
  run.stackElements = key->maxp[kMaxpStackElements];
  run.storage = reinterpret_cast<int32_t*>(font + key->storageOffset);
  run.storageCount = key->maxp[kMaxpStorage];
  run.cvt = KeyScaledCvt(key);
  run.cvtCount = static_cast<int32_t>(key->cvtEntries);
  run.functions = reinterpret_cast<FunctionDef*>(font + key->functionDefsOffset);
  run.functionCount = key->maxp[kMaxpFunctionDefs];
  run.instructionDefs = reinterpret_cast<InstructionDef*>(font + key->instructionDefsOffset);
  run.instructionDefCapacity = key->maxp[kMaxpInstructionDefs];
  run.instructionLimit = kDefaultInstructionLimit;
  run.dispatch = static_cast<InstructionProc*>(key->memory[kMemDispatch]);
  // Both programs are fetched for every kind of run, as a glyph program may call bodies in either.
  // These locals have to outlive RunProgram, which works on pointers taken from them.
  SfntBytes fpgm = FetchTable(&key->sfnt, kTableFpgm, false);
  SfntBytes prep = FetchTable(&key->sfnt, kTablePrep, false);
  run.programs[0] = prep.data();
  run.programLengths[0] = prep.length();
  run.programs[1] = fpgm.data();
  run.programLengths[1] = fpgm.length();
  return RunProgram(run, program, length);
}
