// Type 1 to Type 2 charstring conversion.
#include "pdfout/fonts/type1/type2charstrings.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "pdfout/fonts/type1/cfferror.h"

namespace {

// Turns one plain Type 1 charstring into a Type 2 body in two passes. Interpret runs the
// operators, following Subrs inline, and collects elements_ with absolute 16.16 points plus a
// sorted stem list; Write then emits stems, masks and elements as relative operands. The split is
// needed because Type 2 wants the stem hints ahead of the path, while Type 1 may declare them
// midway. During writing, neighbouring lines or curves gather in args_ as a run, and Flush writes
// them under one operator. Malformed input ends in Bad, which throws.
constexpr int32_t kMaxStack = 24;
constexpr int32_t kMaxStems = 96;
constexpr int32_t kMaxSubrDepth = 10;
constexpr int32_t kMaxArgs = 48;
constexpr int64_t kType2One = 65536;

using Mask = std::bitset<kMaxStems>;

struct Operand {
  int64_t v;  // 16.16, or the plain integer when big
  // Set by Interpret for integers beyond 32000 in size. They are usable by div and PopInteger,
  // while Arg rejects them, so 100000 100 div gives 1000.
  bool big;
};

enum class Kind { Move, Line, Curve, Flex, HintMask, End, Pass };

// Points are absolute so that an element can be erased, as MoveTo does with a superseded move,
// without correcting its neighbours; WriteElement works out the deltas afterwards.
struct Element {
  Kind kind = Kind::Pass;
  int32_t op = 0;           // Pass: the two-byte operator
  std::vector<int64_t> a;   // absolute points (16.16); End and Pass: their operands
  Mask mask;
};

struct Stem {
  bool vertical;
  bool stem3;
  int64_t edge;
  int64_t width;
  // Bit number of the stem in each Mask, handed out in order of first appearance. It stays fixed
  // while later insertions shift positions in stems_; WriteMask translates ids to positions.
  int32_t id;
};

// Type 2 operators.
enum : int32_t {
  kType2HStem = 1, kType2VStem = 3, kType2VMoveTo = 4, kType2RLineTo = 5, kType2HLineTo = 6,
  kType2VLineTo = 7, kType2RRCurveTo = 8, kType2EndChar = 14, kType2HStemHM = 18, kType2HintMask = 19,
  kType2CntrMask = 20, kType2RMoveTo = 21, kType2HMoveTo = 22, kType2VStemHM = 23, kType2RCurveLine = 24,
  kType2RLineCurve = 25, kType2VVCurveTo = 26, kType2HHCurveTo = 27, kType2VHCurveTo = 30,
  kType2HVCurveTo = 31, kType2HFlex = 0x0c22, kType2Flex = 0x0c23, kType2HFlex1 = 0x0c24,
  kType2Flex1 = 0x0c25,
};

// Two-byte operators are held as 0x0c00 plus the second byte, so 0x0c22 is written as 12, 34.
void PutOperator(std::vector<uint8_t>* out, int32_t op) {
  if (op >= 0x0c00) {
    out->push_back(12);
    out->push_back(static_cast<uint8_t>(op & 0xff));
  } else {
    out->push_back(static_cast<uint8_t>(op));
  }
}

// Serves a single charstring: nothing resets its state between runs, and it keeps references to
// its constructor arguments, which must outlive it.
class Converter {
 public:
  Converter(const Type2SubrSet& subrs, const std::string& glyph, const std::string& font, int64_t* fontBytesLeft)
      : subrs_(subrs), glyph_(glyph), font_(font), fontBytesLeft_(fontBytesLeft) {}

  void Run(const uint8_t* cs, size_t length, Type2CharString* out) {
    // False means the bytes ran out before endchar or seac. Success guarantees that elements_ ends
    // with an End element, whose Flush writes out the last run.
    if (!Interpret(cs, length, 0)) Bad();
    out->width = static_cast<int32_t>(width_);
    out->seacBase = seacBase_;
    out->seacAccent = seacAccent_;
    Write(&out->body);
  }

 private:
  const Type2SubrSet& subrs_;
  const std::string& glyph_;
  const std::string& font_;
  int64_t* fontBytesLeft_;

  Operand stack_[kMaxStack];
  int32_t sp_ = 0;
  int64_t cx_ = 0, cy_ = 0, sbx_ = 0, sby_ = 0, width_ = 0;
  std::vector<Element> elements_;
  int32_t pathCount_ = 0;
  std::vector<Stem> stems_;  // sorted
  int32_t nextId_ = 0;
  Mask initial_, pending_;
  bool useMasks_ = false, pendingActive_ = false, pathSincePending_ = true;
  bool stem3_ = false, inFlex_ = false, afterFlex_ = false, needMove_ = true, dot_ = false;
  int32_t seacBase_ = -1, seacAccent_ = -1;
  int64_t bytesRead_ = 0;

