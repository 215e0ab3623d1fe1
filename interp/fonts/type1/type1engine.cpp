// The Type 1 engine's procedure table: instance lifecycle, outline and metrics builds, status slots.
#include "interp/fonts/type1/type1engine.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/fonts/type1/glyphprogram.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/outlinememory.h"

namespace {

using OutlineWalker = int32_t (*)(const OutlineBlock*, const OutlineSink*, Fixed*, bool, void*, void*, void*);

int32_t g_options = 0;
// Replays the stored outline to the caller's sink as the last step of BuildOutline.
OutlineWalker g_walker = WalkStoredOutline;


// The bitmap slots are filled rather than left null, but a call ends in a fatal error: this engine
// delivers outlines and metrics.
int32_t NoBitmapInBuffer(void*, FontProgramCallbacks*, void*, void*, void*) {
  FatalSystemError(kFatalNoId);
}

int32_t NoBitmapInto(void*, FontProgramCallbacks*, void*, void*, void*, void*) {
  FatalSystemError(kFatalNoId);
}

int32_t NothingToRelease() { return 0; }

Type1Instance* AsInstance(void* p) { return static_cast<Type1Instance*>(p); }

// Raised engine failures (256..272) answer 256 - code.
bool IsEngineFailure(int32_t code) { return code >= 256 && code <= 272; }

// A null block is skipped, so an instance whose buffers were never allocated can be freed by the
// same path.
void FreeThroughCallbacks(FontProgramCallbacks* callbacks, void* block, void* client) {
  if (block && callbacks && callbacks->free) callbacks->free(block, client);
}

}  // namespace

int32_t Type1EngineOptions() { return g_options; }

// Registering also resets the walker and the options word, which are shared by all instances.
int32_t RegisterType1Rasterizer(FontEngineProcs* table) {
  table->createInstance = CreateInstance;
  table->destroyInstance = DestroyInstance;
  table->buildBitmapInBuffer = NoBitmapInBuffer;
  table->buildBitmapInto = NoBitmapInto;
  table->buildOutline = BuildOutline;
  table->buildMetrics = BuildMetrics;
  table->getEngineLimits = GetEngineLimits;
  table->setDesignWeights = SetDesignWeights;
  table->transformGlyphPoint = TransformGlyphPoint;
  table->releasePermanentMemory = NothingToRelease;
  table->takeStatus = TakeStatus;
  table->waitStatus = WaitStatus;
  table->checkStatus = CheckStatus;
  table->waitCheck = WaitCheck;
  table->resetInstance = ResetInstance;
  table->queryFeature = QueryFeature;
  table->version = kType1EngineVersion;
  g_walker = WalkStoredOutline;
  g_options = 0;
  g_options &= ~0x200;
  return 0;
}

int32_t CreateInstance(const void* description, const Fixed* matrix, const Fixed* weights, const int32_t* options,
                       FontProgramCallbacks* callbacks, void** instance, void* client) {
  // Cleared before the arguments are checked, so a caller that ignores the answer still finds null
  // after a refusal.
  if (instance) *instance = nullptr;
  if (!description || !matrix || !options || !callbacks || !instance || !callbacks->allocate)
    return kEngineBadArgument;
  void* block = callbacks->allocate(sizeof(Type1Instance), client);
  if (!block) return kEngineNoMemory;
  // The zero fill leaves the secondary and buildCharArray pointers null, so DestroyInstance can
  // take down an instance whose setup stopped early.
  std::memset(block, 0, sizeof(Type1Instance));
  auto* inst = static_cast<Type1Instance*>(block);
  callbacks->unit = kFixedOne;
  int32_t r = SetupType1Instance(inst, static_cast<const Type1Description*>(description), matrix, weights, options);
  if (r != 0) {
    // DestroyInstance refuses an instance that is not idle; without this line a failed setup could
    // leave the block allocated.
    inst->state = kStateIdle;
    DestroyInstance(inst, callbacks, client);
    return r;
  }
  *instance = inst;
  return kEngineDone;
}

