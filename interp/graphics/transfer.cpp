// Transfer, black generation and undercolor removal: the records that hold their procedures, the rendered record sampled into tables, and their operators.
#include "interp/graphics/transfer.h"

#include <cmath>

#include "interp/base/errors.h"
#include "interp/graphics/color.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/transfertables.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/vm/scratch.h"

namespace {

// Created by the first NewTransferRecord; InitTransfer sets it back to null, so the next record
// then makes a new pool.
RecordPool* g_transferPool = nullptr;
// Handed to each new record and then advanced. RenderRecord copies the record's number into its
// tables, which ties the two together.
uint32_t g_nextId = 0;
TransferRecord* g_oldest = nullptr;  // the rendered list
TransferRecord* g_newest = nullptr;
int32_t g_listed = 0;
bool g_rendering = false;  // RenderTransfer re-installs the colour, which asks for it again

constexpr float kStep = 0.003921568859368563f;  // 1/255 as a float

bool IsEmptyProc(const PSObject& p) { return IsArrayLike(p) && ObjLength(p) == 0; }
// Compares the object itself, tag and value, and does not walk the elements of a procedure. One
// procedure duplicated on the stack therefore counts as the same.
bool Identical(const PSObject& a, const PSObject& b) { return a.tag == b.tag && a.value == b.value; }
// Null and the empty procedure both mean the identity, so neither needs a table.
bool Present(const PSObject& p) { return !IsType(p, PSObjectType::Null) && !IsEmptyProc(p); }

// Does nothing for a record outside the list, so callers need not ask first. Where a neighbour is
// missing the record was at that end, and the list's own end pointer moves instead.
void Unlink(TransferRecord* t) {
  if (!t->listed) return;
  (t->older ? t->older->newer : g_oldest) = t->newer;
  (t->newer ? t->newer->older : g_newest) = t->older;
  t->older = t->newer = nullptr;
  t->listed = false;
  --g_listed;
}

// Unlinks first, so a record rendered again moves to the newest end and is counted once.
void LinkNewest(TransferRecord* t) {
  Unlink(t);
  t->older = g_newest;
  (g_newest ? g_newest->newer : g_oldest) = t;
  g_newest = t;
  t->listed = true;
  ++g_listed;
}

// The null pointer left behind is what makes RenderRecord sample the procedures again later.
void DropTables(TransferRecord* t) {
  if (!t->tables) return;
  t->tables->mark = 0;
  ReleaseTransferTables(t->tables);
  t->tables = nullptr;
}

// Frees the tables of the oldest unpinned rendered record; false when none has any.
bool EvictOldest() {
  // Starts at the oldest end and passes over pinned records, whose tables the current state is
  // using. The loop ends right after Unlink, which has cleared the link it would follow.
  for (TransferRecord* t = g_oldest; t; t = t->newer) {
    if (!(t->flags & kTransferInstalled) && t->tables) {
      DropTables(t);
      Unlink(t);
      return true;
    }
  }
  return false;
}

// The record goes back to the pool last, since the tables, the list links and the extra array are
// all reached through it.
void FreeRecord(TransferRecord* t) {
  DropTables(t);
  Unlink(t);
  DefaultFree(t->extra);
  g_transferPool->ops->Free(g_transferPool, t);
}

// Fills one table, by copying the gray samples when the procedure is the gray one, which saves
// running it another 256 times. A null table means none was asked for.
void CopyOrSample(const PSObject& proc, const PSObject& gray, const uint8_t* grayTable, uint8_t* table) {
  if (!table) return;
  if (grayTable && Identical(proc, gray)) {
    for (int i = 0; i < 256; ++i) table[i] = grayTable[i];
    return;
  }
  SampleTransferTable(proc, TransferTableKind::Transfer, table);
}

// Samples the record's procedures into tables and pins it.
void RenderRecord(TransferRecord* t) {
  if (t->flags & kTransferInstalled) return;
  // A record that kept its tables while unpinned is not sampled again; it is only pinned and moved
  // to the newest end.
  if (!t->tables) {
    // Only procedures that do something get a table. A missing table stands for the identity, as
    // when only undercolor removal is set and gray stays null.
    uint32_t flags = 0;
    if (Present(t->defaultProc)) flags |= kTableTransfer;
    if (Present(t->gray)) flags |= kTableGray;
    if (Present(t->red)) flags |= kTableRed;
    if (Present(t->green)) flags |= kTableGreen;
    if (Present(t->blue)) flags |= kTableBlue;
    if (Present(t->undercolorRemoval)) flags |= kTableUndercolorRemoval;
    if (Present(t->blackGeneration)) flags |= kTableBlackGeneration;
    const int32_t n = TransferExtraCount(t);
    TransferTables* tables;
    // Each failed try takes the tables of one older record. Every eviction shortens the list, so
    // the loop ends either with tables or with limitcheck once only pinned records are left.
    while (!(tables = NewTransferTables(flags, n)))
      if (!EvictOldest()) RaiseLimitCheck();
    t->tables = tables;
    // A procedure can fail halfway through. The partly filled tables are then dropped, so that no
    // later call takes them for finished ones.
    RunGuarded(
        [&] {
          // Gray comes first because the calls below may copy from its table.
          if (tables->gray) SampleTransferTable(t->gray, TransferTableKind::Transfer, tables->gray);
          CopyOrSample(t->defaultProc, t->gray, tables->gray, tables->transfer);
          CopyOrSample(t->red, t->gray, tables->gray, tables->red);
          CopyOrSample(t->green, t->gray, tables->gray, tables->green);
          CopyOrSample(t->blue, t->gray, tables->gray, tables->blue);
          if (tables->undercolorRemoval)
            SampleTransferTable(t->undercolorRemoval, TransferTableKind::UndercolorRemoval, tables->undercolorRemoval);
          if (tables->blackGeneration)
            SampleTransferTable(t->blackGeneration, TransferTableKind::BlackGeneration, tables->blackGeneration);
          // Each extra colorant takes 257 bytes: its device component, then 256 samples. The
          // second one thus starts at byte 257, with its samples from byte 258.
          for (int32_t i = 0; i < n; ++i) {
            uint8_t* extra = tables->extra + i * 257;
            extra[0] = t->extra[i].deviceComponent;
            CopyOrSample(t->extra[i].procedure, t->gray, tables->gray, extra + 1);
          }
        },
        [&] { DropTables(t); });
    tables->id = t->id;
  }
  // Pinned only after all sampling has succeeded; from here on EvictOldest leaves the tables
  // alone.
  t->flags |= kTransferInstalled;
  LinkNewest(t);
}

// Maps the current colour anew on the device.
void ReinstallColor() {
  if (ColorRecord* c = g_gstate->color) {
    // While this is set RenderTransfer returns at once. It has to be cleared on the error path
    // too, or no later call would render anything.
    g_rendering = true;
    RunGuarded([&] { InstallColor(c); }, [] { g_rendering = false; });
    g_rendering = false;
  }
}

// Whether the current halftone has a component with a transfer function.
bool HalftoneHasTransfer() {
  const HalftoneRecord* h = g_gstate->halftone;
  if (!h || !h->components) return false;
  // The component count sits above the low eight bits, so a kindSize of 0x0500 gives 5.
  const uint32_t n = h->kindSize >> 8;
  for (uint32_t i = 0; i < n; ++i)
    if (!IsType(h->components[i].transfer, PSObjectType::Null)) return true;
  return false;
}

void PopTransferProc(PSObject* out) {
  PopProcedure(out);
  PersistScratchRegion(out, nullptr);
}

// The core of every set-operator.
void SetTransferProcs(const PSObject& red, const PSObject& green, const PSObject& blue, const PSObject& gray,
                      const PSObject& ucr, const PSObject& bg) {
  // Refused before anything is allocated or changed.
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
  TransferRecord* fresh = nullptr;
  // With all six procedures empty no record is made: a null transfer in the state stands for the
  // defaults.
  const bool any = !IsEmptyProc(red) || !IsEmptyProc(green) || !IsEmptyProc(blue) || !IsEmptyProc(gray) ||
                   !IsEmptyProc(ucr) || !IsEmptyProc(bg);
  if (any) {
    fresh = NewTransferRecord();
    fresh->defaultProc = gray;
    fresh->gray = gray;
    fresh->red = red;
    fresh->green = green;
    fresh->blue = blue;
    fresh->undercolorRemoval = ucr;
    fresh->blackGeneration = bg;
    // Rendering comes before the state's own record is replaced. If a procedure fails, the new
    // record is released and the state keeps both the records it had.
    RunGuarded([&] { RenderTransfer(fresh); }, [&] { ReleaseTransfer(fresh); });
  } else if (g_gstate->transfer) {
    // Going back to the defaults drops the rendered record too, unless the halftone brings
    // transfer functions of its own.
    RenderTransfer(nullptr);
  }
  if (TransferRecord* old = g_gstate->transfer) {
    // Cleared before the release, so the state never points at a record that is being freed.
    g_gstate->transfer = nullptr;
    ReleaseTransfer(old);
  }
  g_gstate->transfer = fresh;
}

// Pops n procedures (the last on top), pushing them back when one is bad.
void PopProcs(PSObject* out, int n) {
  if (!StackHasAtLeast(g_operandStack, static_cast<uint32_t>(n))) RaiseStackUnderflow();
  // All operands are checked before the first is popped, so a bad one leaves the stack as it was.
  for (int i = 0; i < n; ++i) CheckProcedure(*StackPositionOf(g_operandStack, i));
  // Filled from the end, since the top operand is the last one: for four procedures out[3] is gray
  // and out[0] is red.
  for (int i = n - 1; i >= 0; --i) PopTransferProc(&out[i]);
}

// Runs the set with the popped procedures. An error of a procedure was
// already handled where it arose, so they do not go back.
template <class Set>
void RunSet(PSObject*, int, Set&& set) {
  set();
}

// Fetches all six current procedures, so that an operator can replace its own and hand the rest on
// unchanged.
void CurrentProcs(PSObject* red, PSObject* green, PSObject* blue, PSObject* gray, PSObject* ucr, PSObject* bg) {
  GetColorTransferProcs(red, green, blue, gray);
  GetUndercolorRemoval(ucr);
  GetBlackGeneration(bg);
}

}  // namespace