  [[noreturn]] void Bad() const { CFFFail("bad charstring [" + glyph_ + "/" + font_ + "]\n"); }

  void Push(int64_t v, bool big = false) {
    if (sp_ >= kMaxStack) Bad();
    stack_[sp_++] = Operand{v, big};
  }
  // The operand at depth i below the top k (0 = the first of the k).
  int64_t Arg(int32_t k, int32_t i) const {
    // Reads without popping and without a bounds check, so sp_ must already be known to be at
    // least k, usually through Need.
    const Operand& o = stack_[sp_ - k + i];
    if (o.big) Bad();
    return o.v;
  }
  void Need(int32_t k) const {
    if (sp_ < k) Bad();
  }
  int32_t PopInteger() {
    Need(1);
    Operand o = stack_[--sp_];
    int64_t v = o.big ? o.v : o.v / kType2One;
    if (!o.big && o.v % kType2One != 0) Bad();
    if (v < INT32_MIN || v > INT32_MAX) Bad();
    return static_cast<int32_t>(v);
  }

  // Reads a plain charstring; true at endchar or seac, false at its end or a return.
  bool Interpret(const uint8_t* cs, size_t length, int32_t depth) {
    size_t i = 0;
    while (i < length) {
      // Subrs that call each other many times would otherwise run for ages.
      if (++bytesRead_ > kType2MaxBytesRead || (fontBytesLeft_ && --*fontBytesLeft_ < 0)) Bad();
      uint8_t b = cs[i++];
      if (b >= 32) {
        if (b <= 246) {
          Push((b - 139) * kType2One);
        } else if (b <= 250) {
          if (i >= length) Bad();
          // The two-byte forms cover 108 to 1131 and, in the next branch, -1131 to -108: bytes
          // 248, 10 give 256 + 10 + 108 = 374.
          Push(((b - 247) * 256 + cs[i++] + 108) * kType2One);
        } else if (b <= 254) {
          if (i >= length) Bad();
          Push((-(b - 251) * 256 - cs[i++] - 108) * kType2One);
        } else {
          if (length - i < 4) Bad();
          int32_t v = static_cast<int32_t>(static_cast<uint32_t>(cs[i]) << 24 | static_cast<uint32_t>(cs[i + 1]) << 16 |
                                           static_cast<uint32_t>(cs[i + 2]) << 8 | cs[i + 3]);
          i += 4;
          if (v > 32000 || v < -32000) {
            Push(v, true);
          } else {
            Push(v * kType2One);
          }
        }
        continue;
      }
      int32_t op = b;
      if (b == 12) {
        if (i >= length) Bad();
        op = 0x0c00 | cs[i++];
      }
      switch (Operator(op, depth)) {
        case Flow::Next: break;
        case Flow::Return: return false;
        case Flow::End: return true;
      }
    }
    // At the end of a Subr this acts like return; at depth 0 Run turns it into a failure.
    return false;
  }

  enum class Flow { Next, Return, End };

