// The screen builder: threshold cells made from spot functions and threshold arrays by integer lattice reduction, shared by checksum, accounted against MaxScreenStorage.
#include "interp/graphics/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/arith.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dictstack.h"
#include "interp/graphics/cie.h"
#include "interp/graphics/fatalids.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"

namespace {

// Turns spot functions and threshold arrays into threshold cells that tile the plane, and groups
// them in reference-counted screens. BuildScreen quantizes the cell vectors together, LatticeCell
// reduces each pair to a width, height and shift, the thresholds are written into a plain tile,
// and Replicate copies that tile into the layout CellAddress reads. Built cells sit on a global
// list, so that a matching checksum lets screens share them, and their bytes count against a
// settable maximum. Cells count users and screens count holders; the static default screen is
// outside both counts. InitScreens has to run first, as it builds the CRC tables.
constexpr int32_t kDefaultItemLimit = 3000000;
constexpr int32_t kRowExtra = 31;          // bytes past a row's end repeating what follows it
constexpr int32_t kSegmentExtra = 42;      // a shifted cell's: repeated pixels, then the continuation pair
constexpr int32_t kSegmentRepeat = 34;     // of which repeat the pixels that follow
constexpr int32_t kMaxStorageDefault = 40000;
constexpr int32_t kChecksumDepth = 64;     // nesting of a spot procedure the checksum follows

uint16_t g_crcXmodem[256];
uint16_t g_crcBuypass[256];

int32_t g_maxStorage = kMaxStorageDefault;
// Sum of the storage of the cells on g_cells. BuildCellThresholds adds to it as it links a cell
// and FreeCellData subtracts before it unlinks one, so the list and the sum have to change
// together.
int32_t g_curStorage = 0;
ScreenCell* g_cells = nullptr;  // cells with data
uint32_t g_nextScreenId = 1;
uint32_t g_nextCellId = 1;
uint32_t g_nextSerial = 1;

// The 63 operators a checksummed spot procedure may use, by value word.
const char* const kChecksumOperators[] = {
    "add",     "div",        "idiv",   "mod",    "mul",      "sub",     "abs",          "neg",  "ceiling",
    "floor",   "round",      "truncate", "sqrt", "atan",     "cos",     "sin",          "exp",  "ln",
    "log",     "array",      "mark",   "length", "get",      "getinterval", "astore",  "aload", "forall",
    "packedarray", "string", "anchorsearch", "search", "token", "eq",    "ne",           "ge",   "gt",
    "le",      "lt",         "and",    "not",    "or",       "xor",     "true",         "false", "bitshift",
    "if",      "ifelse",     "for",    "repeat", "loop",     "cvi",     "cvr",          "null", "xcheck",
    "pop",     "exch",       "dup",    "copy",   "index",    "roll",    "cleartomark",  "counttomark", "exec"};
constexpr int32_t kChecksumOperatorCount = 63;
static_assert(sizeof(kChecksumOperators) / sizeof(kChecksumOperators[0]) == kChecksumOperatorCount);
struct OperatorEntry {
  uint32_t value;
  uint16_t index;
  int16_t next;  // in the bucket, -1 at the end
};
OperatorEntry g_operators[kChecksumOperatorCount];
// Heads of the chains through OperatorEntry::next, as indices into g_operators. An empty bucket is
// -1, because 0 is a valid entry.
int16_t g_operatorBuckets[16];
bool g_operatorsFilled = false;

// The default screen: one 1 x 1 cell of threshold 255.
ScreenCell g_defaultCell;
ScreenCell* g_defaultCells[5];
uint8_t g_defaultComponents[5];
// One stored row of width 1 with its 31 repeated bytes: the layout SegmentAt expects of an
// unshifted cell, so the default cell is read like a built one.
uint8_t g_defaultData[1 + kRowExtra];
Screen g_defaultScreen;

// --- CRCs ---------------------------------------------------------------------------------------------

void BuildCRCTable(uint16_t polynomial, uint16_t* table) {
  // Works out what one top byte does to the register over eight shifts, high bit first. For i = 1
  // the set bit reaches the top after seven shifts and the eighth brings in the polynomial, so
  // entry 1 is the polynomial itself.
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int32_t bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ polynomial : crc << 1);
    table[i] = crc;
  }
}

// Two CRC-16 registers fed with the same bytes and joined into one 32-bit value. Both start at
// zero; the single byte 1 leaves 0x1021 in one and 0x8005 in the other, so Value gives 0x80051021.
struct Checksum {
  uint16_t xmodem = 0;
  uint16_t buypass = 0;
  void Feed(const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      xmodem = static_cast<uint16_t>((xmodem << 8) ^ g_crcXmodem[((xmodem >> 8) ^ bytes[i]) & 0xFF]);
      buypass = static_cast<uint16_t>((buypass << 8) ^ g_crcBuypass[((buypass >> 8) ^ bytes[i]) & 0xFF]);
    }
  }
  void Byte(uint8_t b) { Feed(&b, 1); }
  void Word(uint32_t w) {
    // The bytes are split off by shifting, low byte first, so the result does not depend on the
    // host's byte order.
    const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    Feed(b, 4);
  }
  void Real(float f) {
    // The bit pattern is fed, not the number: 0.0 and -0.0 compare equal but give different
    // checksums.
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Word(w);
  }
  uint32_t Value() const { return (static_cast<uint32_t>(buypass) << 16) | xmodem; }
};

// Folds the word until its low four bits are the exclusive or of its eight hex digits: 0x12345678
// gives 1^2^3^4^5^6^7^8 = 8, so bucket 8.
int32_t BucketOf(uint32_t value) {
  int32_t h = static_cast<int32_t>(value);
  h ^= h >> 16;
  h ^= h >> 8;
  h ^= h >> 4;
  return h & 15;
}

// Looks the operator names up once and hashes them by value word. Before there is a dictionary
// stack it returns false and leaves the table unfilled, so a later call tries again; BuildScreen
// then goes on without a checksum taken from the procedure.
bool FillOperatorTable() {
  if (g_operatorsFilled) return true;
  if (!g_dictStack) return false;
  for (int16_t& b : g_operatorBuckets) b = -1;
  for (int32_t i = 0; i < kChecksumOperatorCount; ++i) {
    PSObject name, op;
    NameFromText(kChecksumOperators[i], static_cast<uint32_t>(std::strlen(kChecksumOperators[i])), &name);
    // A name that is not found, or is not bound to an operator, keeps this filler entry and is
    // linked into no bucket, so IsChecksumOperator cannot reach it.
    g_operators[i] = OperatorEntry{0xFFFFFFFF, 0, -1};
    if (!LookupName(name, &op) || !IsType(op, PSObjectType::Operator)) continue;
    const int32_t b = BucketOf(op.value);
    g_operators[i] = OperatorEntry{op.value, LengthOrIndex(op.tag), g_operatorBuckets[b]};
    g_operatorBuckets[b] = static_cast<int16_t>(i);
  }
  g_operatorsFilled = true;
  return true;
}

bool IsChecksumOperator(const PSObject& op) {
  for (int16_t i = g_operatorBuckets[BucketOf(op.value)]; i >= 0; i = g_operators[i].next)
    if (g_operators[i].value == op.value && g_operators[i].index == LengthOrIndex(op.tag)) return true;
  return false;
}

