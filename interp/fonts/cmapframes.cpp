// CMap building: the records of CMaps under definition, one per cid_begincmap on a per-context stack, their range lists and name tables, and the internal CMap operators.
#include "interp/fonts/cmapframes.h"

#include <cstring>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontnames.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"

namespace {

// Header of one allocation whose name bytes follow it directly. Each entry is a length byte and
// then the text, so "abc" takes four bytes. `used` counts the filled bytes, not the capacity.
struct NameBlock {
  NameBlock* next;
  uint32_t used;
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// State of one CMap being built. In the lists, index 0 takes character and CID mappings, 1 notdef
// ranges and 2 codespace ranges. The frame owns its range nodes and name blocks until PopCMapFrame
// releases them.
struct CMapFrame {
  CMapFrame* previous;
  RangeList lists[kCMapRangeTables];
  NameBlock* blocks;  // oldest first
  uint32_t nameBytes;
  uint32_t longestName;
  // Stamped into the flags of ranges added by AppendNode from then on; ranges already in the lists
  // keep the number they were given.
  uint32_t fontNumber;
  uint32_t highestFont;
  uint32_t level;
  bool isStatic;
};

// Per-context part of the state: just the head of the frame stack. The node pool and the static
// frame below are shared by all contexts.
struct CMapStatics {
  CMapFrame* top;
};

CMapStatics* g_cmapStatics = nullptr;
RecordPool* g_rangePool = nullptr;
// Serves one build at a time without a heap allocation; a build begun while it is taken gets a
// heap frame instead. `isStatic` tells PopCMapFrame which of the two it is releasing.
CMapFrame g_staticFrame;
bool g_staticFrameFree = true;

CMapFrame* Top() { return g_cmapStatics ? g_cmapStatics->top : nullptr; }

void CMapStaticsNotify(StaticsReason reason) { ResetCMapFrame(static_cast<uint32_t>(reason)); }

RangeNode* AllocNode(void*) { return static_cast<RangeNode*>(g_rangePool->ops->TryAlloc(g_rangePool)); }
void FreeNode(RangeNode* n, void*) { g_rangePool->ops->Free(g_rangePool, n); }

// For operators a job can call: a missing cid_begincmap is the job's error and raises typecheck.
// The entry points for internal callers treat a missing frame as fatal instead.
CMapFrame* RequireFrame() {
  CMapFrame* f = Top();
  if (!f) RaiseTypeCheck();
  return f;
}

RangeNode* NewNode() {
  RangeNode* n = AllocNode(nullptr);
  if (!n) RaiseLimitCheck();
  return n;
}

// A code string: 1 to 4 bytes as a big-endian number.
uint32_t CodeOf(const PSObject& s, uint32_t* length) {
  if (ObjType(s) != PSObjectType::String) RaiseTypeCheck();
  uint32_t n = ObjLength(s);
  if (n < 1 || n > 4) RaiseTypeCheck();
  const uint8_t* b = ObjectText(s);
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | b[i];
  *length = n;
  return v;
}

// The high code is on top of the stack, so it comes off first.
void PopCodes(uint32_t* low, uint32_t* high, uint32_t* length) {
  PSObject hi, lo;
  PopOperandOfKind(ObjectKind::Any, &hi);
  PopOperandOfKind(ObjectKind::Any, &lo);
  uint32_t n1 = 0, n2 = 0;
  *low = CodeOf(lo, &n1);
  *high = CodeOf(hi, &n2);
  // The lengths must agree because the numbers alone hide them: <41> and <0041> both read as 0x41
  // but are different codes.
  if (n1 != n2 || *low > *high) RaiseTypeCheck();
  *length = n1;
}

// Runs an operator's work; an error ends the current build first.
template <class Work>
void Guarded(Work&& work) {
  RunGuarded(work, [] {
    if (Top()) PopCMapFrame();
  });
}

uint32_t KindFlags(uint32_t kind) {
  switch (kind) {
    case 2: return kRangeKindSingle;
    case 3: return kRangeKindString;
    default: return kind == 0 ? kRangeKindAdvance : 1;
  }
}

// Adds one node to a list of the frame. For kinds other than 2, callers pass codes that differ
// only in their last byte, since the span is taken from that byte alone: 0x8140 to 0x817E gives
// 0x3E.
void AppendNode(CMapFrame* f, uint32_t list, uint32_t first, uint32_t last, uint32_t length, uint32_t value,
                uint32_t destinationLength, uint32_t kind) {
  RangeNode* n = NewNode();
  uint32_t span = (last & 0xFF) - (first & 0xFF);
  // Notdef ranges are flagged single whatever kind the caller passed.
  uint32_t k = list == 1 ? kRangeKindSingle : KindFlags(kind);
  *n = RangeNode{nullptr, AlignCode(first, length, false), AlignCode(last, length, true), value,
                 RangeFlags(kind == 2 ? 0 : span, f->fontNumber, length, destinationLength, k)};
  // The node is allocated and filled before it is linked, so a limitcheck from NewNode leaves the
  // list as it was.
  AppendRange(&f->lists[list], n);
}

uint32_t InternProc(const uint8_t* bytes, uint32_t length, void*) { return InternName(bytes, length); }

// Drops frames begun at a deeper save level than the given one. With level 2, a frame begun at 3
// goes and one begun at 2 stays; the loop stops at the first frame that stays.
void EndBuildIfBelow(int32_t level) {
  while (Top() && static_cast<int32_t>(Top()->level) > level) PopCMapFrame();
}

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
    // Raised before anything is linked, so a failed push leaves the frame stack unchanged.
    if (!f) RaiseLimitCheck();
  }
  *f = CMapFrame{};
  for (RangeList& l : f->lists) InitRangeList(&l, AllocNode, FreeNode, nullptr);
  f->isStatic = f == &g_staticFrame;
  // Remembered so that a restore past this point can discard the build; see
  // DiscardCMapFramesOnRestore.
  f->level = g_localSaveLevel;
  f->previous = g_cmapStatics->top;
  g_cmapStatics->top = f;
}

