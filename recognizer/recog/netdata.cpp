// Net data blocks placed in shared segments.
#include "recognizer/recog/netdata.h"

#include "recognizer/framework/recstate.h"

NetDataState& NetDataGlobals() {
  static NetDataState state;
  static bool registered = (RegisterStateReset(ResetNetDataState), true);
  (void)registered;
  return state;
}

void ResetNetDataState() { NetDataGlobals() = NetDataState(); }

namespace {

// Where the next part goes: a segment and an offset in it.
struct Placement {
  int32_t offset;
  int16_t segment;
};

// The offset of a part of n bytes (n > 0) and the placement after it: the
// part starts on the next aligned offset, or at 0 of the next segment when
// it would pass the segment's end there.
int32_t Place(Placement& p, int32_t n) {
  int32_t at = (p.offset + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  if (at + n > kSegmentBytes) {
    ++p.segment;
    at = 0;
  }
  p.offset = at + n;
  return at;
}

int32_t RowTableBytes(uint16_t rows) { return static_cast<int32_t>(sizeof(void*)) * rows; }

// The block's first part: its rows' pointer table, or the block itself.
int32_t FirstPartBytes(uint16_t size, uint16_t rows) { return rows > 0 ? RowTableBytes(rows) : size; }

Status Refuse(Status code) {
  NetDataState& g = NetDataGlobals();
  if (g.recordStatus == kStatusOk) g.recordStatus = code;
  return code;
}

}  // namespace

Status StartGlobalMemory() {
  NetDataState& g = NetDataGlobals();
  Status s = InitDataSegmentMemory();
  if (s != kStatusOk) return kStatusNoMemory;
  g.memoryStarted = true;
  return kStatusOk;
}

Status InitDataBlockTable(kwNetBlocks* net, int16_t capacity) {
  NetDataState& g = NetDataGlobals();
  if (!net || capacity <= 0) return kStatusNoMemory;
  int32_t bytes = static_cast<int32_t>(sizeof(kwDataBlock)) * capacity;
  if (AllocDataSegment(&net->tableMemory, bytes) != kStatusOk) return kStatusNoMemory;
  net->table = static_cast<kwDataBlock*>(LockDataSegment(&net->tableMemory));
  if (!net->table) {
    FreeDataSegment(&net->tableMemory);
    return kStatusNoMemory;
  }
  net->capacity = capacity;
  net->blockCount = 0;
  net->segmentCount = 0;
  g.current = net;
  g.offset = 0;
  g.completed = 0;
  g.blockIndex = 0;
  g.recordStatus = kStatusOk;
  return kStatusOk;
}

Status AddDataBlock(uint16_t size, uint16_t rows, void** target) {
  NetDataState& g = NetDataGlobals();
  kwNetBlocks* net = g.current;
  if (!net || !net->table || !target || g.blockIndex >= net->capacity) return Refuse(kStatusLimit);
  // A part larger than a segment has nowhere to go.
  if (size > kSegmentBytes || RowTableBytes(rows) > kSegmentBytes) return Refuse(kStatusLimit);
  kwDataBlock& b = net->table[g.blockIndex];
  b.target = target;
  b.size = size;
  b.rows = rows;
  Placement p{g.offset, g.completed};
  int32_t first = FirstPartBytes(size, rows);
  if (first > 0) {
    b.offset = Place(p, first);
    b.segment = p.segment;
    if (rows > 0 && size > 0)
      for (uint16_t k = 0; k < rows; ++k) Place(p, size);
  } else {
    // Nothing to hold: the field stays null.
    b.offset = -1;
    b.segment = -1;
  }
  g.offset = p.offset;
  g.completed = p.segment;
  ++g.blockIndex;
  return kStatusOk;
}

Status AllocDataSegments(kwNetBlocks* net) {
  NetDataState& g = NetDataGlobals();
  if (!net || net != g.current) return kStatusNoMemory;
  if (g.recordStatus != kStatusOk) return g.recordStatus;
  int32_t needed = g.completed + (g.offset > 0 ? 1 : 0);
  if (g.usedCount + needed > kMaxDataSegments) return kStatusNoMemory;
  net->segmentCount = 0;
  int16_t entry = 0;
  for (int32_t i = 0; i < needed; ++i) {
    while (entry < kMaxDataSegments && g.used[entry]) ++entry;
    if (entry >= kMaxDataSegments) return kStatusNoMemory;
    int32_t bytes = i < g.completed ? kSegmentBytes : g.offset;
    if (AllocDataSegment(&g.segments[entry], bytes) != kStatusOk) return kStatusNoMemory;
    g.used[entry] = true;
    ++g.usedCount;
    net->segments[net->segmentCount++] = entry;
  }
  net->blockCount = g.blockIndex;
  return kStatusOk;
}

Status LockDataSegments(kwNetBlocks* net) {
  NetDataState& g = NetDataGlobals();
  if (!net || !net->tableMemory.handle) return kStatusNoMemory;
  if (!net->table) {
    net->table = static_cast<kwDataBlock*>(LockDataSegment(&net->tableMemory));
    if (!net->table) return kStatusNoMemory;
  }
  char* base[kMaxDataSegments] = {};
  for (int16_t i = 0; i < net->segmentCount; ++i) {
    DataSegment& seg = g.segments[net->segments[i]];
    base[i] = static_cast<char*>(LockDataSegment(&seg));
    if (!base[i]) return kStatusNoMemory;
  }
  for (int16_t i = 0; i < net->blockCount; ++i) {
    const kwDataBlock& b = net->table[i];
    if (b.segment < 0) {
      *b.target = nullptr;
      continue;
    }
    if (b.segment >= net->segmentCount) return kStatusNoMemory;
    *b.target = base[b.segment] + b.offset;
    if (b.rows == 0) continue;
    void** rowTable = static_cast<void**>(*b.target);
    // The rows as AddDataBlock placed them.
    Placement p{b.offset + RowTableBytes(b.rows), b.segment};
    for (uint16_t k = 0; k < b.rows; ++k) {
      if (b.size == 0) {
        rowTable[k] = nullptr;
        continue;
      }
      int32_t at = Place(p, b.size);
      if (p.segment >= net->segmentCount) return kStatusNoMemory;
      rowTable[k] = base[p.segment] + at;
    }
  }
  return kStatusOk;
}

namespace {

// Each of the net's segments that is still its own; 9011 when the operation fails for any.
template <class Step>
Status EachOwnSegment(kwNetBlocks* net, Step step) {
  NetDataState& g = NetDataGlobals();
  Status result = kStatusOk;
  for (int16_t i = 0; i < net->segmentCount; ++i) {
    int16_t entry = net->segments[i];
    // An entry that a reset already forgot is not this net's any more.
    if (g.used[entry] && step(entry) != kStatusOk) result = kStatusNoMemory;
  }
  return result;
}

}  // namespace

Status UnlockDataSegments(kwNetBlocks* net) {
  NetDataState& g = NetDataGlobals();
  if (!net) return kStatusNoMemory;
  Status result = EachOwnSegment(net, [&](int16_t entry) { return UnlockDataSegment(&g.segments[entry]); });
  if (net->tableMemory.handle) {
    if (UnlockDataSegment(&net->tableMemory) != kStatusOk) result = kStatusNoMemory;
    net->table = nullptr;
  }
  return result;
}

Status FreeDataSegments(kwNetBlocks* net) {
  NetDataState& g = NetDataGlobals();
  if (!net) return kStatusNoMemory;
  Status result = EachOwnSegment(net, [&](int16_t entry) {
    Status s = FreeDataSegment(&g.segments[entry]);
    g.segments[entry] = DataSegment();
    g.used[entry] = false;
    --g.usedCount;
    return s;
  });
  net->segmentCount = 0;
  if (net->tableMemory.handle) {
    if (FreeDataSegment(&net->tableMemory) != kStatusOk) result = kStatusNoMemory;
    net->tableMemory = DataSegment();
  }
  net->table = nullptr;
  net->blockCount = 0;
  if (g.current == net) g.current = nullptr;
  return result;
}
