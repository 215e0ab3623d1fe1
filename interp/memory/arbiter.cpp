// The page arbiter: regions, page runs, clients, reclaim and compaction.
#include "interp/memory/arbiter.h"

#include <cstring>

#include "interp/base/memref.h"
#include "interp/base/messages.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/memory/relheap.h"

// Hands out runs of whole pages from registered memory blocks and, when space is short, asks
// clients to give pages up or let their runs be moved. A request enters through a client handle,
// is checked against the client's limit, and passes through placement searches, relocation,
// reclaim rounds and hooks until a run is cut or the request fails. Free and movable runs share an
// address-ordered candidate list in the page table, while free runs have a second list stored
// inside their own pages. All state is in one global, so InitMemoryArbiter has to run before
// regions or clients are added.
int32_t g_pageSize = kPageSize;
int32_t g_pageShift = kPageShift;

namespace {

// Set on a run whose move was refused or could not be placed, so that the current defragmentation
// or compaction passes over it. ClearTriedMarks wipes it before each such operation, and WriteRun
// drops it when a run is rewritten.
constexpr int16_t kMarkTried = 0x1;
// Set exactly while a run start is linked on the candidate list. Free runs carry it as well as
// movable ones, so the owner has to be tested to tell them apart.
constexpr int16_t kMarkCandidate = 0x2;

// Bounds on retry loops whose progress depends on what clients answer.
constexpr int32_t kMaxRestarts = 64;
// Caps both the windows tried by Defragment and the reclaim rounds of one placement attempt.
constexpr int32_t kMaxRounds = 256;

struct ClassHookNode {
  ClassHookNode* next;
  uint8_t storageClass;
  ClassReclaimHook proc;
};

struct Arbiter {
  Ref regions;
  // Page count of the biggest region added so far; a request above it fails at once because a run
  // cannot span regions.
  int32_t largestRegion;
  // While false, placement uses only the simple searches and calls no client or hook from the
  // fallback sequence.
  bool reclaimEnabled;
  int32_t reclaimOwner;
  bool movingDisabled;
  int32_t phase;  // nonzero while clients are being called
  // Region that holds the frame buffer block at its top, or null until ReserveTopBlockImpl
  // succeeds.
  MemoryRegion* reserveRegion;
  // First page the block currently occupies; it moves down when the block grows and up when it
  // shrinks.
  int32_t reserveStart;
  // Lowest page the block may ever grow down to. Fixed runs are kept below it, since they could
  // not be moved out of the way later.
  int32_t reserveLowest;
  int32_t windowMode;
  // Bounds of the reclaim window, low inclusive and high exclusive; ignored while the mode is
  // kReclaimAll.
  const uint8_t* windowLow;
  const uint8_t* windowHigh;
  LowMemoryHook lowMemoryHook;
  ReclaimClassHook reclaimClassHook;
  ReclaimObserver* observers;
  ClassHookNode* classHooks;
  // Indexed by the owner number stored in page entries: 0 stands for free pages and 1 for the
  // frame buffer, so ordinary clients start at 2.
  MemoryClient clients[kMaxMemoryClients];
  ClientHandle handles[kMaxMemoryClients];
  bool registered[kMaxMemoryClients];
  // Sorted by ascending priority value, which is the order in which reclaim asks clients for
  // pages.
  MemoryClient* registeredList;
  MemoryClient* freeList;
  int32_t count;
  // Pages that placements must leave alone while a window is being emptied.
  MemoryRegion* exRegion;
  // The window is [exLow, exHigh) in pages and counts only while exRegion is set.
  int32_t exLow;
  int32_t exHigh;
};

Arbiter g;

// --- regions and entries -------------------------------------------------------

MemoryRegion* RegionAt(Ref r) { return RefTo<MemoryRegion>(r); }
MemoryRegion* NextRegion(MemoryRegion* r) { return RegionAt(r->next); }
PageEntry* Entries(MemoryRegion* r) { return RefTo<PageEntry>(r->pageTable); }
uint8_t* PageAddr(MemoryRegion* r, int32_t i) { return RefTo<uint8_t>(r->base) + static_cast<uint64_t>(i) * kPageSize; }

// Matches only the page area of a region. The header and page table that follow the pages lie at
// or beyond r->end and are therefore not found.
MemoryRegion* FindRegion(const void* p) {
  if (!InMemRange(p)) return nullptr;
  Ref a = PtrToRef(p);
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    if (a >= r->base && a < r->end) return r;
  }
  return nullptr;
}

int32_t PageIndex(MemoryRegion* r, const void* p) {
  return static_cast<int32_t>((PtrToRef(p) - r->base) >> kPageShift);
}

// A start entry holds the positive run length and the k-th page after it holds -k, so any page
// leads back to its start in one step. Page 12 of a run starting at 10 holds -2, giving 12 - 2 =
// 10.
int32_t RunStart(PageEntry* e, int32_t i) { return e[i].runLength < 0 ? i + e[i].runLength : i; }
int32_t FreePagesOf(MemoryRegion* r) { return r->pageCount - r->pagesInUse; }

bool OnCandidates(PageEntry* e, int32_t s) { return (e[s].marks & kMarkCandidate) != 0; }

// Indices 0 and 1 are excluded whatever their flags, so the frame buffer block is placed as
// immovable.
bool IsMovableClient(int32_t idx) {
  return idx > 1 && !g.movingDisabled && (g.clients[idx].flags & kClientMovable) != 0;
}

// A run start on the candidate list that is owned (not free) is movable.
bool IsMovableRun(PageEntry* e, int32_t s) { return e[s].owner != 0 && OnCandidates(e, s) && !g.movingDisabled; }

// Free runs are linked through their first 8 bytes: previous (lower) and
// next (higher) free run; -1 is the region's sentinel.
int32_t* FreeLinks(MemoryRegion* r, int32_t i) { return reinterpret_cast<int32_t*>(PageAddr(r, i)); }
// A negative index stands for the sentinel, whose links are freeHigh and freeLow. The list is thus
// circular, and linking at either end needs no special case.
int32_t FreePrev(MemoryRegion* r, int32_t i) { return i < 0 ? r->freeHigh : FreeLinks(r, i)[0]; }
int32_t FreeNext(MemoryRegion* r, int32_t i) { return i < 0 ? r->freeLow : FreeLinks(r, i)[1]; }
void SetFreePrev(MemoryRegion* r, int32_t i, int32_t v) {
  if (i < 0) {
    r->freeHigh = v;
  } else {
    FreeLinks(r, i)[0] = v;
  }
}
void SetFreeNext(MemoryRegion* r, int32_t i, int32_t v) {
  if (i < 0) {
    r->freeLow = v;
  } else {
    FreeLinks(r, i)[1] = v;
  }
}

// Both neighbours are read before anything is written, because the links sit in the page itself.
// The page must still hold them, so unlinking has to come before its contents are overwritten.
void FreeUnlink(MemoryRegion* r, int32_t i) {
  int32_t p = FreePrev(r, i), n = FreeNext(r, i);
  SetFreeNext(r, p, n);
  SetFreePrev(r, n, p);
}

void FreeInsertAfter(MemoryRegion* r, int32_t pos, int32_t i) {
  int32_t n = FreeNext(r, pos);
  SetFreePrev(r, i, pos);
  SetFreeNext(r, i, n);
  SetFreeNext(r, pos, i);
  SetFreePrev(r, n, i);
}

// Walks down from the highest free run to the first one below i, or to the sentinel. Searches and
// merges depend on this address order.
void FreeInsertSorted(MemoryRegion* r, int32_t i) {
  int32_t p = r->freeHigh;
  while (p >= 0 && p > i) p = FreePrev(r, p);
  FreeInsertAfter(r, p, i);
}

// Index -1 is a real entry in front of the table, so the neighbour writes also work at both ends
// of the list. The list is kept in address order by the callers, which choose the insertion
// position.
void CandUnlink(PageEntry* e, int32_t i) {
  e[e[i].prev].next = e[i].next;
  e[e[i].next].prev = e[i].prev;
  e[i].next = e[i].prev = 0;
  e[i].marks = static_cast<int16_t>(e[i].marks & ~kMarkCandidate);
}

