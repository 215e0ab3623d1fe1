/*
 * Turns a character's packed pixels into a process-wide working record and counts the pixels in
 * which two bordered bitmaps differ. SetMatchWorkBuffers must lend the image and halo memory
 * before a character can be prepared, and InitMatchEngine supplies the spare buffers, masks and
 * float tables used in comparisons. PrepareMatchBitmap copies the rows inside an empty border,
 * makes the halo and ends with ComputeZoneFeatures. CompareRows takes two such images and splits
 * their differences into hard and soft ones. The record is shared, so preparing another character
 * overwrites the one before.
 */
#include "recognizer/recog/matcher/matchengine.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/matcher/bitops.h"
#include "recognizer/recog/recogrequest.h"

namespace {

Pool* EnginePool() { return PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool(); }

void ResetEngine() { FreeMatchEngine(); }

int32_t Popcount(uint32_t w) { return std::popcount(w); }

uint32_t Word(const uint8_t* row, int32_t j) {
  uint32_t w;
  std::memcpy(&w, row + 4 * j, 4);
  return w;
}

}  // namespace

MatchEngineState& MatchEngine() {
  // The object is made on first use, and a reset assigns fresh contents to it in place, so
  // references held elsewhere stay valid.
  static MatchEngineState* state = [] {
    RegisterStateReset(ResetEngine);
    return new MatchEngineState();
  }();
  return *state;
}

Status InitMatchEngine() {
  MatchEngineState& g = MatchEngine();
  // Buffers already held are kept, so a call after a failed allocation asks only for what is
  // lacking.
  if (!g.spareImage) g.spareImage = static_cast<uint8_t*>(PoolAlloc(kMatchBufferBytes, 0, EnginePool()));
  if (!g.spareHalo) g.spareHalo = static_cast<uint8_t*>(PoolAlloc(kMatchBufferBytes, 0, EnginePool()));
  if (!g.spareImage || !g.spareHalo) return kStatusNoMemory;
  std::memset(g.allColumns, 0xFF, sizeof g.allColumns);
  std::memset(g.someColumns, 0, sizeof g.someColumns);
  // At a weighted area of 20 a soft mismatch counts in full, at 50 a tenth and at 500 nothing, so
  // larger characters are forgiven more of them.
  const kwLinearTableF::Point soft[] = {{20, 1.0f}, {50, 0.1f}, {500, 0.0f}};
  const kwLinearTableF::Point area[] = {{40, 1.2f}, {70, 0.33f}};
  g.softScale.Set(soft, 3);
  g.areaWeight.Set(area, 2);
  g.ready = true;
  return kStatusOk;
}

void FreeMatchEngine() {
  MatchEngineState& g = MatchEngine();
  PoolFree(g.spareImage);
  PoolFree(g.spareHalo);
  // The work record's borrowed pointers are dropped here without being freed. Both InitMatchEngine
  // and SetMatchWorkBuffers are needed again afterwards.
  g = MatchEngineState();
}

// The record only borrows these buffers: ownsProfiles is 0, so FreeProfiles leaves them alone, and
// they must outlive its use. The four shifted bitmaps stay unset, so a character in this record
// can be read only through kImage and kHalo.
void SetMatchWorkBuffers(uint8_t* image, uint8_t* halo, int16_t* left, int16_t* top, int16_t* right) {
  kwBitImage& w = MatchEngine().work;
  w.bitmaps[kImage] = image;
  w.bitmaps[kHalo] = halo;
  w.leftProfile = left;
  w.topProfile = top;
  w.rightProfile = right;
  w.ownsProfiles = 0;
}

