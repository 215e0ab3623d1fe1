// The font package's CMap frames: CMaps under definition, one frame per cid_begincmap, popped level by level at restore.
#include "interp/fonts/cmapframes.h"

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"

namespace {

struct CMapRange {
  CMapRange* next;
  uint32_t low;
  uint32_t high;
  uint32_t value;
};

struct CMapBlock {
  CMapBlock* next;
};

struct CMapFrame {
  CMapFrame* previous;
  CMapRange* ranges[kCMapRangeTables];
  CMapBlock* blocks;
  uint32_t level;
  bool isStatic;
};

struct CMapStatics {
  CMapFrame* top;
};

CMapStatics* g_cmapStatics = nullptr;
RecordPool* g_rangePool = nullptr;
CMapFrame g_staticFrame;
bool g_staticFrameFree = true;

CMapFrame* Top() { return g_cmapStatics ? g_cmapStatics->top : nullptr; }

void CMapStaticsNotify(StaticsReason reason) { ResetCMapFrame(static_cast<uint32_t>(reason)); }

}  // namespace

void PushCMapFrame() {
  if (!g_cmapStatics) FatalSystemError(kFatalNoCMapStatics);
  CMapFrame* f = nullptr;
  if (g_staticFrameFree) {
    f = &g_staticFrame;
    g_staticFrameFree = false;
  } else {
    Allocator* a = DefaultAllocator();
    f = a ? static_cast<CMapFrame*>(a->ops->Alloc(a, sizeof(CMapFrame))) : nullptr;
    if (!f) RaiseLimitCheck();
  }
  *f = CMapFrame{};
  f->isStatic = f == &g_staticFrame;
  f->level = g_localSaveLevel;
  f->previous = g_cmapStatics->top;
  g_cmapStatics->top = f;
}

void AddCMapRange(uint32_t table, uint32_t low, uint32_t high, uint32_t value) {
  CMapFrame* f = Top();
  if (!f) FatalSystemError(kFatalNoFrame);
  if (table >= kCMapRangeTables) FatalSystemError(kFatalCMapTable);
  auto* r = static_cast<CMapRange*>(g_rangePool->ops->Alloc(g_rangePool));
  *r = CMapRange{f->ranges[table], low, high, value};
  f->ranges[table] = r;
}

void* AddCMapBlock(uint32_t bytes) {
  CMapFrame* f = Top();
  if (!f) FatalSystemError(kFatalNoFrame);
  Allocator* a = DefaultAllocator();
  auto* b = a ? static_cast<CMapBlock*>(a->ops->Alloc(a, sizeof(CMapBlock) + bytes)) : nullptr;
  if (!b) RaiseLimitCheck();
  b->next = f->blocks;
  f->blocks = b;
  return b + 1;
}

void PopCMapFrame() {
  CMapFrame* f = Top();
  if (!f) FatalSystemError(kFatalNoFrame);
  for (CMapRange*& head : f->ranges) {
    while (head) {
      CMapRange* next = head->next;
      g_rangePool->ops->Free(g_rangePool, head);
      head = next;
    }
  }
  Allocator* a = DefaultAllocator();
  while (f->blocks) {
    CMapBlock* next = f->blocks->next;
    a->ops->Free(a, f->blocks);
    f->blocks = next;
  }
  g_cmapStatics->top = f->previous;
  if (f->isStatic)
    g_staticFrameFree = true;
  else
    a->ops->Free(a, f);
}

uint32_t CMapFrameDepth() {
  uint32_t n = 0;
  for (CMapFrame* f = Top(); f; f = f->previous) ++n;
  return n;
}

uint32_t TopCMapFrameLevel() { return Top() ? Top()->level : 0; }

uint32_t CMapRangeCount() {
  uint32_t n = 0;
  for (CMapFrame* f = Top(); f; f = f->previous) {
    for (CMapRange* r : f->ranges)
      for (; r; r = r->next) ++n;
    for (CMapBlock* b = f->blocks; b; b = b->next) ++n;
  }
  return n;
}

void DiscardCMapFramesOnRestore(VMEventReason reason, const VMEvent* event) {
  if (reason != VMEventReason::LevelDropped) return;
  while (Top() && static_cast<int32_t>(Top()->level) > event->level) PopCMapFrame();
}

void ResetCMapFrame(uint32_t reason) {
  if (reason == static_cast<uint32_t>(StaticsReason::New) && g_cmapStatics) g_cmapStatics->top = nullptr;
}

void InitCMapFrames(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_staticFrameFree = true;
    g_rangePool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(CMapRange), 32, 0, 0, 0);
    RegisterStaticBlock(reinterpret_cast<void**>(&g_cmapStatics), sizeof(CMapStatics), CMapStaticsNotify,
                        (1u << 0) | (1u << 1) | (1u << 4));
  } else if (reason == InitReason::RegisterOperators) {
    RegisterVMNotifyProc(DiscardCMapFramesOnRestore, 1u << 0);
  }
}