TransferRecord* NewTransferRecord() {
  if (!g_transferPool) {
    g_transferPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(TransferRecord), 3, 0, 0, 0);
    if (!g_transferPool) RaiseLimitCheck();
  }
  auto* t = static_cast<TransferRecord*>(g_transferPool->ops->TryAlloc(g_transferPool));
  if (!t) RaiseLimitCheck();
  *t = TransferRecord{};
  t->refCount = 1;
  t->id = g_nextId++;
  const PSObject d = DefaultProcedure();
  // Unlike the others this starts as null, meaning not set; RenderTransfer fills it from gray.
  t->defaultProc = MakeNull();
  t->gray = t->red = t->green = t->blue = t->undercolorRemoval = t->blackGeneration = d;
  return t;
}

void SampleTransferTable(const PSObject& proc, TransferTableKind kind, void* table) {
  // The identity needs no interpreter call: the input itself goes on to scaling.
  const bool empty = IsEmptyProc(proc) || IsType(proc, PSObjectType::Null);
  for (int32_t i = 0; i < 256; ++i) {
    float v = static_cast<float>(i) * kStep;
    if (!empty) {
      // What the procedure leaves beyond its result (its input, say) goes.
      const uint32_t depth = StackDepth(g_operandStack);
      EvalProcOneToOne(proc, v, &v);
      SetStackDepth(g_operandStack, depth);
    }
    float scaled;
    int32_t low = 0, high = 255;
    if (kind == TransferTableKind::BlackGeneration) {
      // Stored inverted and rounded: 0 gives trunc(255.5) = 255, and 1 gives trunc(0.5) = 0.
      scaled = v * -255.0f + 255.5f;
    } else {
      // The half rounds to nearest for positive results: 0.5 gives trunc(128.0) = 128.
      scaled = v * 255.0f + 0.5f;
      if (kind == TransferTableKind::UndercolorRemoval) low = -255;
    }
    int32_t e;
    // NaN and huge values are caught before the cast, because converting a float that does not fit
    // an int32 is undefined in C++.
    if (std::isnan(scaled)) e = 0;
    else if (scaled >= 1e6f) e = high;
    else if (scaled <= -1e6f) e = low;
    else e = static_cast<int32_t>(std::trunc(scaled));
    // Results outside the range are clamped, not refused: a transfer result of 7 scales to 1785
    // and is stored as 255.
    e = e < low ? low : e > high ? high : e;
    if (kind == TransferTableKind::UndercolorRemoval) static_cast<int16_t*>(table)[i] = static_cast<int16_t>(e);
    else static_cast<uint8_t*>(table)[i] = static_cast<uint8_t>(e);
  }
}