// Feeds an object and what it contains into the checksum, and returns false as soon as it meets
// something whose meaning the checksum cannot hold, such as a file, a dictionary or an operator
// outside the table. The checksum is then partly fed and has to be thrown away, as BuildScreen
// does. The depth limit also ends the walk of an array that contains itself.
bool FeedObject(Checksum* c, PSObject o, int32_t depth) {
  if (depth > kChecksumDepth) return false;
  // An executable name stands for what it is bound to now, so the binding is fed in its place. The
  // hop count ends a chain of names that leads back to itself.
  for (int32_t hops = 0; IsType(o, PSObjectType::Name) && IsExecutable(o); ++hops) {
    PSObject found;
    if (hops > kChecksumDepth || !LookupName(o, &found)) return false;
    o = found;
  }
  switch (ObjType(o)) {
    case PSObjectType::File:
    case PSObjectType::Dictionary:
    case PSObjectType::FontId: return false;
    case PSObjectType::Extended:
      if (ObjSubtype(o) == ExtSubtype::Save) return false;
      c->Byte(static_cast<uint8_t>(ObjType(o)));
      c->Word(o.value);
      return true;
    case PSObjectType::Operator: {
      if (!IsChecksumOperator(o)) return false;
      c->Byte(7);
      const uint16_t index = LengthOrIndex(o.tag);
      const uint8_t b[2] = {uint8_t(index), uint8_t(index >> 8)};
      c->Feed(b, 2);
      return true;
    }
    case PSObjectType::String:
      c->Byte(5);
      c->Feed(RefTo<const uint8_t>(o.value), ObjLength(o));
      return true;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      c->Byte(9);
      const uint32_t n = ObjLength(o);
      for (uint32_t i = 0; i < n; ++i) {
        PSObject e;
        ArrayGetElement(o, i, &e);
        if (!FeedObject(c, e, depth + 1)) return false;
      }
      // The closing mark keeps nesting apart: without it {a {b} c} and {a {b c}} would feed the
      // same bytes.
      c->Byte(15);
      return true;
    }
    default:
      c->Byte(static_cast<uint8_t>(ObjType(o)));
      c->Word(o.value);
      return true;
  }
}

// --- geometry ---------------------------------------------------------------------------------------------