Status kwBitImage::SetSize(int32_t borderedWidth, int32_t borderedHeight) {
  if (borderedWidth <= 0 || borderedHeight <= 0) return kStatusNoMemory;
  // Rounded up to whole 32-bit words: a bordered width of 26 takes 4 bytes and 33 takes 8. The
  // widest character, 601 with its border, takes 76, the length of a column mask.
  const int32_t bytes = (borderedWidth + 31) / 32 * 4;
  if (static_cast<int64_t>(bytes) * borderedHeight >= kMatchBufferBytes) return kStatusNoMemory;
  width = static_cast<uint16_t>(borderedWidth);
  height = static_cast<uint16_t>(borderedHeight);
  bytesPerRow = static_cast<uint16_t>(bytes);
  wordsPerRow = static_cast<uint16_t>(bytes / 4);
  totalBytes = bytes * borderedHeight;
  return kStatusOk;
}

void kwBitImage::FreeProfiles() {
  if (!ownsProfiles) return;
  PoolFree(leftProfile);
  PoolFree(topProfile);
  PoolFree(rightProfile);
  leftProfile = topProfile = rightProfile = nullptr;
}

void kwAlignmentList::Sort() {
  StableMergeSort(items, count, [](const kwAlignment& a, const kwAlignment& b) { return a.exact > b.exact; });
}

// A full list is sorted and cut to its better half before the new item goes in, which makes 21.
// The order is not by agreement again until Sort is called.
void kwAlignmentList::Add(const kwAlignment& a) {
  if (count == kCapacity) {
    Sort();
    count = kCapacity / 2;
  }
  items[count++] = a;
}

Status PrepareMatchBitmap(const uint8_t* bits, int32_t width, int32_t height, int32_t rowBytes,
                          const kwCharImage* image, const kwRect* box, bool withoutProfiles, bool withoutTop) {
  MatchEngineState& g = MatchEngine();
  kwBitImage& w = g.work;
  if (!bits || !w.bitmaps[kImage] || !w.bitmaps[kHalo]) return kStatusNoMemory;
  // The side limit does not replace the byte limit in SetSize: 599 by 599 passes here, yet needs
  // 76 * 601 = 45676 bytes and is refused there.
  if (width <= 0 || height <= 0 || width >= kMatchSizeLimit || height >= kMatchSizeLimit) return kStatusNoMemory;
  if (Status s = w.SetSize(width + 2, height + 2); s != kStatusOk) return s;
  // Runs of empty rows.
  w.pieceCount = 0;
  bool previousEmpty = false;
  for (int32_t r = 0; r < height; ++r) {
    bool empty = true;
    for (int32_t i = 0; i < rowBytes && empty; ++i) empty = bits[r * rowBytes + i] == 0;
    // Counted only at the first empty row of a run: ink, empty, empty, ink, empty gives 2.
    if (empty && !previousEmpty) ++w.pieceCount;
    previousEmpty = empty;
  }
  w.profileRows = static_cast<int16_t>(height);
  w.profileColumns = static_cast<int16_t>(width);
  // When profiles are skipped, their buffers keep what they held although the row and column
  // counts are new, so such a record must not go into a profile alignment.
  if (!withoutProfiles && image && box) {
    if (w.leftProfile) image->GetProfile(w.leftProfile, kProfileLeft, *box);
    if (w.rightProfile) image->GetProfile(w.rightProfile, kProfileRight, *box);
    if (!withoutTop && w.topProfile) image->GetProfile(w.topProfile, kProfileTop, *box);
  }
  uint8_t* img = w.bitmaps[kImage];
  std::memset(img, 0, static_cast<size_t>(w.totalBytes));
  const int32_t copyBytes = rowBytes < w.bytesPerRow ? rowBytes : w.bytesPerRow;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = img + (r + 1) * w.bytesPerRow;
    std::memcpy(row, bits + r * rowBytes, static_cast<size_t>(copyBytes));
    // Pixels past the width are not the character's.
    for (int32_t c = width; c < copyBytes * 8; ++c) row[c >> 3] = static_cast<uint8_t>(row[c >> 3] & ~(0x80 >> (c & 7)));
    ShiftBitRow(row, w.bytesPerRow, -1);
  }
  MakeHalo(img, w.bitmaps[kHalo], w.height, w.bytesPerRow);
  return ComputeZoneFeatures(w);
}