void RenderTransfer(TransferRecord* o) {
  if (g_rendering || !g_gstate) return;
  const bool halftoneTransfer = HalftoneHasTransfer();
  TransferRecord* r = g_gstate->renderedTransfer;
  // The state's own record with its rendering still intact needs only pinning and a new colour
  // mapping. The procedures are compared because the rendered record may hold a halftone's
  // functions in place of the operators'. Evicted tables fail the test and lead to a fresh record
  // below.
  if (o && o == g_gstate->transfer && !halftoneTransfer && r && r->tables && Identical(r->gray, o->gray) &&
      Identical(r->red, o->red) && Identical(r->green, o->green) && Identical(r->blue, o->blue) &&
      Identical(r->undercolorRemoval, o->undercolorRemoval) && Identical(r->blackGeneration, o->blackGeneration)) {
    RenderRecord(r);
    ReinstallColor();
    return;
  }
  if (!o && !halftoneTransfer) {
    // Nothing rendered before and nothing now: the colour stays as mapped.
    if (!r) return;
    g_gstate->renderedTransfer = nullptr;
    // Other holders may keep the record alive; without the pin its tables can be evicted.
    r->flags &= ~kTransferInstalled;
    ReleaseTransfer(r);
    ReinstallColor();
    return;
  }
  // Starts with default procedures, which stay in place when there is no operators' record and
  // only the halftone contributes.
  TransferRecord* fresh = NewTransferRecord();
  RunGuarded(
      [&] {
        if (o) {
          fresh->gray = o->gray;
          fresh->red = o->red;
          fresh->green = o->green;
          fresh->blue = o->blue;
          fresh->undercolorRemoval = o->undercolorRemoval;
          fresh->blackGeneration = o->blackGeneration;
        }
        fresh->defaultProc = fresh->gray;
        if (halftoneTransfer) {
          const HalftoneRecord* h = g_gstate->halftone;
          const int32_t count = static_cast<int32_t>(h->kindSize >> 8);
          // The first five components map to Default, red, green, blue and gray in this order. A
          // null transfer leaves the operators' procedure in its slot.
          PSObject* slots[5] = {&fresh->defaultProc, &fresh->red, &fresh->green, &fresh->blue, &fresh->gray};
          for (int32_t i = 0; i < count && i < 5; ++i)
            if (!IsType(h->components[i].transfer, PSObjectType::Null)) *slots[i] = h->components[i].transfer;
          // Components from the sixth on are extra colorants: a count of 7 gives n = 2, taken from
          // components 5 and 6.
          const int32_t n = count > 5 ? count - 5 : 0;
          // The count has to fit the 15 bits it gets in the flags; a larger one would spill into
          // the bits above.
          if (n > 0x7FFF) RaiseLimitCheck();
          if (n > 0) {
            fresh->extra = static_cast<TransferExtra*>(DefaultAllocZeroed(static_cast<uint32_t>(n) * sizeof(TransferExtra)));
            if (!fresh->extra) RaiseLimitCheck();
            fresh->flags |= static_cast<uint32_t>(n) << kTransferExtraShift;
            for (int32_t i = 0; i < n; ++i) {
              const HalftoneComponent& c = h->components[5 + i];
              fresh->extra[i].procedure = IsType(c.transfer, PSObjectType::Null) ? DefaultProcedure() : c.transfer;
              fresh->extra[i].deviceComponent = c.deviceComponent;
            }
          }
        }
        // The previous rendered record is still pinned here, so its tables cannot be evicted to
        // make room for these.
        RenderRecord(fresh);
      },
      [&] { ReleaseTransfer(fresh); });
  g_gstate->renderedTransfer = fresh;
  if (r) {
    r->flags &= ~kTransferInstalled;
    ReleaseTransfer(r);
  }
  // Comes after the switch, so that the colour is mapped through the new tables.
  ReinstallColor();
}

