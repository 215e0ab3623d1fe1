// CMap code ranges: range lists with their merging, the packed code map in VM strings, its lookup and unpacking.
#include "interp/fonts/cmapranges.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "interp/base/errors.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// Right shift by code length in bytes, turning a left-aligned code into a plain number: two bytes
// shift by 16, so 0x81400000 becomes 0x8140.
constexpr uint32_t kShift[] = {32, 24, 16, 8, 0, 0};
constexpr uint32_t kMask[] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu, 0xFFu, 0u};
constexpr uint32_t kHeaderWords = 10;
constexpr uint32_t kTerminatorHigh = 0xFFFFFFFFu;

uint32_t At(uint32_t v, uint32_t n) { return n == 0 ? 0 : v >> kShift[n]; }
// Inverse of At: 0x81 with one byte gives 0x81000000, or 0x81FFFFFF when filled.
uint32_t FromUnits(uint32_t u, uint32_t n, bool fill) {
  if (n == 0) return 0;
  uint32_t v = kShift[n] >= 32 ? 0 : u << kShift[n];
  return fill ? v | (n < 4 ? kMask[n] : 0) : v;
}

// Must follow each change of low or high in a merge, because packing drops the low code of a
// mapping and lookup gets it back as high minus span. The span keeps eight bits, so a range can
// cover at most 256 codes.
void SetSpan(RangeNode* node) {
  uint32_t n = RangeCodeBytes(node->flags);
  uint32_t span = At(node->high, n) - At(node->low, n);
  node->flags = (node->flags & ~kRangeSpanMask) | (span & kRangeSpanMask);
}

// Newer definitions win: each node in definition order cuts the older ones it overlaps.
int32_t MergeList(RangeList* list, std::vector<RangeNode*>* out) {
  // The set stays sorted and free of overlaps, so it can be searched by low or by high. List order
  // is definition order, which is why later nodes cut earlier ones.
  std::vector<RangeNode*>& set = *out;
  for (RangeNode* n = list->head; n;) {
    RangeNode* next = n->link;
    uint32_t nb = RangeCodeBytes(n->flags);
    auto it = std::lower_bound(set.begin(), set.end(), n->low,
                               [](const RangeNode* o, uint32_t low) { return o->high < low; });
    while (it != set.end() && (*it)->low <= n->high) {
      RangeNode* o = *it;
      uint32_t ob = RangeCodeBytes(o->flags);
      // Codes of different lengths are compared on the bytes both have: one-byte 81 against 8140
      // to 817E looks at the first byte alone.
      uint32_t m = std::min(nb, ob);
      uint32_t olo = At(o->low, m), ohi = At(o->high, m), nlo = At(n->low, m), nhi = At(n->high, m);
      bool advance = RangeKind(o->flags) != kRangeKindSingle;
      if (nlo <= olo && nhi >= ohi) {
        list->release(o, list->data);
        it = set.erase(it);
        continue;
      }
      // The newer range lies strictly inside the older, which becomes two. With 20 to 7E from 1
      // and a newer 41 to 5A, the first part ends at 40 and the second starts at 5B with value 1 +
      // 59 = 60. No later node can overlap, so the loop ends.
      if (olo < nlo && ohi > nhi) {
        RangeNode* second = list->alloc(list->data);
        if (!second) return 2;
        *second = *o;
        second->low = FromUnits(nhi + 1, ob, false);
        if (advance) second->value += nhi + 1 - olo;
        o->high = FromUnits(nlo - 1, ob, true);
        SetSpan(o);
        SetSpan(second);
        it = set.insert(it + 1, second);
        break;
      }
      if (olo < nlo) {
        o->high = FromUnits(nlo - 1, ob, true);
        SetSpan(o);
        ++it;
      } else {
        // Only the front is overlapped: the first code left moves up, so an advancing value moves
        // by the same count of codes. Later nodes start above this one, so the walk stops.
        if (advance) o->value += nhi + 1 - olo;
        o->low = FromUnits(nhi + 1, ob, false);
        SetSpan(o);
        break;
      }
    }
    n->link = nullptr;
    auto at = std::lower_bound(set.begin(), set.end(), n->low,
                               [](const RangeNode* o, uint32_t low) { return o->low < low; });
    set.insert(at, n);
    n = next;
  }
  // The nodes now belong to the vector; emptying the list keeps them from being released twice.
  list->head = list->tail = list->runStart = nullptr;
  list->count = -1;
  return 0;
}