void CandInsertAfter(PageEntry* e, int32_t pos, int32_t i) {
  int32_t n = e[pos].next;
  e[i].prev = static_cast<int16_t>(pos);
  e[i].next = static_cast<int16_t>(n);
  e[pos].next = static_cast<int16_t>(i);
  e[n].prev = static_cast<int16_t>(i);
  e[i].marks = static_cast<int16_t>(e[i].marks | kMarkCandidate);
}

// The nearest run start below page s that is on the candidate list (-1 none).
int32_t PrecedingCandidate(PageEntry* e, int32_t s) {
  // Steps from run to run rather than page to page. If nothing is found, -1 is the sentinel's
  // index and can be passed straight to CandInsertAfter to insert at the front.
  int32_t j = s - 1;
  while (j >= 0) {
    int32_t st = RunStart(e, j);
    if (OnCandidates(e, st)) return st;
    j = st - 1;
  }
  return -1;
}

// Writes the entries of a run; a start entry keeps its list links and
// candidate bit, continuation entries are cleared.
void WriteRun(PageEntry* e, int32_t s, int32_t len, int32_t owner) {
  // The owner is repeated in every page of the run, which lets PageOwner read a single entry
  // without finding the start.
  e[s].owner = static_cast<int16_t>(owner);
  e[s].runLength = static_cast<int16_t>(len);
  e[s].marks = static_cast<int16_t>(e[s].marks & ~kMarkTried);
  for (int32_t k = 1; k < len; ++k) {
    e[s + k] = PageEntry{static_cast<int16_t>(owner), static_cast<int16_t>(-k), 0, 0, 0};
  }
}

// --- the exclusion window --------------------------------------------------------

int32_t Side(MemoryRegion* r, int32_t i) {
  // Any other region is side 0. With a window of [10, 20), page 9 is on side 0, page 15 on side 1
  // and page 20 on side 2. Merging requires equal sides, so no free run grows across a window edge
  // while the window is being emptied.
  if (r != g.exRegion) return 0;
  return i < g.exLow ? 0 : (i < g.exHigh ? 1 : 2);
}

void SetExclusion(MemoryRegion* r, int32_t lo, int32_t hi) {
  g.exRegion = r;
  g.exLow = lo;
  g.exHigh = hi;
}
void ClearExclusion() { g.exRegion = nullptr; }

// Joins the free runs directly above f into it.
void MergeUp(MemoryRegion* r, int32_t f) {
  // Freeing does not join neighbours, so adjacent free runs are normal and are joined when a
  // search reaches them. Here f keeps its start and its place on both lists.
  PageEntry* e = Entries(r);
  for (;;) {
    int32_t len = e[f].runLength;
    int32_t n = f + len;
    if (n >= r->pageCount || e[n].owner != 0 || Side(r, n) != Side(r, f)) return;
    int32_t nl = e[n].runLength;
    FreeUnlink(r, n);
    CandUnlink(e, n);
    // The absorbed pages become continuations of f. With f at 4 of length 3 and a free run of 2 at
    // page 7, pages 7 and 8 get -3 and -4 and f ends with length 5.
    for (int32_t k = 0; k < nl; ++k) e[n + k] = PageEntry{0, static_cast<int16_t>(-(len + k)), 0, 0, 0};
    e[f].runLength = static_cast<int16_t>(len + nl);
  }
}

// Joins the free runs directly below f into one; answers the new start.
int32_t MergeDown(MemoryRegion* r, int32_t f, int32_t low = 0) {
  // The upper run is absorbed by the lower one, so the f passed in stops being a run start;
  // callers must go on with the returned index. Runs that start below low are left alone.
  PageEntry* e = Entries(r);
  while (f > low) {
    int32_t p = RunStart(e, f - 1);
    if (p < low || e[p].owner != 0 || Side(r, p) != Side(r, f)) break;
    int32_t pl = e[p].runLength, fl = e[f].runLength;
    FreeUnlink(r, f);
    CandUnlink(e, f);
    for (int32_t k = 0; k < fl; ++k) e[f + k] = PageEntry{0, static_cast<int16_t>(-(pl + k)), 0, 0, 0};
    e[p].runLength = static_cast<int16_t>(pl + fl);
    f = p;
  }
  return f;
}

// --- taking and freeing runs -----------------------------------------------------

void RaiseFixedTop(MemoryRegion* r, int32_t owner, int32_t end) {
  // fixedTop is an upper bound on the end of the highest fixed run. The frame buffer is left out,
  // since it sits at the top of its region and would push the bound to the region's end.
  if (owner > 1 && !IsMovableClient(owner) && end > r->fixedTop) r->fixedTop = end;
}

// Cuts a run of n pages for owner from the free run f (bottom or top end);
// answers the new run's first page.
int32_t TakeFromFree(MemoryRegion* r, int32_t f, int32_t n, int32_t owner, bool fromTop) {
  PageEntry* e = Entries(r);
  int32_t len = e[f].runLength;
  // Callers must have checked the size already; a run that is owned or too short here means the
  // table is inconsistent.
  if (e[f].owner != 0 || len < n || n <= 0) FatalSystemError(kFatalPageTable);
  bool candidate = IsMovableClient(owner);
  int32_t start;
  // An exact fit keeps the entry's place on the candidate list when the new owner is movable,
  // since free and movable runs share that list.
  if (len == n) {
    start = f;
    FreeUnlink(r, f);
    WriteRun(e, f, n, owner);
    if (!candidate) CandUnlink(e, f);
  } else if (!fromTop) {
    start = f;
    int32_t rest = f + n;
    // The free run's start moves from f to rest, so its links must move to another page. The
    // position is read before f is unlinked and used to put rest in the same place.
    int32_t before = FreePrev(r, f);
    FreeUnlink(r, f);
    WriteRun(e, f, n, owner);
    WriteRun(e, rest, len - n, 0);
    FreeInsertAfter(r, before, rest);
    // rest is inserted while f is still linked, because f serves as its position; only then may a
    // fixed f be taken off.
    CandInsertAfter(e, f, rest);
    if (!candidate) CandUnlink(e, f);
  } else {
    start = f + len - n;
    // Cutting from the top leaves the free run's start, and so its links on both lists, untouched.
    // Taking 3 pages from a run at 10 of length 8 leaves 10 to 14 free and returns 15.
    WriteRun(e, f, len - n, 0);
    WriteRun(e, start, n, owner);
    if (candidate) CandInsertAfter(e, f, start);
  }
  r->pagesInUse += n;
  g.clients[owner].pagesInUse += n;
  RaiseFixedTop(r, owner, start + n);
  return start;
}

