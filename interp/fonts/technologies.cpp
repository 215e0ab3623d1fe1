// Font technologies by FontType, the rasterizers' five work buffers and the default outline sink.
#include "interp/fonts/technologies.h"

#include <cstdio>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/pathops.h"
#include "interp/paths/scanfill.h"
#include "interp/access.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"

namespace {

constexpr uint32_t kTechnologyBytes = 52;  // the record size that reports count
constexpr uint32_t kAllocationUnit = 64;
// A buffer grown during a build is kept for the next one up to this size.
constexpr uint32_t kKeptBufferLimit = 65536;

// Chains of technologies hashed by key. A new technology goes to the head of its chain, so with
// two of one key FindFontTechnology returns the later one, while ForEachFontTechnology visits
// both.
FontTechnology* g_buckets[kTechnologyBuckets];
// The blocks allocated at set-up, which stay in place across builds. A build works on copies of
// these entries in g_working, so growing a buffer replaces the copy's pointer and leaves the
// start-up block for the next build.
WorkBuffer g_startUp[kWorkBuffers];
WorkBuffer g_working[kWorkBuffers];
// Blocks grown in earlier builds, which the next build starts with; given
// back when memory runs short and at shut-down.
WorkBuffer g_kept[kWorkBuffers];
// Index of the one work buffer that uses the scan buffer's memory, or -1 if none does. Its
// start-up entry has a size but a null data pointer, as the memory is held only between
// AcquireWorkBuffers and ReleaseWorkBuffers.
int32_t g_borrowIndex = -1;
bool g_borrowed = false;
void* g_scanBuffer = nullptr;
RecordPool* g_buildPool = nullptr;
uint32_t g_buildRecordSize = 0;
Fixed g_offsetAmount = 0;

// The cast makes a negative key, such as the default technology's -1, give a valid index; a signed
// remainder could be negative.
uint32_t Bucket(int32_t key) { return static_cast<uint32_t>(key) % kTechnologyBuckets; }

int32_t CheckNothing(FontTechnology*, const PSObject&, int32_t) { return 0; }
void BuildInvalid(FontTechnology*, GlyphRef*) { RaiseInvalidFont(); }

uint32_t RoundToUnits(uint32_t bytes) { return (bytes + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit; }

void* GrowthAlloc(uint32_t bytes) {
  Allocator* a = DefaultAllocator();
  return a ? a->ops->Alloc(a, bytes) : nullptr;
}
void GrowthFree(void* p) {
  Allocator* a = DefaultAllocator();
  if (a && p) a->ops->Free(a, p);
}

void FreeKeptBuffers() {
  for (WorkBuffer& k : g_kept) {
    if (k.data) GrowthFree(k.data);
    k = WorkBuffer{};
  }
}

// Frees idle blocks only: AcquireWorkBuffers empties g_kept as it hands blocks out, so a reclaim
// in the middle of a build does not touch the buffers in use.
void KeptBuffersPressure(int32_t op, void*) {
  if (op == kMemOpReclaim || op == kMemOpReclaimHard) FreeKeptBuffers();
}

// Raises sizes to the largest need per buffer. Index -1 asks a technology's otherSubrs for its
// sizes; asked starts at zero, so an entry left unfilled raises nothing. Needs of 500 and 800 for
// one buffer give 800.
void AskSizes(FontTechnology* t, void* data) {
  auto* sizes = static_cast<uint32_t*>(data);
  if (!t->callbacks || !t->callbacks->otherSubrs || t->key < 0) return;
  uint32_t asked[kWorkBuffers] = {};
  t->callbacks->otherSubrs(-1, asked, nullptr);
  for (uint32_t i = 0; i < kWorkBuffers; ++i)
    if (asked[i] > sizes[i]) sizes[i] = asked[i];
}

// The client is an optional matrix; with null the point is only converted from fixed to float.
FloatPoint SinkPoint(const FixedPoint* p, void* client) {
  FloatPoint f{FixedToFloat(p->x), FixedToFloat(p->y)};
  if (auto* m = static_cast<const Matrix*>(client)) TransformPoint(f.x, f.y, m, &f);
  return f;
}

void SinkBegin(void*) { NewPath(); }
void SinkMoveTo(const FixedPoint* p, void* client) {
  FloatPoint f = SinkPoint(p, client);
  PathMoveTo(f.x, f.y, GetGStatePath());
}
void SinkLineTo(const FixedPoint* p, void* client) {
  FloatPoint f = SinkPoint(p, client);
  PathLineTo(f.x, f.y, GetGStatePath());
}
void SinkCurveTo(const FixedPoint*, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* e, void* client) {
  FloatPoint a = SinkPoint(c1, client), b = SinkPoint(c2, client), c = SinkPoint(e, client);
  PathCurveTo(a.x, a.y, b.x, b.y, c.x, c.y, GetGStatePath());
}
void SinkClose(void*) { PathClosePath(GetGStatePath()); }
void SinkEnd(void*) {}

void MaxBuildRecord(FontTechnology* t, void* data) {
  auto* size = static_cast<uint32_t*>(data);
  if (t->buildRecordSize > *size) *size = t->buildRecordSize;
}

void DefineFontTypeResource(FontTechnology* t, void*) {
  if (t->key < 0) return;
  char text[96];
  // Only where the resource machinery exists (not while the image is made).
  PSObject name = LanguageRootEntry(kLangResourceStatus), internal, proc;
  GetInternalDict(&internal);
  if (OperatorBootstrap() || !IsType(name, PSObjectType::Name) || !DictFind(internal, name, &proc)) return;
  // Both branches leave the operand stack as it was: resourcestatus returns two values on success,
  // popped along with the spare key, and defineresource returns the instance. The text is 80
  // characters plus at most ten digits, which fits the array.
  std::snprintf(text, sizeof text, "%d dup/FontType resourcestatus{pop pop pop}{dup/FontType defineresource pop}ifelse",
                int(t->key));
  RunString(text);
}

}  // namespace

const OutlineSink kPathOutlineSink = {SinkBegin, SinkMoveTo, SinkLineTo, SinkCurveTo, SinkClose, SinkEnd};

// The private bytes follow the record in the same zeroed block, so callbacks is null until the
// caller sets it, and AskSizes passes over such a technology.
FontTechnology* NewFontTechnology(int32_t key, uint32_t privateBytes) {
  static_assert(kTechnologyBytes <= sizeof(FontTechnology));
  auto* t = static_cast<FontTechnology*>(DefaultAllocZeroed(sizeof(FontTechnology) + privateBytes));
  if (!t) RaiseLimitCheck();
  t->key = key;
  t->next = g_buckets[Bucket(key)];
  g_buckets[Bucket(key)] = t;
  return t;
}

FontTechnology* FindFontTechnology(int32_t key) {
  for (FontTechnology* t = g_buckets[Bucket(key)]; t; t = t->next)
    if (t->key == key) return t;
  return nullptr;
}

// The link is read after proc returns, so proc must not free the technology it is given.
void ForEachFontTechnology(void (*proc)(FontTechnology* t, void* data), void* data) {
  for (FontTechnology* head : g_buckets)
    for (FontTechnology* t = head; t; t = t->next) proc(t, data);
}

FontTechnology* NewDefaultTechnology() {
  FontTechnology* t = NewFontTechnology(-1, 0);
  t->checkFont = CheckNothing;
  t->buildGlyph = BuildInvalid;
  return t;
}

WorkBuffer* WorkingBuffers() { return g_working; }
const WorkBuffer* StartUpBuffers() { return g_startUp; }
int32_t BorrowedBufferIndex() { return g_borrowIndex; }

// Technologies must be registered before this runs, or their needs are not counted.
void SetUpWorkBuffers() {
  if (!g_borrowed) FreeKeptBuffers();
  uint32_t sizes[kWorkBuffers] = {};
  ForEachFontTechnology(AskSizes, sizes);
  int32_t scanSize = 0;
  void* scan = AcquireScanBuffer(&scanSize);
  // The scan buffer is taken only to learn its size. From here on the pointer serves as a flag
  // that there is one.
  if (scan) ReleaseScanBuffer(scan);
  g_borrowIndex = -1;
  for (uint32_t i = 0; i < kWorkBuffers; ++i) {
    g_startUp[i] = WorkBuffer{};
    if (sizes[i] == 0) continue;
    // The first buffer in use that fits takes the scan buffer, and later ones get their own
    // blocks. With a scan buffer of 20000 bytes and needs of 30000, 8000 and 5000, the second
    // borrows it.
    if (g_borrowIndex < 0 && scan && sizes[i] <= uint32_t(scanSize)) {
      g_borrowIndex = int32_t(i);
      g_startUp[i].size = uint32_t(scanSize);
      continue;
    }
    g_startUp[i].data = GrowthAlloc(sizes[i]);
    if (!g_startUp[i].data) RaiseLimitCheck();
    g_startUp[i].size = sizes[i];
  }
}

// Builds cannot nest: a second call before ReleaseWorkBuffers is fatal.
void AcquireWorkBuffers() {
  if (g_borrowed) FatalSystemError(kFatalWorkBuffers);
  for (uint32_t i = 0; i < kWorkBuffers; ++i) {
    g_working[i] = g_kept[i].data ? g_kept[i] : g_startUp[i];
    g_kept[i] = WorkBuffer{};
  }
  if (g_borrowIndex >= 0) {
    int32_t size = 0;
    g_scanBuffer = AcquireScanBuffer(&size);
    if (!g_scanBuffer || uint32_t(size) < g_startUp[g_borrowIndex].size) FatalSystemError(kFatalWorkBuffers);
    // This overwrites whatever pointer the slot had, so a kept block here would be lost;
    // ReleaseWorkBuffers therefore frees a grown block of this slot.
    g_working[g_borrowIndex].data = g_scanBuffer;
  }
  g_borrowed = true;
}

void ReleaseWorkBuffers() {
  for (uint32_t i = 0; i < kWorkBuffers; ++i) {
    WorkBuffer& w = g_working[i];
    if (w.data && w.data != g_startUp[i].data && w.data != g_scanBuffer) {
      // A grown block serves the next build, unless it stands in for the
      // scan buffer or is large.
      if (int32_t(i) != g_borrowIndex && w.size <= kKeptBufferLimit && !g_kept[i].data) {
        g_kept[i] = w;
      } else {
        GrowthFree(w.data);
      }
    }
    w = WorkBuffer{};
  }
  // Released through its own pointer, since the working entry may have been moved to a grown
  // block.
  if (g_scanBuffer) ReleaseScanBuffer(g_scanBuffer);
  g_scanBuffer = nullptr;
  g_borrowed = false;
}

// Adds bytes to the buffer's present size and returns 1, or 0 if no memory is left. With keep the
// old contents are copied and survive a failure; without it the old block is given up first, so a
// failure leaves data null.
int32_t GrowWorkBuffer(WorkBuffer* w, uint32_t bytes, int32_t keep) {
  if (bytes == 0) return 1;
  int32_t i = static_cast<int32_t>(w - g_working);
  bool own = i >= 0 && i < int32_t(kWorkBuffers);
  auto isStartUp = [&](void* p) { return p == g_scanBuffer || (own && p == g_startUp[i].data); };
  if (!keep) {
    if (w->data && !isStartUp(w->data)) GrowthFree(w->data);
    w->data = nullptr;
    // A working buffer retains its size, so it grows even when its contents are dropped: 1000
    // bytes plus 100 gives 1100, rounded up to 1152.
    if (!own) w->size = 0;
  }
  uint32_t size = RoundToUnits(w->size + bytes);
  void* block = GrowthAlloc(size);
  if (!block) return 0;
  if (keep && w->data) std::memcpy(block, w->data, w->size);
  if (w->data && !isStartUp(w->data)) GrowthFree(w->data);
  w->data = block;
  w->size = size;
  return 1;
}

int32_t EngineFault() {
  FatalSystemError(kFatalEngineFault);
  return 1;
}

Fixed OutlineOffsetAmount() { return g_offsetAmount; }
uint32_t GlyphBuildRecordSize() { return g_buildRecordSize; }

// The pool exists only after LateSetUp. Its records have one size, enough for the largest that a
// technology had asked for by then, and are cleared on each allocation because the pool reuses
// them.
void* NewGlyphBuildRecord() {
  if (!g_buildPool) RaiseLimitCheck();
  void* r = g_buildPool->ops->Alloc(g_buildPool);
  std::memset(r, 0, g_buildRecordSize);
  return r;
}

void FreeGlyphBuildRecord(void* record) {
  if (record && g_buildPool) g_buildPool->ops->Free(g_buildPool, record);
}

// The stages must come in order: ResetStatics empties the table without freeing anything,
// RegisterOperators sizes the buffers from the technologies registered since, and LateSetUp fixes
// the record size.
void InitGlyphBuild(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    for (FontTechnology*& b : g_buckets) b = nullptr;
    for (uint32_t i = 0; i < kWorkBuffers; ++i) g_startUp[i] = g_working[i] = g_kept[i] = WorkBuffer{};
    g_borrowIndex = -1;
    g_borrowed = false;
    g_scanBuffer = nullptr;
    g_buildPool = nullptr;
    g_buildRecordSize = 0;
    g_offsetAmount = 29491;
    if (DefaultAllocator()) {
      PageArbiterOps* a = PageArbiter();
      a->AddReclaimObserver(a, kDefaultStorageClass, KeptBuffersPressure, nullptr);
    }
  } else if (reason == InitReason::RegisterOperators) {
    SetUpWorkBuffers();
    NewDefaultTechnology();
  } else if (reason == InitReason::LateSetUp) {
    ForEachFontTechnology(DefineFontTypeResource, nullptr);
    // The least record size: technologies asking for 200 leave 232, and one asking for 300 raises
    // it to 300.
    uint32_t size = 232;
    ForEachFontTechnology(MaxBuildRecord, &size);
    g_buildRecordSize = size;
    g_buildPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), int32_t(size), 0, 0, 0, 0);
  } else if (reason == InitReason::ShutDown) {
    if (!g_borrowed) FreeKeptBuffers();
  }
}