int32_t DestroyInstance(void* instance, FontProgramCallbacks* callbacks, void* client) {
  Type1Instance* inst = AsInstance(instance);
  if (!inst) return kEngineBadArgument;
  // Nothing has been freed at this point, so a refused instance stays usable. The caller has to
  // collect the status first and then try again.
  if (inst->state != kStateIdle) return kEngineBusy;
  FreeThroughCallbacks(callbacks, inst->secondary, client);
  FreeThroughCallbacks(callbacks, inst->buildCharArray, client);
  // The instance goes last because the two pointers above are read from it.
  FreeThroughCallbacks(callbacks, inst, client);
  return kEngineDone;
}

// Runs the charstring into a stored outline first and replays it to the caller's sink afterwards,
// so a charstring that fails sends the sink nothing. Success leaves the state at kStateDone and
// answers kEngineBusy; the caller must take the status before the instance accepts another build.
int32_t BuildOutline(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                     const OutlineSink* sink, int32_t flags, void* client) {
  Type1Instance* inst = AsInstance(instance);
  if (!inst || !result || !sink) return kEngineBadArgument;
  if (inst->state != kStateIdle) return kEngineWrongState;
  inst->state = kStateBusy;
  auto* res = static_cast<Type1GlyphResult*>(result);
  auto* program = static_cast<GlyphProgram*>(glyph);
  OutlineMemory memory{};
  memory.callbacks = callbacks;
  memory.client = client;
  SeacRecord composite{};
  // Of the caller's flags just the hints bit gets through; the other mode bits are chosen here.
  CharStringMode mode{g_options | kModeOutline | (flags & kModeHintsWanted), &composite, client, &memory};
  int32_t answer = kEngineDone;
  HandlerFrame f;
  // Raised errors are caught so that the outline memory can be freed before they are answered or
  // raised again.
  bool ok = RunProtected(f, [&] {
    OutlineGetMemory(&memory);
    answer = RunCharString(inst, callbacks, program, res, 0, &kStoredOutlineSink, &mode);
    // Answer 1 means the charstring was a seac composite and has filled in the shift. The accent
    // then runs first and the base second, both into the same stored outline.
    if (answer == 1) {
      AppendShiftToggle(&memory, composite.dx, composite.dy);
      CharMetrics scratch{};
      Type1GlyphResult accent = *res;
      // The accent writes its metrics to a scratch record; otherwise its width and sidebearing
      // would replace the composite's.
      accent.metrics = &scratch;
      mode.mode |= kModeSeacAccent;
      answer = RunCharString(inst, callbacks, program, &accent, 0, &kStoredOutlineSink, &mode);
      // A component that is itself a composite is refused, which limits the nesting to one level.
      if (answer == 1) answer = kEngineAccentFailed;
      if (answer == 0) {
        // A zero shift ends the accent's shift, so the base is stored at its own place.
        AppendShiftToggle(&memory, 0, 0);
        OutlineSink base = kStoredOutlineSink;
        // The base carries on the outline that is already begun. With begin left in place the
        // glyph would be begun twice.
        base.begin = nullptr;
        mode.mode = g_options | (flags & kModeHintsWanted) | 0x8A;
        answer = RunCharString(inst, callbacks, program, res, 0, &base, &mode);
        if (answer == 1) answer = kEngineAccentFailed;
      }
    }
    if (answer == 0) {
      AppendOutlineEnd(&memory);
      // The orientation adapters of the run have already turned the points
      // back, so the stored outline is replayed as it stands.
      Fixed scratchBox[4];
      answer = g_walker(memory.first, sink, res->box ? res->box : scratchBox, false, client, nullptr, nullptr);
    }
  });
  // Copied out before the memory is freed. The freeing comes ahead of the failure branch, so it
  // happens on both ways out.
  bool drawn = memory.drawn;
  FreeOutlineMemory(&memory);
  if (!ok) {
    inst->state = kStateIdle;
    // An engine failure becomes a plain answer, for example 258 becomes -2. Other codes belong to
    // someone else and are raised again once the instance is idle.
    if (IsEngineFailure(f.code)) return 256 - f.code;
    Reraise(f);
  }
  // A glyph that drew nothing gets an empty box at the origin in place of whatever the box held.
  if (!drawn && res->box) res->box[0] = res->box[1] = res->box[2] = res->box[3] = 0;
  if (answer != 0) {
    inst->state = kStateIdle;
    return answer;
  }
  inst->state = kStateDone;
  return kEngineBusy;
}