int64_t FloorDiv(int64_t a, int64_t b) {
  // C++ division rounds toward zero, so an inexact quotient of operands with different signs is
  // lowered by one: -7 / 3 gives -2 and becomes -3. Positions left of or above the origin depend
  // on this to land in the right band.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t Mod(int64_t a, int64_t m) {
  // The result lies in 0 to m - 1 for positive m, also when a is negative: Mod(-7, 3) is 2.
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Extended Euclid: e = gcd(a, b) = a x + b y.
int64_t Bezout(int64_t a, int64_t b, int64_t* x, int64_t* y) {
  // Each pair (x, y) expresses the current remainder in terms of the first a and b, and is carried
  // along with the division steps. The gcd returned can be negative when an input is; LatticeCell
  // turns the sign round.
  int64_t x0 = 1, y0 = 0, x1 = 0, y1 = 1;
  while (b != 0) {
    const int64_t q = a / b;
    int64_t t = a - q * b;
    a = b;
    b = t;
    t = x0 - q * x1;
    x0 = x1;
    x1 = t;
    t = y0 - q * y1;
    y0 = y1;
    y1 = t;
  }
  *x = x0;
  *y = y0;
  return a;
}

// Bytes a cell's layout takes (the accounting of MaxScreenStorage).
int64_t LayoutSize(int64_t h, int64_t s, int64_t sw) {
  // Both shifted forms add up to h * (sw + 126), as a stored row is cut into three segments with
  // 42 extra bytes each. An unshifted 8 x 8 cell stored 256 wide takes 8 * (256 + 31) = 2296
  // bytes.
  if (s == 0) return h * (sw + kRowExtra);
  if (sw < 2 * s) return h * (2 * s - sw + 42) + 2 * h * (sw - s + 42);
  return 2 * h * (s + 42) + h * (sw - 2 * s + 42);
}

bool SizeTest(int32_t w, int32_t h, int32_t s, int32_t limit) {
  // LatticeCell answers zero sizes for vectors that span no cell, and this test is what turns them
  // away.
  if (w <= 0 || h <= 0) return false;
  return LayoutSize(h, s, w) <= limit;
}

int32_t RoundHalfUp(double c, int32_t j) {
  // Rounds to the nearest multiple of j, with halves going away from zero: 2.5 gives 3 and -2.5
  // gives -3 for j = 1, while 10.6 gives 12 for j = 3.
  const double r = c >= 0 ? j * std::floor(c / j + 0.5) : -j * std::floor(0.5 - c / j);
  return static_cast<int32_t>(r);
}

// Gaussian integers.
struct GInt {
  // A cell vector (x, y) is handled as x + iy, so that a quarter turn is a multiplication by i and
  // one number describes a square cell.
  int64_t re, im;
};
GInt operator*(GInt a, GInt b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
GInt operator+(GInt a, GInt b) { return {a.re + b.re, a.im + b.im}; }
int64_t Norm(GInt a) { return a.re * a.re + a.im * a.im; }

struct Geometry {
  int32_t w, h, s;
};

Geometry GeometryOfBase(const int32_t b[4]) {
  Geometry g;
  // The base keeps u in [0], [1] and v in [2], [3], while LatticeCell takes the two x parts first
  // and then the two y parts; hence the crossed indices.
  LatticeCell(b[0], b[2], b[1], b[3], &g.w, &g.h, &g.s);
  return g;
}

// Whether the supercell P and its quarter turn give a cell within the limit.
bool SupercellFits(GInt p, bool quarterLeft, int32_t limit) {
  int32_t w, h, s;
  // The second vector is P turned a quarter, to the side the request's own vectors turn. A zero P
  // gives a cell of size zero and so does not fit.
  const int32_t vx = static_cast<int32_t>(quarterLeft ? -p.im : p.im);
  const int32_t vy = static_cast<int32_t>(quarterLeft ? p.re : -p.re);
  LatticeCell(static_cast<int32_t>(p.re), vx, static_cast<int32_t>(p.im), vy, &w, &h, &s);
  return SizeTest(w, h, s, limit);
}

// |z0 - P / Q|: how far the sub-cell vector P / Q lies from the cell vector.
double SupercellError(double z0re, double z0im, GInt p, GInt q) {
  const double nq = static_cast<double>(Norm(q));
  if (nq == 0.0) return HUGE_VAL;
  // Dividing by Q is multiplying by its conjugate and dividing by its norm.
  const double re = (p.re * q.re + p.im * q.im) / nq, im = (p.im * q.re - p.re * q.im) / nq;
  return std::hypot(z0re - re, z0im - im);
}

GInt RoundedFraction(GInt q, int64_t i, int64_t n) {
  return {static_cast<int64_t>(std::floor(static_cast<double>(i * q.re) / n + 0.5)),
          static_cast<int64_t>(std::floor(static_cast<double>(i * q.im) / n + 0.5))};
}

// The supercell of an accurate screen: P / Q approximates the cell vector,
// by the convergents of its continued fraction over the Gaussian integers,
// then by the intermediate fractions below the last partial quotient.
void SearchSupercell(CellSpec* spec, bool quarterLeft, int32_t limit) {
  // The vector is read as a complex number z. For u = (5.25, 0) the first quotient is 5, giving P
  // / Q = 5 / 1; the remainder 0.25 inverts to 4, giving P = 4 * 5 + 1 = 21 and Q = 4, which is
  // exact. The cell is then 21 x 21 pixels and holds 4 x 4 sub-cells of 5.25 pixels. When not even
  // the first convergent fits, spec keeps the rounded base its caller has set.
  const double z0re = spec->u[0], z0im = spec->u[1];
  double zre = z0re, zim = z0im;
  GInt p2{0, 0}, p1{1, 0}, q2{1, 0}, q1{0, 0};
  GInt bestP{0, 0}, bestQ{1, 0};
  // The last partial quotient and the two convergents before the one it made.
  GInt lastQ{0, 0}, lastP2{0, 0}, lastP1{1, 0}, lastQ2{1, 0}, lastQ1{0, 0};
  bool found = false;
  for (int32_t step = 0; step < 64; ++step) {
    const GInt q{static_cast<int64_t>(std::floor(zre + 0.5)), static_cast<int64_t>(std::floor(zim + 0.5))};
    const GInt p = q * p1 + p2;
    const GInt qq = q * q1 + q2;
    // Saved before the fit test, so that after a convergent that is too large these still hold its
    // quotient and the two convergents it was made from; the intermediate fractions are built from
    // them.
    lastQ = q, lastP2 = p2, lastP1 = p1, lastQ2 = q2, lastQ1 = q1;
    // The norm bound keeps both parts of P below 32767. Larger convergents follow a failed one, so
    // the search stops here with the last that fitted.
    if (Norm(p) >= 1073676288 || !SupercellFits(p, quarterLeft, limit)) break;
    bestP = p;
    bestQ = qq;
    found = true;
    p2 = p1;
    p1 = p;
    q2 = q1;
    q1 = qq;
    const double dre = zre - static_cast<double>(q.re), dim = zim - static_cast<double>(q.im);
    const double n = dre * dre + dim * dim;
    if (n == 0.0) break;
    // The next z is the reciprocal of the remainder: its conjugate over its norm. A remainder of
    // zero has left the loop above, so n is not zero here.
    zre = dre / n;
    zim = -dim / n;
    if (std::fabs(zre) > 1e8 || std::fabs(zim) > 1e8) break;
  }
  if (!found) return;
  double error = SupercellError(z0re, z0im, bestP, bestQ);
  if (error <= 1e6) {
    // Takes the last quotient in n steps, n being its larger part, and tries every step short of
    // the whole. A candidate replaces the best one just when it fits and lies strictly nearer to
    // the wanted vector, so an exact convergent stays.
    const int64_t n = std::max(llabs(lastQ.re), llabs(lastQ.im));
    for (int64_t i = 1; i < n; ++i) {
      const GInt m = RoundedFraction(lastQ, i, n);
      const GInt p = lastP2 + m * lastP1;
      const GInt q = lastQ2 + m * lastQ1;
      if ((p.re == 0 && p.im == 0) || Norm(p) >= 1073676288 || !SupercellFits(p, quarterLeft, limit)) continue;
      const double e = SupercellError(z0re, z0im, p, q);
      if (e < error) {
        error = e;
        bestP = p;
        bestQ = q;
      }
    }
  }
  spec->base[0] = static_cast<int32_t>(bestP.re);
  spec->base[1] = static_cast<int32_t>(bestP.im);
  spec->base[2] = static_cast<int32_t>(quarterLeft ? -bestP.im : bestP.im);
  spec->base[3] = static_cast<int32_t>(quarterLeft ? bestP.re : -bestP.re);
  // The supercell matrix: its rows times the sub-cell vectors give P and
  // its quarter turn, the sub-cell vector being P / Q.
  const int32_t qre = static_cast<int32_t>(bestQ.re), qim = static_cast<int32_t>(bestQ.im);
  spec->super[0] = qre;
  spec->super[1] = quarterLeft ? qim : -qim;
  spec->super[2] = quarterLeft ? -qim : qim;
  spec->super[3] = qre;
  // The real vectors of one sub-cell: P / Q (and its quarter turn).
  const double nq = static_cast<double>(Norm(bestQ));
  const double ure = (bestP.re * bestQ.re + bestP.im * bestQ.im) / nq;
  const double uim = (bestP.im * bestQ.re - bestP.re * bestQ.im) / nq;
  // The spec now carries the vector really achieved, P / Q, which BuildScreen hands back to the
  // request.
  spec->u[0] = ure;
  spec->u[1] = uim;
  spec->v[0] = quarterLeft ? -uim : uim;
  spec->v[1] = quarterLeft ? ure : -ure;
}

// Turns the real cell vectors into the integer base and supercell, and the base into a rectangle
// with a shift. Returns false when a vector is out of range or the cell exceeds the limit; a
// degenerate cell becomes the 1 x 1 cell instead of failing.
bool CellGeometry(CellSpec* spec, int32_t limit, Geometry* out) {
  const double c[4] = {spec->u[0], spec->u[1], spec->v[0], spec->v[1]};
  // The comparisons are written negated so that a NaN fails them as well; the casts to int32_t
  // below rely on the range.
  for (double x : c)
    if (!(x < 32767.0) || !(x >= -32767.998)) return false;
  if (!(std::fabs(c[0] * c[3] - c[1] * c[2]) < 2147483647.0)) return false;
  // Dropping the fraction is exact for threshold cells, whose vectors are whole numbers. Spot
  // cells get their base rounded again below.
  for (int32_t i = 0; i < 4; ++i) spec->base[i] = static_cast<int32_t>(c[i]);
  if (int64_t(spec->base[0]) * spec->base[3] - int64_t(spec->base[1]) * spec->base[2] == 0) {
    spec->base[0] = 1, spec->base[1] = 0, spec->base[2] = 0, spec->base[3] = 1;
    spec->u[0] = 1, spec->u[1] = 0, spec->v[0] = 0, spec->v[1] = 1;
  }
  spec->super[0] = 1, spec->super[1] = 0, spec->super[2] = 0, spec->super[3] = 1;
  if (spec->flags & 1) {
    const double area = std::fabs(spec->u[0] * spec->v[1] - spec->u[1] * spec->v[0]);
    const double side = std::sqrt(area);
    if (side <= 1.0) {
      spec->u[0] = 1, spec->u[1] = 0, spec->v[0] = 0, spec->v[1] = 1;
      spec->base[0] = 1, spec->base[1] = 0, spec->base[2] = 0, spec->base[3] = 1;
    } else {
      // Exact comparison is meant: v has to be u turned a quarter to the left or right, since
      // SearchSupercell follows u alone and derives v from it. Other shapes take the plain
      // rounding.
      const bool left = spec->v[1] == spec->u[0] && -spec->v[0] == spec->u[1];
      const bool right = -spec->v[1] == spec->u[0] && spec->v[0] == spec->u[1];
      if (spec->accurate && side >= 2.42 && (left || right)) {
        // This rounded base is what remains if the search finds no supercell within the limit.
        for (int32_t i = 0; i < 4; ++i) spec->base[i] = RoundHalfUp(c[i], 1);
        SearchSupercell(spec, left, limit);
      } else {
        for (int32_t i = 0; i < 4; ++i) spec->base[i] = RoundHalfUp(c[i], 1);
        // Rounding can make the two vectors parallel even when the real ones are not, and a base
        // without area has no tile.
        if (int64_t(spec->base[0]) * spec->base[3] - int64_t(spec->base[1]) * spec->base[2] == 0) {
          spec->base[0] = 1, spec->base[1] = 0, spec->base[2] = 0, spec->base[3] = 1;
        }
      }
    }
  }
  *out = GeometryOfBase(spec->base);
  return SizeTest(out->w, out->h, out->s, limit);
}

// --- the layout -------------------------------------------------------------------------------------------

int32_t StoredWidth(const ScreenCell* cell, int32_t limit) {
  // Chooses how many copies of the tile to store side by side. f aims at a row of about 1000
  // pixels with at most 32 copies; g is how many copies the smaller of the limit and 32768 bytes
  // has room for once the rows' extra bytes are taken off, and at least 1. An unshifted 8 x 8 cell
  // has f = 32 and g = 32520 / 64 = 508, so it is stored 256 wide. The result is a multiple of the
  // width, which the lookups rely on.
  const int64_t w = cell->width, h = cell->height;
  const int64_t e = cell->shift != 0 ? 127 * h : 32 * h;
  const int64_t f = std::min<int64_t>(32, (w + 999) / w);
  const int64_t g = std::max<int64_t>(1, (std::min<int64_t>(limit, 32768) + h - e) / (w * h));
  return static_cast<int32_t>(w * std::min(f, g));
}

// The tile position of (x, y) in the stored rectangle.
void StoredPosition(const ScreenCell* cell, int64_t x, int64_t y, int32_t* sx, int32_t* sy) {
  // Going down by one cell height moves the pattern right by the shift, so x goes back by the
  // shift times the band. With a 10 x 1 cell of shift 3, (3, 1) lies in band 1 and comes to column
  // 0, the same pixel as (0, 0).
  const int64_t band = FloorDiv(y, cell->height);
  *sy = static_cast<int32_t>(y - band * cell->height);
  const int64_t moved = cell->shift ? x + LatticeMulMod(-band, cell->shift, cell->storedWidth) : x;
  *sx = static_cast<int32_t>(Mod(moved, cell->storedWidth));
}

// Where a stretch of a stored row lies. An unshifted cell keeps each stored
// row whole: H rows of SW + 31 bytes. A shifted cell cuts each row into a
// head, a middle and a tail: with SW >= 2S the head [0, S) and the tail
// [SW - S, SW) are rows y and H + y of block one (2H rows of width S) and the
// middle is row y of block two (H rows of width SW - 2S); with SW < 2S the
// head [0, SW - S) and the tail [S, SW) are rows y and H + y of block two
// (2H rows of width SW - S) and the middle row y of block one (H rows of
// width 2S - SW). A segment's row is its width + 42 bytes: 34 repeat the
// pixels that follow it along the stored row, the last 8 hold the offsets
// of the next segment and of its end.
struct Segment {
  int64_t offset;  // of its first byte in the cell's data
  int32_t start;   // its first column in the stored row
  int32_t width;
};

Segment SegmentAt(const ScreenCell* cell, int32_t sx, int32_t sy) {
  // For a 10 x 1 cell of shift 3 stored 320 wide, the head is columns 0 to 2, the middle 3 to 316
  // and the tail 317 to 319. Block one takes 2 rows of 45 bytes, so the middle starts at byte 90
  // and takes 314 + 42 = 356, 446 in all. LayoutSize has to agree with these offsets, because it
  // gives the size of the allocation.
  const int64_t h = cell->height, s = cell->shift, sw = cell->storedWidth;
  if (s == 0) return {sy * (sw + kRowExtra), 0, static_cast<int32_t>(sw)};
  if (sw >= 2 * s) {
    const int64_t one = s + kSegmentExtra, two = sw - 2 * s + kSegmentExtra, twoAt = 2 * h * one;
    if (sx < s) return {sy * one, 0, static_cast<int32_t>(s)};
    if (sx < sw - s) return {twoAt + sy * two, static_cast<int32_t>(s), static_cast<int32_t>(sw - 2 * s)};
    return {(h + sy) * one, static_cast<int32_t>(sw - s), static_cast<int32_t>(s)};
  }
  const int64_t t = sw - s, one = 2 * s - sw + kSegmentExtra, two = t + kSegmentExtra, twoAt = h * one;
  if (sx < t) return {twoAt + sy * two, 0, static_cast<int32_t>(t)};
  if (sx < s) return {sy * one, static_cast<int32_t>(t), static_cast<int32_t>(2 * s - sw)};
  return {twoAt + (h + sy) * two, static_cast<int32_t>(s), static_cast<int32_t>(t)};
}

uint8_t* StoredByte(const ScreenCell* cell, int32_t sx, int32_t sy) {
  const Segment g = SegmentAt(cell, sx, sy);
  return cell->data + g.offset + (sx - g.start);
}

// --- cells -----------------------------------------------------------------------------------------------------

void FreeCellData(ScreenCell* cell) {
  // Cells without data are neither on the list nor in the sum, so a second call does nothing.
  if (!cell->data) return;
  g_curStorage -= static_cast<int32_t>(cell->storage);
  for (ScreenCell** p = &g_cells; *p; p = &(*p)->next) {
    if (*p == cell) {
      *p = cell->next;
      break;
    }
  }
  DefaultFree(cell->data);
  cell->data = nullptr;
  cell->storage = 0;
}

// Gives up one use; the last one frees the thresholds and the cell, after which the caller's
// pointer is dead. The default cell is static storage and has to be left out here.
void DropCellUser(ScreenCell* cell) {
  if (!cell || cell == &g_defaultCell) return;
  if (cell->users > 0 && --cell->users == 0) {
    FreeCellData(cell);
    DefaultFree(cell);
  }
}

void AddCellUser(ScreenCell* cell) {
  if (cell == &g_defaultCell) return;
  // Tested before the increment, so a raised limitcheck leaves the count as it was.
  if (cell->users >= 2147483646u) RaiseLimitCheck();
  ++cell->users;
}

ScreenCell* FindIdentical(const ScreenCell* cell) {
  // A spot cell's checksum can come from its procedure and a threshold cell's comes from its tile,
  // so the two kinds must not be matched with one another; the mask sees to that.
  const uint32_t mask = kCellChecksumValid | kCellSpot;
  for (ScreenCell* c = g_cells; c; c = c->next) {
    // Cells are linked before they are filled, so the built flag is needed to pass over one still
    // in progress. Sizes, shift, stored width and checksum decide the match; the thresholds
    // themselves are not compared.
    if (c != cell && (c->flags & kCellBuilt) && c->width == cell->width && c->height == cell->height &&
        c->shift == cell->shift && c->checksum == cell->checksum && (c->flags & mask) == (cell->flags & mask) &&
        c->storedWidth == cell->storedWidth)
      return c;
  }
  return nullptr;
}

void ComputeLevels(ScreenCell* cell) {
  // Records which thresholds occur in one tile; levels then maps a value to the highest threshold
  // present that does not exceed it, or to the lowest one if there is none. With thresholds 64,
  // 128, 191 and 255, levels[200] is 191 and levels[10] is 64.
  bool present[256] = {};
  for (int32_t y = 0; y < cell->height; ++y)
    for (int32_t x = 0; x < cell->width; ++x) present[*StoredByte(cell, x, y)] = true;
  cell->lowest = 255;
  cell->highest = 0;
  for (int32_t i = 0; i < 256; ++i) {
    if (!present[i]) continue;
    if (i < cell->lowest) cell->lowest = static_cast<uint16_t>(i);
    cell->highest = static_cast<uint16_t>(i);
  }
  uint8_t last = static_cast<uint8_t>(cell->lowest);
  for (int32_t i = 0; i < 256; ++i) {
    if (present[i]) last = static_cast<uint8_t>(i);
    cell->levels[i] = last;
  }
}

// Every stored row holds copies of the tile along SW; the extra bytes of
// each row or segment repeat what follows it, and a segment's continuation
// pair names the next one.
void Replicate(ScreenCell* cell, const uint8_t* tile, int32_t tileWidth) {
  const int32_t sw = cell->storedWidth;
  // Columns past the end of the stored row wrap to its start, so the bytes that repeat what
  // follows the last segment come from the head of the same row.
  auto pixel = [&](int32_t y, int64_t x) { return tile[y * tileWidth + (x % sw) % cell->width]; };
  for (int32_t y = 0; y < cell->height; ++y) {
    for (int32_t x = 0; x < sw;) {
      const Segment g = SegmentAt(cell, x, y);
      uint8_t* row = cell->data + g.offset;
      for (int32_t i = 0; i < g.width; ++i) row[i] = pixel(y, g.start + i);
      const int32_t repeat = cell->shift ? kSegmentRepeat : kRowExtra;
      for (int32_t i = 0; i < repeat; ++i) row[g.width + i] = pixel(y, int64_t(g.start) + g.width + i);
      if (cell->shift) {
        // The modulo makes the tail name the head of the same row, so the segments of a row form a
        // ring. The pair is stored with memcpy because the address need not be aligned for an
        // int32_t.
        const Segment next = SegmentAt(cell, (g.start + g.width) % sw, y);
        const int32_t words[2] = {static_cast<int32_t>(next.offset), static_cast<int32_t>(next.offset + next.width)};
        std::memcpy(row + g.width + kSegmentRepeat, words, sizeof words);
      }
      x = g.start + g.width;
    }
  }
}

// --- threshold assignment ---------------------------------------------------------------------------------

struct Entry {
  // The spot function's value at the pixel, as a 2.30 fraction.
  int32_t value;
  int32_t x, y;
};

// Ties go by x alone. Entries that share value and x end up in whatever order the heap sort leaves
// them, so another sort could give such pixels different thresholds.
bool EntryLess(const Entry& a, const Entry& b) { return a.value < b.value || (a.value == b.value && a.x < b.x); }

void SiftDown(Entry* e, int32_t root, int32_t n) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && EntryLess(e[child], e[child + 1])) ++child;
    if (!EntryLess(e[root], e[child])) return;
    const Entry t = e[root];
    e[root] = e[child];
    e[child] = t;
    root = child;
  }
}