  Flow Operator(int32_t op, int32_t depth) {
    switch (op) {
      case 1: case 3:  // hstem, vstem: every (edge, width) pair on the stack
        if (sp_ < 2 || sp_ % 2) Bad();
        Stems(op == 3, false, sp_);
        break;
      case 0x0c01: case 0x0c02:  // vstem3, hstem3
        if (sp_ < 6 || sp_ % 2) Bad();
        Stems(op == 0x0c01, true, sp_);
        break;
      case 13: {  // hsbw
        Need(2);
        sbx_ = Arg(2, 0);
        sby_ = 0;
        width_ = Arg(2, 1);
        // The path starts at the side bearing point, whereas Type 2 starts at the origin. With
        // side bearing 50, a first 10 0 rmoveto reaches x = 60 and is written as 60 hmoveto.
        cx_ = sbx_;
        cy_ = sby_;
        sp_ = 0;
        break;
      }
      case 0x0c07: {  // sbw
        Need(4);
        if (Arg(4, 3) != 0) CFFFail("sbw with vertical width unsupported\n");
        sbx_ = Arg(4, 0);
        sby_ = Arg(4, 1);
        width_ = Arg(4, 2);
        cx_ = sbx_;
        cy_ = sby_;
        sp_ = 0;
        break;
      }
      case 21: case 15: case 22: case 4: {  // rmoveto, old rmoveto, hmoveto, vmoveto
        int32_t n = (op == 21 || op == 15) ? 2 : 1;
        Need(n);
        int64_t dx = op == 4 ? 0 : Arg(n, 0);
        int64_t dy = op == 22 ? 0 : op == 4 ? Arg(1, 0) : Arg(2, 1);
        sp_ -= n;
        // Inside a flex the moves are only data: their deltas pile up on the stack for othersubr
        // 0, and the current point stays put.
        if (inFlex_) {
          Push(dx);
          Push(dy);
        } else {
          sp_ = 0;
          MoveTo(cx_ + dx, cy_ + dy);
        }
        break;
      }
      case 5: case 6: case 7: {  // rlineto, hlineto, vlineto
        int32_t n = op == 5 ? 2 : 1;
        Need(n);
        int64_t dx = op == 7 ? 0 : Arg(n, 0);
        int64_t dy = op == 6 ? 0 : op == 7 ? Arg(1, 0) : Arg(2, 1);
        sp_ = 0;
        PathElement(Kind::Line, {cx_ + dx, cy_ + dy});
        break;
      }
      case 8: case 30: case 31: {  // rrcurveto, vhcurveto, hvcurveto
        int64_t d[6];
        if (op == 8) {
          Need(6);
          for (int32_t k = 0; k < 6; ++k) d[k] = Arg(6, k);
        } else {
          Need(4);
          int64_t a = Arg(4, 0), b = Arg(4, 1), c = Arg(4, 2), e = Arg(4, 3);
          if (op == 30) {
            d[0] = 0; d[1] = a; d[2] = b; d[3] = c; d[4] = e; d[5] = 0;
          } else {
            d[0] = a; d[1] = 0; d[2] = b; d[3] = c; d[4] = 0; d[5] = e;
          }
        }
        sp_ = 0;
        int64_t x1 = cx_ + d[0], y1 = cy_ + d[1], x2 = x1 + d[2], y2 = y1 + d[3], x3 = x2 + d[4], y3 = y2 + d[5];
        PathElement(Kind::Curve, {x1, y1, x2, y2, x3, y3});
        break;
      }
      case 9:  // closepath
        // Type 2 has no closepath, as the next moveto or endchar closes the contour, so nothing is
        // recorded. The current point stays, as in Type 1.
        needMove_ = true;
        sp_ = 0;
        break;
      case 10: {  // callsubr
        int32_t n = PopInteger();
        if (n < 0 || static_cast<size_t>(n) >= subrs_.plain.size() || !subrs_.present[static_cast<size_t>(n)]) Bad();
        if (depth >= kMaxSubrDepth) Bad();
        const std::string& s = subrs_.plain[static_cast<size_t>(n)];
        // The Subr shares this object's stack and state. An endchar or seac inside it ends the
        // whole charstring, hence End is handed up through each nested call.
        if (Interpret(reinterpret_cast<const uint8_t*>(s.data()), s.size(), depth + 1)) return Flow::End;
        break;
      }
      case 11:  // return
        if (depth == 0) Bad();
        return Flow::Return;
      case 14:  // endchar
        EndChar({});
        return Flow::End;
      case 0x0c06: {  // seac
        Need(5);
        int64_t asb = Arg(5, 0), adx = Arg(5, 1), ady = Arg(5, 2), bchar = Arg(5, 3), achar = Arg(5, 4);
        if (bchar % kType2One || achar % kType2One || bchar < 0 || achar < 0 || bchar > 255 * kType2One || achar > 255 * kType2One) Bad();
        seacBase_ = static_cast<int32_t>(bchar / kType2One);
        seacAccent_ = static_cast<int32_t>(achar / kType2One);
        // The four-operand endchar wants the shift of the accent's origin, so the composite's side
        // bearing is added and the accent's taken off: sbx_ 50, asb 30 and adx 120 give 140.
        EndChar({adx + sbx_ - asb, ady, bchar, achar});
        return Flow::End;
      }
      case 0x0c00:  // dotsection
        // Held back until the next path element, where BeforeElement records it; a dotsection with
        // none following is dropped.
        dot_ = true;
        sp_ = 0;
        break;
      case 0x0c0c: {  // div
        Need(2);
        Operand a = stack_[sp_ - 2], b = stack_[sp_ - 1];
        sp_ -= 2;
        double num = a.big ? static_cast<double>(a.v) : a.v / 65536.0;
        double den = b.big ? static_cast<double>(b.v) : b.v / 65536.0;
        if (den == 0) Bad();
        double q = num / den * 65536.0;
        // Staying below 32767 keeps the 16.16 quotient within 32 bits, as the narrowing of width_
        // in Run needs.
        if (!(std::fabs(q) < 32767.0 * 65536.0)) Bad();
        Push(static_cast<int64_t>(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5)));
        break;
      }
      case 0x0c10:  // callothersubr
        OtherSubr();
        break;
      case 0x0c11:  // pop
        // Nothing to do, because OtherSubr leaves its results on this same stack instead of a
        // separate PostScript one.
        break;
      case 0x0c21: {  // setcurrentpoint
        Need(2);
        int64_t x = Arg(2, 0), y = Arg(2, 1);
        sp_ = 0;
        // After a flex the end point has been reached already; a move here would split the
        // contour, so the operands are just discarded.
        if (afterFlex_) {
          afterFlex_ = false;
          inFlex_ = false;
        } else {
          MoveTo(x, y);
        }
        break;
      }
      case 2:
        CFFFail("unsupported operator [compose]\n");
      case 17:
        CFFFail("unsupported operator [curveto]\n");
      default: {
        int32_t x = op & 0xff;
        bool pass = op >= 0x0c00 && (x == 3 || x == 4 || x == 5 || (x >= 8 && x <= 11) || (x >= 13 && x <= 15) ||
                                     (x >= 18 && x <= 30));
        if (!pass) Bad();
        Pass(op, sp_);
      }
    }
    return Flow::Next;
  }