// Frees pages [p, p+n) of one run; the owned parts around it stay runs.
void FreeRange(MemoryRegion* r, int32_t p, int32_t n) {
  // Freed pages are not merged with free neighbours here, so the freed range keeps its own run
  // boundaries. UnregisterMemoryClient relies on that while walking the table.
  PageEntry* e = Entries(r);
  if (p < 0 || n <= 0 || p + n > r->pageCount) FatalSystemError(kFatalPageTable);
  int32_t s = RunStart(e, p);
  int32_t len = e[s].runLength;
  int32_t owner = e[s].owner;
  if (owner == 0 || p + n > s + len) FatalSystemError(kFatalPageTable);
  bool candidate = OnCandidates(e, s);
  int32_t q = p + n, qlen = s + len - q;
  // The owned tail gets its own start entry. Freeing pages 12 and 13 of a run covering 10 to 15
  // gives q = 14 and qlen = 2, leaving 10 to 11 and 14 to 15 owned.
  if (qlen > 0) {
    WriteRun(e, q, qlen, owner);
    if (candidate) CandInsertAfter(e, s, q);
  }
  if (p > s) {
    e[s].runLength = static_cast<int16_t>(p - s);
    WriteRun(e, p, n, 0);
    // When s is a candidate, q was put directly after it, and p now goes between them, giving the
    // order s, p, q. For a fixed run neither s nor q is listed, so the nearest lower candidate is
    // looked up.
    CandInsertAfter(e, candidate ? s : PrecedingCandidate(e, p), p);
  } else {
    WriteRun(e, s, n, 0);
    if (!candidate) CandInsertAfter(e, PrecedingCandidate(e, s), s);
  }
  // This writes links into the first 8 bytes of the freed page, so the owner's data there is gone
  // from this point on.
  FreeInsertSorted(r, p);
  r->pagesInUse -= n;
  g.clients[owner].pagesInUse -= n;
  if (r->pagesInUse < 0 || g.clients[owner].pagesInUse < 0) FatalSystemError(kFatalPageTable);
  // Only freeing the pages that end exactly at fixedTop can lower it. The scan then goes down to
  // the next fixed run, which may be what is left of this one; with none left the bound becomes 0.
  if (!candidate && owner != 1 && q == r->fixedTop) {
    int32_t top = 0;
    for (int32_t j = p - 1; j >= 0;) {
      int32_t st = RunStart(e, j);
      int32_t o = e[st].owner;
      if (o > 1 && !OnCandidates(e, st)) {
        top = st + e[st].runLength;
        break;
      }
      j = st - 1;
    }
    r->fixedTop = top;
  }
}

// --- calling clients -------------------------------------------------------------

int32_t CallClient(int32_t idx, int32_t op, int32_t pages, void* address, void* newAddress) {
  // phase is a counter, so nested calls keep it nonzero. While it is, AllocPagesImpl returns null,
  // which keeps a callback from placing runs while the arbiter is working on the table; freeing is
  // still allowed.
  MemoryClient& c = g.clients[idx];
  if (!c.callback) FatalSystemError(kFatalNoCallback);
  ++g.phase;
  int32_t answer = c.callback(op, pages, address, newAddress, c.userData);
  --g.phase;
  return answer;
}

// Brackets a group of moves with begin and end operations. Clients that are not movable, or all of
// them once moving is disabled, hear nothing.
void TellMovableClients(int32_t op) {
  for (MemoryClient* c = g.registeredList; c; c = c->next) {
    int32_t idx = static_cast<int32_t>(c - g.clients);
    if (IsMovableClient(idx) && c->callback) CallClient(idx, op, 0, nullptr, nullptr);
  }
}

// The question covers the whole run, not single pages, and a nonzero answer is consent. It is
// asked before each move or emptied window because a client may agree at one time and refuse at
// another.
bool MayMove(MemoryRegion* r, int32_t s) {
  PageEntry* e = Entries(r);
  return CallClient(e[s].owner, kMemOpMayMove, e[s].runLength, PageAddr(r, s), nullptr) != 0;
}

// --- simple searches -------------------------------------------------------------

struct Place {
  MemoryRegion* region;
  int32_t start;
};

// Highest free run in [low, high) of at least n pages, cut from its top.
bool SearchMovableIn(MemoryRegion* r, int32_t low, int32_t high, int32_t n, int32_t owner, Place* out) {
  // Starts at the highest free run and merges downwards before testing the size. Runs inside the
  // exclusion window are passed over, so a run being moved out cannot land in the same window
  // again.
  PageEntry* e = Entries(r);
  for (int32_t f = r->freeHigh; f >= 0 && f >= low;) {
    f = MergeDown(r, f, low);
    int32_t len = e[f].runLength;
    int32_t below = FreePrev(r, f);
    if (Side(r, f) != 1 && f + len <= high && len >= n) {
      out->region = r;
      out->start = TakeFromFree(r, f, n, owner, true);
      return true;
    }
    f = below;
  }
  return false;
}

// Prefers space above the fixed runs, first in the frame buffer's region and then in the others,
// and turns to the holes between fixed runs last. This keeps the low pages available for fixed
// runs, which are cut from the bottom.
bool SimpleMovable(int32_t n, int32_t owner, Place* out) {
  MemoryRegion* res = g.reserveRegion;
  if (res && FreePagesOf(res) >= n && SearchMovableIn(res, res->fixedTop, res->pageCount, n, owner, out)) return true;
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    if (r == res || FreePagesOf(r) < n) continue;
    if (SearchMovableIn(r, r->fixedTop, r->pageCount, n, owner, out)) return true;
  }
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    if (FreePagesOf(r) < n) continue;
    if (SearchMovableIn(r, 0, r->fixedTop, n, owner, out)) return true;
  }
  return false;
}

// In the frame buffer's region fixed runs stop at reserveLowest even if the block is currently
// smaller, which keeps its room to grow clear.
int32_t FixedLimit(MemoryRegion* r) { return r == g.reserveRegion ? g.reserveLowest : r->pageCount; }

// The first pass uses only holes below fixedTop in all regions; the second may go up to the limit
// and raise fixedTop. Reusing holes first keeps immovable runs packed at the bottom.
bool SimpleFixed(int32_t n, int32_t owner, Place* out) {
  for (int pass = 0; pass < 2; ++pass) {
    for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
      if (FreePagesOf(r) < n) continue;
      PageEntry* e = Entries(r);
      int32_t limit = pass == 0 ? r->fixedTop : FixedLimit(r);
      for (int32_t f = r->freeLow; f >= 0 && f < limit; f = FreeNext(r, f)) {
        MergeUp(r, f);
        if (e[f].runLength >= n && f + n <= limit) {
          out->region = r;
          out->start = TakeFromFree(r, f, n, owner, false);
          return true;
        }
      }
    }
  }
  return false;
}

// --- emptying windows --------------------------------------------------------------

// Moves the run s (movable, inside the exclusion window) to a place outside
// the window.
bool MoveRunOut(MemoryRegion* r, int32_t s) {
  // The destination is claimed first, then the client is told both addresses, and only then is the
  // source freed. Freeing earlier would write list links over data that still has to be copied.
  // Between those steps the client's page count includes both runs.
  PageEntry* e = Entries(r);
  int32_t owner = e[s].owner, len = e[s].runLength;
  Place dst;
  if (!SimpleMovable(len, owner, &dst)) return false;
  CallClient(owner, kMemOpMove, len, PageAddr(r, s), PageAddr(dst.region, dst.start));
  FreeRange(r, s, len);
  return true;
}

// Moves every movable run of [lo, hi) out, largest first. On failure sets
// *failed to the run that could not be placed.
bool EmptyWindow(MemoryRegion* r, int32_t lo, int32_t hi, int32_t* failed) {
  // lo must be a run start and hi a run boundary, since the scan steps by run length. Each
  // successful move turns one owned run into a free one, so the loop ends. Moves made before a
  // failure are not undone.
  PageEntry* e = Entries(r);
  SetExclusion(r, lo, hi);
  for (;;) {
    int32_t best = -1, bestLen = 0;
    for (int32_t j = lo; j < hi; j += e[j].runLength) {
      // Larger runs are harder to place, so they go first, while the big gaps outside are still
      // whole. Equal lengths are taken from the lowest page up.
      if (e[j].owner != 0 && e[j].runLength > bestLen) {
        best = j;
        bestLen = e[j].runLength;
      }
    }
    if (best < 0) break;
    if (!MoveRunOut(r, best)) {
      ClearExclusion();
      if (failed) *failed = best;
      return false;
    }
  }
  // Done while the exclusion is still set, so the result is one free run that stops at hi instead
  // of joining free pages above the window.
  MergeUp(r, lo);
  ClearExclusion();
  return true;
}