void HeapSort(Entry* e, int32_t n) {
  // Makes the largest entry the root, then moves it to the end of the shrinking range, which
  // leaves the entries in ascending order. Neither loop runs for n of 0 or 1.
  for (int32_t i = n / 2 - 1; i >= 0; --i) SiftDown(e, i, n);
  for (int32_t end = n - 1; end > 0; --end) {
    const Entry t = e[0];
    e[0] = e[end];
    e[end] = t;
    SiftDown(e, 0, end);
  }
}

int32_t Limit255(int32_t t) { return t < 1 ? 1 : t > 255 ? 255 : t; }

// Gives the entries their thresholds in the W x H tile (0 = not yet given).
void AssignThresholds(Entry* e, int32_t n, uint8_t* tile, int32_t tileWidth) {
  // The entry ranked j of n gets 255 * j / n, rounded: four entries get 64, 128, 191 and 255, so
  // the highest spot value has the highest threshold. Limit255 lifts a result of 0 to 1, which
  // keeps 0 free to mean an unset pixel.
  HeapSort(e, n);
  int32_t k = 0, t = 0;
  if (n >= 3) {
    int32_t distinct = 1;
    for (int32_t i = 1; i < n; ++i)
      if (e[i].value != e[i - 1].value) ++distinct;
    // With just two distinct values, k counts the lower ones and t is the threshold where they
    // end. In all other cases k stays 0 and the ranks alone decide.
    if (distinct == 2) {
      while (k < n && e[k].value == e[0].value) ++k;
      t = static_cast<int32_t>(std::floor(static_cast<double>(k) / n * 255.0 + 0.5));
    }
  }
  for (int32_t j = 1; j <= n; ++j) {
    int32_t threshold = Limit255(static_cast<int32_t>((255LL * j + n / 2) / n));
    if (k != 0) {
      // Keeps the two groups from sharing a threshold, as far as the range up to 255 allows. With
      // n = 1000 and k = 500, t is 128; entry 501 would also round to 128 and is raised to 129.
      if (j <= k && threshold > t) threshold = Limit255(t);
      if (j > k && threshold <= t) threshold = Limit255(t + 1);
    }
    uint8_t* p = &tile[e[j - 1].y * tileWidth + e[j - 1].x];
    // Each pixel belongs to one sub-cell and is listed there once, so a pixel already set means
    // that the geometry contradicts itself.
    if (*p != 0) FatalSystemError(kFatalScreenPixelTwice);
    *p = static_cast<uint8_t>(threshold);
  }
}

