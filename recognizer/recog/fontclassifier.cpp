// The font classifier knowledge source.
#include "recognizer/recog/fontclassifier.h"

#include <bit>
#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

int32_t Bits(uint8_t b) { return std::popcount(static_cast<unsigned>(b)); }

int16_t Clamp100(int32_t v) { return static_cast<int16_t>(v < 0 ? 0 : v > 100 ? 100 : v); }

// How far the upper row moves left for pair i.
int32_t ShiftOf(int32_t i) { return i >= 8 ? 8 : (i / 2) * 2; }

// Visits the direct children of one type in list order. The visitor cannot end the walk, so
// callers record a failure in a flag and ignore the remaining children.
template <class Visit>
void ForEachChild(const kwBBO& parent, int32_t type, Visit visit) {
  if (!parent.HasChildList()) return;
  for (const kwBBOList::Node* x = parent.ChildList()->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (x->object->GetType() == type) visit(*x->object);
}

}  // namespace

Status kwFontClassifierKS::RunOnBBO(kwBBO* object) {
  if (!object || object->GetType() != BBO_TEXT_LINE) return kStatusOk;
  auto* line = dynamic_cast<kwTextLine*>(object);
  if (!line) return kStatusOk;
  bool hasChildren = line->HasChildList() && line->ChildList()->FirstNode() != kwBBOList::EndNode();
  if (hasChildren && line->GetProjHeight() > 10) return ClassifyLine(*line);
  line->italicness = 0;
  return kStatusOk;
}

Status kwFontClassifierKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    Status s = RunOnBBO(x->object);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// The counters are members shared by the steps: zeroed before each word, filled by
// MeasureWordShear, judged by ComputeItalicness and added to local totals. The totals then go back
// into the members for a second judgement, so words with more ink weigh more. A failure returns
// before the line or region is written, though earlier words keep their new results.
Status kwFontClassifierKS::ClassifyLine(kwTextLine& line) {
  int16_t totalT = 0, totalU = 0, totalV = 0;
  Status failure = kStatusOk;
  ForEachChild(line, BBO_WORD, [&](kwBBO& child) {
    auto* word = dynamic_cast<KW_WORD*>(&child);
    if (!word || failure != kStatusOk) return;
    inkCount = straightOverlap = shearOverlap = 0;
    Status s = MeasureWordShear(*word);
    if (s != kStatusOk) {
      failure = s;
      return;
    }
    ComputeItalicness();
    word->styleClass = styleClass;
    word->styleLevel = styleLevel;
    word->ownItalic = italicness;
    totalT = Wrap16(totalT + inkCount);
    totalU = Wrap16(totalU + straightOverlap);
    totalV = Wrap16(totalV + shearOverlap);
  });
  if (failure != kStatusOk) return failure;
  inkCount = totalT;
  straightOverlap = totalU;
  shearOverlap = totalV;
  ComputeItalicness();
  int32_t h = line.GetProjHeight(), l = line.GetProjLength();
  // Below five heights the line is undecided; below six it is drawn halfway to 50, so 100 becomes
  // 50 + 25 = 75.
  if (l < 5 * h)
    italicness = 50;
  else if (l < 6 * h)
    italicness = static_cast<int16_t>(italicness / 2 + 25);
  // A text region is preferred to a graphic one. With neither, the cast yields null and the line
  // keeps its own value.
  kwBBO* region = FindAncestorOfType(&line, BBO_TEXT_REGION);
  if (!region) region = FindAncestorOfType(&line, BBO_GRAPHIC_REGION);
  if (auto* r = dynamic_cast<kwRegion*>(region)) CombineRegionItalicness(&r->italicness, &italicness);
  line.styleClass = styleClass;
  line.styleLevel = styleLevel;
  line.italicness = italicness;
  return kStatusOk;
}