// Placement of a fixed run that may move movable runs out of the way.
bool PlaceWithRelocation(int32_t n, int32_t owner, Place* out) {
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    if (FreePagesOf(r) < n) continue;
    // Tries a window at each candidate start and extends it run by run until it covers n pages; a
    // fixed run in the way rejects it. For n = 4, a free run 10 to 11 and a movable run 12 to 16
    // give the window [10, 17), from which pages 10 to 13 are taken.
    PageEntry* e = Entries(r);
    int32_t limit = FixedLimit(r);
    for (int32_t s = e[-1].next; s >= 0 && s + n <= limit; s = e[s].next) {
      int32_t j = s;
      bool ok = true, hasMovable = false;
      while (j < s + n) {
        if (j >= r->pageCount || !OnCandidates(e, j)) {
          ok = false;
          break;
        }
        if (e[j].owner != 0) hasMovable = true;
        j += e[j].runLength;
      }
      if (!ok) continue;
      if (hasMovable) {
        // All owners are asked before anything moves, so a refusal leaves the window as it was. If
        // emptying fails later, s is still a run start and its next link can be followed.
        for (int32_t k = s; k < j && ok; k += e[k].runLength) {
          if (e[k].owner != 0 && !MayMove(r, k)) ok = false;
        }
        if (!ok || !EmptyWindow(r, s, j, nullptr)) continue;
      } else {
        MergeUp(r, s);
      }
      out->region = r;
      out->start = TakeFromFree(r, s, n, owner, false);
      return true;
    }
  }
  return false;
}

void ClearTriedMarks() {
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    PageEntry* e = Entries(r);
    for (int32_t s = 0; s < r->pageCount; s += e[s].runLength) e[s].marks = static_cast<int16_t>(e[s].marks & ~kMarkTried);
  }
}

// Defragmentation for a movable request: empties the cheapest window.
bool Defragment(int32_t n, int32_t owner, Place* out) {
  // Each round looks for the window with the fewest owned pages and tries to empty it. A failure
  // marks the run that found no place, which rules out the windows containing it in later rounds.
  ClearTriedMarks();
  TellMovableClients(kMemOpPhaseBegin);
  bool placed = false;
  for (int32_t round = 0; round < kMaxRounds && !placed; ++round) {
    MemoryRegion* bestRegion = nullptr;
    int32_t bestStart = 0, bestEnd = 0, bestCost = INT32_MAX;
    for (MemoryRegion* r = RegionAt(g.regions); r && bestCost > 0; r = NextRegion(r)) {
      // Compares the region's size and not its free pages, because the runs in a window may be
      // moved to another region.
      if (r->pageCount < n) continue;
      PageEntry* e = Entries(r);
      for (int32_t s = e[-1].next; s >= 0 && bestCost > 0; s = e[s].next) {
        int32_t j = s, cost = 0;
        bool ok = true;
        while (j < s + n && ok) {
          if (j >= r->pageCount || !OnCandidates(e, j) || (e[j].marks & kMarkTried)) {
            ok = false;
          } else if (e[j].owner != 0) {
            // A run of n pages or more is not worth moving: it would need a gap that could have
            // held the request itself.
            if (e[j].runLength >= n || !MayMove(r, j)) ok = false;
            cost += e[j].runLength;
          }
          if (ok) j += e[j].runLength;
        }
        // The cost is the number of owned pages to move. A window of 3 free and 2 owned pages
        // costs 2, and a cost of 0 ends the search since nothing can beat it.
        if (ok && cost < bestCost) {
          bestRegion = r;
          bestStart = s;
          bestEnd = j;
          bestCost = cost;
        }
      }
    }
    if (!bestRegion) break;
    int32_t failed = -1;
    if (EmptyWindow(bestRegion, bestStart, bestEnd, &failed)) {
      out->region = bestRegion;
      out->start = TakeFromFree(bestRegion, bestStart, n, owner, true);
      placed = true;
    } else {
      PageEntry* e = Entries(bestRegion);
      e[failed].marks = static_cast<int16_t>(e[failed].marks | kMarkTried);
    }
  }
  TellMovableClients(kMemOpPhaseEnd);
  return placed;
}

// Highest free run with a start at or below page p (-1 none).
int32_t FreeAtOrBelow(MemoryRegion* r, int32_t p) {
  int32_t f = r->freeHigh;
  while (f >= 0 && f > p) f = FreePrev(r, f);
  return f;
}

// Packs movable runs upwards; with a target, stops once a free run of that
// many pages exists.
bool Compact(int32_t target, bool notified) {
  // A target of 0 packs all regions and returns false; only reaching a positive target gives true.
  // notified means the caller handles the begin and end operations itself.
  if (!notified) TellMovableClients(kMemOpPhaseBegin);
  ++g.phase;
  ClearTriedMarks();
  bool done = false;
  for (MemoryRegion* r = RegionAt(g.regions); r && !done; r = NextRegion(r)) {
    PageEntry* e = Entries(r);
    // An upper bound on the steps per region, so the loop ends even when client answers keep
    // changing the picture.
    int32_t steps = 4 * r->pageCount + 16;
    for (int32_t cur = r->freeHigh; cur >= 0 && steps-- > 0;) {
      cur = MergeDown(r, cur);
      int32_t len = e[cur].runLength;
      if (target > 0 && len >= target) {
        done = true;
        break;
      }
      int32_t moved = -1;
      for (;;) {
        // Picks the largest movable run below the gap that fits into it whole. A refusal marks the
        // run and the next largest is tried, so each run is asked at most once in this loop.
        int32_t best = -1, bestLen = 0;
        for (int32_t s = e[-1].next; s >= 0 && s < cur; s = e[s].next) {
          if (IsMovableRun(e, s) && !(e[s].marks & kMarkTried) && e[s].runLength <= len && e[s].runLength > bestLen) {
            best = s;
            bestLen = e[s].runLength;
          }
        }
        if (best < 0) break;
        if (MayMove(r, best)) {
          moved = best;
          break;
        }
        e[best].marks = static_cast<int16_t>(e[best].marks | kMarkTried);
      }
      if (moved >= 0) {
        int32_t owner = e[moved].owner, mlen = e[moved].runLength;
        // Filling the gap from its top end packs the moved run against whatever lies above and
        // leaves the rest of the gap below it.
        int32_t dst = TakeFromFree(r, cur, mlen, owner, true);
        CallClient(owner, kMemOpMove, mlen, PageAddr(r, moved), PageAddr(r, dst));
        FreeRange(r, moved, mlen);
        // If part of the gap is left, cur is still free and is used again; otherwise work goes on
        // at the next lower free run, which may be the one just vacated.
        cur = FreeAtOrBelow(r, cur);
        continue;
      }
      // Nothing fits whole, so the run directly below slides up across the gap. It is longer than
      // the gap, so source and destination overlap. A run at 10 of length 6 below a gap at 16 of
      // length 2 moves to 12, and the gap becomes pages 10 and 11.
      int32_t below = cur > 0 ? RunStart(e, cur - 1) : -1;
      if (below >= 0 && IsMovableRun(e, below) && !(e[below].marks & kMarkTried) && MayMove(r, below)) {
        int32_t owner = e[below].owner, mlen = e[below].runLength;
        // The copy may overwrite the free run's links: unlink it first.
        FreeUnlink(r, cur);
        CallClient(owner, kMemOpMove, mlen, PageAddr(r, below), PageAddr(r, below + len));
        // The position in front of the old run is saved before unlinking; the gap and the moved
        // run are then relinked after it in address order. The page counts do not change, as the
        // run keeps its length.
        int32_t pos = e[below].prev;
        CandUnlink(e, below);
        CandUnlink(e, cur);
        WriteRun(e, below, len, 0);
        WriteRun(e, below + len, mlen, owner);
        CandInsertAfter(e, pos, below);
        CandInsertAfter(e, below, below + len);
        FreeInsertSorted(r, below);
        cur = below;
        continue;
      }
      cur = FreePrev(r, cur);
    }
  }
  --g.phase;
  if (!notified) TellMovableClients(kMemOpPhaseEnd);
  return done;
}

// --- reclaim -------------------------------------------------------------------------

