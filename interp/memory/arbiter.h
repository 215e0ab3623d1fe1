// The page arbiter: cuts host memory blocks into 8192-byte pages and deals
// runs of pages out to named memory clients, reclaiming and compacting when
// a request cannot be met.
#pragma once
#include <cstdint>

constexpr int32_t kPageSize = 8192;
constexpr int32_t kPageShift = 13;

// Page size and shift, set by InitMemoryArbiter.
extern int32_t g_pageSize;
extern int32_t g_pageShift;

// Pages per region are counted in 16-bit page-table fields.
constexpr int32_t kMaxRegionPages = 32767;
// A client's page limit when it has none.
constexpr int32_t kNoPageLimit = 32767;
constexpr int32_t kMaxMemoryClients = 32;

// Storage class meaning "none".
constexpr uint8_t kNoStorageClass = 255;
constexpr uint8_t kDefaultStorageClass = 254;

// Client flags.
constexpr uint16_t kClientPurgeable = 0x1;
constexpr uint16_t kClientMovable = 0x4;

// Callback operations.
enum : int32_t {
  kMemOpMayMove = 1,
  kMemOpMove = 2,
  kMemOpReclaim = 3,
  kMemOpReclaimHard = 4,
  kMemOpLimitLowered = 5,
  kMemOpPhaseBegin = 6,
  kMemOpPhaseEnd = 7,
};

// Reclaim window modes read by IsReclaimCandidate.
enum : int32_t {
  kReclaimAll = 1,
  kReclaimInside = 2,
  kReclaimOutside = 3,
};

// One page-table entry: five 16-bit fields.
struct PageEntry {
  int16_t owner;      // client index, 0 = free
  int16_t runLength;  // pages of the run at its first page, else minus the distance back
  int16_t marks;      // bit 0: tried mark; bit 1: on the candidate list
  int16_t next;       // candidate list (first pages only), -1 = sentinel
  int16_t prev;
};
static_assert(sizeof(PageEntry) == 10, "page entries are 10 bytes");

// Header of a region, placed after the region's last page; the page table
// follows it: one sentinel entry (index -1), then one entry per page.
struct MemoryRegion {
  uint32_t next;     // Ref of the next region (newest first)
  uint32_t base;     // Ref of page 0
  uint32_t end;      // Ref just past the last page
  int32_t freeHigh;  // free-list sentinel: highest free run, -1 none
  int32_t freeLow;   // lowest free run, -1 none
  int32_t fixedTop;  // page just above the highest fixed run
  uint8_t reserve;   // the frame-buffer reserve lives here
  uint8_t pad[3];
  int32_t pageCount;
  int32_t pagesInUse;
  uint32_t pageTable;  // Ref of entry 0
};
static_assert(sizeof(MemoryRegion) == 40, "region header layout");
constexpr int32_t kRegionOverhead = 52;
constexpr int32_t kPageEntryBytes = 10;
constexpr int32_t kRegionBlockPerPage = kPageSize + kPageEntryBytes;

struct ClientHandle;

// Called as callback(op, pages, address, new address, user data).
using ClientCallback = int32_t (*)(int32_t op, int32_t pages, void* address, void* newAddress, void* userData);

struct ClientOps {
  void* (*AllocPages)(int32_t pages, ClientHandle* h);
  void* (*AllocPagesAgain)(int32_t pages, ClientHandle* h);
  void (*FreePages)(void* address, int32_t pages, ClientHandle* h);
  void (*SetPageLimit)(ClientHandle* h, int32_t limit);
  int32_t (*AvailablePages)(ClientHandle* h);
};

struct ClientHandle {
  const ClientOps* ops;
  int32_t index;
};

struct MemoryClient {
  MemoryClient* next;  // registered list (ascending priority) or free list
  ClientCallback callback;
  void* userData;
  uint16_t flags;
  int16_t priority;
  int32_t pageLimit;
  int32_t pagesInUse;
  uint8_t storageClass;
  const char* name;
};