Status kwFontClassifierKS::MeasureWordShear(KW_WORD& word) {
  Status failure = kStatusOk;
  ForEachChild(word, BBO_CHAR, [&](kwBBO& child) {
    auto* c = dynamic_cast<KW_CHAR*>(&child);
    if (!c || failure != kStatusOk) return;
    kwEdgeBitmap bitmap;
    Status s = MakeCharEdgeBitmap(*c, &bitmap);
    // An unsuitable character adds nothing and does not fail the word. This status is settled
    // before bits is allocated, so there is nothing to free.
    if (s == kStatusLimit) return;
    if (s != kStatusOk) {
      PoolFree(bitmap.bits);
      failure = s;
      return;
    }
    int16_t mid = static_cast<int16_t>((bitmap.bodyTop + bitmap.bodyBottom) / 2);
    CountShearOverlaps(bitmap, mid, static_cast<int16_t>(bitmap.bodyBottom - bitmap.bodyTop));
    PoolFree(bitmap.bits);
  });
  return failure;
}

// On success the caller owns out->bits and must return it with PoolFree. Once the image exists,
// errors are carried in s instead of returned, so that the releases at the end run on every path.
Status kwFontClassifierKS::MakeCharEdgeBitmap(KW_CHAR& c, kwEdgeBitmap* out) {
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(c, true);
  if (!image) return kStatusNoMemory;
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  Status s = image->GetRows(&rows, &counts, &rowCount);
  int32_t left = 0, right = 0;
  bool any = false;
  for (int16_t r = 0; s == kStatusOk && r < rowCount; ++r) {
    if (counts[r] < 2) continue;
    if (!any || rows[r][0] < left) left = rows[r][0];
    if (!any || rows[r][counts[r] - 1] > right) right = rows[r][counts[r] - 1];
    any = true;
  }
  int32_t bytesPerRow = any ? (right - left) / 8 + 1 : 0;
  // The row limits protect FindBodyRows: its array has 725 entries, and more than 10 rows leave at
  // least 3 in each third it searches.
  if (s == kStatusOk && (!any || rowCount >= 725 || rowCount <= 10 || bytesPerRow >= 90 ||
                         rowCount * bytesPerRow >= 32768))
    s = kStatusLimit;
  if (s == kStatusOk) {
    size_t bytes = static_cast<size_t>(rowCount) * static_cast<size_t>(bytesPerRow);
    Pool* pool = PoolGlobals().ksPool ? PoolGlobals().ksPool : GetDefaultPool();
    out->bits = static_cast<uint8_t*>(PoolAlloc(bytes, 0, pool));
    if (!out->bits) s = kStatusNoMemory;
    if (s == kStatusOk) {
      std::memset(out->bits, 0, bytes);
      out->rows = rowCount;
      out->bytesPerRow = static_cast<int16_t>(bytesPerRow);
      int32_t width = bytesPerRow * 8;
      for (int16_t r = 0; r < rowCount; ++r) {
        uint8_t* row = out->bits + static_cast<size_t>(r) * static_cast<size_t>(bytesPerRow);
        // The run starts only, each two pixels wide.
        for (int16_t k = 0; k + 1 < counts[r]; k += 2)
          for (int32_t d = rows[r][k] - left; d <= rows[r][k] - left + 1; ++d)
            if (d >= 0 && d < width) row[d >> 3] = static_cast<uint8_t>(row[d >> 3] | (0x80 >> (d & 7)));
      }
      FindBodyRows(out);
    }
  }
  image->ReleaseRows(rows, counts);
  maker.ReleaseImage(image);
  return s;
}