// Collects blocks of 32-bit words before anything is allocated in VM. Each range block starts with
// its last high code and its entry count, followed by three-word entries led by their own high
// code.
struct Packer {
  std::vector<std::vector<uint32_t>> blocks;
  uint32_t perBlock;
  // Writes entries into range blocks; answers the first block.
  uint32_t Write(const std::vector<uint32_t>& entries) {
    uint32_t first = uint32_t(blocks.size());
    uint32_t n = uint32_t(entries.size() / 3);
    for (uint32_t i = 0; i < n; i += perBlock) {
      uint32_t count = std::min(perBlock, n - i);
      std::vector<uint32_t> b{entries[3 * (i + count - 1)], count};
      b.insert(b.end(), entries.begin() + 3 * i, entries.begin() + 3 * (i + count));
      blocks.push_back(std::move(b));
    }
    return first;
  }
};

// The words of block i of a packed map (null past its end).
const uint32_t* BlockWords(const PSObject& packed, uint32_t i, uint32_t* words) {
  if (!IsArrayLike(packed) || i >= ObjLength(packed)) return nullptr;
  PSObject s = RefTo<PSObject>(packed.value)[i];
  if (ObjType(s) != PSObjectType::String) return nullptr;
  *words = ObjLength(s) / 4;
  return RefTo<uint32_t>(s.value);
}

struct Header {
  uint32_t minBytes, maxBytes;
  uint32_t first[3], count[3];
  uint32_t stringFirst, stringCount;
};

// Words 2 to 7 hold a first block and a block count for each list, words 8 and 9 the same for the
// strings. Lengths above four bytes or out of order are refused.
bool ReadHeader(const PSObject& packed, Header* h) {
  uint32_t n = 0;
  const uint32_t* w = BlockWords(packed, 0, &n);
  if (!w || n < kHeaderWords) return false;
  h->minBytes = w[0];
  h->maxBytes = w[1];
  for (int i = 0; i < 3; ++i) {
    h->first[i] = w[2 + 2 * i];
    h->count[i] = w[3 + 2 * i];
  }
  h->stringFirst = w[8];
  h->stringCount = w[9];
  return h->maxBytes <= 4 && h->minBytes <= h->maxBytes;
}

// The first entry of the list whose high code is not below the code (null when none).
const uint32_t* FindEntry(const PSObject& packed, const Header& h, int list, uint32_t code, uint32_t* blockCount) {
  uint32_t lo = 0, hi = h.count[list];
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2, n = 0;
    const uint32_t* b = BlockWords(packed, h.first[list] + mid, &n);
    if (!b) return nullptr;
    if (b[0] < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= h.count[list]) return nullptr;
  uint32_t n = 0;
  const uint32_t* b = BlockWords(packed, h.first[list] + lo, &n);
  if (!b || n < 2 || 2 + 3 * b[1] > n) return nullptr;
  uint32_t count = b[1];
  uint32_t a = 0, z = count;
  while (a < z) {
    uint32_t mid = (a + z) / 2;
    if (b[2 + 3 * mid] < code)
      a = mid + 1;
    else
      z = mid;
  }
  if (a >= count) return nullptr;
  *blockCount = count;
  return b + 2 + 3 * a;
}

// Offsets run on across the string blocks as if they were one table, so each block passed takes
// its size off the offset.
const uint8_t* StringAt(const PSObject& packed, const Header& h, uint32_t offset, uint32_t* length) {
  for (uint32_t i = 0; i < h.stringCount; ++i) {
    uint32_t n = 0;
    const uint32_t* w = BlockWords(packed, h.stringFirst + i, &n);
    if (!w || n < 1) return nullptr;
    uint32_t size = w[0];
    if (size > (n - 1) * 4) return nullptr;
    if (offset < size) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(w + 1);
      uint32_t len = bytes[offset];
      if (offset + 1 + len > size) return nullptr;
      *length = len;
      return bytes + offset + 1;
    }
    offset -= size;
  }
  return nullptr;
}

}  // namespace