Status PrepareMatchChar(kwRecogRequestBase& request, bool withoutProfiles, bool withoutTop) {
  MonoBitmap* bitmap = request.GetBitmap();
  kwCharImage* image = request.GetImage();
  if (!bitmap || !image || !bitmap->buffer) return kStatusNoMemory;
  const kwRect box = request.GetBox();
  return PrepareMatchBitmap(bitmap->buffer, bitmap->width, bitmap->height, bitmap->rowBytes, image, &box,
                            withoutProfiles, withoutTop);
}

Status ComputeZoneFeatures(kwBitImage& record) {
  kwZoneFeatures& f = record.features;
  f = kwZoneFeatures();
  const int32_t n = record.height - 2;
  const uint8_t* img = record.bitmaps[kImage];
  if (n <= 0 || !img) return kStatusBadArgument;
  // Zone ends in rows from the outer edge towards the middle, the same for both halves: 24 inner
  // rows give 4, 8 and 12. With an odd count the middle row belongs to both halves: 5 rows give 1,
  // 2 and 3, and row 2 is counted twice.
  const int32_t limits[3] = {((n + 1) / 2 + 2) / 3, (n + 2) / 3, (n + 1) / 2};
  int32_t topInk[3] = {}, bottomInk[3] = {}, topRuns[3] = {}, bottomRuns[3] = {}, heights[3] = {};
  auto rowCounts = [&](int32_t innerRow, int32_t* ink, int32_t* runs) {
    const uint8_t* row = img + (innerRow + 1) * record.bytesPerRow;
    // Holds the byte before, so that a run crossing a byte boundary is counted once. Within a
    // byte, 01101100 adds 2.
    uint8_t previous = 0;
    for (int32_t i = 0; i < record.bytesPerRow; ++i) {
      const uint8_t b = row[i];
      *ink += std::popcount(static_cast<unsigned>(b));
      // A run starts where a pixel is ink and the one before it is not.
      const auto before = static_cast<uint8_t>((b >> 1) | ((previous & 1) << 7));
      *runs += std::popcount(static_cast<unsigned>(b & ~before & 0xFF));
      previous = b;
    }
  };
  int32_t from = 0;
  for (int32_t k = 0; k < 3; ++k) {
    heights[k] = limits[k] - from;
    for (int32_t r = from; r < limits[k]; ++r) {
      rowCounts(r, &topInk[k], &topRuns[k]);
      rowCounts(n - 1 - r, &bottomInk[k], &bottomRuns[k]);
    }
    from = limits[k] > from ? limits[k] : from;
  }
  int32_t zoneInk = 0, inkDiff = 0, allRuns = 0;
  for (int32_t k = 0; k < 3; ++k) {
    zoneInk += topInk[k] + bottomInk[k];
    inkDiff += std::abs(topInk[k] - bottomInk[k]);
    allRuns += topRuns[k] + bottomRuns[k];
  }
  if (zoneInk == 0) return kStatusBadArgument;
  int16_t* zf = f.zoneFeature;
  for (int32_t k = 0; k < 3; ++k) {
    // Very low characters leave zones without rows: 2 inner rows give heights 1, 0 and 0. The
    // divisor is then 1.
    const int32_t h = heights[k] > 0 ? heights[k] : 1;
    // Ink is kept as 64ths of the total, so 30 of 120 pixels give 16. Runs are kept as quarters
    // per row, so 10 runs in 4 rows give 10.
    zf[k] = static_cast<int16_t>(topInk[k] * 64 / zoneInk);
    zf[3 + k] = static_cast<int16_t>(bottomInk[k] * 64 / zoneInk);
    zf[9 + k] = static_cast<int16_t>(topRuns[k] * 4 / h);
    zf[12 + k] = static_cast<int16_t>(bottomRuns[k] * 4 / h);
  }
  f.zoneInk = static_cast<int16_t>(zoneInk > 32767 ? 32767 : zoneInk);
  f.inkDiff = static_cast<int16_t>(inkDiff * 64 / zoneInk);
  f.inkTilt = static_cast<int16_t>(zf[3] + zf[4] - zf[0] - zf[1]);
  f.inkMiddle = static_cast<int16_t>(zf[0] + zf[1] + zf[3] + zf[4] - 2 * (zf[2] + zf[5]));
  zf[6] = static_cast<int16_t>(allRuns * 4 / n);
  int32_t runDiff = 0;
  for (int32_t k = 0; k < 3; ++k) runDiff += std::abs(zf[9 + k] - zf[12 + k]);
  zf[7] = static_cast<int16_t>(runDiff);
  zf[8] = static_cast<int16_t>(zf[12] + zf[13] - zf[9] - zf[10]);
  record.inkPixels = f.zoneInk;
  return kStatusOk;
}

