// The Type 1 charstring interpreter: one glyph's charstring run into an outline sink or its metrics.
#include "interp/fonts/type1/charstring.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "interp/base/errors.h"
#include "interp/fonts/type1/charsupport.h"
#include "interp/fonts/type1/countercontrol.h"
#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/orientation.h"
#include "interp/fonts/type1/stemfit.h"
#include "interp/fonts/type1/stemhints.h"
#include "interp/fonts/type1/transforms.h"
#include "interp/fonts/type1/type1engine.h"

namespace {

// Kinds of a call record.
constexpr int32_t kCallSubr = 0;
// Subr and component kinds are also the first argument of the client's fetch, so their values are
// part of that interface. The main charstring comes with the glyph program and is not fetched.
constexpr int32_t kCallMain = 1;
constexpr int32_t kCallComponent = 2;

// Pass kinds.
constexpr int32_t kPassPrepass = 0;
// The direct pass fits each stem as it is met. The prepass gathers stems without drawing, and the
// lock pass then runs the same charstring with the stems resolved.
constexpr int32_t kPassDirect = 2;
constexpr int32_t kPassLock = 3;

// Restarts of one run: the prepass, counter hints, a hint failure and a
// separation move each restart at most once; more is a fault.
constexpr int32_t kMaxRestarts = 8;

// A sink call held back while the pass may still restart.
struct HeldCall {
  // How many points count depends on the kind: one for a move or a line, four for a curve, none
  // for a close or an end.
  enum Kind : uint8_t { kMove, kLine, kCurve, kClose, kEnd } kind;
  FixedPoint p[4];
};

// Thrown inside a run with the answer; caught by RunCharString.
struct RunEnd {
  int32_t code;
};

[[noreturn]] void Fail(int32_t code = kEngineBadArgument) { throw RunEnd{code}; }

// Charstring values wrap instead of overflowing.
Fixed Neg(Fixed a) { return WrappingSub(0, a); }
// The most negative value has no positive counterpart and stays negative, so a stem of that width
// fails the minimum width test and is ignored.
Fixed Magnitude(Fixed a) { return a < 0 ? Neg(a) : a; }

// One level of the call stack. The offset stays here while a subroutine runs, so the caller goes
// on where it stopped.
struct CallRecord {
  const uint8_t* start;
  uint32_t length;
  uint32_t offset;  // of the next byte, from start
  int32_t index;
  int32_t kind;
  uint32_t fetchGeneration;  // of the fetch that gave start (0: not fetched)
};

// One glyph's run. Run prepares transform, hinting and sink, StartPass resets the state, and
// Interpret reads bytes and performs commands until endRun_ is set. Drawing commands move the
// current point in character space, map it through pointTransform_ and pass it to Out. With
// hinting on, Out holds the calls, because a pass may be abandoned and the charstring run again;
// Flush delivers those of the last pass.
class CharRun {
 public:
  CharRun(Type1Instance* inst, FontProgramCallbacks* cb, GlyphProgram* gp, Type1GlyphResult* res,
          const OutlineSink* sink, CharStringMode* mr)
      : inst_(inst), cb_(cb), gp_(gp), res_(res), sink_(sink), mr_(mr), mode_(mr->mode) {}

  int32_t Run();
  int32_t ModeWord() const { return mode_; }
  // Delivers the held sink calls.
  void Flush();

 private:
  // --- charstrings ---
  void Locate(int32_t kind, int32_t index, CallRecord* rec);
  bool FromTable(const uint8_t* table, uint32_t count, uint16_t width, const uint8_t* base, uint32_t baseLength,
                 int32_t index, CallRecord* rec);
  void StartPass();
  void StartHinting();
  void ChooseHintedTransform();
  bool EndPrepass();
  void StartLockPass();
  void RestartDirect();
  void RestartUnhinted();
  void RestartWithoutSeparation();
  void Restart();
  int32_t Interpret();
  uint8_t NextByte();

  // --- stack ---
  void Push(Fixed v) {
    if (sp_ >= kCharStackSize) Fail();
    stack_[sp_++] = v;
  }
  Fixed Pop() {
    if (sp_ <= 0) Fail();
    return stack_[--sp_];
  }
  // The top n operands (a command's operands); fewer: malformed.
  Fixed* Args(int32_t n) {
    // The pointer goes into the stack. Clear lowers the count without touching the values, so they
    // stay readable until the next push overwrites them.
    if (sp_ < n) Fail();
    return &stack_[sp_ - n];
  }
  void Clear() { sp_ = 0; }
  // Results of an OtherSubr wait on a stack of their own until pop moves them to the operand
  // stack, last pushed first.
  void PushResult(Fixed v) {
    if (nresults_ >= kCharResultsSize) Fail();
    results_[nresults_++] = v;
  }

  // --- drawing ---
  FixedPoint Device(Fixed x, Fixed y) {
    FixedPoint in{x, y}, out;
    pointTransform_(&in, &out);
    return out;
  }
  // False in the prepass, where the charstring runs to gather stems and must not reach the sink.
  bool Drawing() const { return pass_ != kPassPrepass && !(mode_ & kModeMetricsOnly); }
  void MoveTo(Fixed dx, Fixed dy);
  void LineTo(Fixed dx, Fixed dy);
  void CurveTo(Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3);
  void ClosePath();
  // Sink calls, held while a restart could still discard them.
  void Out(HeldCall::Kind kind, const FixedPoint* a = nullptr, const FixedPoint* b = nullptr,
           const FixedPoint* c = nullptr, const FixedPoint* d = nullptr);
  void SinkMoveTo(const FixedPoint& p) { Out(HeldCall::kMove, &p); }
  static void LineThunk(const FixedPoint* p, void* self);
  static void CurveThunk(const FixedPoint* c, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* e,
                         void* self);

  // --- commands ---
  int32_t Metrics(Fixed sbx, Fixed sby, Fixed wx, Fixed wy);
  int32_t Escape(uint8_t op);
  int32_t Seac();
  int32_t EndChar();
  void CallSubr();
  void Return();
  int32_t CallOtherSubr();
  void FlexPoint();
  void SetDesignPosition();
  Fixed* BuildChar();
  Registry* RegistryOf(Fixed i);

  Type1Instance* inst_;
  FontProgramCallbacks* cb_;
  GlyphProgram* gp_;
  Type1GlyphResult* res_;
  const OutlineSink* sink_;
  // Goes with sink_: the caller's client, or wrapper_ once the sink is wrapped for orientation.
  void* sinkClient_ = nullptr;
  CharStringMode* mr_;
  int32_t mode_;
  SinkWrapper wrapper_{};
  OutlineSink wrapped_{};
  PointTransform pointTransform_ = PlainTransform;