// Runs the charstring with neither sink nor outline memory. Unlike BuildOutline it raises engine
// failures again instead of turning them into answers, so the caller needs a handler.
int32_t BuildMetrics(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* client) {
  Type1Instance* inst = AsInstance(instance);
  if (!inst || !result) return kEngineBadArgument;
  if (inst->state != kStateIdle) return kEngineWrongState;
  inst->state = kStateBusy;
  SeacRecord composite{};
  CharStringMode mode{g_options | kModeMetricsOnly, &composite, client, nullptr};
  int32_t answer = 0;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    answer = RunCharString(inst, callbacks, static_cast<GlyphProgram*>(glyph), static_cast<Type1GlyphResult*>(result),
                           0, nullptr, &mode);
  });
  if (!ok) {
    inst->state = kStateIdle;
    Reraise(f);
  }
  // Answer 1, a composite, counts as success here: its own metrics are already set, and the
  // components would add only outlines.
  if (answer != 0 && answer != 1) {
    inst->state = kStateIdle;
    return answer;
  }
  inst->state = kStateDone;
  return kEngineBusy;
}

int32_t GetEngineLimits(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e) {
  *a = 16384;
  *b = 2048;
  *c = 3072;
  *d = 4096;
  *e = 3072;
  return 0;
}

// The weights are copied and registry 0 points at the copy inside the instance, so the caller's
// array may go away after the call. A refused call changes nothing.
int32_t SetDesignWeights(const Fixed* weights, int32_t count, void* instance) {
  Type1Instance* inst = AsInstance(instance);
  if (!weights || !inst || count < 1 || count > kMaxDesignWeights) return kEngineBadArgument;
  inst->weightCount = count;
  for (int32_t i = 0; i < count; ++i) inst->weights[i] = weights[i];
  inst->registries[0] = {count, inst->weights};
  return 0;
}

// Applies the instance matrix and then undoes the orientation recorded in the flags. With a 90
// degree matrix at 1/64, (128, 64) gives (-1, 2).
Fixed TransformGlyphPoint(void* instance, Fixed x, Fixed y, FixedPoint* out) {
  const Type1Instance* inst = AsInstance(instance);
  const Fixed* m = inst->matrix;
  // The three terms are added in 64 bits and held to the Fixed range, so a far point stops at the
  // limit instead of wrapping to the other side.
  auto sum = [](int64_t a, int64_t b, int64_t c) {
    int64_t s = a + b + c;
    return static_cast<Fixed>(s > kFixedMax ? kFixedMax : s < kFixedMin ? kFixedMin : s);
  };
  Fixed rx = sum(FixedMul(m[0], x), FixedMul(m[2], y), m[4]);
  Fixed ry = sum(FixedMul(m[1], x), FixedMul(m[3], y), m[5]);
  // The signs come before the swap. In the other order a single negate flag would act on the wrong
  // axis.
  if (inst->flags & kInstNegateX) rx = -rx;
  if (inst->flags & kInstNegateY) ry = -ry;
  if (inst->flags & kInstSwapped) {
    Fixed t = rx;
    rx = ry;
    ry = t;
  }
  out->x = rx;
  out->y = ry;
  return rx;
}

// Reading a finished status uses it up: the state falls back to idle and the next call answers
// idle. A build in progress or busy is reported and left alone.
int32_t TakeStatus(void* instance) {
  Type1Instance* inst = AsInstance(instance);
  int32_t s = inst->state;
  if (s != kEngineInProgress && s != kEngineBusy) inst->state = kStateIdle;
  return s;
}

// One thread: a busy state cannot change while we wait, so one look answers.
int32_t WaitStatus(void* instance) { return TakeStatus(instance); }

// Works as TakeStatus does, except that a build in progress is also answered as kEngineBusy.
int32_t CheckStatus(void* instance) {
  Type1Instance* inst = AsInstance(instance);
  int32_t s = inst->state;
  if (s == kEngineInProgress || s == kEngineBusy) return kEngineBusy;
  inst->state = kStateIdle;
  return s;
}

int32_t WaitCheck(void* instance) { return CheckStatus(instance); }

// Makes any state but idle count as done, even busy. The instance is not idle yet: the status must
// still be taken before it can be destroyed or used for a build.
int32_t ResetInstance(void* instance) {
  Type1Instance* inst = AsInstance(instance);
  if (inst->state == kStateIdle) return kEngineIdle;
  inst->state = kStateDone;
  return 0;
}

int32_t QueryFeature(int32_t) { return 0; }