int32_t ReclaimPass(int32_t reason, int32_t amount, uint8_t ownClass) {
  // Goes through the other storage classes first and the requester's own class second, so the
  // requester's class is disturbed only if the others gave too little.
  ++g.phase;
  int32_t wanted = amount, got = 0;
  for (int pass = 0; pass < 2; ++pass) {
    bool own = pass == 1;
    // Observers are told in every pass whatever has been reclaimed so far, and they report no
    // pages, so they do not reduce wanted.
    for (ReclaimObserver* o = g.observers; o; o = o->next) {
      if ((o->storageClass == ownClass) != own) continue;
      o->proc(kMemOpPhaseBegin, o->userData);
      o->proc(reason, o->userData);
      o->proc(kMemOpPhaseEnd, o->userData);
    }
    // The client's own answer is taken as the number of pages given; the page table is not
    // consulted. The walk stops once the sum covers the request.
    for (MemoryClient* c = g.registeredList; c && wanted > 0; c = c->next) {
      if (!(c->flags & kClientPurgeable) || (c->storageClass == ownClass) != own) continue;
      int32_t idx = static_cast<int32_t>(c - g.clients);
      CallClient(idx, kMemOpPhaseBegin, 0, nullptr, nullptr);
      int32_t given = CallClient(idx, reason, wanted, nullptr, nullptr);
      CallClient(idx, kMemOpPhaseEnd, 0, nullptr, nullptr);
      if (given > 0) {
        wanted -= given;
        got += given;
      }
    }
  }
  --g.phase;
  return got;
}

// A pass that gave anything back is run once more at once.
int32_t ReclaimPasses(int32_t reason, int32_t amount, uint8_t ownClass) {
  int32_t got = ReclaimPass(reason, amount, ownClass);
  if (got > 0) got += ReclaimPass(reason, amount, ownClass);
  return got;
}

// --- AllocPages ------------------------------------------------------------------------

bool TryPlace(int32_t n, int32_t owner, bool movable, bool full, Place* out) {
  // For fixed runs, full makes no difference, since relocation is part of their normal placement.
  // For movable runs, full adds defragmentation and then compaction, each of which calls clients
  // and moves data.
  if (!movable) return PlaceWithRelocation(n, owner, out);
  if (SimpleMovable(n, owner, out)) return true;
  if (!full) return false;
  if (Defragment(n, owner, out)) return true;
  return Compact(n, false) && SimpleMovable(n, owner, out);
}

// Restart means a low-memory hook took action, so the whole sequence has to begin again with fresh
// conditions.
enum class PlaceResult { Placed, Failed, Restart };

// Escalates from a plain search through the low-memory hook, soft reclaim and hard reclaim to the
// hooks of other storage classes. Any pages given back lead to a full attempt and, if that fails,
// to a new round beginning with the soft stage.
PlaceResult PlaceWithFallbacks(int32_t n, ClientHandle* h, bool movable, uint8_t ownClass, Place* out) {
  int32_t owner = h->index;
  if (g.largestRegion < n) return PlaceResult::Failed;
  if (!g.reclaimEnabled) {
    bool ok = movable ? SimpleMovable(n, owner, out) : SimpleFixed(n, owner, out);
    return ok ? PlaceResult::Placed : PlaceResult::Failed;
  }
  if (TryPlace(n, owner, movable, false, out)) return PlaceResult::Placed;
  // Declared outside the round loop, so each class hook is called at most once per attempt; after
  // one answers, the next round continues with the one behind it.
  ClassHookNode* hook = g.classHooks;
  for (int32_t round = 0; round < kMaxRounds; ++round) {
    if (g.lowMemoryHook && g.lowMemoryHook(1, n, h)) return PlaceResult::Restart;
    // Asks for twice the request, since the freed pages are often not contiguous.
    if (ReclaimPasses(kMemOpReclaim, 2 * n, ownClass) > 0) {
      if (TryPlace(n, owner, movable, true, out)) return PlaceResult::Placed;
      continue;
    }
    if (g.lowMemoryHook && g.lowMemoryHook(2, n, h)) return PlaceResult::Restart;
    if (ReclaimPasses(kMemOpReclaimHard, 2 * n, ownClass) > 0) {
      if (TryPlace(n, owner, movable, true, out)) return PlaceResult::Placed;
      continue;
    }
    bool answered = false;
    for (; hook && !answered; hook = hook->next) {
      if (hook->storageClass != ownClass && hook->proc()) answered = true;
    }
    if (!answered) return PlaceResult::Failed;
    if (TryPlace(n, owner, movable, true, out)) return PlaceResult::Placed;
  }
  return PlaceResult::Failed;
}

// The handle must be the arbiter's own entry for that index, so a copy of a handle is rejected
// even if the index matches. The range test comes first because it guards the array accesses.
int32_t CheckedIndex(ClientHandle* h) {
  if (!h) FatalSystemError(kFatalClientIndex);
  int32_t idx = h->index;
  if (idx < 1 || idx >= kMaxMemoryClients || !g.registered[idx] || h != &g.handles[idx]) {
    FatalSystemError(kFatalClientIndex);
  }
  return idx;
}

// Returns null for a nonpositive size, during a client callback, above the client's limit or when
// all fallbacks are used up; a bad handle is fatal.
void* AllocPagesImpl(int32_t pages, ClientHandle* h) {
  int32_t idx = CheckedIndex(h);
  if (pages <= 0 || g.phase) return nullptr;
  MemoryClient& c = g.clients[idx];
  uint8_t ownClass = g.reclaimClassHook ? g.reclaimClassHook(h) : c.storageClass;
  bool movable = IsMovableClient(idx);
  // The hook still hears of a request over the limit, but whatever it adds
  // does not lift the limit.
  if (c.pagesInUse + pages > c.pageLimit) {
    if (g.lowMemoryHook) g.lowMemoryHook(0, pages, h);
    return nullptr;
  }
  Place place{};
  for (int32_t restarts = 0; restarts < kMaxRestarts; ++restarts) {
    PlaceResult res = PlaceWithFallbacks(pages, h, movable, ownClass, &place);
    if (res == PlaceResult::Placed) return PageAddr(place.region, place.start);
    if (res == PlaceResult::Restart) continue;
    // Last resort after a failed attempt. A hook that answers true gets the sequence run again, up
    // to kMaxRestarts times; it may, for instance, have added a region that is large enough.
    if (!g.lowMemoryHook || !g.lowMemoryHook(0, pages, h)) return nullptr;
  }
  return nullptr;
}

// The address may lie anywhere within the first page, as it is rounded down to a page index. Part
// of a run can be freed, and phase is not tested, so clients can give pages back from within a
// reclaim callback.
void FreePagesImpl(void* address, int32_t pages, ClientHandle* h) {
  int32_t idx = CheckedIndex(h);
  if (pages <= 0) return;
  MemoryRegion* r = FindRegion(address);
  if (!r) FatalSystemError(kFatalNotInRegion);
  int32_t p = PageIndex(r, address);
  PageEntry* e = Entries(r);
  if (p + pages > r->pageCount) FatalSystemError(kFatalPageTable);
  // The range may cover consecutive runs, all of the caller's.
  while (pages > 0) {
    int32_t s = RunStart(e, p);
    if (e[s].owner != idx) FatalSystemError(kFatalPageTable);
    // Limits each step to the current run. Freeing 3 pages from page 5, with runs at 4 and 7 of 3
    // pages each, frees 2 pages and then 1.
    int32_t chunk = s + e[s].runLength - p;
    if (chunk > pages) chunk = pages;
    FreeRange(r, p, chunk);
    p += chunk;
    pages -= chunk;
  }
}

// A limit below the current use takes no pages away; it only makes further requests fail until
// enough has been freed.
void SetPageLimitImpl(ClientHandle* h, int32_t limit) {
  int32_t idx = CheckedIndex(h);
  g.clients[idx].pageLimit = limit < 0 ? kNoPageLimit : limit;
}