// With other holders left this only lowers the count and removes the pin. The last release clears
// the current state's pointers to the record before freeing it.
void ReleaseTransfer(TransferRecord* t) {
  if (!t) return;
  if (t->refCount > 1) {
    --t->refCount;
    t->flags &= ~kTransferInstalled;
    return;
  }
  t->refCount = 0;
  if (g_gstate) {
    if (g_gstate->transfer == t) g_gstate->transfer = nullptr;
    if (g_gstate->renderedTransfer == t) g_gstate->renderedTransfer = nullptr;
  }
  FreeRecord(t);
}

// Looks at the six procedures the operators set; the Default and extra colorants that a halftone
// adds play no part. Two null records are equal.
bool TransferRecordsEqual(const TransferRecord* a, const TransferRecord* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->gray.value == b->gray.value && a->red.value == b->red.value && a->green.value == b->green.value &&
         a->blue.value == b->blue.value && a->undercolorRemoval.value == b->undercolorRemoval.value &&
         a->blackGeneration.value == b->blackGeneration.value;
}

int32_t RenderedTransferCount() { return g_listed; }

// --- operators ----------------------------------------------------------------------------------

void SetTransferOperator() {
  PSObject p[1];
  PopProcs(p, 1);
  RunSet(p, 1, [&] {
    PSObject r, g, b, gray, ucr, bg;
    CurrentProcs(&r, &g, &b, &gray, &ucr, &bg);
    // One procedure goes to all four slots, so it is sampled once and copied to the other tables.
    SetTransferProcs(p[0], p[0], p[0], p[0], ucr, bg);
  });
}