// Finds the body by the change of ink between neighbouring rows: the largest rise in the top third
// starts it, the steepest fall in the bottom third ends it. For 40 rows of 2 pixels each, the rise
// into row 0 and the fall after row 39 win.
void kwFontClassifierKS::FindBodyRows(kwEdgeBitmap* bm) {
  int32_t n = bm->rows;
  int16_t p[725] = {};
  for (int32_t r = 0; r < n; ++r) {
    int32_t count = 0;
    for (int32_t b = 0; b < bm->bytesPerRow; ++b) count += Bits(bm->bits[r * bm->bytesPerRow + b]);
    p[r] = static_cast<int16_t>(count);
  }
  int32_t c = -p[n - 1];
  // Runs from the last row upward so that p[r - 1] is still a count when it is subtracted. p[0]
  // keeps its count, the rise from nothing above.
  for (int32_t r = n - 1; r >= 1; --r) p[r] = static_cast<int16_t>(p[r] - p[r - 1]);
  int32_t bottom = n - 1;
  for (int32_t r = n - 1; r > n - n / 3 - 1; --r)
    if (p[r] < c) c = p[r], bottom = r - 1;
  int32_t top = 0, best = p[0];
  for (int32_t k = 1; k <= n / 3 - 1; ++k)
    if (p[k] >= best) best = p[k], top = k;
  bm->bodyTop = static_cast<int16_t>(top);
  bm->bodyBottom = static_cast<int16_t>(bottom);
}

void kwFontClassifierKS::CountShearOverlaps(const kwEdgeBitmap& bm, int16_t mid, int16_t bodyHeight) {
  int32_t B = bm.bytesPerRow;
  for (int32_t i = 0; i < bodyHeight / 4; ++i) {
    int32_t upperRow = mid - 1 - i, lowerRow = mid + i;
    if (upperRow < 0 || lowerRow >= bm.rows) break;
    const uint8_t* upper = bm.bits + upperRow * B;
    const uint8_t* lower = bm.bits + lowerRow * B;
    // The rows of pair i lie 2i + 1 apart and the shift grows by about one column for two rows:
    // pair 4 compares rows 9 apart with a shift of 4. It stops at 8, so the bits moved in come
    // from the next byte alone.
    int32_t s = ShiftOf(i);
    for (int32_t j = 0; j < B; ++j) {
      uint8_t u = upper[j], l = lower[j];
      uint8_t next = j + 1 < B ? upper[j + 1] : 0;
      uint8_t moved = s == 0 ? u : s == 8 ? next : static_cast<uint8_t>((u << s) | (next >> (8 - s)));
      inkCount = Wrap16(inkCount + Bits(u) + Bits(l));
      straightOverlap = Wrap16(straightOverlap + Bits(static_cast<uint8_t>(u & l)));
      shearOverlap = Wrap16(shearOverlap + Bits(static_cast<uint8_t>(moved & l)));
    }
  }
}

void kwFontClassifierKS::ComputeItalicness() {
  int32_t T = inkCount, U = straightOverlap, V = shearOverlap;
  int32_t d = V - U;
  int32_t value;
  if (T == 0) {
    // Also keeps a zero T out of the divisions below.
    value = 80;
  } else if (10 * U <= T && 12 * V <= T) {
    value = 50;
  } else if (32 * d >= T) {
    value = 100;
  } else if (4 * V > T) {
    // A large V without a clear gain reads as upright, unless 4V exceeds U by at least 0.7 T.
    value = 10 * (4 * V - U) >= 7 * T ? 50 : 0;
  } else {
    // Straight lines join the fixed values: a loss of T / 32 gives about 50 and one of T / 20
    // gives 0, so T 100, U 20, V 16 gives -106 + 133 = 27.
    int32_t e = U - V;
    if (20 * e >= T)
      value = 0;
    else if (32 * e >= T)
      value = 2666 * d / T + 133;
    else if (U >= V)
      value = 50;
    else
      value = 1600 * d / T + 50;
  }
  italicness = Clamp100(value);
}

void kwFontClassifierKS::CombineRegionItalicness(int16_t* region, int16_t* line) {
  int32_t a = *region, b = *line;
  if (a == 0 && b == 0) return;
  if (a < 0) {
    *region = static_cast<int16_t>(b);
    return;
  }
  // Both new values are half the old one plus this shared term, which pushes agreeing values away
  // from 50: 80 and 80 share 55 and become 95.
  int32_t c = ((a + b) >> 1) - 25;
  int16_t updated = Clamp100(a / 2 + c);
  *region = updated;
  if (updated > 50 || b < 50) *line = Clamp100(b / 2 + c);
}
