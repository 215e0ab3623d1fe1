// Byte ranges of sfnt strings and CIDMap glyph indices.
#include "interp/fonts/sfntsource.h"

#include <cstring>

#include "interp/base/errors.h"

// Serves byte ranges from font data split over several strings and reads glyph numbers from a
// CIDMap split the same way. ServeSfntRange checks a range against SfntTotal, then points into the
// strings or fills a block from the caller. It counts even usable lengths, while ReadCIDMapGlyph
// counts whole ones. SfntTotal sums in 64 bits and stops at 0xFFFFFFFF.
uint32_t SfntTotal(const SfntString* strings, int32_t count) {
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i) total += SfntUsableLength(strings[i].length);
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

const uint8_t* ServeSfntRange(const SfntString* strings, int32_t count, uint32_t offset, uint32_t length,
                              SfntBlockProc newBlock, void* client, bool* copied) {
  if (copied) *copied = false;
  // Added in 64 bits, so a large offset plus length cannot wrap round and pass the check.
  if (length == 0 || static_cast<uint64_t>(offset) + length > SfntTotal(strings, count)) return nullptr;
  int32_t i = 0;
  uint32_t at = offset;
  while (i < count && at >= SfntUsableLength(strings[i].length)) at -= SfntUsableLength(strings[i++].length);
  if (i >= count) return nullptr;
  const uint8_t* start = strings[i].bytes + at;
  // Straight when the range stays in strings that follow each other in memory.
  bool straight = (reinterpret_cast<uintptr_t>(strings[i].bytes) & 1u) == 0;
  uint32_t inHand = SfntUsableLength(strings[i].length) - at;
  // With adjoining strings of 4, 4 and 4 bytes, offset 2 and length 9, inHand grows 2, 6, 10 and
  // the range is served straight.
  for (int32_t k = i; straight && inHand < length; ++k) {
    if (k + 1 >= count || strings[k + 1].bytes != strings[k].bytes + SfntUsableLength(strings[k].length))
      straight = false;
    else
      inHand += SfntUsableLength(strings[k + 1].length);
  }
  if (straight) return start;
  uint8_t* block = newBlock ? newBlock(length, client) : nullptr;
  if (!block) return nullptr;
  uint32_t done = 0;
  for (int32_t k = i; done < length && k < count; ++k) {
    // Only the first string is entered partway. Separate strings of 5, 4 and 7 bytes, offset 3 and
    // length 6, give pieces of 1, 4 and 1.
    uint32_t from = k == i ? at : 0;
    uint32_t take = SfntUsableLength(strings[k].length) - from;
    if (take > length - done) take = length - done;
    std::memcpy(block + done, strings[k].bytes + from, take);
    done += take;
  }
  if (copied) *copied = true;
  return block;
}

int32_t ReadCIDMapGlyph(const SfntString* strings, int32_t count, uint32_t cid, int32_t gdBytes) {
  if (gdBytes <= 0) return 0;
  uint64_t at = static_cast<uint64_t>(cid) * static_cast<uint32_t>(gdBytes);
  int32_t i = 0;
  while (i < count && strings[i].length <= at) at -= strings[i++].length;
  // With strings of 4, 3 and 3 bytes, CID 3 at 2 bytes starts at offset 2 of the second string and
  // needs 4, so it raises.
  if (i >= count || at + static_cast<uint32_t>(gdBytes) > strings[i].length) RaiseInvalidFont();
  int32_t glyph = 0;
  for (int32_t k = 0; k < gdBytes; ++k) glyph = static_cast<int32_t>((static_cast<uint32_t>(glyph) << 8) | strings[i].bytes[at + k]);
  return glyph;
}