  void Pass(int32_t op, int32_t n) {
    if (n > 13) Bad();
    Element e;
    e.kind = Kind::Pass;
    e.op = op;
    for (int32_t k = 0; k < n; ++k) e.a.push_back(Arg(n, k));
    sp_ -= n;
    elements_.push_back(std::move(e));
  }

  void OtherSubr() {
    int32_t number = PopInteger();
    int32_t n = PopInteger();
    if (n < 0 || n > sp_) Bad();
    switch (number) {
      case 0: {
        // Seven moves inside the flex left 14 deltas, and the call itself adds the flex depth and
        // the end point, hence 17.
        if (!inFlex_ || sp_ < 17) Bad();
        int64_t d[14];
        for (int32_t k = 0; k < 14; ++k) d[k] = Arg(17, k);
        int64_t depth = Arg(17, 14), ex = Arg(17, 15), ey = Arg(17, 16);
        sp_ -= 17;
        // The end point goes back on the stack for the two pops and the setcurrentpoint that
        // follow.
        Push(ex);
        Push(ey);
        // The reference point and the first point make the first control point.
        int64_t x = cx_ + d[0] + d[2], y = cy_ + d[1] + d[3];
        std::vector<int64_t> p{x, y};
        for (int32_t k = 4; k < 14; k += 2) {
          x += d[k];
          y += d[k + 1];
          p.push_back(x);
          p.push_back(y);
        }
        p.push_back(depth);
        afterFlex_ = true;
        inFlex_ = false;
        PathElement(Kind::Flex, std::move(p));
        break;
      }
      case 1:
        inFlex_ = true;
        sp_ -= n;
        break;
      case 2:
        sp_ -= n;
        break;
      case 3:  // hint replacement; its operand stays for the pop and callsubr that follow
        // From here the stems that follow form a fresh mask. Two replacements with no path between
        // them collapse into one, since the first mask would govern nothing.
        useMasks_ = true;
        if (pendingActive_ && !pathSincePending_) {
          pending_.reset();
        } else {
          pendingActive_ = true;
          pathSincePending_ = false;
          pending_.reset();
        }
        break;
      case 6:
        Pass(0x0c26, n);
        break;
      case 12: case 13:
        CFFFail("unsupported othersubrs [" + std::to_string(number) + "]\n");
      case 14: case 15: case 16: case 17: case 18:
        break;  // one master: the values stay
      default:
        Bad();
    }
  }