uint32_t AlignCode(uint32_t code, uint32_t n, bool fill) { return FromUnits(code, n, fill); }

void InitRangeList(RangeList* list, RangeNodeAlloc alloc, RangeNodeFree release, void* data) {
  *list = RangeList{nullptr, nullptr, nullptr, -1, alloc, release, data};
}

void FreeRangeList(RangeList* list) {
  for (RangeNode* n = list->head; n;) {
    RangeNode* next = n->link;
    list->release(n, list->data);
    n = next;
  }
  list->head = list->tail = list->runStart = nullptr;
  list->count = -1;
}

void AppendRange(RangeList* list, RangeNode* node) {
  node->flags &= ~kRangeEndOfRun;
  node->link = nullptr;
  if (!list->tail) {
    list->head = list->tail = list->runStart = node;
    list->count = 1;
    return;
  }
  if (node->low <= list->tail->high) {
    list->tail->flags |= kRangeEndOfRun;
    list->runStart = node;
  }
  list->tail->link = node;
  list->tail = node;
  list->count = list->count < 0 ? 1 : list->count + 1;
}

int32_t PackRangeLists(RangeList lists[kCMapLists], const uint8_t* strings, uint32_t stringBytes, uint32_t blockSize,
                       PSObject* out) {
  std::vector<RangeNode*> sorted[kCMapLists];
  for (uint32_t l = 0; l < 2; ++l) {
    int32_t r = MergeList(&lists[l], &sorted[l]);
    if (r) {
      for (RangeNode* n : sorted[l]) lists[l].release(n, lists[l].data);
      for (uint32_t k = 0; k < kCMapLists; ++k) FreeRangeList(&lists[k]);
      return r;
    }
  }
  // Code spaces are packed in definition order with no merging, since the lookup scans them all
  // rather than searching.
  for (RangeNode* n = lists[2].head; n; n = n->link) sorted[2].push_back(n);
  uint32_t minBytes = 4, maxBytes = 0;
  for (RangeNode* n : sorted[2]) {
    minBytes = std::min(minBytes, RangeCodeBytes(n->flags));
    maxBytes = std::max(maxBytes, RangeCodeBytes(n->flags));
  }
  // With no code space the lengths are left open, 0 to 4; the lookup then falls back on one byte
  // for an unmapped code.
  if (sorted[2].empty()) {
    minBytes = 0;
    maxBytes = 4;
  }
  Packer p;
  // Eight bytes go to the two leading words and twelve to each entry, with one entry's room left
  // over: a blockSize of 16000 gives 1331 entries, or 15980 bytes.
  p.perBlock = std::max<uint32_t>(1, (blockSize - 8) / 12 - 1);
  p.blocks.push_back(std::vector<uint32_t>(kHeaderWords, 0));
  uint32_t terminatorFlags = RangeFlags(0, 0, maxBytes, 0, kRangeKindSingle);
  uint32_t first[3], count[3];
  for (uint32_t l = 0; l < kCMapLists; ++l) {
    std::vector<uint32_t> entries;
    for (RangeNode* n : sorted[l]) {
      uint32_t b = RangeCodeBytes(n->flags);
      // Code space entries hold plain numbers with the low code in the value's place; the others
      // keep the left-aligned high code that the search compares.
      if (l == 2)
        entries.insert(entries.end(), {At(n->high, b), At(n->low, b), RangeFlags(0, 0, b, 0, kRangeKindSingle)});
      else
        entries.insert(entries.end(), {n->high, n->value, n->flags & ~kRangeEndOfRun});
    }
    // Every list gets this closing entry, so even an empty one has a block, and a search for any
    // code finds an entry to stop at.
    entries.insert(entries.end(), {kTerminatorHigh, 0, terminatorFlags});
    first[l] = p.Write(entries);
    count[l] = uint32_t(p.blocks.size()) - first[l];
  }
  uint32_t stringFirst = uint32_t(p.blocks.size());
  uint32_t chunk = blockSize > 8 ? (blockSize - 4) & ~3u : 4;
  for (uint32_t off = 0; off < stringBytes; off += chunk) {
    uint32_t size = std::min(chunk, stringBytes - off);
    std::vector<uint32_t> b(1 + (size + 3) / 4, 0);
    b[0] = size;
    std::memcpy(b.data() + 1, strings + off, size);
    p.blocks.push_back(std::move(b));
  }
  uint32_t stringCount = uint32_t(p.blocks.size()) - stringFirst;
  std::vector<uint32_t>& h = p.blocks[0];
  h = {minBytes, maxBytes, first[0], count[0], first[1], count[1], first[2], count[2], stringFirst, stringCount};
  // The entries are copied by now. Releasing the nodes before the size tests leaves the lists
  // empty even when 2 is answered.
  for (uint32_t l = 0; l < kCMapLists; ++l) {
    for (RangeNode* n : sorted[l]) lists[l].release(n, lists[l].data);
    lists[l].head = lists[l].tail = lists[l].runStart = nullptr;
    lists[l].count = -1;
  }
  // Tested before NewArray, so a map that is too large leaves no half-filled array in VM.
  if (p.blocks.size() > 0xFFFF) return 2;
  for (auto& b : p.blocks)
    if (b.size() * 4 > 0xFFFF) return 2;
  PSObject array;
  NewArray(uint32_t(p.blocks.size()), &array);
  for (uint32_t i = 0; i < p.blocks.size(); ++i) {
    PSObject s;
    NewString(uint32_t(p.blocks[i].size() * 4), &s);
    std::memcpy(RefTo<uint8_t>(s.value), p.blocks[i].data(), p.blocks[i].size() * 4);
    SetAccess(s, kTagRead);
    StoreIntoComposite(array.tag, array.value, i, &s);
  }
  SetAccess(array, kTagRead);
  *out = array;
  return 0;
}