// Row p of the prototype meets row p - rowOffset of the character. A differing pixel is soft when
// either halo covers it and hard otherwise, and both kinds are also counted for the character's
// ink alone. On kStatusLimit the counts are incomplete and must not be used.
Status CompareRows(const uint8_t* protoImage, const uint8_t* protoHalo, int32_t protoWords, int32_t protoRows,
                   const uint8_t* charImage, const uint8_t* charHalo, int32_t charWords, int32_t charRows,
                   int32_t rowOffset, int32_t limit, const uint8_t* mask, kwMatchCounts* counts) {
  ++MatchEngine().comparisons;
  *counts = kwMatchCounts();
  const int32_t pBytes = protoWords * 4, cBytes = charWords * 4;
  const int32_t maskWords = kMatchMaskBytes / 4;
  auto maskAt = [&](int32_t j) { return j < maskWords ? Word(mask, j) : 0u; };
  int32_t p = 0, c = 0;
  int32_t all = 0, charAll = 0, soft = 0, softChar = 0;
  // Rows of one side skipped at the offset count as its own ink.
  if (rowOffset < 0) {
    for (; c < -rowOffset && c < charRows; ++c)
      for (int32_t j = 0; j < charWords; ++j) counts->charOnly += Popcount(Word(charImage + c * cBytes, j) & maskAt(j));
  } else {
    for (; p < rowOffset && p < protoRows; ++p)
      for (int32_t j = 0; j < protoWords; ++j)
        counts->protoOnly += Popcount(Word(protoImage + p * pBytes, j) & maskAt(j));
  }
  const int32_t both = protoWords < charWords ? protoWords : charWords;
  for (; p < protoRows && c < charRows; ++p, ++c) {
    const uint8_t* pr = protoImage + p * pBytes;
    const uint8_t* ph = protoHalo + p * pBytes;
    const uint8_t* cr = charImage + c * cBytes;
    const uint8_t* ch = charHalo + c * cBytes;
    for (int32_t j = 0; j < both; ++j) {
      const uint32_t cw = Word(cr, j);
      // Prototype 0110 and character 0011 differ in 0101, of which 0001 is the character's ink.
      const uint32_t w = (Word(pr, j) ^ cw) & maskAt(j);
      const uint32_t s = w & (Word(ph, j) | Word(ch, j));
      all += Popcount(w);
      charAll += Popcount(w & cw);
      soft += Popcount(s);
      softChar += Popcount(s & cw);
    }
    for (int32_t j = both; j < protoWords; ++j) counts->protoOnly += Popcount(Word(pr, j) & maskAt(j));
    for (int32_t j = both; j < charWords; ++j) counts->charOnly += Popcount(Word(cr, j));
    // The hard count cannot shrink in later rows, so going on could not bring the pair back under
    // the limit.
    if (all - soft > limit) return kStatusLimit;
  }
  for (; p < protoRows; ++p)
    for (int32_t j = 0; j < protoWords; ++j) counts->protoOnly += Popcount(Word(protoImage + p * pBytes, j) & maskAt(j));
  for (; c < charRows; ++c)
    for (int32_t j = 0; j < charWords; ++j) counts->charOnly += Popcount(Word(charImage + c * cBytes, j));
  counts->hard = all - soft;
  counts->hardChar = charAll - softChar;
  counts->soft = soft;
  counts->softChar = softChar;
  counts->softOther = soft - softChar;
  return kStatusOk;
}