// Stores the codes exactly as given, with zero flags: no alignment, and no font number from
// cid_usefont, unlike ranges added through AddCodeRange.
void AddCMapRange(uint32_t table, uint32_t low, uint32_t high, uint32_t value) {
  CMapFrame* f = Top();
  if (!f) FatalSystemError(kFatalNoFrame);
  if (table >= kCMapRangeTables) FatalSystemError(kFatalCMapTable);
  RangeNode* n = NewNode();
  *n = RangeNode{nullptr, low, high, value, 0};
  AppendRange(&f->lists[table], n);
}

void* AddCMapBlock(uint32_t bytes) {
  CMapFrame* f = Top();
  if (!f) FatalSystemError(kFatalNoFrame);
  Allocator* a = DefaultAllocator();
  auto* b = a ? static_cast<NameBlock*>(a->ops->Alloc(a, sizeof(NameBlock) + bytes)) : nullptr;
  if (!b) RaiseLimitCheck();
  b->next = nullptr;
  b->used = 0;
  // Appended at the tail because CIDEndCMapOperator joins the blocks in list order. `used` stays 0
  // here, so bytes a caller writes through the returned pointer are not counted.
  NameBlock** tail = &f->blocks;
  while (*tail) tail = &(*tail)->next;
  *tail = b;
  return b->Bytes();
}