// Answers 0 in all cases: an unmapped code comes back as kind Single with destination 0, and
// codeBytes still tells how many bytes it takes. An object without a usable header is treated as
// one-byte codes.
int32_t LookupCMapCode(const PSObject& packed, uint8_t firstByte, const uint8_t* following, uint32_t k,
                       bool notdefOnly, CMapLookup* out) {
  *out = CMapLookup{};
  Header h;
  if (!ReadHeader(packed, &h)) {
    out->kind = kRangeKindSingle;
    out->codeBytes = 1;
    out->code = firstByte;
    return 0;
  }
  uint32_t L = std::min(k + 1, h.maxBytes ? h.maxBytes : 1u);
  uint32_t raw = firstByte;
  for (uint32_t i = 1; i < L; ++i) raw = (raw << 8) | following[i - 1];
  uint32_t code = AlignCode(raw, L, false);
  for (int list = notdefOnly ? 1 : 0; list < 2; ++list) {
    uint32_t count = 0;
    const uint32_t* e = FindEntry(packed, h, list, code, &count);
    // The closing entry has to be told from a real range ending at the same high code, such as
    // one-byte FF, which is also filled to 0xFFFFFFFF; hence the tests of value and kind.
    if (!e || (e[0] == kTerminatorHigh && e[1] == 0 && RangeKind(e[2]) == kRangeKindSingle)) continue;
    uint32_t n = RangeCodeBytes(e[2]);
    if (n == 0 || n > L) continue;
    uint32_t c = At(code, n), high = At(e[0], n), span = e[2] & kRangeSpanMask;
    // The search only ensures that the code is not above the high end; a code in the gap below the
    // low end is rejected here.
    if (c < high - span) continue;
    out->code = c;
    out->codeBytes = n;
    out->passByte = (e[2] >> kRangePassShift) & 0xFF;
    out->kind = RangeKind(e[2]);
    out->valueBytes = (e[2] >> kRangeValueBytesShift) & 7;
    if (out->kind == kRangeKindString) {
      out->string = StringAt(packed, h, e[1], &out->stringLength);
      if (!out->string) out->kind = kRangeKindSingle;
    } else if (list == 1 || out->kind == kRangeKindSingle) {
      // A notdef range gives every code in it the one value, even with an advancing kind.
      out->destination = e[1];
    } else {
      // Code 8143 in a range from 8140 with value 100 gives 100 + 3 = 103.
      out->destination = e[1] + (c - (high - span));
    }
    return 0;
  }
  out->kind = kRangeKindSingle;
  out->destination = 0;
  uint32_t length = h.minBytes;
  // For an unmapped code, the code space with the most leading bytes in range sets the length, the
  // shorter winning a tie. With spaces 00 to 80 and 8140 to FCFC, bytes 81 20 match nothing in the
  // first and one byte in the second, so the length is two.
  if (h.minBytes != h.maxBytes && h.minBytes != 0) {
    uint32_t best = 0, bestBytes = h.minBytes;
    for (uint32_t b = 0; b < h.count[2]; ++b) {
      uint32_t n = 0;
      const uint32_t* w = BlockWords(packed, h.first[2] + b, &n);
      if (!w || n < 2 || 2 + 3 * w[1] > n) break;
      for (uint32_t i = 0; i < w[1]; ++i) {
        const uint32_t* e = w + 2 + 3 * i;
        uint32_t bytes = RangeCodeBytes(e[2]);
        if (e[0] == kTerminatorHigh || bytes == 0 || bytes > L) continue;
        uint32_t c = At(code, bytes), matched = 0;
        for (uint32_t j = 0; j < bytes; ++j) {
          uint32_t sh = 8 * (bytes - 1 - j);
          uint32_t v = (c >> sh) & 0xFF, lo = (e[1] >> sh) & 0xFF, hi = (e[0] >> sh) & 0xFF;
          if (v < lo || v > hi) break;
          ++matched;
        }
        if (matched > best || (matched == best && matched > 0 && bytes < bestBytes)) {
          best = matched;
          bestBytes = bytes;
        }
      }
    }
    length = bestBytes;
  }
  if (length == 0) length = 1;
  if (length > L) length = L;
  out->codeBytes = length;
  out->code = At(code, length);
  return 0;
}