int32_t ToFraction(int64_t num, int64_t den) {
  // num / den in 2.30, rounded to nearest; 0 <= num < den.
  const int64_t f = (num * static_cast<int64_t>(kFracOne) * 2 + den) / (2 * den);
  return f > kFracOne ? kFracOne : static_cast<int32_t>(f);
}

// Samples the spot function at every tile pixel and ranks each sub-cell.
bool FillSpotCell(ScreenCell* cell, const ScreenRequest* request, uint8_t* tile) {
  const CellSpec& spec = cell->spec;
  int64_t ux = spec.base[0], uy = spec.base[1], vx = spec.base[2], vy = spec.base[3];
  int64_t det = ux * vy - uy * vx;
  int64_t s0 = spec.super[0], s1 = spec.super[1], s2 = spec.super[2], s3 = spec.super[3];
  // Exchanging the two base vectors makes the determinant positive, which the floor divisions
  // below need of their divisor. The supercell's rows go with them, as each row describes one base
  // vector.
  if (det < 0) {
    std::swap(ux, vx);
    std::swap(uy, vy);
    std::swap(s0, s2);
    std::swap(s1, s3);
    det = -det;
  }
  // The number of sub-cells in the tile: 16 for the supercell 4, 0, 0, 4.
  const int64_t d = llabs(s0 * s3 - s1 * s2);
  const int32_t w = cell->width, h = cell->height;
  const int64_t tilePixels = static_cast<int64_t>(w) * h;
  // One pixel needs no ranking, and the spot function is not called for it.
  if (det == 1) {
    tile[0] = 255;
    return true;
  }
  // Sub-cell lattice modulo the supercell: its rectangle of representatives.
  int32_t sw = 1, sh = 1, ss = 0;
  if (d > 1) LatticeCell(static_cast<int32_t>(s0), static_cast<int32_t>(s2), static_cast<int32_t>(s1),
                         static_cast<int32_t>(s3), &sw, &sh, &ss);
  const int64_t perCell = tilePixels / d;
  // Room per sub-cell: its average number of pixels, plus an allowance that grows with its edge,
  // as pixel centres do not fall evenly. A 21 x 21 tile with 16 sub-cells averages 27 pixels and
  // gets room for 41.
  const int64_t n = static_cast<int64_t>(std::floor(2 * std::sqrt(static_cast<double>(perCell)) + perCell + 0.0001)) + 4;
  // Keeps the byte count passed to the allocator, 12 to an entry, within 32 bits.
  if (n * d > 0x7FFFFFF) return false;
  auto* entries = static_cast<Entry*>(DefaultAllocZeroed(static_cast<uint32_t>(n * d * sizeof(Entry))));
  auto* counts = static_cast<int32_t*>(DefaultAllocZeroed(static_cast<uint32_t>(d * sizeof(int32_t))));
  if (!entries || !counts) {
    DefaultFree(entries);
    DefaultFree(counts);
    return false;
  }
  // G = supercell x adjugate(base): a pixel centre's coordinates in sub-cell
  // units, times 2D; integer part the sub-cell, fraction the spot position.
  const int64_t a11 = vy, a12 = -uy, a21 = -vx, a22 = ux;  // adjugate of the rows u, v (row-vector form)
  // The sampler can raise an error, so the work arrays are freed in the second function in that
  // case and further down after a normal finish.
  RunGuarded(
      [&] {
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            // Pixel centres lie at half units; doubling them keeps the arithmetic in integers. In
            // the 21 x 21 tile with 4 x 4 sub-cells, x = 20 gives px = 41 and c1 = 3444 over 882:
            // sub-cell 3, at 0.905 of its width.
            const int64_t px = 2 * int64_t(x) + 1, py = 2 * int64_t(y) + 1;
            // Tile coordinates (s, t) with p = s u + t v, times 2 det.
            const int64_t ts = px * a11 + py * a21, tt = px * a12 + py * a22;
            // Sub-cell coordinates: (s, t) x supercell.
            const int64_t c1 = ts * s0 + tt * s2, c2 = ts * s1 + tt * s3;
            const int64_t den = 2 * det;
            const int64_t i1 = FloorDiv(c1, den), i2 = FloorDiv(c2, den);
            int64_t cls = 0;
            if (d > 1) {
              // Sub-cells beyond the supercell's edge are the same as ones inside it. They are
              // brought back by the band and shift method of StoredPosition, applied to sub-cells
              // in place of pixels.
              const int64_t band = FloorDiv(i2, sh);
              const int64_t ry = i2 - band * sh;
              const int64_t rx = Mod(i1 - band * ss, sw);
              cls = ry * sw + rx;
            }
            const int32_t a = ToFraction(c1 - i1 * den, den);
            const int32_t b = ToFraction(c2 - i2 * den, den);
            int32_t value = request->sampler(request, a, b);
            // Values outside the open range from -1 to 1 are pulled to its ends, so they still
            // take part in the ranking.
            if (value > kFracOne - 1) value = kFracOne - 1;
            if (value < -(kFracOne - 1)) value = -(kFracOne - 1);
            int32_t& count = counts[cls];
            if (count >= n) FatalSystemError(kFatalScreenEntries);
            entries[cls * n + count++] = Entry{value, x, y};
          }
        }
      },
      [&] {
        DefaultFree(entries);
        DefaultFree(counts);
      });
  // Sub-cells are ranked one by one, so each gets its own spread of thresholds up to 255.
  for (int64_t c = 0; c < d; ++c) AssignThresholds(&entries[c * n], counts[c], tile, w);
  DefaultFree(entries);
  DefaultFree(counts);
  return true;
}

// Reads exactly n bytes of a threshold file; rangecheck when it has fewer.
void ReadThresholdBytes(StreamRecord* s, uint8_t* out, int32_t n) {
  // A null stream counts as one with too few bytes.
  if (!s || StreamReadBlock(out, 1, n, s) != n) RaiseRangeCheck();
}