void CurrentTransferOperator() {
  PSObject r, g, b, gray;
  GetColorTransferProcs(&r, &g, &b, &gray);
  PushOperand(gray);
}

void SetColorTransferOperator() {
  PSObject p[4];
  PopProcs(p, 4);
  RunSet(p, 4, [&] {
    PSObject r, g, b, gray, ucr, bg;
    CurrentProcs(&r, &g, &b, &gray, &ucr, &bg);
    SetTransferProcs(p[0], p[1], p[2], p[3], ucr, bg);
  });
}

void CurrentColorTransferOperator() {
  PSObject r, g, b, gray;
  GetColorTransferProcs(&r, &g, &b, &gray);
  // Gray ends on top, the order in which setcolortransfer takes them back.
  PushOperand(r);
  PushOperand(g);
  PushOperand(b);
  PushOperand(gray);
}

void SetBlackGenerationOperator() {
  PSObject p[1];
  PopProcs(p, 1);
  RunSet(p, 1, [&] {
    PSObject r, g, b, gray, ucr, bg;
    CurrentProcs(&r, &g, &b, &gray, &ucr, &bg);
    // The new record carries all six procedures, so the unchanged ones are sampled again as well.
    SetTransferProcs(r, g, b, gray, ucr, p[0]);
  });
}

void CurrentBlackGenerationOperator() {
  PSObject p;
  GetBlackGeneration(&p);
  PushOperand(p);
}

void SetUndercolorRemovalOperator() {
  PSObject p[1];
  PopProcs(p, 1);
  RunSet(p, 1, [&] {
    PSObject r, g, b, gray, ucr, bg;
    CurrentProcs(&r, &g, &b, &gray, &ucr, &bg);
    SetTransferProcs(r, g, b, gray, p[0], bg);
  });
}

void CurrentUndercolorRemovalOperator() {
  PSObject p;
  GetUndercolorRemoval(&p);
  PushOperand(p);
}

void InitTransfer(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  // Pool and records are forgotten here, not freed; the list and its count have to be reset
  // together with the pool the records came from.
  g_transferPool = nullptr;
  g_oldest = g_newest = nullptr;
  g_listed = 0;
  g_nextId = 0;
  g_rendering = false;
}