  // Registers each (edge, width) pair of the stack, reusing the id when direction, edge and width
  // match a known stem, so a hint repeated after a replacement takes no extra mask bit.
  void Stems(bool vertical, bool stem3, int32_t n) {
    for (int32_t k = 0; k < n; k += 2) {
      int64_t edge = Arg(n, k), width = Arg(n, k + 1);
      int32_t id = -1;
      for (Stem& s : stems_) {
        if (s.vertical == vertical && s.edge == edge && s.width == width) {
          s.stem3 = s.stem3 || stem3;
          id = s.id;
        }
      }
      if (id < 0) {
        // Distinct stems past the 96th are ignored, while repeats of known ones still count.
        if (nextId_ >= kMaxStems) continue;
        id = nextId_++;
        Stem s{vertical, stem3, edge, width, id};
        auto at = std::upper_bound(stems_.begin(), stems_.end(), s, [](const Stem& a, const Stem& b) {
          // Horizontal stems come first because Type 2 mask bits follow the order hstem, vstem;
          // ascending edges suit the chained deltas of WriteStems.
          if (a.vertical != b.vertical) return !a.vertical;
          if (a.edge != b.edge) return a.edge < b.edge;
          return a.width < b.width;
        });
        stems_.insert(at, s);
      }
      if (stem3) stem3_ = true;
      // A pathCount_ of 1 is just the opening move, so nothing is drawn yet and the stem belongs
      // to the starting set. Later stems require masks and open one if none is pending.
      if (pathCount_ <= 1) {
        initial_.set(static_cast<size_t>(id));
      } else {
        useMasks_ = true;
        if (!pendingActive_) {
          pendingActive_ = true;
          pathSincePending_ = false;
          pending_.reset();
        }
      }
      if (pendingActive_) pending_.set(static_cast<size_t>(id));
    }
    sp_ = 0;
  }

  // The path elements before index end that are no masks or passed-through operators.
  int32_t LastPathIndex() const {
    // Masks and passed-through operators between two moves must not hide the first move from
    // MoveTo and EndChar; -1 means there is no path element yet.
    for (int32_t i = static_cast<int32_t>(elements_.size()) - 1; i >= 0; --i) {
      Kind k = elements_[static_cast<size_t>(i)].kind;
      if (k != Kind::HintMask && k != Kind::Pass) return i;
    }
    return -1;
  }

  // Places what has been waiting, dotsection first and then the mask, directly ahead of the
  // element it governs. Before endchar nothing is emitted, since neither would affect any drawing.
  void BeforeElement(bool endchar) {
    if (dot_ && !endchar) {
      dot_ = false;
      Element e;
    e.kind = Kind::Pass;
      e.op = 0x0c00;
      elements_.push_back(std::move(e));
    }
    if (endchar) return;
    if (pendingActive_) {
      Element e;
    e.kind = Kind::HintMask;
      e.mask = pending_;
      elements_.push_back(std::move(e));
      pendingActive_ = false;
    }
    pathSincePending_ = true;
  }

  void MoveTo(int64_t x, int64_t y) {
    int32_t last = LastPathIndex();
    // Of consecutive moves only the last matters. Masks recorded between them stay in elements_.
    if (last >= 0 && elements_[static_cast<size_t>(last)].kind == Kind::Move) {
      elements_.erase(elements_.begin() + last);
      --pathCount_;
    }
    BeforeElement(false);
    Element e;
    e.kind = Kind::Move;
    e.a = {x, y};
    elements_.push_back(std::move(e));
    ++pathCount_;
    needMove_ = false;
    cx_ = x;
    cy_ = y;
  }

  void PathElement(Kind kind, std::vector<int64_t> a) {
    // Drawing without a moveto, at the start or after closepath, opens a contour at the current
    // point, as Type 2 requires a moveto there.
    if (needMove_) MoveTo(cx_, cy_);
    BeforeElement(false);
    // A flex holds six points and then the depth, so its end point is at 10 and 11; for the others
    // it is the last pair.
    size_t n = kind == Kind::Flex ? 10 : a.size() - 2;
    cx_ = a[n];
    cy_ = a[n + 1];
    Element e;
    e.kind = kind;
    e.a = std::move(a);
    elements_.push_back(std::move(e));
    ++pathCount_;
  }

  void EndChar(std::vector<int64_t> a) {
    int32_t last = LastPathIndex();
    if (last >= 0 && elements_[static_cast<size_t>(last)].kind == Kind::Move) {
      elements_.erase(elements_.begin() + last);
      --pathCount_;
    }
    BeforeElement(true);
    Element e;
    e.kind = Kind::End;
    e.a = std::move(a);
    elements_.push_back(std::move(e));
    sp_ = 0;
  }

  // Writing.

  std::vector<uint8_t>* out_ = nullptr;
  int64_t wx_ = 0, wy_ = 0;  // the written current point
  enum class RunKind { None, RLine, HVLine, RRCurve, VHHV, VV, HH };
  RunKind run_ = RunKind::None;
  // Written after the operands, so WriteLine and WriteCurve can still change it when a last
  // element turns the run into rcurveline or rlinecurve.
  int32_t runOp_ = 0;
  bool expectH_ = false;  // alternating runs: the next element starts horizontal
  bool runClosed_ = false;
  std::vector<int64_t> args_;