int32_t AvailablePagesImpl(ClientHandle* h) {
  int32_t idx = CheckedIndex(h);
  int32_t total = 0;
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    // A fixed client can use the frame buffer's region only below reserveLowest. A free run
    // covering 10 to 19 with reserveLowest at 15 counts as 5 pages.
    if (r == g.reserveRegion && !IsMovableClient(idx)) {
      PageEntry* e = Entries(r);
      for (int32_t f = r->freeLow; f >= 0 && f < g.reserveLowest; f = FreeNext(r, f)) {
        int32_t end = f + e[f].runLength;
        total += (end < g.reserveLowest ? end : g.reserveLowest) - f;
      }
    } else {
      // Counts pages and not runs, so a request of the returned size can still fail for lack of a
      // contiguous run.
      total += FreePagesOf(r);
    }
  }
  return total;
}

const ClientOps kClientOps = {AllocPagesImpl, AllocPagesImpl, FreePagesImpl, SetPageLimitImpl, AvailablePagesImpl};

// --- the table -----------------------------------------------------------------------

int32_t AddMemoryRegionImpl(PageArbiterOps*, void* block, uint32_t bytes) {
  // The block is laid out as n pages, then the region header, one sentinel entry and n page
  // entries. The result is the number of pages gained, or 0 if the block is too small to hold even
  // one.
  uintptr_t addr = reinterpret_cast<uintptr_t>(block);
  if (!block || (addr & 3) != 0) FatalSystemError(kFatalBadRegion);
  // Pages start 8-byte aligned so that every heap payload can be.
  if (addr & 4) {
    if (bytes < 4) return 0;
    block = static_cast<uint8_t*>(block) + 4;
    bytes -= 4;
  }
  if (!InMemRange(block) || (bytes > 0 && !InMemRange(static_cast<uint8_t*>(block) + bytes - 1))) {
    FatalSystemError(kFatalBadRegion);
  }
  if (bytes < static_cast<uint32_t>(kRegionOverhead + kRegionBlockPerPage)) return 0;
  int32_t n = static_cast<int32_t>((bytes - kRegionOverhead) / kRegionBlockPerPage);
  // Page indices and run lengths are stored as int16_t, so a region's page count has to stay
  // bounded; the bytes beyond the cap go unused.
  if (n > kMaxRegionPages) n = kMaxRegionPages;
  uint8_t* base = static_cast<uint8_t*>(block);
  MemoryRegion* r = reinterpret_cast<MemoryRegion*>(base + static_cast<uint64_t>(n) * kPageSize);
  std::memset(r, 0, kRegionOverhead + static_cast<size_t>(n) * kPageEntryBytes);
  r->base = PtrToRef(base);
  r->end = r->base + static_cast<uint32_t>(n) * kPageSize;
  r->pageCount = n;
  // Points one entry past the header so that index -1 is the candidate list's sentinel and index 0
  // is the first page.
  r->pageTable = PtrToRef(reinterpret_cast<uint8_t*>(r) + sizeof(MemoryRegion) + kPageEntryBytes);
  PageEntry* e = Entries(r);
  e[-1] = PageEntry{0, 0, 0, -1, -1};
  WriteRun(e, 0, n, 0);
  // The whole region starts as a single free run, alone on both lists and linked to the sentinels
  // on both sides.
  e[0].next = e[0].prev = -1;
  e[-1].next = e[-1].prev = 0;
  e[0].marks = kMarkCandidate;
  r->freeLow = r->freeHigh = 0;
  FreeLinks(r, 0)[0] = FreeLinks(r, 0)[1] = -1;
  // New regions go to the front, so searches that walk the list try the latest one first.
  r->next = g.regions;
  g.regions = PtrToRef(r);
  if (n > g.largestRegion) g.largestRegion = n;
  return n;
}

int32_t ConstantFalseImpl(PageArbiterOps*) { return 0; }
int32_t ConstantTrueImpl(PageArbiterOps*) { return 1; }

// Rounds up, so one byte more than a page takes 2 pages and 0 bytes take none. The sum is done in
// 64 bits so that sizes near the 32-bit limit do not wrap.
int32_t PagesOf(uint32_t bytes) { return static_cast<int32_t>((static_cast<uint64_t>(bytes) + kPageSize - 1) >> kPageShift); }

// Empties [lo, hi) of region r (every run there free or movable, all owners
// agreeing) and claims it for the frame buffer.
bool VacateForReserve(MemoryRegion* r, int32_t lo, int32_t hi) {
  // An empty range counts as claimed, which permits a block of zero pages.
  if (lo >= hi) return true;
  PageEntry* e = Entries(r);
  // lo may fall inside a run, and then the whole run has to leave. All owners are asked before the
  // first move, so a refusal here changes nothing.
  int32_t s = RunStart(e, lo);
  for (int32_t j = s; j < hi; j += e[j].runLength) {
    if (!OnCandidates(e, j)) return false;
    if (e[j].owner != 0 && !MayMove(r, j)) return false;
  }
  // Runs never straddle hi (the frame buffer or the region's end lies
  // there), so the emptied window is one free run [s, hi).
  if (!EmptyWindow(r, s, hi, nullptr)) return false;
  // Takes the top hi - lo pages, which are exactly [lo, hi); any pages between s and lo stay free.
  TakeFromFree(r, s, hi - lo, 1, true);
  return true;
}

// Only minBytes are claimed now, but the region must have no fixed run within the top maxBytes.
// With 256 pages, a minimum of 32 and a maximum of 64, the block starts at page 224 and fixed runs
// must stay below 192. Movable runs may use the pages between.
void* ReserveTopBlockImpl(PageArbiterOps*, uint32_t minBytes, uint32_t maxBytes) {
  if (g.reserveRegion || g.phase) return nullptr;
  int32_t maxPages = PagesOf(maxBytes), minPages = PagesOf(minBytes);
  if (minPages > maxPages) return nullptr;
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    int32_t n = r->pageCount;
    if (maxPages > n || n - maxPages < r->fixedTop) continue;
    int32_t start = n - minPages;
    TellMovableClients(kMemOpPhaseBegin);
    bool ok = VacateForReserve(r, start, n);
    TellMovableClients(kMemOpPhaseEnd);
    if (!ok) continue;
    r->reserve = 1;
    g.reserveRegion = r;
    g.reserveStart = start;
    g.reserveLowest = n - maxPages;
    return PageAddr(r, start);
  }
  return nullptr;
}

// Keeps the block's end at the region's top and moves its start. Returns null, with the block as
// it was, if the new size exceeds the agreed maximum or the pages cannot be emptied.
void* ResizeTopBlockImpl(PageArbiterOps*, uint32_t bytes) {
  MemoryRegion* r = g.reserveRegion;
  if (!r || g.phase) return nullptr;
  int32_t n = r->pageCount;
  int32_t newStart = n - PagesOf(bytes);
  if (newStart < g.reserveLowest) return nullptr;
  PageEntry* e = Entries(r);
  if (newStart > g.reserveStart) {
    // Each growth added a separate run, so shrinking may cross several. With runs at 200 and 224
    // and a new start of 240, this frees 200 to 223 and then 224 to 239.
    for (int32_t p = g.reserveStart; p < newStart;) {
      int32_t s = RunStart(e, p);
      int32_t end = s + e[s].runLength;
      int32_t stop = end < newStart ? end : newStart;
      FreeRange(r, p, stop - p);
      p = stop;
    }
    g.reserveStart = newStart;
    // Packs movable runs upwards into the pages just released, leaving larger gaps lower down for
    // other requests.
    Compact(0, false);
  } else if (newStart < g.reserveStart) {
    int32_t lo = newStart, hi = g.reserveStart;
    TellMovableClients(kMemOpPhaseBegin);
    bool ok = VacateForReserve(r, lo, hi);
    TellMovableClients(kMemOpPhaseEnd);
    for (int32_t reason = kMemOpReclaim; !ok && reason <= kMemOpReclaimHard; ++reason) {
      // Restricts what IsReclaimCandidateImpl reports to the pages the block needs, so clients
      // that ask can purge just there. The soft reason is tried before the hard one, with a new
      // attempt at emptying after each.
      SetReclaimWindow(kReclaimInside, PageAddr(r, lo), PageAddr(r, hi));
      ReclaimPass(reason, hi - lo, kNoStorageClass);
      SetReclaimWindow(kReclaimAll, nullptr, nullptr);
      TellMovableClients(kMemOpPhaseBegin);
      ok = VacateForReserve(r, lo, hi);
      TellMovableClients(kMemOpPhaseEnd);
    }
    if (!ok) return nullptr;
    g.reserveStart = newStart;
  }
  return PageAddr(r, g.reserveStart);
}