// Answers 1 for a malformed map and 2 when no node can be had; nodes appended before that stay in
// the lists for the caller to free.
int32_t UnpackRanges(const PSObject& packed, RangeList lists[kCMapLists], RangeStringProc proc, void* data) {
  Header h;
  if (!ReadHeader(packed, &h)) return 1;
  for (uint32_t l = 0; l < kCMapLists; ++l) {
    for (uint32_t b = 0; b < h.count[l]; ++b) {
      uint32_t n = 0;
      const uint32_t* w = BlockWords(packed, h.first[l] + b, &n);
      if (!w || n < 2 || 2 + 3 * w[1] > n) return 1;
      for (uint32_t i = 0; i < w[1]; ++i) {
        const uint32_t* e = w + 2 + 3 * i;
        if (e[0] == kTerminatorHigh && e[1] == 0 && RangeKind(e[2]) == kRangeKindSingle) continue;
        uint32_t bytes = RangeCodeBytes(e[2]);
        if (bytes == 0 || bytes > 4) return 1;
        RangeNode* node = lists[l].alloc(lists[l].data);
        if (!node) return 2;
        *node = RangeNode{nullptr, 0, e[0], e[1], e[2]};
        if (l == 2) {
          node->low = AlignCode(e[1], bytes, false);
          node->high = AlignCode(e[0], bytes, true);
        } else {
          node->low = AlignCode(At(e[0], bytes) - (e[2] & kRangeSpanMask), bytes, false);
          if (RangeKind(e[2]) == kRangeKindString) {
            uint32_t len = 0;
            const uint8_t* s = StringAt(packed, h, e[1], &len);
            if (!s) {
              // The node is not in the list yet, so freeing the list later would miss it.
              lists[l].release(node, lists[l].data);
              return 1;
            }
            node->value = proc(s, len, data);
          }
        }
        AppendRange(&lists[l], node);
      }
    }
  }
  return 0;
}