  int64_t Delta(int64_t to, int64_t from) const {
    int64_t d = to - from;
    // Operands are 16.16 in 32 bits, so a step of 32768 units or more fails here instead of
    // wrapping in Type2Number.
    if (d >= 32768 * kType2One || d <= -32768 * kType2One) Bad();
    return d;
  }

  // While a run may be open, this must come before any byte is written directly to out_, or the
  // gathered operands would land behind it.
  void Flush() {
    if (run_ == RunKind::None) return;
    for (int64_t v : args_) Type2Number(out_, v);
    PutOperator(out_, runOp_);
    args_.clear();
    run_ = RunKind::None;
  }

  void Start(RunKind run, int32_t op, std::initializer_list<int64_t> args) {
    Flush();
    run_ = run;
    runOp_ = op;
    args_.assign(args);
  }

  bool Fits(size_t k) const { return args_.size() + k <= kMaxArgs; }

  void WriteMask(const Mask& m) {
    // One bit per stem in written order, highest bit first: with 10 stems there are two bytes, and
    // the last stem is 0x40 of the second.
    size_t bytes = (stems_.size() + 7) / 8;
    std::vector<uint8_t> b(bytes, 0);
    for (size_t i = 0; i < stems_.size(); ++i)
      if (m.test(static_cast<size_t>(stems_[i].id))) b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    out_->insert(out_->end(), b.begin(), b.end());
  }

  void WriteStems(bool cntr, bool initialMask) {
    bool vertical = false;
    for (int32_t group = 0; group < 2; ++group, vertical = true) {
      int64_t last = 0;
      // Type 1 edges are relative to the side bearing point, Type 2 ones to the origin.
      int64_t sb = vertical ? sbx_ : sby_;
      int32_t op = vertical ? (useMasks_ ? kType2VStemHM : kType2VStem) : (useMasks_ ? kType2HStemHM : kType2HStem);
      std::vector<int64_t> pending;
      size_t budget = out_->empty() ? kMaxArgs - 2 : kMaxArgs;  // room for the width operand
      bool any = false;
      for (const Stem& s : stems_) {
        if (s.vertical != vertical) continue;
        any = true;
        int64_t edge = s.edge + sb;
        if (pending.size() + 2 > budget) {
          for (int64_t v : pending) Type2Number(out_, v);
          PutOperator(out_, op);
          pending.clear();
          budget = kMaxArgs;
        }
        // Each edge is relative to the end of the stem before it: edges 0 and 700, both 20 wide,
        // give 0 20 680 20.
        pending.push_back(Delta(edge, last));
        pending.push_back(s.width);
        last = edge + s.width;
      }
      if (!any) continue;
      for (int64_t v : pending) Type2Number(out_, v);
      // Before a mask the last vertical stems are implied by the mask operator.
      if (!(vertical && (cntr || initialMask))) PutOperator(out_, op);
    }
  }

  void Write(std::vector<uint8_t>* out) {
    out_ = out;
    Mask all;
    for (const Stem& s : stems_) all.set(static_cast<size_t>(s.id));
    // Type 2 treats all stems as active until a mask says otherwise, so a hintmask ahead of the
    // path is needed only when some stem came later.
    bool initialMask = !stems_.empty() && (initial_ & all) != all;
    WriteStems(stem3_, initialMask);
    if (stem3_) {
      Mask c;
      for (const Stem& s : stems_)
        if (s.stem3) c.set(static_cast<size_t>(s.id));
      PutOperator(out_, kType2CntrMask);
      WriteMask(c);
    }
    if (initialMask) {
      PutOperator(out_, kType2HintMask);
      WriteMask(initial_);
    }
    for (const Element& e : elements_) WriteElement(e);
  }