// Affects new runs at once: IsMovableClient turns false, so they are placed as fixed ones. Only
// InitMemoryArbiter clears it again.
void DisableMovingImpl(PageArbiterOps*) { g.movingDisabled = true; }

uint32_t BytesForPagesImpl(PageArbiterOps*, uint32_t bytes) {
  return static_cast<uint32_t>(PagesOf(bytes)) * kRegionBlockPerPage + kRegionOverhead;
}

// Rounds down, the reverse of BytesForPagesImpl, and gives 0 pages for a block no larger than the
// overhead. The return value is the bookkeeping size; the page count is only in out.
int32_t PagesForBytesImpl(PageArbiterOps*, uint32_t bytes, PagePair* out) {
  int32_t n = bytes > static_cast<uint32_t>(kRegionOverhead)
                  ? static_cast<int32_t>((bytes - kRegionOverhead) / kRegionBlockPerPage)
                  : 0;
  out->pages = n;
  out->bookkeepingBytes = n * kPageEntryBytes + kRegionOverhead;
  return out->bookkeepingBytes;
}

// Hook and observer nodes come from the default allocator, so one must exist before any are added,
// and the same one must still be in place when they are freed.
void* NodeAlloc(uint32_t bytes) {
  Allocator* a = DefaultAllocator();
  if (!a) FatalSystemError(kFatalNoDefaultAllocator);
  return a->ops->AllocZeroedOrFail(a, 1, bytes);
}
void NodeFree(void* p) {
  Allocator* a = DefaultAllocator();
  a->ops->Free(a, p);
}

// Releases the class's pools, heaps and allocators first and then unregisters its clients, which
// frees whatever pages they still hold. Its class hooks and observers are removed last; a class
// above 9 is fatal.
void ReleaseStorageClassImpl(PageArbiterOps*, uint8_t storageClass) {
  if (storageClass > 9) FatalSystemError(kFatalBadStorageClass);
  ReleaseClassRecordPools(storageClass);
  ReleaseClassRelocatableHeaps(storageClass);
  ReleaseClassAllocators(storageClass);
  for (int32_t idx = 2; idx < kMaxMemoryClients; ++idx) {
    if (g.registered[idx] && g.clients[idx].storageClass == storageClass) UnregisterMemoryClient(&g.handles[idx]);
  }
  // p points at the link that leads to the current node, so removing the first node needs no
  // special case. After a removal p stays put, because the link already holds the next node.
  for (ClassHookNode** p = &g.classHooks; *p;) {
    if ((*p)->storageClass == storageClass) {
      ClassHookNode* dead = *p;
      *p = dead->next;
      NodeFree(dead);
    } else {
      p = &(*p)->next;
    }
  }
  for (ReclaimObserver** p = &g.observers; *p;) {
    if ((*p)->storageClass == storageClass) {
      ReclaimObserver* dead = *p;
      *p = dead->next;
      NodeFree(dead);
    } else {
      p = &(*p)->next;
    }
  }
}

// Each class has at most one hook: a second call replaces the first and keeps its place. New nodes
// go to the tail, so hooks are tried in the order in which their classes were first set.
void SetClassReclaimHookImpl(PageArbiterOps*, uint8_t storageClass, ClassReclaimHook hook) {
  StorageClassIndex(storageClass);
  for (ClassHookNode* n = g.classHooks; n; n = n->next) {
    if (n->storageClass == storageClass) {
      n->proc = hook;
      return;
    }
  }
  ClassHookNode* n = static_cast<ClassHookNode*>(NodeAlloc(sizeof(ClassHookNode)));
  n->storageClass = storageClass;
  n->proc = hook;
  ClassHookNode** tail = &g.classHooks;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
}

// Calling this before reclaim is enabled is fatal, but a call from within a client callback is
// quietly ignored.
void PurgeAndCompactImpl(PageArbiterOps*) {
  if (!g.reclaimEnabled || g.reclaimOwner != 0) FatalSystemError(kFatalReclaimOff);
  if (g.phase) return;
  int32_t mode = g.windowMode;
  // Any window in force is suspended for this purge and put back before compaction.
  g.windowMode = kReclaimAll;
  // The huge amount keeps the first clients' answers from ending the walk, so the later ones are
  // asked too.
  ReclaimPasses(kMemOpReclaim, INT32_MAX, kNoStorageClass);
  g.windowMode = mode;
  Compact(0, false);
}

int32_t IsReclaimCandidateImpl(PageArbiterOps*, void* address, int32_t pages) {
  const uint8_t* lo = static_cast<const uint8_t*>(address);
  const uint8_t* hi = lo + static_cast<int64_t>(pages) * kPageSize;
  // Both ranges are half-open, so a block that ends exactly at windowLow or starts at windowHigh
  // does not overlap.
  bool overlaps = lo < g.windowHigh && hi > g.windowLow;
  switch (g.windowMode) {
    case kReclaimAll:
      return 1;
    case kReclaimInside:
      return overlaps ? 1 : 0;
    case kReclaimOutside:
      return overlaps ? 0 : 1;
    default:
      FatalSystemError(kFatalReclaimMode);
  }
}

// Until this is called, requests are served by the simple searches alone and PurgeAndCompactImpl
// is fatal.
void EnableReclaimImpl(PageArbiterOps*) {
  g.reclaimEnabled = true;
  g.reclaimOwner = 0;
}

ReclaimObserver* AddReclaimObserverImpl(PageArbiterOps*, uint8_t storageClass, ReclaimObserverProc proc,
                                        void* userData) {
  ReclaimObserver* o = static_cast<ReclaimObserver*>(NodeAlloc(sizeof(ReclaimObserver)));
  o->storageClass = storageClass;
  o->proc = proc;
  o->userData = userData;
  // Added at the front, so the newest observer is called first. The arbiter keeps ownership of the
  // node and frees it along with its storage class.
  o->next = g.observers;
  g.observers = o;
  return o;
}

// Not a pure query: it merges adjacent free runs so that largestFreeRun is the real maximum.
// During a client callback it reports zeros instead, since merging could change runs that the
// interrupted operation is still walking.
void GetMemoryStatsImpl(PageArbiterOps*, MemoryStats* out) {
  *out = MemoryStats{0, 0, 0};
  if (g.phase) return;
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    out->totalPages += r->pageCount;
    out->freePages += FreePagesOf(r);
    PageEntry* e = Entries(r);
    for (int32_t f = r->freeLow; f >= 0; f = FreeNext(r, f)) {
      MergeUp(r, f);
      if (e[f].runLength > out->largestFreeRun) out->largestFreeRun = e[f].runLength;
    }
  }
}

// Rounds down to the start of the page, not of the run. An address outside all regions is fatal
// here, whereas PageOwner answers -1.
void* PageBaseImpl(PageArbiterOps*, const void* address) {
  MemoryRegion* r = FindRegion(address);
  if (!r) FatalSystemError(kFatalNotInRegion);
  return PageAddr(r, PageIndex(r, address));
}

void SetLowMemoryHookImpl(PageArbiterOps*, LowMemoryHook hook) { g.lowMemoryHook = hook; }
void SetReclaimClassHookImpl(PageArbiterOps*, ReclaimClassHook hook) { g.reclaimClassHook = hook; }