bool FillThresholdCell(ScreenCell* cell, const ScreenRequest* request, uint8_t* tile) {
  const int32_t w = cell->width;
  // StoredPosition answers a column of the stored row; since that width is a multiple of w, the
  // remainder is the tile's column. A threshold of 0 is stored as 1.
  auto put = [&](int32_t x, int32_t y, uint8_t b) {
    int32_t sx, sy;
    StoredPosition(cell, x, y, &sx, &sy);
    tile[sy * w + (sx % w)] = b == 0 ? 1 : b;
  };
  // Copies a block of rows whose first row has cell position y0. The offset applies to thresholds
  // in memory; a stream is read straight on, so blocks have to be asked for in the order of the
  // data.
  auto row = [&](int32_t y0, int32_t width, int32_t rows, int64_t offset) {
    uint8_t* buffer = static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(width)));
    if (!buffer) RaiseLimitCheck();
    RunGuarded(
        [&] {
          for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* src;
            if (request->stream) {
              ReadThresholdBytes(request->stream, buffer, width);
              src = buffer;
            } else {
              src = request->thresholds + offset + int64_t(r) * width;
            }
            for (int32_t x = 0; x < width; ++x) put(x, y0 + r, src[x]);
          }
        },
        [&] { DefaultFree(buffer); });
    DefaultFree(buffer);
  };
  // The two squares stacked at x = 0 cover the tile exactly once. With sides 2 and 1 the cell is 5
  // x 1 with shift 3: the first square fills columns 0, 1, 2 and 3, and the second, at (0, 2),
  // falls on column 4.
  if (cell->flags & kCellType10) {
    row(0, cell->xsquare, cell->xsquare, 0);
    row(cell->xsquare, cell->ysquare, cell->ysquare, int64_t(cell->xsquare) * cell->xsquare);
  } else {
    row(0, request->width, request->height, 0);
  }
  if (request->stream) {
    // More data: the next byte goes back.
    const int32_t next = StreamGetChar(request->stream);
    if (next >= 0) StreamUngetChar(next, request->stream);
  }
  return true;
}

// Puts an identical cell already built in place of this one in every
// component that uses it; false when there is none.
bool ShareIdenticalCell(Screen* screen, ScreenCell* cell) {
  ScreenCell* same = FindIdentical(cell);
  if (!same) return false;
  for (int32_t i = 0; i < screen->components; ++i) {
    if (screen->cells[i] != cell) continue;
    // The shared cell gains its user before the slot changes. Dropping the last slot frees the
    // replaced cell, so after a true result callers must not touch it; the loop goes on comparing
    // just its address.
    AddCellUser(same);
    screen->cells[i] = same;
    DropCellUser(cell);
  }
  return true;
}

// Allocates and fills a cell's storage; false when it cannot be had.
bool BuildCellThresholds(Screen* screen, int32_t component, const ScreenRequest* request, int32_t limit,
                         int32_t* tooBig) {
  ScreenCell* cell = screen->cells[component];
  // Another request may already have brought this slot to a built cell.
  if (cell->flags & kCellBuilt) return true;
  // A checksum known beforehand, from a spot procedure, lets an identical cell be found before
  // anything is allocated or sampled.
  if ((cell->flags & kCellChecksumValid) && ShareIdenticalCell(screen, cell)) return true;
  int64_t size = LayoutSize(cell->height, cell->shift, cell->storedWidth);
  if (size > g_maxStorage) {
    *tooBig = 1;
    // The flag is set for a cell larger than the whole maximum, and not when the room is merely
    // taken by other cells, so the caller can tell the two apart.
    return false;
  }
  // When the room left is too small, the cell falls back to a single copy of the tile. With 39000
  // of 40000 bytes in use, an 8 x 8 cell stored 256 wide needs 2296 and does not fit, but 8 wide
  // it needs 8 * 39 = 312 and does.
  if (g_curStorage + size > g_maxStorage) {
    cell->storedWidth = cell->width;
    cell->serial = g_nextSerial++;
    size = LayoutSize(cell->height, cell->shift, cell->storedWidth);
    if (g_curStorage + size > g_maxStorage) return false;
  }
  const int64_t bytes = size;
  const int64_t tileBytes = int64_t(cell->width) * cell->height;
  if (bytes > 0x7FFFFFFF || tileBytes > 0x7FFFFFFF) return false;
  cell->data = static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(bytes)));
  uint8_t* tile = cell->data ? static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(tileBytes))) : nullptr;
  if (!tile) {
    DefaultFree(cell->data);
    cell->data = nullptr;
    return false;
  }
  // From here the cell is counted and linked, so every way out that gives up has to pass through
  // FreeCellData; DefaultFree on the data alone would leave the sum and the list wrong.
  cell->storage = static_cast<uint32_t>(size);
  cell->flags = (cell->flags & 0xFF) | (static_cast<uint32_t>(size) << 8);
  g_curStorage += static_cast<int32_t>(size);
  cell->next = g_cells;
  g_cells = cell;
  bool ok = false;
  RunGuarded(
      [&] {
        ok = (cell->flags & kCellSpot) ? FillSpotCell(cell, request, tile) : FillThresholdCell(cell, request, tile);
      },
      [&] {
        DefaultFree(tile);
        FreeCellData(cell);
      });
  if (!ok) {
    DefaultFree(tile);
    FreeCellData(cell);
    return false;
  }
  Replicate(cell, tile, cell->width);
  // Threshold cells, and spot cells whose procedure could not be checksummed, get their checksum
  // from the finished tile.
  if (!(cell->flags & kCellChecksumValid)) {
    cell->checksum = ScreenChecksum(tile, static_cast<uint32_t>(tileBytes));
    cell->flags |= kCellChecksumValid;
  }
  DefaultFree(tile);
  // Set once data and checksum are complete, as it makes the cell eligible for sharing with
  // others.
  cell->flags |= kCellBuilt;
  // The second look is needed for cells whose checksum was not known before, and for those whose
  // stored width was reduced. A match frees the storage just built.
  if (ShareIdenticalCell(screen, cell)) return true;
  ComputeLevels(cell);
  return true;
}

void FreeScreenRecord(Screen* s) {
  if (!s) return;
  // Also called for a half-made record, where the arrays or single cells can still be null.
  if (s->cells) {
    for (int32_t i = 0; i < s->components; ++i) DropCellUser(s->cells[i]);
  }
  DefaultFree(s->cells);
  DefaultFree(s->deviceComponents);
  DefaultFree(s);
}

// --- parameters ------------------------------------------------------------------------------------------

void StorageParam(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (d->selector == 1) {  // CurScreenStorage: read only
    if (op == kParamRead) value->integer = g_curStorage;
    return;
  }
  if (op == kParamRead) {
    value->integer = g_maxStorage;
    return;
  }
  int32_t v = value->integer;
  // Writes are brought into 400 to 100000000 and the value kept is handed back. Lowering the
  // maximum below what is in use frees nothing; it makes later builds fail until enough cells are
  // released.
  if (v < 400) v = 400;
  if (v > 100000000) v = 100000000;
  g_maxStorage = v;
  value->integer = v;
}

const ParamDescriptor kScreenParams[] = {
    {"MaxScreenStorage", kParamInteger, kMaxStorageDefault, nullptr, StorageParam, 0},
    {"CurScreenStorage", kParamInteger, 0, nullptr, StorageParam, 1},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

void MakeDefaultScreen() {
  // The default cell is put on no list and in no sum. Its checksum needs the CRC tables, so they
  // have to be built before this runs.
  g_defaultCell = ScreenCell{};
  g_defaultCell.flags = kCellBuilt | kCellChecksumValid;
  g_defaultCell.width = g_defaultCell.height = g_defaultCell.storedWidth = 1;
  std::memset(g_defaultData, 255, sizeof g_defaultData);
  g_defaultCell.data = g_defaultData;
  g_defaultCell.users = 1;
  g_defaultCell.lowest = g_defaultCell.highest = 255;
  std::memset(g_defaultCell.levels, 255, sizeof g_defaultCell.levels);
  g_defaultCell.checksum = ScreenChecksum(g_defaultData, 1);
  for (int32_t i = 0; i < 5; ++i) {
    g_defaultCells[i] = &g_defaultCell;
    g_defaultComponents[i] = static_cast<uint8_t>(i);
  }
  g_defaultScreen = Screen{};
  g_defaultScreen.components = 5;
  g_defaultScreen.deviceComponents = g_defaultComponents;
  g_defaultScreen.holders = 1;
  g_defaultScreen.id = 0;
  g_defaultScreen.cells = g_defaultCells;
  g_defaultScreen.built = 1;
}

}  // namespace

// --- public -------------------------------------------------------------------------------------------------

void LatticeCell(int32_t ux, int32_t vx, int32_t uy, int32_t vy, int32_t* w, int32_t* h, int32_t* s) {
  int64_t x, y;
  int64_t e = Bezout(uy, vy, &x, &y);
  const int64_t det = llabs(int64_t(ux) * vy - int64_t(vx) * uy);
  // Both vectors are horizontal, so they enclose no area.
  if (e == 0) {
    *w = *h = *s = 0;
    return;
  }
  int64_t q = int64_t(vx) * y + int64_t(ux) * x;
  if (e < 0) {
    e = -e;
    q = -q;
  }
  const int64_t width = det / e;
  *w = static_cast<int32_t>(width);
  *h = static_cast<int32_t>(e);
  *s = width > 0 ? static_cast<int32_t>(Mod(q, width)) : 0;
}