  Fixed stack_[kCharStackSize];
  int32_t sp_ = 0;
  Fixed results_[kCharResultsSize];
  int32_t nresults_ = 0;
  int32_t quietPops_ = 0;  // pops that do nothing after an OtherSubr left its results on the stack

  FlexRecord flex_{};
  bool flexing_ = false;
  int32_t flexMoves_ = 0;

  CallRecord calls_[kCharCallDepth];
  // Index of the running record in calls_; 0 is the outermost charstring.
  int32_t depth_ = 0;
  uint32_t fetches_ = 0;

  Fixed cx_ = 0, cy_ = 0;           // current point, character space
  FixedPoint dev_{0, 0};            // current point, device space
  Fixed sbx_ = 0, sby_ = 0;
  Fixed originX_ = 0, originY_ = 0; // nested-design origin
  bool open_ = false;
  // A number beyond 32000 lies on the stack as a plain integer, not in 16.16; the next div takes
  // that into account.
  bool large_ = false;
  bool hinting_ = false;
  bool stroked_ = false;
  int32_t pass_ = kPassDirect;
  // Ends Interpret after the current command, either because the glyph is done or because a
  // restart was asked for.
  bool endRun_ = false;
  bool restart_ = false;  // the charstring runs again from the start
  int32_t restarts_ = 0;
  bool separationSpent_ = false;  // a separation move restarted the glyph: no more
  bool holding_ = false;
  std::vector<HeldCall> held_;
};

// Reads high byte first: bytes 1 and 2 at width 2 give 258.
uint32_t ReadOffset(const uint8_t* p, uint16_t width) {
  uint32_t v = 0;
  for (uint16_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Answers false when the table has no such entry, which lets Locate ask the client instead. An
// offset of 0 marks an absent entry, while one past the data is malformed and ends the run.
// Entries carry no length, so the record reaches to the end of the block.
bool CharRun::FromTable(const uint8_t* table, uint32_t count, uint16_t width, const uint8_t* base,
                        uint32_t baseLength, int32_t index, CallRecord* rec) {
  if (!table || width < 2 || width > 4 || index < 0 || static_cast<uint32_t>(index) >= count || !base) return false;
  uint32_t offset = ReadOffset(table + static_cast<size_t>(index) * width, width);
  if (offset == 0) return false;
  if (offset >= baseLength) Fail();
  rec->start = base + offset;
  rec->length = baseLength - offset;
  rec->fetchGeneration = 0;
  return true;
}

// Finds the bytes of a charstring: the glyph program's own, then its offset tables, then the
// client's fetch. The record is reset to offset 0, so a caller that wants to resume must save its
// offset first.
void CharRun::Locate(int32_t kind, int32_t index, CallRecord* rec) {
  rec->kind = kind;
  rec->index = index;
  rec->offset = 0;
  if (kind == kCallMain) {
    if (!gp_->charString) Fail(kEngineNoCharstring);
    rec->start = gp_->charString;
    rec->length = gp_->charStringLength;
    rec->fetchGeneration = 0;
    return;
  }
  bool found = kind == kCallSubr
                   ? FromTable(gp_->subrsOffsets, gp_->subrsOffsetCount, gp_->subrsOffsetWidth, gp_->subrsBase,
                               gp_->subrsLength, index, rec)
                   : FromTable(gp_->componentOffsets, 256, gp_->componentOffsetWidth, gp_->componentBase,
                               gp_->componentLength, index, rec);
  if (found) return;
  if (!cb_ || !cb_->fetch) Fail(kEngineNoCharstring);
  gp_->requestedIndex = index;
  uint32_t length = 0;
  const uint8_t* bytes = cb_->fetch(kind, index, &length, mr_->callbackClient);
  if (!bytes) Fail(kEngineNoCharstring);
  rec->start = bytes;
  rec->length = length;
  // Counted from 1, which leaves generation 0 for bytes that were not fetched.
  rec->fetchGeneration = ++fetches_;
}

uint8_t CharRun::NextByte() {
  CallRecord& r = calls_[depth_];
  // Running off the end is a fault: a charstring has to finish with a command that ends it or
  // returns.
  if (r.offset >= r.length) Fail();
  return r.start[r.offset++];
}

// Edge lists in the hint memory, their units, and the hinted point transform.
void CharRun::StartHinting() {
  StartHints(inst_, res_->buffers[0].data, stroked_);
  if (inst_->flags & kInstSeparation) {
    // One device unit along each axis is taken back through the current transform, so each list
    // knows the size of a pixel in character space.
    FixedPoint ux{kFixedOne, 0}, uy{0, kFixedOne}, a, b;
    g_currentTransform.inverseD(&ux, &a);
    g_currentTransform.inverseD(&uy, &b);
    g_hints.xList->unit = a.x;
    g_hints.yList->unit = b.y;
  }
  pass_ = kPassDirect;
  WorkBuffer* b = res_->buffers;
  // The prepass stores stems in buffers that have to grow, so without growBuffer the glyph is
  // hinted directly.
  if ((inst_->flags & kInstHintPrepass) && cb_ && cb_->growBuffer) {
    // Stem records, links and counter values in the next work buffers.
    InitHintMemory(&b[2], &b[1], &b[3], cb_);
    pass_ = kPassPrepass;
    g_hints.mode = kHintPrepass;
    pointTransform_ = HintedTransform;
    return;
  }
  ChooseHintedTransform();
}

// The scale variant serves upright transforms whose two factors are above 0 and at most 1.0; a
// flipped y, a rotation or an enlargement takes the general one.
void CharRun::ChooseHintedTransform() {
  const Fixed* m = g_currentTransform.m;
  bool scaleOnly = g_currentTransform.kind == kTransformDiagonal && m[0] > 0 && m[0] <= kFixedOne && m[3] > 0 &&
                   m[3] <= kFixedOne;
  pointTransform_ = scaleOnly ? HintedScaleTransform : HintedTransform;
}

// After the prepass: the stems resolved and the charstring run again as the
// lock pass, or directly when hint memory ran out.
bool CharRun::EndPrepass() {
  // Resolving the stems may itself run out of hint memory, so the failure flag is tested again
  // afterwards.
  if (!g_hintMemory.failure) ResolveStems(&res_->buffers[4], inst_->expansionFactor);
  if (g_hintMemory.failure) {
    RestartDirect();
    return true;
  }
  StartLockPass();
  return true;
}

// The resolved stems are locked by the charstring run again.
void CharRun::StartLockPass() {
  pass_ = kPassLock;
  g_hints.mode = kHintLock;
  // The charstring is about to declare its stems again, so the edges of the finished pass must not
  // remain in the lists.
  ResetEdgeLists();
  ChooseHintedTransform();
  Restart();
}

// Hint memory failed: the glyph again, each stem fitted as it comes.
void CharRun::RestartDirect() {
  pass_ = kPassDirect;
  g_hints.mode = kHintDirect;
  // Detaches the work buffers, since a direct pass keeps no stem records.
  InitHintMemory(nullptr, nullptr, nullptr, nullptr);
  ResetEdgeLists();
  ChooseHintedTransform();
  Restart();
}

// The counter buffer was refused: the glyph again without hints.
void CharRun::RestartUnhinted() {
  // With hinting off, stem commands in the next pass still consume their operands but have no
  // effect.
  hinting_ = false;
  pass_ = kPassDirect;
  g_hints.mode = kHintDirect;
  pointTransform_ = PlainTransform;
  Restart();
}

// The separation pass moved stems before a hint replacement: the glyph again
// with no separation, so that every hint set is fitted alike and the next
// replacement cannot restart it again.
void CharRun::RestartWithoutSeparation() {
  separationSpent_ = true;
  ResetEdgeLists();
  Restart();
}

// Only asks for the restart: both flags make Interpret leave after the current command, and the
// loop in Run starts the next pass. Held calls are dropped, so the sink sees nothing of the
// abandoned pass. The ninth request is a fault, which bounds the loop.
void CharRun::Restart() {
  if (++restarts_ > kMaxRestarts) Fail();
  held_.clear();
  g_hints.mapChanged = false;
  restart_ = true;
  endRun_ = true;
}

void CharRun::Out(HeldCall::Kind kind, const FixedPoint* a, const FixedPoint* b, const FixedPoint* c,
                  const FixedPoint* d) {
  if (holding_) {
    HeldCall call{kind, {}};
    if (a) call.p[0] = *a;
    if (b) call.p[1] = *b;
    if (c) call.p[2] = *c;
    if (d) call.p[3] = *d;
    held_.push_back(call);
    return;
  }
  if (!sink_) return;
  switch (kind) {
    case HeldCall::kMove:
      if (sink_->moveTo) sink_->moveTo(a, sinkClient_);
      break;
    case HeldCall::kLine:
      if (sink_->lineTo) sink_->lineTo(a, sinkClient_);
      break;
    case HeldCall::kCurve:
      if (sink_->curveTo) sink_->curveTo(a, b, c, d, sinkClient_);
      break;
    case HeldCall::kClose:
      if (sink_->closePath) sink_->closePath(sinkClient_);
      break;
    case HeldCall::kEnd:
      if (sink_->end) sink_->end(sinkClient_);
      break;
  }
}

// Holding ends before the replay, or Out would append to the very list being walked. Later calls
// go straight to the sink.
void CharRun::Flush() {
  if (!holding_) return;
  holding_ = false;
  for (const HeldCall& c : held_) Out(c.kind, &c.p[0], &c.p[1], &c.p[2], &c.p[3]);
  held_.clear();
}

// Resets everything a pass changes in this object, so that a restarted charstring meets the same
// start as the first time. What the charstring stored in the instance, such as weights and the
// BuildCharArray, is kept.
void CharRun::StartPass() {
  depth_ = 0;
  int32_t kind = kCallMain, index = 0;
  // A part of an accented character is looked up by its code in the component table, not taken
  // from the glyph program's main charstring.
  if (mode_ & (kModeSeacAccent | kModeSeacBase)) {
    if (!mr_->seac) Fail();
    kind = kCallComponent;
    index = (mode_ & kModeSeacAccent) ? mr_->seac->accent : mr_->seac->base;
    if (index < 0 || index > 255) Fail(kEngineNoCharstring);
  }
  Locate(kind, index, &calls_[0]);
  sp_ = 0;
  nresults_ = 0;
  quietPops_ = 0;
  flexing_ = false;
  flexMoves_ = 0;
  cx_ = cy_ = 0;
  sbx_ = sby_ = 0;
  originX_ = originY_ = 0;
  dev_ = Device(0, 0);
  open_ = false;
  large_ = false;
  // Once a separation move has restarted the glyph, separation stays off, or the same move would
  // restart it again.
  if (hinting_) g_hints.separationAllowed = !separationSpent_;
  SetGlyphPointTransform(pointTransform_);
}

// Between the start and end of a flex a move supplies a control point and opens no subpath.
// Otherwise an open subpath is closed first and the new point goes to the sink.
void CharRun::MoveTo(Fixed dx, Fixed dy) {
  cx_ = WrappingAdd(cx_, dx);
  cy_ = WrappingAdd(cy_, dy);
  if (flexing_) {
    FlexPoint();
    return;
  }
  if (!Drawing()) return;
  if (open_) ClosePath();
  dev_ = Device(cx_, cy_);
  SinkMoveTo(dev_);
}

// Files the current point as one of the seven flex points. It is mapped to the device and back,
// which gives its position after the point transform in character space. Slots 0 and 4 also keep
// the untransformed point: the fourth move fills slot 4 with the given point and slot 5 with the
// mapped one. Slot 9 is filled when the flex ends.
void CharRun::FlexPoint() {
  // Seven moves give [0] [1], [2], [3], [4] [5], [6], [7], [8].
  static const int8_t kSlot[7] = {0, 2, 3, 4, 6, 7, 8};
  if (flexMoves_ >= 7) Fail();
  int32_t slot = kSlot[flexMoves_++];
  FixedPoint given{cx_, cy_};
  FixedPoint device = Device(cx_, cy_), back;
  g_currentTransform.inverseT(&device, &back);
  if (slot == 0 || slot == 4) {
    flex_.p[slot] = given;
    flex_.p[slot + 1] = back;
  } else {
    flex_.p[slot] = back;
  }
}

void CharRun::LineTo(Fixed dx, Fixed dy) {
  Fixed x0 = cx_, y0 = cy_;
  cx_ = WrappingAdd(cx_, dx);
  cy_ = WrappingAdd(cy_, dy);
  // The prepass draws nothing, yet lines show how far stems reach, so they are noted before the
  // early return.
  if (pass_ == kPassPrepass && hinting_) TrackStemExtent(x0, y0, cx_, cy_);
  if (!Drawing()) return;
  dev_ = Device(cx_, cy_);
  Out(HeldCall::kLine, &dev_);
  open_ = true;
}

void CharRun::CurveTo(Fixed dx1, Fixed dy1, Fixed dx2, Fixed dy2, Fixed dx3, Fixed dy3) {
  Fixed x1 = WrappingAdd(cx_, dx1), y1 = WrappingAdd(cy_, dy1);
  Fixed x2 = WrappingAdd(x1, dx2), y2 = WrappingAdd(y1, dy2);
  cx_ = WrappingAdd(x2, dx3);
  cy_ = WrappingAdd(y2, dy3);
  if (!Drawing()) return;
  // The curve starts from the stored device point, not from a fresh transform of the old position.
  // Hints may have changed in between, and a recomputed start could leave a gap.
  FixedPoint from = dev_, p1 = Device(x1, y1), p2 = Device(x2, y2);
  dev_ = Device(cx_, cy_);
  Out(HeldCall::kCurve, &from, &p1, &p2, &dev_);
  open_ = true;
}

// Does nothing without an open subpath, so a repeated closepath, or one right after a move, sends
// no call.
void CharRun::ClosePath() {
  if (!open_) return;
  open_ = false;
  if (Drawing()) Out(HeldCall::kClose);
}

// Callback for the flex drawing, which knows the run only as a client pointer. Going through Out
// keeps flex pieces held like the others.
void CharRun::LineThunk(const FixedPoint* p, void* self) {
  auto* run = static_cast<CharRun*>(self);
  run->Out(HeldCall::kLine, p);
}

void CharRun::CurveThunk(const FixedPoint* c, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* e,
                         void* self) {
  auto* run = static_cast<CharRun*>(self);
  run->Out(HeldCall::kCurve, c, c1, c2, e);
}

// Handles the side bearing and width that open a charstring. The caller's override replaces some
// or all of them, within limits, and the result is recorded in both character and device space.
// The current point then starts at the side bearing.
int32_t CharRun::Metrics(Fixed sbx, Fixed sby, Fixed wx, Fixed wy) {
  Clear();
  CharMetrics* m = res_ ? res_->metrics : nullptr;
  if (m) {
    switch (m->overrideKind) {
      case kOverrideWidth:
        wx = CheckOverride(m->wx, kWidthLimit);
        break;
      case kOverrideSidebearingWidth:
        sbx = CheckOverride(m->sbx, kSidebearingLimit);
        wx = CheckOverride(m->wx, kWidthLimit);
        break;
      case kOverrideAll:
        sbx = CheckOverride(m->sbx, kSidebearingLimit);
        sby = CheckOverride(m->sby, kSidebearingLimit);
        wx = CheckOverride(m->wx, kWidthLimit);
        wy = CheckOverride(m->wy, kWidthLimit);
        break;
      default:
        break;
    }
  }
  sbx_ = sbx;
  sby_ = sby;
  cx_ = sbx;
  cy_ = sby;
  // The accent of a composed character must not replace the width and side bearing already
  // recorded for the whole.
  if (m && !(mode_ & kModeSeacAccent)) {
    m->sbx = sbx;
    m->sby = sby;
    m->wx = wx;
    m->wy = wy;
    TransformGlyphPoint(inst_, sbx, sby, &m->deviceSidebearing);
    TransformGlyphPoint(inst_, wx, wy, &m->deviceWidth);
  }
  // A caller that wants metrics alone stops here, before any stem or path command runs.
  if (mode_ & kModeMetricsOnly) {
    endRun_ = true;
    return 0;
  }
  if (Drawing()) {
    dev_ = Device(cx_, cy_);
    SinkMoveTo(dev_);
  }
  return 0;
}

void CharRun::CallSubr() {
  Fixed v = Pop();
  // The operand is a 16.16 number to which the font's bias is added: with a bias of 107, operand
  // -107 calls subroutine 0.
  int32_t index = (v / kFixedOne) + inst_->subrsBias;
  if (index < 0 || index >= inst_->subrsCount) Fail();
  if (depth_ + 1 >= kCharCallDepth) Fail();
  CallRecord& rec = calls_[depth_ + 1];
  Locate(kCallSubr, index, &rec);
  ++depth_;
}

// Goes back to the caller's record. A fetch made since the caller's own may have reused the
// client's memory, so its bytes are fetched again and the saved offset restored. With a caller of
// generation 1 and a subroutine of generation 2, the caller is fetched anew as 3. Records of
// generation 0 point into memory of the glyph program and need none of this.
void CharRun::Return() {
  if (depth_ == 0) Fail();
  --depth_;
  CallRecord& caller = calls_[depth_];
  // A fetch since the caller's own may have replaced its bytes.
  if (fetches_ != caller.fetchGeneration && caller.fetchGeneration != 0) {
    uint32_t offset = caller.offset;
    Locate(caller.kind, caller.index, &caller);
    // The new copy must still reach the point where the caller stopped.
    if (offset > caller.length) Fail();
    caller.offset = offset;
    caller.fetchGeneration = fetches_;
  }
}

// The array is made on first use, zeroed, and left in the instance, so its values outlast the
// glyph. A font that declares no length has no array, and using it is a fault.
Fixed* CharRun::BuildChar() {
  if (!inst_->buildCharArray) {
    if (inst_->buildCharLength == 0 || !cb_ || !cb_->allocate) Fail();
    void* block = cb_->allocate(static_cast<uint32_t>(inst_->buildCharLength * sizeof(Fixed)), mr_->callbackClient);
    if (!block) Fail(kEngineNoMemory);
    std::memset(block, 0, inst_->buildCharLength * sizeof(Fixed));
    inst_->buildCharArray = static_cast<Fixed*>(block);
  }
  return inst_->buildCharArray;
}

Registry* CharRun::RegistryOf(Fixed i) {
  int32_t r = i / kFixedOne;
  // The sign is tested before division counts, since a small negative fraction would truncate to
  // registry 0. Store and load ignore a null registry.
  if (i < 0 || r > 2) return nullptr;
  return &inst_->registries[r];
}

// Takes an origin shift (x, y) and one to four axis positions, and rewrites the instance's
// weights. Stems and the current point are placed from the new origin, which adds up over nested
// designs.
void CharRun::SetDesignPosition() {
  if (sp_ < 3 || sp_ > 6) Fail();
  int32_t axes = sp_ - 2;
  Fixed t[4];
  // Maps -100 to 100 onto 0 to 1: position 0 gives 0.5 and 50 gives 0.75.
  for (int32_t a = 0; a < axes; ++a) t[a] = FixedDiv(WrappingAdd(stack_[2 + a], 100 * kFixedOne), 200 * kFixedOne);
  int32_t count = 1 << axes;
  inst_->weightCount = count;
  for (int32_t w = 1; w < count; ++w) {
    Fixed v = kFixedOne;
    // Bit a of w chooses between the axis value and its complement. With t = (0.25, 0.5), weight 1
    // is 0.25 * 0.5 = 0.125 and weight 2 is 0.75 * 0.5 = 0.375.
    for (int32_t a = 0; a < axes; ++a) v = FixedMul(v, (w >> a) & 1 ? t[a] : WrappingSub(kFixedOne, t[a]));
    inst_->weights[w] = v;
  }
  originX_ = WrappingAdd(originX_, stack_[0]);
  originY_ = WrappingAdd(originY_, stack_[1]);
  cx_ = originX_;
  cy_ = originY_;
  Clear();
}

// Draws nothing itself: it records the codes and offsets of base and accent, sets the bit that
// RunCharString hands back, and ends the run with answer 1. A part that is itself composed is a
// fault.
int32_t CharRun::Seac() {
  Fixed* a = Args(5);
  mode_ |= kModeSeacMet;
  if (mode_ & (kModeSeacAccent | kModeSeacBase)) Fail();
  if (!mr_->seac) Fail();
  SeacOffsets(a, mr_->seac, sbx_, sby_, inst_->flags);
  Clear();
  endRun_ = true;
  return 1;
}

int32_t CharRun::EndChar() {
  Clear();
  if (hinting_) g_hints.separationAllowed = !separationSpent_;
  // The end of the prepass is not the end of the glyph: EndPrepass asks for another pass, and the
  // sink's end call waits for that one.
  if (pass_ == kPassPrepass) {
    EndPrepass();
    endRun_ = true;
    return 0;
  }
  if (Drawing()) {
    // In a stroked font (paint type 2) an open path stays open, since closing it would add a
    // visible line.
    if (inst_->paintType != 2) ClosePath();
    Out(HeldCall::kEnd);
  }
  endRun_ = true;
  return 0;
}

// On top of the stack lie the routine's number m, the argument count n, and below them the n
// arguments. Routines answer in one of two ways: through PushResult, from where pop fetches the
// values, or by leaving them on the operand stack and letting as many pops do nothing.
int32_t CharRun::CallOtherSubr() {
  int32_t m = Pop() / kFixedOne;
  Fixed nv = Pop();
  int32_t n = nv / kFixedOne;
  if (n < 0 || n > sp_) Fail();
  Fixed* args = &stack_[sp_ - n];
  // The caller has already written the results just above sp_; this takes them in and lets the
  // following pops pass without effect.
  auto leave = [&](int32_t count) {
    sp_ += count;
    quietPops_ = count;
  };
  // Numbers 7 to 11 are second names for 14 to 18 and share their cases.
  if (m >= 7 && m <= 11) m += 7;
  switch (m) {
    case 0: {
      // The flex ends: exactly seven moves must have been collected, and the arguments are the
      // flex height and the end point.
      if (n != 3 || flexMoves_ != 7) Fail();
      flex_.p[9] = FixedPoint{args[1], args[2]};
      Fixed height = args[0];
      sp_ -= n;
      flexing_ = false;
      if (Drawing()) {
        if (mode_ & kModeHintsWanted)
          DrawFlex(&flex_, height, &dev_, LineThunk, CurveThunk, this, stroked_);
        else
          FlexAsCurves(&flex_, &dev_, CurveThunk, this);
        open_ = true;
      }
      // Results are popped last first, so x comes off before y and the stack then holds x y, as
      // setcurrentpoint expects.
      PushResult(flex_.p[9].y);
      PushResult(flex_.p[9].x);
      return 0;
    }
    case 1:
      sp_ -= n;
      flexing_ = true;
      flexMoves_ = 0;
      return 0;
    // Marks a flex point; the move before it has already stored the point, so there is nothing
    // left to do.
    case 2:
      sp_ -= n;
      return 0;
    case 3:
      if (n != 1) Fail();
      sp_ -= n;
      // The subroutine number goes back to the charstring, which pops it and calls the subroutine
      // with the new stems.
      PushResult(args[0]);
      if (hinting_) {
        // Read before the replacement, so that it tells whether separation moved stems of the hint
        // set now being left.
        bool moved = g_hints.mapChanged;
        HintReplacement(inst_);
        if (moved && pass_ != kPassPrepass) RestartWithoutSeparation();
      }
      return 0;
    case 4:
      if (n != 1) Fail();
      sp_ -= n;
      large_ = false;
      // Answers 3 whatever the argument was, so the charstring goes on with subroutine 3.
      PushResult(3 * kFixedOne);
      return 0;
    case 6:
      if (n != 0) Fail();
      return 0;
    case 12:
    case 13:
      if (n < 1 || n > 22) Fail();
      sp_ -= n;
      // Counter data has to be the whole stack; anything beneath it is a fault.
      if (sp_ != 0) Fail();
      if (hinting_ && pass_ == kPassPrepass) {
        // The values are used in the prepass alone; later passes just drop them. Number 13 closes
        // the list, and the lock pass can then start at once without waiting for endchar.
        if (!CounterControl(inst_, args, n, m == 13, sbx_, sby_, &res_->buffers[4])) {
          RestartUnhinted();
          return 0;
        }
        // A failure restarts the glyph directly; else the counter stems are
        // resolved and the glyph runs as the lock pass.
        if (!g_hintMemory.failure && m == 13) StartLockPass();
      }
      return 0;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: {
      static const int32_t kValues[5] = {1, 2, 3, 4, 6};
      int32_t k = kValues[m - 14];
      int32_t masters = inst_->weightCount;
      // An instance without masters cannot blend: the run ends here with answer 0.
      if (masters <= 0) {
        endRun_ = true;
        return 0;
      }
      // Needs one value per master for each of the k results: number 15 gives k = 2, so with four
      // masters n must be 8, and two values remain.
      if (n != k * masters) Fail();
      // The k blended values stay on the stack for the pops that follow.
      sp_ = static_cast<int32_t>(BlendValues(args + n, inst_->weights, masters, k) - stack_);
      quietPops_ = k;
      return 0;
    }
    case 19: {
      if (n != 1) Fail();
      int32_t at = args[0] / kFixedOne;
      sp_ -= n;
      Fixed* bca = BuildChar();
      // The whole weight vector has to fit from this index on.
      if (at < 0 || at + inst_->weightCount > inst_->buildCharLength) Fail();
      for (int32_t i = 0; i < inst_->weightCount; ++i) bca[at + i] = inst_->weights[i];
      return 0;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
      if (n != 2) Fail();
      Fixed a = args[0], b = args[1];
      sp_ -= n;
      Fixed r = m == 20 ? WrappingAdd(a, b) : m == 21 ? WrappingSub(a, b) : m == 22 ? FixedMul(a, b) : FixedDiv(a, b);
      stack_[sp_] = r;
      leave(1);
      return 0;
    }
    case 24:
    // Both numbers store args[0] at index args[1] and leave no result.
    case 26: {
      if (n != 2) Fail();
      Fixed value = args[0];
      int32_t at = args[1] / kFixedOne;
      sp_ -= n;
      Fixed* bca = BuildChar();
      if (at < 0 || at >= inst_->buildCharLength) Fail();
      bca[at] = value;
      return 0;
    }
    case 25: {
      if (n != 1) Fail();
      int32_t at = args[0] / kFixedOne;
      sp_ -= n;
      Fixed* bca = BuildChar();
      if (at < 0 || at >= inst_->buildCharLength) Fail();
      stack_[sp_] = bca[at];
      leave(1);
      return 0;
    }
    case 27: {
      if (n != 4) Fail();
      // Keeps the first value when the third is at most the fourth, else the second; equality
      // picks the first.
      Fixed r = args[2] <= args[3] ? args[0] : args[1];
      sp_ -= n;
      stack_[sp_] = r;
      leave(1);
      return 0;
    }
    case 28: {
      if (n != 0 || sp_ >= kCharStackSize) Fail();
      // With an unsigned 32-bit seed the high half is 0 to 65535, so after adding 1 the 16.16
      // result runs from 1/65536 up to 1.0 and is never 0.
      inst_->randomSeed = inst_->randomSeed * 1103515245u + 12345u;
      stack_[sp_] = static_cast<Fixed>((inst_->randomSeed >> 16) + 1);
      leave(1);
      return 0;
    }
    case 29: {
      if (n != 1 || sp_ + 1 > kCharStackSize) Fail();
      // Copies the top value above itself; taking off the argument and leaving two results makes
      // the stack one deeper.
      stack_[sp_] = stack_[sp_ - 1];
      sp_ -= n;
      leave(2);
      return 0;
    }
    case 30: {
      if (n != 2) Fail();
      Fixed t = args[0];
      args[0] = args[1];
      args[1] = t;
      sp_ -= n;
      leave(2);
      return 0;
    }
    default: {
      // OtherSubrs of the font's own: the client runs them.
      if (!cb_ || !cb_->otherSubrs) Fail();
      // The arguments first argument first, then the number; the results
      // come back in the same place, first popped first.
      Fixed area[kCharStackSize + 1];
      // As n cannot exceed the stack size, the extra element of the area is room for the routine's
      // number.
      for (int32_t i = 0; i < n; ++i) area[i] = args[i];
      area[n] = m * kFixedOne;
      sp_ -= n;
      cb_->otherSubrs(n + 1, area, mr_->callbackClient);
      // Pushed from the last to the first, so that area[0] is the first one popped.
      for (int32_t i = n - 1; i >= 0; --i) PushResult(area[i]);
      return 0;
    }
  }
}

int32_t CharRun::Escape(uint8_t op) {
  switch (op) {
    case 0:  // dotsection
      Clear();
      return 0;
    case 1: {  // vstem3
      Fixed* a = Args(6);
      // Stem positions are relative to the side bearing, so it goes along with the operands. The
      // six operands are removed whether or not hinting is on.
      if (hinting_) VStem3(inst_, a, sbx_);
      Clear();
      return 0;
    }
    case 2: {  // hstem3
      Fixed* a = Args(6);
      if (hinting_ && (inst_->flags & kInstYHints)) HStem3(inst_, a, sby_);
      Clear();
      return 0;
    }
    case 3: {
      Fixed b = Pop(), a = Pop();
      Push(a != 0 && b != 0 ? kFixedOne : 0);
      return 0;
    }
    case 4: {
      Fixed b = Pop(), a = Pop();
      Push(a != 0 || b != 0 ? kFixedOne : 0);
      return 0;
    }
    case 5:
      Push(Pop() == 0 ? kFixedOne : 0);
      return 0;
    case 6:
      return Seac();
    case 7: {
      Fixed* a = Args(4);
      return Metrics(a[0], a[1], a[2], a[3]);
    }
    case 8: {  // store
      Fixed n = Pop(), k = Pop(), j = Pop(), i = Pop();
      Registry* r = RegistryOf(i);
      int32_t cn = n / kFixedOne, ck = k / kFixedOne, cj = j / kFixedOne;
      // A range outside either array makes the command do nothing, whereas put and get treat a bad
      // index as a fault. The load command below follows the same rule.
      if (!r || !r->values || cn <= 0 || ck < 0 || cj < 0 || ck + cn > inst_->buildCharLength || cj + cn > r->count)
        return 0;
      Fixed* bca = BuildChar();
      for (int32_t x = 0; x < cn; ++x) r->values[cj + x] = bca[ck + x];
      return 0;
    }
    case 9: {
      Fixed v = Pop();
      Push(Magnitude(v));
      return 0;
    }
    case 10: {
      Fixed b = Pop(), a = Pop();
      Push(WrappingAdd(a, b));
      return 0;
    }
    case 11: {
      Fixed b = Pop(), a = Pop();
      Push(WrappingSub(a, b));
      return 0;
    }
    case 12: {
      Fixed b = Pop(), a = Pop();
      if (large_) {
        // The dividend is a plain integer here, so the divisor is reduced to one as well: 100000
        // over 4.0 becomes FixedDiv(100000, 4), which is 25000.0 in 16.16.
        Push(FixedDiv(a, b / kFixedOne));
        large_ = false;
      } else {
        Push(FixedDiv(a, b));
      }
      return 0;
    }
    case 13: {  // load
      Fixed n = Pop(), j = Pop(), i = Pop();
      Registry* r = RegistryOf(i);
      int32_t cn = n / kFixedOne, cj = j / kFixedOne;
      if (!r || !r->values || cn <= 0 || cj < 0 || cj + cn > inst_->buildCharLength || cn > r->count) return 0;
      Fixed* bca = BuildChar();
      for (int32_t x = 0; x < cn; ++x) bca[cj + x] = r->values[x];
      return 0;
    }
    case 14:
      Push(Neg(Pop()));
      return 0;
    case 15: {
      Fixed b = Pop(), a = Pop();
      Push(a == b ? kFixedOne : 0);
      return 0;
    }
    case 16:
      return CallOtherSubr();
    case 17:
      return 0;  // handled by the loop
    case 18:
      Pop();
      return 0;
    case 19:
      SetDesignPosition();
      return 0;
    case 20: {  // put
      Fixed i = Pop(), v = Pop();
      int32_t at = i / kFixedOne;
      Fixed* bca = BuildChar();
      // The sign is tested on the 16.16 value, as a fraction between -1 and 0 would truncate to
      // index 0.
      if (i < 0 || at >= inst_->buildCharLength) Fail();
      bca[at] = v;
      return 0;
    }
    case 21: {  // get
      Fixed i = Pop();
      int32_t at = i / kFixedOne;
      Fixed* bca = BuildChar();
      if (i < 0 || at >= inst_->buildCharLength) Fail();
      Push(bca[at]);
      return 0;
    }
    case 22: {  // ifelse
      Fixed d = Pop(), c = Pop(), b = Pop(), a = Pop();
      // Pops in reverse, so a and b are the choices and c and d the numbers compared; equal
      // numbers choose a.
      Push(c <= d ? a : b);
      return 0;
    }
    case 24: {
      Fixed b = Pop(), a = Pop();
      Push(FixedMul(a, b));
      return 0;
    }
    case 25: {
      Fixed b = Pop(), a = Pop();
      Push(FixedDiv(a, b));
      return 0;
    }
    case 26: {
      Fixed v = Pop();
      if (v < 0) Fail();
      // The root of a 16.16 value v is sqrt(v * 65536): 4.0 is 262144, and the root of 2 to the
      // 34th is 131072, or 2.0.
      Push(static_cast<Fixed>(std::lround(std::sqrt(static_cast<double>(v) * 65536.0))));
      return 0;
    }
    case 27: {
      Fixed v = Pop();
      Push(v);
      Push(v);
      return 0;
    }
    case 28: {
      Fixed b = Pop(), a = Pop();
      Push(b);
      Push(a);
      return 0;
    }
    case 29: {  // index
      Fixed v = Pop();
      // Counts down from the top, 0 being the top value itself; a negative index also copies the
      // top.
      int32_t i = v < 0 ? 0 : v / kFixedOne;
      if (i >= sp_) Fail();
      Push(stack_[sp_ - 1 - i]);
      return 0;
    }
    case 30: {  // roll
      Fixed jv = Pop(), nv = Pop();
      int32_t count = nv / kFixedOne, j = jv / kFixedOne;
      if (count <= 0 || count > sp_) Fail();
      Fixed* base = &stack_[sp_ - count];
      // Brings j into 0 to count - 1. Rolling a b c by 1 gives c a b; by -1, which becomes 2, it
      // gives b c a.
      j %= count;
      if (j < 0) j += count;
      Fixed tmp[kCharStackSize];
      for (int32_t x = 0; x < count; ++x) tmp[(x + j) % count] = base[x];
      std::memcpy(base, tmp, static_cast<size_t>(count) * sizeof(Fixed));
      return 0;
    }
    case 33: {  // setcurrentpoint
      Fixed* a = Args(2);
      // Changes only the character-space point. The device point is left alone, since after a flex
      // the drawing has already moved it.
      cx_ = a[0];
      cy_ = a[1];
      Clear();
      return 0;
    }
    default:
      Fail();
  }
}

// Runs one pass: numbers are pushed, commands executed, until endRun_ is set. The answer is that
// of the command which ended the pass, 1 for a composed character and 0 otherwise; faults leave by
// Fail.
int32_t CharRun::Interpret() {
  endRun_ = false;
  for (;;) {
    uint8_t v = NextByte();
    if (v >= 32) {
      Fixed number;
      // One byte covers -107 to 107, with 139 as zero. Two bytes go on from there: 247 0 is 108,
      // 250 255 is 1131, and 251 0 is -108.
      if (v <= 246) {
        number = (v - 139) * kFixedOne;
      } else if (v <= 250) {
        number = ((v - 247) * 256 + NextByte() + 108) * kFixedOne;
      } else if (v <= 254) {
        number = (-(v - 251) * 256 - NextByte() - 108) * kFixedOne;
      } else {
        uint32_t raw = 0;
        for (int i = 0; i < 4; ++i) raw = (raw << 8) | NextByte();
        int32_t value = static_cast<int32_t>(raw);
        // Up to 32000 either way the integer fits 16.16 and is scaled like the others. Beyond that
        // it is pushed unscaled, to be brought into range by a div.
        if (value >= -32000 && value <= 32000) {
          number = value * kFixedOne;
        } else {
          number = value;
          large_ = true;
        }
      }
      Push(number);
      continue;
    }
    // Any command but pop ends the results of an OtherSubr.
    bool isPop = false;
    uint8_t escape = 0;
    if (v == 12) {
      escape = NextByte();
      isPop = escape == 17;
    }
    if (isPop) {
      // The values of some OtherSubrs already lie on the stack, so their pops are just counted
      // off; otherwise a result must be waiting.
      if (quietPops_ > 0) {
        --quietPops_;
      } else {
        if (nresults_ == 0) Fail();
        Push(results_[--nresults_]);
      }
      continue;
    }
    nresults_ = 0;
    quietPops_ = 0;
    int32_t answer = 0;
    switch (v) {
      case 1: {  // hstem
        Fixed* a = Args(2);
        Fixed y = WrappingAdd(a[0], originY_), dy = a[1];
        // Stems narrower than 4 units are not hinted. The position includes the nested-design
        // origin, which is zero unless a design position was set.
        if (Magnitude(dy) >= 4 * kFixedOne && hinting_ && (inst_->flags & kInstYHints))
          RBLock(inst_, y, dy, sby_);
        Clear();
        break;
      }
      case 3: {  // vstem
        Fixed* a = Args(2);
        Fixed x = WrappingAdd(a[0], originX_), dx = a[1];
        if (Magnitude(dx) >= 4 * kFixedOne && hinting_) RXLock(inst_, x, dx, sbx_);
        Clear();
        break;
      }
      case 4: {
        Fixed* a = Args(1);
        Fixed dy = a[0];
        Clear();
        MoveTo(0, dy);
        break;
      }
      case 21: {
        Fixed* a = Args(2);
        Fixed dx = a[0], dy = a[1];
        Clear();
        MoveTo(dx, dy);
        break;
      }
      case 22: {
        Fixed* a = Args(1);
        Fixed dx = a[0];
        Clear();
        MoveTo(dx, 0);
        break;
      }
      case 5: {
        Fixed* a = Args(2);
        Fixed dx = a[0], dy = a[1];
        Clear();
        LineTo(dx, dy);
        break;
      }
      case 6: {
        Fixed* a = Args(1);
        Fixed dx = a[0];
        Clear();
        LineTo(dx, 0);
        break;
      }
      case 7: {
        Fixed* a = Args(1);
        Fixed dy = a[0];
        Clear();
        LineTo(0, dy);
        break;
      }
      case 8: {
        Fixed* a = Args(6);
        Fixed b[6];
        std::memcpy(b, a, sizeof b);
        Clear();
        CurveTo(b[0], b[1], b[2], b[3], b[4], b[5]);
        break;
      }
      case 30: {
        Fixed* a = Args(4);
        Fixed b[4];
        std::memcpy(b, a, sizeof b);
        Clear();
        // Leaves vertically and arrives horizontally, so the first x and the last y step are zero;
        // command 31 below is the mirror case.
        CurveTo(0, b[0], b[1], b[2], b[3], 0);
        break;
      }
      case 31: {
        Fixed* a = Args(4);
        Fixed b[4];
        std::memcpy(b, a, sizeof b);
        Clear();
        CurveTo(b[0], 0, b[1], b[2], 0, b[3]);
        break;
      }
      case 9:
        Clear();
        ClosePath();
        break;
      case 10:
        CallSubr();
        break;
      case 11:
        Return();
        break;
      case 12:
        answer = Escape(escape);
        break;
      case 13: {
        Fixed* a = Args(2);
        answer = Metrics(a[0], 0, a[1], 0);
        break;
      }
      case 14:
        answer = EndChar();
        break;
      case 15: {  // absolute moveto
        Fixed* a = Args(2);
        // Only x is measured from the side bearing. The target is turned into a step from the
        // current point, so that MoveTo handles flex and open subpaths as usual.
        Fixed x = WrappingAdd(a[0], sbx_), y = a[1];
        Clear();
        MoveTo(WrappingSub(x, cx_), WrappingSub(y, cy_));
        break;
      }
      case 17: {  // absolute curveto
        Fixed* a = Args(6);
        Fixed b[6];
        std::memcpy(b, a, sizeof b);
        Clear();
        Fixed x1 = WrappingAdd(b[0], sbx_), x2 = WrappingAdd(b[2], sbx_), x3 = WrappingAdd(b[4], sbx_);
        CurveTo(WrappingSub(x1, cx_), WrappingSub(b[1], cy_), WrappingSub(x2, x1), WrappingSub(b[3], b[1]), WrappingSub(x3, x2), WrappingSub(b[5], b[3]));
        break;
      }
      default:
        Fail();
    }
    // Tested after each command, since any stem may exhaust the hint memory. A restart already
    // asked for is left alone, so one event is not counted twice.
    if (hinting_ && pass_ != kPassDirect && g_hintMemory.failure && !restart_) RestartDirect();
    if (endRun_) return answer;
  }
}

int32_t CharRun::Run() {
  // Keeping the transform in force limits the run to metrics; no outline is built with it.
  if (mode_ & kModeKeepTransform) mode_ |= kModeMetricsOnly;
  bool metricsOnly = (mode_ & kModeMetricsOnly) != 0;
  // The first work buffer is brought to the hint memory's size for any outline run, hinted or not;
  // a refusal ends the run before the sink is called.
  if (!metricsOnly && res_ && res_->buffers) {
    WorkBuffer* hint = &res_->buffers[0];
    if (hint->size < kHintMemoryBytes) {
      if (!cb_ || !cb_->growBuffer || !cb_->growBuffer(hint, kHintMemoryBytes - hint->size, 0))
        return kEngineNoMemory;
    }
  }
  hinting_ = (mode_ & kModeHintsWanted) && (inst_->flags & (kInstXHints | kInstYHints)) && HintingPossible(inst_) &&
             !metricsOnly && res_ && res_->buffers && res_->buffers[0].data &&
             res_->buffers[0].size >= kHintMemoryBytes;
  // Has to precede StartHinting, which reads the current transform to choose the point transform
  // and the pixel sizes.
  if (!(mode_ & kModeKeepTransform)) LoadInstanceTransform(inst_, false);
  stroked_ = inst_->paintType == 2;
  pointTransform_ = PlainTransform;
  pass_ = kPassDirect;
  if (hinting_) StartHinting();

  sinkClient_ = mr_->sinkClient;
  // A change of orientation is put between the run and the caller's sink. The wrapper and its
  // table are members because sink_ and sinkClient_ point at them for the rest of the run.
  if (sink_ && (inst_->flags & kInstOrientation)) {
    wrapper_.inner = sink_;
    wrapper_.client = mr_->sinkClient;
    wrapper_.flags = inst_->flags & kInstOrientation;
    int32_t index = OrientationIndex(inst_->flags);
    wrapped_.begin = WrappedBegin;
    wrapped_.moveTo = kMoveToAdapters[index];
    wrapped_.lineTo = kLineToAdapters[index];
    wrapped_.curveTo = WrappedCurveTo;
    wrapped_.closePath = WrappedClosePath;
    wrapped_.end = WrappedEnd;
    sink_ = &wrapped_;
    sinkClient_ = &wrapper_;
    mode_ |= kModeWrapped;
  }

  StartPass();
  // Sent once and before holding starts, so restarts do not repeat it. A main charstring that
  // cannot be found fails in StartPass, before the sink hears anything.
  if (!metricsOnly && sink_ && sink_->begin) sink_->begin(sinkClient_);
  holding_ = hinting_ && sink_ != nullptr;
  int32_t answer = Interpret();
  // One turn for each restart; all setup above stays in force, and the pass chosen by the restart
  // decides what the next run does.
  while (restart_) {
    restart_ = false;
    StartPass();
    answer = Interpret();
  }
  Flush();
  return answer;
}

}  // namespace

// Runs a glyph and turns each way of ending into an answer: the run's own, a code thrown by Fail,
// or an error raised beneath it. An instance, a program and a mode are required; callbacks, result
// and sink may be missing.
int32_t RunCharString(Type1Instance* instance, FontProgramCallbacks* callbacks, GlyphProgram* program,
                      Type1GlyphResult* result, int32_t, const OutlineSink* sink, CharStringMode* mode) {
  if (!instance || !program || !mode) return kEngineBadArgument;
  CharRun run(instance, callbacks, program, result, sink, mode);
  int32_t answer = 0;
  HandlerFrame frame;
  bool ok = RunProtected(frame, [&] {
    try {
      answer = run.Run();
    } catch (const RunEnd& e) {
      answer = e.code;
      // What the failing pass had drawn so far still goes to the sink.
      run.Flush();
    }
  });
  // Only the bit for a composed character returns to the caller; the other bits set during the run
  // stay private to it.
  mode->mode = (mode->mode & ~kModeSeacMet) | (run.ModeWord() & kModeSeacMet);
  if (!ok) {
    // Raised codes 256 to 272, except 260, map to 0 down to -16, so 264 becomes -8. Other codes
    // are not this function's to answer and go on to the enclosing handler.
    if (frame.code >= 256 && frame.code <= 272 && frame.code != 260) {
      answer = 256 - frame.code;
    } else {
      Reraise(frame);
    }
  }
  return answer;
}