  void WriteElement(const Element& e) {
    switch (e.kind) {
      case Kind::Move: {
        Flush();
        int64_t dx = Delta(e.a[0], wx_), dy = Delta(e.a[1], wy_);
        if (dx == 0) {
          Type2Number(out_, dy);
          PutOperator(out_, kType2VMoveTo);
        } else if (dy == 0) {
          Type2Number(out_, dx);
          PutOperator(out_, kType2HMoveTo);
        } else {
          Type2Number(out_, dx);
          Type2Number(out_, dy);
          PutOperator(out_, kType2RMoveTo);
        }
        wx_ = e.a[0];
        wy_ = e.a[1];
        break;
      }
      case Kind::Line:
        WriteLine(Delta(e.a[0], wx_), Delta(e.a[1], wy_));
        wx_ = e.a[0];
        wy_ = e.a[1];
        break;
      case Kind::Curve: {
        int64_t d[6] = {Delta(e.a[0], wx_), Delta(e.a[1], wy_), Delta(e.a[2], e.a[0]),
                        Delta(e.a[3], e.a[1]), Delta(e.a[4], e.a[2]), Delta(e.a[5], e.a[3])};
        WriteCurve(d);
        wx_ = e.a[4];
        wy_ = e.a[5];
        break;
      }
      case Kind::Flex:
        Flush();
        WriteFlex(e);
        wx_ = e.a[10];
        wy_ = e.a[11];
        break;
      case Kind::HintMask:
        Flush();
        // Hint replacement may occur in a glyph with no stems, and a mask operator would then have
        // no mask bytes.
        if (stems_.empty()) break;
        PutOperator(out_, kType2HintMask);
        WriteMask(e.mask);
        break;
      case Kind::Pass:
        Flush();
        for (int64_t v : e.a) Type2Number(out_, v);
        PutOperator(out_, e.op);
        break;
      case Kind::End:
        Flush();
        for (int64_t v : e.a) Type2Number(out_, v);
        PutOperator(out_, kType2EndChar);
        break;
    }
  }

  void WriteLine(int64_t dx, int64_t dy) {
    // An rcurveline takes exactly one closing line, so the run is flushed at once. This test comes
    // first, so axis-aligned lines join too.
    if (run_ == RunKind::RRCurve && Fits(2)) {
      args_.push_back(dx);
      args_.push_back(dy);
      runOp_ = kType2RCurveLine;
      Flush();
      return;
    }
    if (dx != 0 && dy != 0) {
      if (run_ == RunKind::RLine && Fits(2)) {
        args_.push_back(dx);
        args_.push_back(dy);
      } else {
        Start(RunKind::RLine, kType2RLineTo, {dx, dy});
      }
      return;
    }
    // A zero-length line counts as vertical and is written with operand 0. Steps (10, 0), (0, 20),
    // (-10, 0) become 10 20 -10 hlineto, since each flips expectH_.
    bool horizontal = dx != 0;
    int64_t v = horizontal ? dx : dy;
    if (run_ == RunKind::HVLine && expectH_ == horizontal && Fits(1)) {
      args_.push_back(v);
    } else {
      Start(RunKind::HVLine, horizontal ? kType2HLineTo : kType2VLineTo, {v});
    }
    expectH_ = !horizontal;
  }

  void WriteCurve(const int64_t d[6]) {
    int64_t dx1 = d[0], dy1 = d[1], dx2 = d[2], dy2 = d[3], dx3 = d[4], dy3 = d[5];
    if (run_ == RunKind::RLine && Fits(6)) {
      args_.insert(args_.end(), d, d + 6);
      runOp_ = kType2RLineCurve;
      Flush();
      return;
    }
    // The zero deltas pick the shortest form. A curve that starts vertical but ends with a slanted
    // step (5, 3) still fits vhcurveto, with the odd delta as a fifth operand: dy1 dx2 dy2 5 3.
    if (dx1 == 0) {
      if (dy3 == 0) return Alternating(false, false, {dy1, dx2, dy2, dx3});
      if (dx3 == 0) return Same(RunKind::VV, kType2VVCurveTo, false, {dy1, dx2, dy2, dy3});
      return Alternating(false, true, {dy1, dx2, dy2, dx3, dy3});
    }
    if (dy1 != 0) {
      if (dx3 == 0) return Same(RunKind::VV, kType2VVCurveTo, true, {dx1, dy1, dx2, dy2, dy3});
      if (dy3 == 0) return Same(RunKind::HH, kType2HHCurveTo, true, {dy1, dx1, dx2, dy2, dx3});
      if (run_ == RunKind::RRCurve && Fits(6)) {
        args_.insert(args_.end(), d, d + 6);
      } else {
        Start(RunKind::RRCurve, kType2RRCurveTo, {dx1, dy1, dx2, dy2, dx3, dy3});
      }
      return;
    }
    if (dx3 == 0) return Alternating(true, false, {dx1, dx2, dy2, dy3});
    if (dy3 == 0) return Same(RunKind::HH, kType2HHCurveTo, false, {dx1, dx2, dy2, dx3});
    Alternating(true, true, {dx1, dx2, dy2, dy3, dx3});
  }