int64_t LatticeMulMod(int64_t a, int64_t b, int64_t m) {
  // Reduced first, the product of two values below 2^31 fits 64 bits.
  return Mod(Mod(a, m) * Mod(b, m), m);
}

uint32_t ScreenChecksum(const uint8_t* bytes, uint32_t length) {
  Checksum c;
  c.Feed(bytes, length);
  return c.Value();
}

const uint8_t* CellAddress(const ScreenCell* cell, int32_t x, int32_t y, const uint8_t** runEnd) {
  int32_t sx, sy;
  StoredPosition(cell, x, y, &sx, &sy);
  const Segment g = SegmentAt(cell, sx, sy);
  const uint8_t* row = cell->data + g.offset;
  // A caller may read on from the returned address up to runEnd without another lookup. The bytes
  // in between continue the pattern; a shifted cell's continuation pair lies beyond the end.
  if (runEnd) *runEnd = row + g.width + (cell->shift ? kSegmentRepeat : kRowExtra);
  return row + (sx - g.start);
}

Screen* BuildScreen(ScreenRequest* requests, int32_t requestCount, int32_t components, int32_t itemLimit,
                    int32_t, int32_t* tooBig, const ScreenHooks* hooks) {
  if (tooBig) *tooBig = 0;
  int32_t flag = 0;
  // Zero or less asks for the default limit. The limit bounds the size of a single cell, whereas
  // MaxScreenStorage bounds the sum.
  if (itemLimit <= 0) itemLimit = kDefaultItemLimit;
  if (components <= 0 || components > 255 || requestCount < 0) return nullptr;
  auto* screen = static_cast<Screen*>(DefaultAllocZeroed(sizeof(Screen)));
  if (!screen) return nullptr;
  screen->components = static_cast<uint16_t>(components);
  screen->cells = static_cast<ScreenCell**>(DefaultAllocZeroed(components * sizeof(ScreenCell*)));
  screen->deviceComponents = static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(components)));
  if (!screen->cells || !screen->deviceComponents) {
    FreeScreenRecord(screen);
    return nullptr;
  }
  // Specs and their joint quantization.
  auto* specs = static_cast<CellSpec*>(DefaultAllocZeroed((requestCount + 1) * sizeof(CellSpec)));
  auto* geometry = static_cast<Geometry*>(DefaultAllocZeroed((requestCount + 1) * sizeof(Geometry)));
  if (!specs || !geometry) {
    DefaultFree(specs);
    DefaultFree(geometry);
    FreeScreenRecord(screen);
    return nullptr;
  }
  double r = 1e10;
  int32_t spots = 0;
  for (int32_t i = 0; i < requestCount; ++i) {
    const ScreenRequest& q = requests[i];
    CellSpec& s = specs[i];
    s = CellSpec{};
    if (q.flags & kRequestSpot) {
      s.flags = 1 | ((q.flags & kRequestAccurate) ? 2 : 0);
      s.u[0] = q.u[0], s.u[1] = q.u[1], s.v[0] = q.v[0], s.v[1] = q.v[1];
      s.accurate = (q.flags & kRequestAccurate) != 0;
      ++spots;
      // r ends as the smallest, over the spot requests, of a cell's largest vector component; it
      // bounds how coarse the rounding below may become.
      r = std::min(r, std::max({std::fabs(s.u[0]), std::fabs(s.u[1]), std::fabs(s.v[0]), std::fabs(s.v[1])}));
    } else if (q.flags & kRequestType10) {
      s.flags = 8 | ((q.flags & kRequestFromFile) ? 4 : 0);
      s.u[0] = q.height, s.u[1] = q.width, s.v[0] = -q.width, s.v[1] = q.height;
    } else {
      s.flags = (q.flags & kRequestFromFile) ? 4 : 0;
      s.u[0] = q.width, s.u[1] = 0, s.v[0] = 0, s.v[1] = q.height;
    }
  }
  // Round j rounds spot vectors to multiples of j, and the number of rounds is about half of r.
  // With r = 10.6 up to 6 rounds are tried. A lone request, or a set without spot functions, gets
  // one round.
  const int32_t rounds = (spots == 0 || requestCount < 2) ? 1 : static_cast<int32_t>(std::min(500.0, std::ceil(r * 0.5)));
  bool quantized = false;
  for (int32_t j = 1; j <= rounds && !quantized; ++j) {
    quantized = true;
    for (int32_t i = 0; i < requestCount && quantized; ++i) {
      const ScreenRequest& q = requests[i];
      CellSpec& s = specs[i];
      if (q.flags & kRequestSpot) {
        // Starts again from the request, since the round before has overwritten the vectors. The
        // accurate search belongs to round 1; later rounds round such a cell like the others.
        s.u[0] = q.u[0], s.u[1] = q.u[1], s.v[0] = q.v[0], s.v[1] = q.v[1];
        s.accurate = j == 1 && (q.flags & kRequestAccurate) != 0;
        if (!s.accurate) {
          double* c[4] = {&s.u[0], &s.u[1], &s.v[0], &s.v[1]};
          for (double* x : c) *x = RoundHalfUp(*x, j);
          // Rounding may have flattened a vector to nothing; it is given a length of one pixel.
          if (s.u[0] == 0 && s.u[1] == 0) s.u[0] = 1;
          if (s.v[0] == 0 && s.v[1] == 0) s.v[1] = 1;
        }
      }
      // One cell that does not fit ends the round for the whole set, so the cells of a screen are
      // quantized with the same j.
      if (!CellGeometry(&s, itemLimit, &geometry[i])) quantized = false;
    }
  }
  if (!quantized) {
    flag = 1;
    DefaultFree(specs);
    DefaultFree(geometry);
    FreeScreenRecord(screen);
    if (tooBig) *tooBig = flag;
    return nullptr;
  }
  // The cell vectors achieved go back to the requests.
  for (int32_t i = 0; i < requestCount; ++i) {
    // Done before the checksum below, which reads these fields. Spot vectors of 10.6 and 11.2 that
    // both round to 11 therefore feed the same value and can end in one shared cell.
    if (!(requests[i].flags & kRequestSpot)) continue;
    requests[i].u[0] = static_cast<float>(specs[i].u[0]);
    requests[i].u[1] = static_cast<float>(specs[i].u[1]);
    requests[i].v[0] = static_cast<float>(specs[i].v[0]);
    requests[i].v[1] = static_cast<float>(specs[i].v[1]);
  }
  bool ok = true;
  RunGuarded(
      [&] {
        for (int32_t i = 0; i < requestCount && ok; ++i) {
          const ScreenRequest& q = requests[i];
          const int32_t index = static_cast<int32_t>(q.flags >> kRequestIndexShift) & 0xFF;
          if (index >= components) {
            ok = false;
            break;
          }
          auto* cell = static_cast<ScreenCell*>(DefaultAllocZeroed(sizeof(ScreenCell)));
          if (!cell) {
            ok = false;
            break;
          }
          cell->id = g_nextCellId++;
          cell->serial = g_nextSerial++;
          cell->users = 1;
          cell->spec = specs[i];
          // Dropping a null cell is harmless, so an empty slot needs no test.
          DropCellUser(screen->cells[index]);
          screen->cells[index] = cell;
          screen->deviceComponents[index] = static_cast<uint8_t>(q.flags >> kRequestDeviceShift);
          cell->width = geometry[i].w;
          cell->height = geometry[i].h;
          cell->shift = geometry[i].s;
          if (q.flags & kRequestFromFile) cell->flags |= kCellFromFile;
          if (q.flags & kRequestType10) {
            cell->flags |= kCellType10;
            cell->xsquare = q.width;
            cell->ysquare = q.height;
          }
          if (q.flags & kRequestNoAccess) cell->flags |= kCellNoAccess;
          // Needs width, height and shift, and has to come before the checksum, which covers the
          // stored width.
          cell->storedWidth = StoredWidth(cell, itemLimit);
          if (q.flags & kRequestSpot) {
            cell->flags |= kCellSpot;
            if (FillOperatorTable()) {
              Checksum c;
              c.Real(q.u[0]);
              c.Real(q.u[1]);
              c.Real(q.v[0]);
              c.Real(q.v[1]);
              c.Word(static_cast<uint32_t>(cell->height));
              c.Word(static_cast<uint32_t>(cell->width));
              c.Word(static_cast<uint32_t>(cell->shift));
              c.Word(static_cast<uint32_t>(cell->storedWidth));
              // If the procedure cannot be followed, the cell goes on without a checksum and gets
              // one from its tile after it is built.
              if (FeedObject(&c, q.spot, 0)) {
                cell->checksum = c.Value();
                cell->flags |= kCellChecksumValid;
              }
            }
          }
        }
        if (!ok) return;
        // Slots that no request filled use cell 0 or, failing that, cell 4. With neither there is
        // nothing to show in them, which is a fatal error.
        ScreenCell* fallback = screen->cells[0] ? screen->cells[0] : components > 4 ? screen->cells[4] : nullptr;
        if (!fallback) FatalSystemError(kFatalScreenNoDefault);
        for (int32_t i = 0; i < components; ++i) {
          if (screen->cells[i]) continue;
          // One use per slot, because FreeScreenRecord drops one use per slot.
          AddCellUser(fallback);
          screen->cells[i] = fallback;
          screen->deviceComponents[i] = screen->deviceComponents[fallback == screen->cells[0] ? 0 : 4];
        }
        // Runs after the empty slots are filled, so that when ShareIdenticalCell replaces a cell,
        // the slots that borrowed it follow.
        for (int32_t i = 0; i < requestCount && ok; ++i) {
          const int32_t index = static_cast<int32_t>(requests[i].flags >> kRequestIndexShift) & 0xFF;
          ok = BuildCellThresholds(screen, index, &requests[i], itemLimit, &flag);
        }
      },
      [&] {
        // For a raised error; a plain failure leaves ok false and is cleaned up after the guarded
        // part.
        DefaultFree(specs);
        DefaultFree(geometry);
        FreeScreenRecord(screen);
      });
  DefaultFree(specs);
  DefaultFree(geometry);
  if (!ok) {
    FreeScreenRecord(screen);
    if (tooBig) *tooBig = flag;
    return nullptr;
  }
  screen->built = 1;
  screen->holders = 1;
  // The id is taken once the build has succeeded; it starts at 1, as 0 is the default screen's.
  screen->id = g_nextScreenId++;
  if (hooks) screen->hooks = *hooks;
  return screen;
}