void PopCMapFrame() {
  CMapFrame* f = Top();
  if (!f) FatalSystemError(kFatalNoFrame);
  for (RangeList& l : f->lists) FreeRangeList(&l);
  Allocator* a = DefaultAllocator();
  while (f->blocks) {
    NameBlock* next = f->blocks->next;
    a->ops->Free(a, f->blocks);
    f->blocks = next;
  }
  // Unlinked before the release, since `previous` lives in the frame itself.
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

// Returns 0 both when no CMap is being built and when the top one was begun at level 0.
uint32_t TopCMapFrameLevel() { return Top() ? Top()->level : 0; }

// Counts name blocks as well as range nodes, over every frame on the stack, not just the top one.
uint32_t CMapRangeCount() {
  uint32_t n = 0;
  for (CMapFrame* f = Top(); f; f = f->previous) {
    for (const RangeList& l : f->lists)
      for (RangeNode* r = l.head; r; r = r->link) ++n;
    for (NameBlock* b = f->blocks; b; b = b->next) ++n;
  }
  return n;
}

uint32_t InternName(const uint8_t* bytes, uint32_t length) {
  CMapFrame* f = RequireFrame();
  // The length has to fit the single byte in front of each entry.
  if (length > 255) RaiseLimitCheck();
  uint32_t offset = 0;
  NameBlock* last = nullptr;
  for (NameBlock* b = f->blocks; b; b = b->next) {
    // Steps from entry to entry by the length byte plus one. A name that is already present is not
    // stored again.
    for (uint32_t p = 0; p < b->used; p += 1u + b->Bytes()[p])
      if (b->Bytes()[p] == length && std::memcmp(b->Bytes() + p + 1, bytes, length) == 0) return offset + p;
    offset += b->used;
    last = b;
  }
  // An entry is never split across blocks: if it does not fit whole, a new block is started and
  // the rest of the old one stays unused.
  if (!last || last->used + length + 1 > kCMapNameBlockBytes) {
    AddCMapBlock(kCMapNameBlockBytes + 8);
    // AddCMapBlock returns the data, not the header, so the new block is found again by walking to
    // the tail.
    for (last = f->blocks; last->next; last = last->next) {
    }
  }
  uint8_t* e = last->Bytes() + last->used;
  e[0] = static_cast<uint8_t>(length);
  std::memcpy(e + 1, bytes, length);
  uint32_t at = offset + last->used;
  last->used += length + 1;
  f->nameBytes += length + 1;
  if (length > f->longestName) f->longestName = length;
  return at;
}

void AddCodeRange(uint32_t low, uint32_t high, uint32_t length, uint32_t value, uint32_t destinationLength,
                  uint32_t kind, uint32_t list) {
  CMapFrame* f = RequireFrame();
  // One node is enough when only the last byte varies, which covers all one-byte codes. Kind 2
  // also stays in one node, keeping its low and high corners, however many leading bytes differ.
  if (kind == 2 || (low >> 8) == (high >> 8)) {
    AppendNode(f, list, low, high, length, value, destinationLength, kind);
    return;
  }
  if ((low & 0xFF) > (high & 0xFF)) RaiseTypeCheck();
  // Rectangular: each leading byte runs from its low to its high byte.
  uint32_t lead = length - 1;
  uint32_t lo[3], hi[3], cur[3];
  for (uint32_t i = 0; i < lead; ++i) {
    uint32_t sh = 8 * (length - 1 - i);
    lo[i] = (low >> sh) & 0xFF;
    hi[i] = (high >> sh) & 0xFF;
    if (lo[i] > hi[i]) RaiseTypeCheck();
    cur[i] = lo[i];
  }
  uint32_t lastLo = low & 0xFF, lastHi = high & 0xFF;
  for (;;) {
    uint32_t prefix = 0;
    for (uint32_t i = 0; i < lead; ++i) prefix = (prefix << 8) | cur[i];
    AppendNode(f, list, (prefix << 8) | lastLo, (prefix << 8) | lastHi, length, value, destinationLength, kind);
    // Values run on from row to row. For a CID range <8140> to <827E> starting at 100, the first
    // row holds 63 codes, so 0x8240 starts at 163.
    value += lastHi - lastLo + 1;
    // Counts the leading bytes up like an odometer, the rightmost fastest; each one that has
    // reached its high byte goes back to its low one. Bytes 81 00 to 82 01 give 81 00, 81 01, 82
    // 00, 82 01.
    int32_t i = int32_t(lead) - 1;
    while (i >= 0 && cur[i] == hi[i]) cur[i] = lo[i], --i;
    if (i < 0) break;
    ++cur[i];
  }
}

void CIDBeginCMapOperator() { PushCMapFrame(); }

void CIDEndCMapOperator() {
  CMapFrame* f = RequireFrame();
  Guarded([&] {
    std::vector<uint8_t> names;
    names.reserve(f->nameBytes);
    // Copies only the used part of each block, so unused space at block ends does not reach the
    // packed map.
    for (NameBlock* b = f->blocks; b; b = b->next) names.insert(names.end(), b->Bytes(), b->Bytes() + b->used);
    PSObject packed;
    int32_t r = PackRangeLists(f->lists, names.data(), uint32_t(names.size()), kCMapPackLimit, &packed);
    if (r == 2) RaiseLimitCheck();
    if (r != 0) RaiseTypeCheck();
    // The result goes into whatever dictionary is current, so the CMap's own dictionary must be on
    // top of the dictionary stack. cid_usecmap looks for the same key.
    PSObject dict = CurrentDict();
    PSObject key = FontName(FName::CodeMap);
    DictPutEntry(&key, &packed, dict, true, false);
  });
  // Kept outside Guarded, whose error path pops a frame itself; popping twice for one build would
  // take the enclosing CMap's frame too.
  PopCMapFrame();
}

void CIDUseCMapOperator() {
  CMapFrame* f = RequireFrame();
  Guarded([&] {
    PSObject cmap;
    PopOperandOfKind(ObjectKind::Any, &cmap);
    // A name is first looked up as a CMap resource; a dictionary is used directly.
    if (ObjType(cmap) == PSObjectType::Name) {
      PushObject(cmap);
      if (RunString("/CMap findresource") != 0) {
        // The failure is left as a pending interrupt. It is cleared and raised again as an error
        // so that Guarded ends this build.
        int32_t code = PendingInterrupt();
        SetPendingInterrupt(0);
        RaiseError(code);
      }
      PopOperandOfKind(ObjectKind::Any, &cmap);
    }
    if (ObjType(cmap) != PSObjectType::Dictionary) RaiseTypeCheck();
    PSObject packed;
    if (!DictFindNoCheck(cmap, FontName(FName::CodeMap), &packed)) RaiseTypeCheck();
    // Merges the other CMap's ranges into this frame's lists. InternProc stores names in the top
    // frame, so the lookup above must leave this frame on top.
    int32_t r = UnpackRanges(packed, f->lists, InternProc, nullptr);
    if (r == 2) RaiseLimitCheck();
    if (r != 0) RaiseTypeCheck();
  });
}

void CIDUseFontOperator() {
  CMapFrame* f = RequireFrame();
  Guarded([&] {
    PSObject n;
    PopOperandOfKind(ObjectKind::Integer, &n);
    f->fontNumber = uint32_t(CheckIntegerRange(n, 0, 255));
    if (f->fontNumber > f->highestFont) f->highestFont = f->fontNumber;
  });
}

void CIDCodespaceOperator() {
  RequireFrame();
  Guarded([&] {
    uint32_t lo, hi, n;
    PopCodes(&lo, &hi, &n);
    AddCodeRange(lo, hi, n, 0, 0, 2, 2);
  });
}

void CIDBfRangeOperator() {
  RequireFrame();
  Guarded([&] {
    PSObject dest;
    PopOperandOfKind(ObjectKind::Any, &dest);
    uint32_t lo, hi, n;
    PopCodes(&lo, &hi, &n);
    if (ObjType(dest) == PSObjectType::String) {
      uint32_t dn = 0;
      uint32_t code = CodeOf(dest, &dn);
      AddCodeRange(lo, hi, n, code, dn, 0, 0);
    } else if (ObjType(dest) == PSObjectType::Name) {
      // A name maps the low code only; the high code is checked by PopCodes and then ignored.
      AddCodeRange(lo, lo, n, InternName(ObjectText(dest), ObjectLength(dest)), 0, 3, 0);
    } else if (IsArrayLike(dest)) {
      uint32_t lead = n - 1, loB[3], hiB[3], cur[3];
      for (uint32_t i = 0; i < lead; ++i) {
        uint32_t sh = 8 * (n - 1 - i);
        loB[i] = (lo >> sh) & 0xFF;
        hiB[i] = (hi >> sh) & 0xFF;
        if (loB[i] > hiB[i]) RaiseTypeCheck();
        cur[i] = loB[i];
      }
      if ((lo & 0xFF) > (hi & 0xFF)) RaiseTypeCheck();
      // Runs through the array across all rows. <8140> to <8241> takes four names, for 8140, 8141,
      // 8240 and 8241. Too few names raise rangecheck, and surplus ones are ignored.
      uint32_t next = 0;
      for (;;) {
        uint32_t prefix = 0;
        for (uint32_t i = 0; i < lead; ++i) prefix = (prefix << 8) | cur[i];
        for (uint32_t b = lo & 0xFF; b <= (hi & 0xFF); ++b) {
          if (next >= ObjLength(dest)) RaiseRangeCheck();
          PSObject e;
          ArrayGet(dest, next++, &e);
          if (ObjType(e) != PSObjectType::Name) RaiseTypeCheck();
          uint32_t code = (prefix << 8) | b;
          AddCodeRange(code, code, n, InternName(ObjectText(e), ObjectLength(e)), 0, 3, 0);
        }
        int32_t i = int32_t(lead) - 1;
        while (i >= 0 && cur[i] == hiB[i]) cur[i] = loB[i], --i;
        if (i < 0) break;
        ++cur[i];
      }
    } else {
      RaiseTypeCheck();
    }
  });
}

namespace {

// A code range and its first CID from the operand stack; notdef marks the
// range as one of notdef mappings.
void AddCIDRangeOperands(int32_t notdef) {
  RequireFrame();
  Guarded([&] {
    PSObject cid;
    PopOperandOfKind(ObjectKind::Integer, &cid);
    uint32_t lo, hi, n;
    PopCodes(&lo, &hi, &n);
    AddCodeRange(lo, hi, n, uint32_t(ObjInt(cid)), 0, 1, notdef);
  });
}

}  // namespace

void CIDRangeOperator() { AddCIDRangeOperands(0); }

void CIDNotdefOperator() { AddCIDRangeOperands(1); }

void DiscardCMapFramesOnRestore(VMEventReason reason, const VMEvent* event) {
  if (reason != VMEventReason::LevelDropped) return;
  EndBuildIfBelow(event->level);
}

void ResetCMapFrame(uint32_t reason) {
  // A new context starts with no builds. The pointer is only cleared; no frame is released here.
  if (reason == static_cast<uint32_t>(StaticsReason::New) && g_cmapStatics) g_cmapStatics->top = nullptr;
}

void InitCMapFrames(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_staticFrameFree = true;
    // Must exist before the first range is added, because AllocNode uses the pool without checking
    // it.
    g_rangePool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(RangeNode), 64, 0, 0, 0);
    RegisterStaticBlock(reinterpret_cast<void**>(&g_cmapStatics), sizeof(CMapStatics), CMapStaticsNotify,
                        (1u << 0) | (1u << 1) | (1u << 4));
  } else if (reason == InitReason::RegisterOperators) {
    RegisterVMNotifyProc(DiscardCMapFramesOnRestore, 1u << 0);
  } else if (reason == InitReason::LateSetUp) {
    PSObject internal, dict;
    GetInternalDict(&internal);
    // Without a cidInit dictionary in the internal one, none of the operators below are
    // registered.
    if (ObjType(internal) != PSObjectType::Dictionary ||
        !DictFindNoCheck(internal, FontName(FName::cidInit), &dict) || ObjType(dict) != PSObjectType::Dictionary)
      return;
    // Makes cidInit the current dictionary while the operators are registered; EndDict takes it
    // off again.
    BeginDict(dict);
    const struct {
      const char* name;
      OperatorHandler handler;
    } ops[] = {{"cid_begincmap", CIDBeginCMapOperator}, {"cid_endcmap", CIDEndCMapOperator},
               {"cid_usecmap", CIDUseCMapOperator},     {"cid_usefont", CIDUseFontOperator},
               {"cid_Codespace", CIDCodespaceOperator}, {"cid_bfrange", CIDBfRangeOperator},
               {"cid_range", CIDRangeOperator},         {"cid_notdef", CIDNotdefOperator}};
    for (const auto& op : ops) RegisterOperatorByName(op.name, op.handler);
    EndDict();
  }
}
