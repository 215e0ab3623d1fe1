// Pooled reference-counted objects: the display-list elements and graphics-state objects of the content writer.
#include "pdfout/resources/pooledobjects.h"

#include "interp/base/messages.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fatalids.h"

namespace {

// Objects live in one chunk pool per kind and are counted by hand. The kinds table must be set
// before InitPooledObjectKinds sizes the pools, and both come before the first allocation. A new
// object starts at count 0, so its first holder has to retain it; the release that brings the
// count back to 0 calls the kind's procedure, which is left to return the record.
constexpr int32_t kKindBits = 15;

ContentElementClass* const* g_kinds = nullptr;
int32_t g_kindCount = 0;
bool g_allocating[kKindBits];

// 0x100 gives 8 and 0x4000 gives 14; zero or a value with two bits set gives -1.
int32_t BitNumber(uint32_t kindBit) {
  for (int32_t i = 0; i < kKindBits; ++i)
    if (kindBit == (1u << i)) return i;
  return -1;
}

}  // namespace

void SetPooledObjectKinds(ContentElementClass* const* kinds, int32_t count) {
  g_kinds = kinds;
  g_kindCount = count;
}

void InitPooledObjectKinds() {
  for (bool& b : g_allocating) b = false;
  for (int32_t i = 0; i < g_kindCount; ++i) {
    ContentElementClass* kind = g_kinds[i];
    if (kind->objectSize < sizeof(ContentElement) || BitNumber(kind->kindBit) < 0) FatalSystemError(kFatalObjectSize);
    InitChunkPool(kind->pool, kind->objectSize);
    if (kind->classInit) kind->classInit(kind);
  }
}

ContentElement* AllocPooledObject(const ContentElementClass* kind) {
  int32_t bit = BitNumber(kind->kindBit);
  // While this is set ResetPooledObjects skips the kind, so it cannot free chunks under a running
  // TakePooledRecord.
  if (bit >= 0) g_allocating[bit] = true;
  auto* e = static_cast<ContentElement*>(TakePooledRecord(kind->pool));
  if (bit >= 0) g_allocating[bit] = false;
  if (!e) return nullptr;
  e->kind = kind;
  e->refCount = 0;
  return e;
}

void FreePooledObject(ContentElement* object) {
  if (!object || !ReturnPooledRecord(object->kind->pool, object)) PDFRaiseRangeCheck();
}

void RetainPooledObject(ContentElement* object) {
  if (object) ++object->refCount;
}

void ReleasePooledObject(ContentElement* object) {
  if (!object || object->refCount == 0) return;
  if (--object->refCount == 0 && object->kind->release) object->kind->release(object);
}

void ResetPooledObjects() {
  for (int32_t i = 0; i < g_kindCount; ++i) {
    ContentElementClass* kind = g_kinds[i];
    int32_t bit = BitNumber(kind->kindBit);
    if (bit >= 0 && g_allocating[bit]) continue;
    FreeEmptyChunks(kind->pool);
  }
}