void RetainScreen(Screen* screen) {
  if (!screen || screen == &g_defaultScreen) return;
  if (screen->holders >= 2147483646u) RaiseLimitCheck();
  ++screen->holders;
}

void ReleaseScreen(Screen* screen) {
  if (!screen || screen == &g_defaultScreen) return;
  if (screen->holders > 0 && --screen->holders != 0) return;
  // The hooks live in the record, so they are copied before it is freed. The release hook runs
  // last, when the screen and its uses of cells are gone.
  const ScreenHooks hooks = screen->hooks;
  FreeScreenRecord(screen);
  if (hooks.release) hooks.release(hooks.argument);
}

Screen* DefaultScreen() { return &g_defaultScreen; }

uint8_t* CopyCellThresholds(const ScreenCell* cell, uint32_t* length) {
  // Reads the thresholds back in the order FillThresholdCell takes them, for type 10 cells the
  // first square and then the one below it. A threshold given as 0 comes back as 1. The caller
  // owns the result.
  const bool type10 = (cell->flags & kCellType10) != 0;
  const int64_t n = type10 ? int64_t(cell->xsquare) * cell->xsquare + int64_t(cell->ysquare) * cell->ysquare
                           : int64_t(cell->width) * cell->height;
  if (n <= 0 || n > 0x7FFFFFFF) return nullptr;
  auto* out = static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(n)));
  if (!out) return nullptr;
  uint8_t* p = out;
  if (type10) {
    for (int32_t y = 0; y < cell->xsquare; ++y)
      for (int32_t x = 0; x < cell->xsquare; ++x) *p++ = *CellAddress(cell, x, y, nullptr);
    for (int32_t y = 0; y < cell->ysquare; ++y)
      for (int32_t x = 0; x < cell->ysquare; ++x) *p++ = *CellAddress(cell, x, cell->xsquare + y, nullptr);
  } else {
    for (int32_t y = 0; y < cell->height; ++y)
      for (int32_t x = 0; x < cell->width; ++x) *p++ = *CellAddress(cell, x, y, nullptr);
  }
  *length = static_cast<uint32_t>(n);
  return out;
}

namespace {

// The stream over a cell's thresholds: the bytes live in the stream's own
// private area, read round and round.
struct CellStreamData {
  int32_t length;
  int32_t refused;  // made from an inaccessible file
};

uint8_t* CellStreamBytes(StreamRecord* s) {
  // The thresholds start directly behind the CellStreamData, in the same allocation.
  return reinterpret_cast<uint8_t*>(static_cast<CellStreamData*>(StreamPrivate(s)) + 1);
}

int32_t CellStreamFill(StreamRecord* s) {
  auto* data = static_cast<CellStreamData*>(StreamPrivate(s));
  // Refusal comes when bytes are first asked for; opening the stream still succeeds.
  if (data->refused) return StreamFailError(s);
  s->base = CellStreamBytes(s);
  s->cursor = s->base;
  // Returns the first byte itself, so one less remains. Going back to the base on each fill makes
  // the thresholds repeat without end. The length is at least 1, as CopyCellThresholds refuses an
  // empty cell.
  s->count = data->length - 1;
  return *s->cursor++;
}

int32_t CellStreamAvailable(StreamRecord* s) { return static_cast<CellStreamData*>(StreamPrivate(s))->length; }

const StreamProcs kCellStreamProcs = WithDefaultProcs(
    {
        .FillBuffer = CellStreamFill,
        .ReadBlock = StreamReadBlock,
        .UngetChar = StreamUngetChar,
        .Flush = StreamFlushOrSkip,
        .Close = StreamCloseDefault,
        .BytesAvailable = CellStreamAvailable,
        .name = "CellThresholds",
    },
    kFailingStreamProcs);

}  // namespace

StreamRecord* OpenCellThresholds(const ScreenCell* cell) {
  uint32_t length = 0;
  uint8_t* bytes = CopyCellThresholds(cell, &length);
  if (!bytes) return nullptr;
  StreamRecord* s = NewStream(&kCellStreamProcs, static_cast<int32_t>(sizeof(CellStreamData) + length));
  if (!s) {
    DefaultFree(bytes);
    return nullptr;
  }
  auto* data = static_cast<CellStreamData*>(StreamPrivate(s));
  data->length = static_cast<int32_t>(length);
  data->refused = (cell->flags & kCellNoAccess) ? 1 : 0;
  // The stream has its own copy, so it does not depend on the cell staying alive.
  std::memcpy(CellStreamBytes(s), bytes, length);
  DefaultFree(bytes);
  s->base = s->cursor = CellStreamBytes(s);
  // Nothing counts as buffered yet, so the first read goes through CellStreamFill, where the
  // refusal is tested.
  s->count = 0;
  s->flags = kStreamReadable;
  s->classWord1 = static_cast<int32_t>(length);
  return s;
}

void CellStoredPosition(const ScreenCell* cell, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  StoredPosition(cell, x, y, sx, sy);
}

int32_t CurScreenStorage() { return g_curStorage; }
int32_t MaxScreenStorage() { return g_maxStorage; }

void InitScreens(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // The tables come first because MakeDefaultScreen takes a checksum.
    BuildCRCTable(0x1021, g_crcXmodem);
    BuildCRCTable(0x8005, g_crcBuypass);
    g_maxStorage = kMaxStorageDefault;
    g_curStorage = 0;
    g_cells = nullptr;
    g_nextScreenId = g_nextCellId = g_nextSerial = 1;
    g_operatorsFilled = false;
    MakeDefaultScreen();
    ResetCIEConversions();
    RegisterParams("system", nullptr, kScreenParams, nullptr);
  } else if (reason == InitReason::ShutDown) {
    UnregisterParams("system", kScreenParams);
    // The list is forgotten, not walked: cells still on it are not freed here.
    g_cells = nullptr;
    g_curStorage = 0;
    g_operatorsFilled = false;
  }
}