  // vhcurveto (starts vertical) and hvcurveto (starts horizontal) curves; a final one ends its run.
  void Alternating(bool startsH, bool final, std::initializer_list<int64_t> args) {
    // The operator names only the first curve's direction and readers alternate from there, so a
    // curve may join only if it starts the expected way. Nothing may follow a fifth operand, hence
    // runClosed_.
    if (run_ == RunKind::VHHV && !runClosed_ && expectH_ == startsH && Fits(args.size())) {
      args_.insert(args_.end(), args);
    } else {
      Start(RunKind::VHHV, startsH ? kType2HVCurveTo : kType2VHCurveTo, args);
    }
    expectH_ = !startsH;
    runClosed_ = final;
  }

  // vvcurveto and hhcurveto: only the first curve of a run may carry the leading operand.
  void Same(RunKind run, int32_t op, bool leading, std::initializer_list<int64_t> args) {
    if (!leading && run_ == run && Fits(args.size())) {
      args_.insert(args_.end(), args);
    } else {
      Start(run, op, args);
    }
  }

  void WriteFlex(const Element& e) {
    int64_t d[12];
    int64_t px = wx_, py = wy_;
    for (int32_t k = 0; k < 6; ++k) {
      d[2 * k] = Delta(e.a[2 * k], px);
      d[2 * k + 1] = Delta(e.a[2 * k + 1], py);
      px = e.a[2 * k];
      py = e.a[2 * k + 1];
    }
    int64_t depth = e.a[12];
    bool level = e.a[11] == wy_, plumb = e.a[10] == wx_;
    auto put = [&](std::initializer_list<int64_t> v, int32_t op) {
      for (int64_t x : v) Type2Number(out_, x);
      PutOperator(out_, op);
    };
    // The short forms imply a depth of 50 and an end that returns to the starting y (level) or x
    // (plumb); otherwise the full flex below spells out both.
    if (depth == 50 * kType2One && (level || plumb)) {
      if (level && d[1] == 0 && d[5] == 0 && d[7] == 0 && d[11] == 0) {
        return put({d[0], d[2], d[3], d[4], d[6], d[8], d[10]}, kType2HFlex);
      }
      if (level && d[5] == 0 && d[7] == 0) {
        return put({d[0], d[1], d[2], d[3], d[4], d[6], d[8], d[9], d[10]}, kType2HFlex1);
      }
      int64_t sx = d[0] + d[2] + d[4] + d[6] + d[8], sy = d[1] + d[3] + d[5] + d[7] + d[9];
      // A flex1 has a single last delta, read as x when the first five steps add up to more in x
      // than in y, otherwise as y. The other coordinate returns to the start, so this test must
      // match the reader's rule.
      bool xMajor = std::llabs(sy) < std::llabs(sx);
      if (level && xMajor) return put({d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10]}, kType2Flex1);
      if (plumb && !xMajor) return put({d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[11]}, kType2Flex1);
    }
    for (int64_t x : d) Type2Number(out_, x);
    Type2Number(out_, depth);
    PutOperator(out_, kType2Flex);
  }
};

}  // namespace

void Type2Number(std::vector<uint8_t>* out, int64_t fixed) {
  if (fixed % kType2One == 0) {
    int64_t v = fixed / kType2One;
    if (v >= -107 && v <= 107) {
      out->push_back(static_cast<uint8_t>(v + 139));
      return;
    }
    if (v >= 108 && v <= 1131) {
      // For 1000 this leaves 892, written as 247 + 3 = 250 and then 124.
      v -= 108;
      out->push_back(static_cast<uint8_t>(v / 256 + 247));
      out->push_back(static_cast<uint8_t>(v % 256));
      return;
    }
    if (v >= -1131 && v <= -108) {
      v = -v - 108;
      out->push_back(static_cast<uint8_t>(v / 256 + 251));
      out->push_back(static_cast<uint8_t>(v % 256));
      return;
    }
    if (v >= -32768 && v <= 32767) {
      uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
      out->push_back(28);
      out->push_back(static_cast<uint8_t>(u >> 8));
      out->push_back(static_cast<uint8_t>(u));
      return;
    }
  }
  // Fractions, and integers outside 16 bits, take five bytes: 0.5 is 32768 in 16.16, written as
  // 255 0 0 128 0.
  uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(fixed));
  out->push_back(255);
  for (int32_t s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(u >> s));
}

void ConvertCharStringToType2(const uint8_t* plain, size_t length, const Type2SubrSet& subrs,
                              const std::string& glyphName, const std::string& fontName, Type2CharString* out,
                              int64_t* fontBytesLeft) {
  Converter(subrs, glyphName, fontName, fontBytesLeft).Run(plain, length, out);
}