struct Allocator;
struct PageArbiterOps;

// Called as hook(reason, pages, handle): reason 0 when a request failed,
// 1 and 2 before the cheap and the hard reclaim; nonzero restarts the search.
using LowMemoryHook = int32_t (*)(int32_t reason, int32_t pages, ClientHandle* h);
using ReclaimClassHook = uint8_t (*)(ClientHandle* h);
using ClassReclaimHook = int32_t (*)();
using ReclaimObserverProc = void (*)(int32_t op, void* userData);

struct ReclaimObserver {
  ReclaimObserver* next;
  uint8_t storageClass;
  ReclaimObserverProc proc;
  void* userData;
};

struct MemoryStats {
  int32_t totalPages;
  int32_t freePages;
  int32_t largestFreeRun;
};

struct PagePair {
  int32_t pages;
  int32_t bookkeepingBytes;
};

// The arbiter's table; every procedure takes the table first.
struct PageArbiterOps {
  int32_t (*AddMemoryRegion)(PageArbiterOps* a, void* block, uint32_t bytes);
  int32_t (*ConstantFalse)(PageArbiterOps* a);
  int32_t (*ConstantTrue)(PageArbiterOps* a);
  void* (*ReserveTopBlock)(PageArbiterOps* a, uint32_t minBytes, uint32_t maxBytes);
  void* (*ResizeTopBlock)(PageArbiterOps* a, uint32_t bytes);
  void (*DisableMoving)(PageArbiterOps* a);
  uint32_t (*BytesForPages)(PageArbiterOps* a, uint32_t bytes);
  int32_t (*PagesForBytes)(PageArbiterOps* a, uint32_t bytes, PagePair* out);
  void (*ReleaseStorageClass)(PageArbiterOps* a, uint8_t storageClass);
  void (*SetClassReclaimHook)(PageArbiterOps* a, uint8_t storageClass, ClassReclaimHook hook);
  void (*PurgeAndCompact)(PageArbiterOps* a);
  int32_t (*IsReclaimCandidate)(PageArbiterOps* a, void* address, int32_t pages);
  void (*EnableReclaim)(PageArbiterOps* a);
  ReclaimObserver* (*AddReclaimObserver)(PageArbiterOps* a, uint8_t storageClass, ReclaimObserverProc proc,
                                         void* userData);
  void (*GetMemoryStats)(PageArbiterOps* a, MemoryStats* out);
  void* (*PageBase)(PageArbiterOps* a, const void* address);
  void (*SetLowMemoryHook)(PageArbiterOps* a, LowMemoryHook hook);
  void (*SetReclaimClassHook)(PageArbiterOps* a, ReclaimClassHook hook);
  ClientHandle* (*RegisterMemoryClient)(PageArbiterOps* a, ClientCallback callback, void* userData, uint16_t flags,
                                        int16_t priority, int32_t pageLimit, uint8_t storageClass, const char* name);
  Allocator* (*InitClassHeap)(PageArbiterOps* a, uint8_t storageClass);
  void (*ArbiterFatal)(PageArbiterOps* a);
};

// The system's arbiter table.
PageArbiterOps* PageArbiter();

// Resets the arbiter: no regions, no reserve, the client table cleared with
// "Free" and "Frame Buffer" built in, no hooks, reclaim off.
void InitMemoryArbiter();

// Frees every page of a client and returns its record to the free list.
void UnregisterMemoryClient(ClientHandle* h);

// The client record behind a handle (fatal for an unregistered one).
MemoryClient* MemoryClientOf(ClientHandle* h);

// Client index owning the page that holds the address: 0 free, -1 when the
// address lies in no region.
int32_t PageOwner(const void* address);

// Sets the reclaim window read by IsReclaimCandidate.
void SetReclaimWindow(int32_t mode, const void* low, const void* high);

// Checks every region's page table, free list and candidate list; a fault is
// fatal (kFatalPageTable).
void CheckPageTables();