// Takes the first free slot, whose position in the array becomes the owner number written into
// page entries. The handle points into the arbiter's own table and stays valid until the client is
// unregistered.
ClientHandle* RegisterMemoryClientImpl(PageArbiterOps*, ClientCallback callback, void* userData, uint16_t flags,
                                       int16_t priority, int32_t pageLimit, uint8_t storageClass,
                                       const char* name) {
  if (storageClass != kNoStorageClass) StorageClassIndex(storageClass);
  if (g.count + 1 >= kMaxMemoryClients || !g.freeList) FatalSystemError(kFatalTooManyClients);
  MemoryClient* c = g.freeList;
  g.freeList = c->next;
  int32_t idx = static_cast<int32_t>(c - g.clients);
  *c = MemoryClient{nullptr,
                    callback,
                    userData,
                    flags,
                    priority,
                    pageLimit < 0 || pageLimit > kNoPageLimit ? kNoPageLimit : pageLimit,
                    0,
                    storageClass,
                    name ? name : "Unknown"};
  // Stops at the first client whose priority is not lower, so among equal priorities the newest is
  // asked for pages first.
  MemoryClient** p = &g.registeredList;
  while (*p && (*p)->priority < priority) p = &(*p)->next;
  c->next = *p;
  *p = c;
  g.registered[idx] = true;
  g.handles[idx] = ClientHandle{&kClientOps, idx};
  ++g.count;
  return &g.handles[idx];
}

Allocator* InitClassHeapImpl(PageArbiterOps* a, uint8_t storageClass) { return InitClassHeap(a, storageClass); }

void ArbiterFatalImpl(PageArbiterOps*) { FatalSystemError(kFatalArbiter); }

// The entries are matched by position, so their order has to follow the member order of
// PageArbiterOps.
PageArbiterOps g_table = {
    AddMemoryRegionImpl,     ConstantFalseImpl,        ConstantTrueImpl,
    ReserveTopBlockImpl,     ResizeTopBlockImpl,       DisableMovingImpl,
    BytesForPagesImpl,       PagesForBytesImpl,        ReleaseStorageClassImpl,
    SetClassReclaimHookImpl, PurgeAndCompactImpl,      IsReclaimCandidateImpl,
    EnableReclaimImpl,       AddReclaimObserverImpl,   GetMemoryStatsImpl,
    PageBaseImpl,            SetLowMemoryHookImpl,     SetReclaimClassHookImpl,
    RegisterMemoryClientImpl, InitClassHeapImpl,       ArbiterFatalImpl,
};

}  // namespace

PageArbiterOps* PageArbiter() { return &g_table; }

// Resets everything, including the region list, so regions and clients known before are forgotten.
// Reclaim is off afterwards until EnableReclaimImpl is called.
void InitMemoryArbiter() {
  g = Arbiter{};
  g_pageSize = kPageSize;
  g_pageShift = kPageShift;
  g.windowMode = kReclaimAll;
  for (auto& c : g.clients) c = MemoryClient{nullptr, nullptr, nullptr, 0, 0, 0, 0, kNoStorageClass, nullptr};
  g.clients[0].name = "Free";
  g.clients[0].pageLimit = kNoPageLimit;
  g.clients[1].name = "Frame Buffer";
  g.clients[1].pageLimit = kNoPageLimit;
  // The frame buffer client has a valid handle but no callback and is not put on registeredList,
  // so reclaim and phase messages pass it by.
  g.registered[1] = true;
  g.handles[1] = ClientHandle{&kClientOps, 1};
  g.count = 2;
  for (int32_t i = 2; i < kMaxMemoryClients; ++i) g.clients[i].next = i + 1 < kMaxMemoryClients ? &g.clients[i + 1] : nullptr;
  g.freeList = &g.clients[2];
}

// Frees all pages of the client without calling it, then removes it and clears its handle. The two
// built-in slots cannot be unregistered.
void UnregisterMemoryClient(ClientHandle* h) {
  int32_t idx = CheckedIndex(h);
  if (idx < 2) FatalSystemError(kFatalBuiltinClient);
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    PageEntry* e = Entries(r);
    for (int32_t s = 0; s < r->pageCount; s += e[s].runLength) {
      // FreeRange keeps the run's length and does not merge, so the step to the next run is still
      // correct after freeing.
      if (e[s].owner == idx) FreeRange(r, s, e[s].runLength);
    }
  }
  MemoryClient* c = &g.clients[idx];
  if (c->pagesInUse != 0) FatalSystemError(kFatalPagesLeft);
  for (MemoryClient** p = &g.registeredList; *p; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      break;
    }
  }
  *c = MemoryClient{nullptr, nullptr, nullptr, 0, 0, 0, 0, kNoStorageClass, nullptr};
  // The slot goes to the end of the free list, so its index is reused as late as possible and an
  // outdated handle is rejected in the meantime.
  MemoryClient** tail = &g.freeList;
  while (*tail) tail = &(*tail)->next;
  *tail = c;
  g.registered[idx] = false;
  g.handles[idx] = ClientHandle{nullptr, 0};
  --g.count;
}

MemoryClient* MemoryClientOf(ClientHandle* h) { return &g.clients[CheckedIndex(h)]; }

// Answers -1 outside all regions, 0 for a free page and 1 for the frame buffer; any page of a run
// will do.
int32_t PageOwner(const void* address) {
  MemoryRegion* r = FindRegion(address);
  if (!r) return -1;
  return Entries(r)[PageIndex(r, address)].owner;
}

// The bounds stay in force until the next call, so a caller that narrows the window has to set
// kReclaimAll again afterwards.
void SetReclaimWindow(int32_t mode, const void* low, const void* high) {
  g.windowMode = mode;
  g.windowLow = static_cast<const uint8_t*>(low);
  g.windowHigh = static_cast<const uint8_t*>(high);
}

// Walks each region run by run, recomputes the counts and stops with a fatal error at the first
// mismatch. It changes nothing, and adjacent unmerged free runs are accepted as valid.
void CheckPageTables() {
  int32_t perClient[kMaxMemoryClients] = {};
  for (MemoryRegion* r = RegionAt(g.regions); r; r = NextRegion(r)) {
    PageEntry* e = Entries(r);
    int32_t used = 0, topFixed = 0;
    // Both start at the sentinel, so the first candidate and the first free run are compared with
    // the list heads. Following the links in step with the pages also proves that both lists are
    // in address order.
    int32_t cand = -1, freeRun = -1;
    for (int32_t s = 0; s < r->pageCount;) {
      int32_t len = e[s].runLength, owner = e[s].owner;
      if (len <= 0 || s + len > r->pageCount || owner < 0 || owner >= kMaxMemoryClients) FatalSystemError(kFatalPageTable);
      for (int32_t k = 1; k < len; ++k) {
        if (e[s + k].runLength != -k || e[s + k].owner != owner) FatalSystemError(kFatalPageTable);
      }
      bool onCand = OnCandidates(e, s);
      if (owner == 0 && !onCand) FatalSystemError(kFatalPageTable);
      if (onCand) {
        if (e[cand].next != s || e[s].prev != cand) FatalSystemError(kFatalPageTable);
        cand = s;
      }
      if (owner == 0) {
        if (FreeNext(r, freeRun) != s || FreePrev(r, s) != freeRun) FatalSystemError(kFatalPageTable);
        freeRun = s;
      } else {
        used += len;
        perClient[owner] += len;
        if (owner > 1 && !onCand) topFixed = s + len;
      }
      s += len;
    }
    // The last run seen must link to the sentinel, which catches extra entries left on either
    // list.
    if (e[cand].next != -1 || FreeNext(r, freeRun) != -1) FatalSystemError(kFatalPageTable);
    // fixedTop may be higher than the last fixed run but not lower, because movable placement
    // treats the pages above it as free of fixed runs.
    if (used != r->pagesInUse || topFixed > r->fixedTop) FatalSystemError(kFatalPageTable);
  }
  // Starts at 1 because free pages are not counted for client 0. Slots without a client must show
  // zero pages as well.
  for (int32_t i = 1; i < kMaxMemoryClients; ++i) {
    if (perClient[i] != g.clients[i].pagesInUse) FatalSystemError(kFatalPageTable);
  }
}
