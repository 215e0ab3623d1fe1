// COLOR_RECOGNIZER: colour zones, word and graphic-line colours, and the
// passes that cluster similar colours.
#include "recognizer/layout/regionfind/colorrecognizer.h"

#include <cstdlib>
#include <new>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/regionfind/colorsampler.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

constexpr int32_t kRegionLikePage = 28;
constexpr int32_t kLineLikeRegion = 35;
constexpr int32_t kZoneOneColour = 25;
constexpr int32_t kTallWord = 55;

// Byte 0 is red, 1 green and 2 blue, so 0x2020DF has a red of 0xDF.
int32_t Channel(int32_t colour, int32_t k) { return (colour >> (8 * k)) & 0xFF; }

// The zones made during a walk, attached under the page after it.
struct ZoneList {
  kwGrBlock** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // On false the zone has not been taken and the caller must delete it. The old array stays valid,
  // because it is freed only after the copy.
  bool Push(kwGrBlock* zone) {
    if (count == capacity) {
      int32_t more = capacity ? 2 * capacity : 16;
      auto* grown = static_cast<kwGrBlock**>(PoolAlloc(sizeof(kwGrBlock*) * static_cast<size_t>(more), 0,
                                                       PoolGlobals().ksPool));
      if (!grown) return false;
      for (int32_t i = 0; i < count; ++i) grown[i] = items[i];
      PoolFree(items);
      items = grown;
      capacity = more;
    }
    items[count++] = zone;
    return true;
  }
  // Frees the array alone. The zones belong to the page by then, or have been deleted.
  ~ZoneList() { PoolFree(items); }
};

bool MarkerLetter(const char* text) {
  // The text must be exactly one byte long.
  if (!text || !text[0] || text[1]) return false;
  unsigned char c = static_cast<unsigned char>(text[0]);
  return c == 'w' || c == 'l' || c == 'n' || c == 'q' || c == 0xE4;
}

const char* WordText(const kwBBO& word) {
  // The cast yields null for a missing entry as well as for one of another type, and both read as
  // no text.
  auto* result = dynamic_cast<kwWordResult*>(const_cast<kwBBO&>(word).FirstKSEntry());
  if (!result) return nullptr;
  const char* text = result->GetString().GetText();
  return text && text[0] ? text : nullptr;
}

}  // namespace

kwColorRecognizerKS::kwColorRecognizerKS() : kwKS(kColorRecognizerId) {}

Status kwColorRecognizerKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case kParamClusterDistance: clusterDistance = static_cast<int16_t>(value); return kStatusOk;
    case kParamSampleRange: sampleRange = static_cast<int16_t>(value); return kStatusOk;
    case kParamFastMode: fastMode = static_cast<int16_t>(value); return kStatusOk;
    default: return kwKS::SetParameter(parameterId, value);
  }
}

// Stops at the first object that fails and returns its status. A null list counts as success.
Status kwColorRecognizerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (kwBBOListIterator it(*list); it.HasMore();) {
    Status st = RunOnBBO(&it.NextBBO());
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Chooses the words whose colour is measured; the others inherit the last colour measured in their
// region. A word without text is refused and leaves the one-shot flag as it was. The flag makes
// the word after a marker letter be sampled too, since a marker may differ in colour from the text
// it introduces.
bool kwColorRecognizerKS::ShouldSampleWord(int32_t lineCounter, int32_t wordCounter, const kwBBO& word) {
  const char* text = WordText(word);
  if (!text) return false;
  bool marker = MarkerLetter(text);
  int32_t fast = fastMode;
  // The first two words of the first two lines are sampled in any mode. A fastMode of 3 adds the
  // first three lines and the first three words of each line, and 10 takes every word with text.
  if ((wordCounter <= 2 && lineCounter <= 2) || (fast != 0 && (lineCounter <= fast || wordCounter <= fast)) ||
      fast == 10) {
    oneShot = wordCounter == fast && marker;
    return true;
  }
  const kwRect& r = word.Position();
  // Returns before the flag is touched, so a pending one-shot survives a tall word.
  if (r.bottom - r.top >= kTallWord) return true;
  if (marker) {
    oneShot = true;
    return true;
  }
  if (oneShot) {
    oneShot = false;
    return true;
  }
  return false;
}

namespace {

// The area of a text region of several rectangles that together cover less
// than half its box; null for any other object.
kwRectSet* SparseArea(kwBBO& object) {
  auto* region = dynamic_cast<kwRegion*>(&object);
  kwRectSet* area = region ? region->GetArea() : nullptr;
  if (!area || area->GetCount() < 2) return nullptr;
  const kwRect& box = object.Position();
  // 64 bits, because the product of two 16-bit extents can exceed 32 bits.
  int64_t covered = 0;
  for (int32_t i = 0; i < area->GetCount(); ++i) {
    const kwRect& r = *area->GetAt(i);
    covered += int64_t{r.bottom - r.top} * (r.right - r.left);
  }
  // In a box of 100 x 100, strips of 100 x 20 and 80 x 20 cover 3600. Twice that is 7200, below
  // 10000, so the area is returned.
  return 2 * covered < int64_t{box.bottom - box.top} * (box.right - box.left) ? area : nullptr;
}

}  // namespace

// True means that previous has grown over zone and the caller must delete zone. On false both
// stay, but their colours may have been averaged and their edges aligned. A null previous gives
// false, which lets the first zone through.
bool kwColorRecognizerKS::JoinZones(kwGrBlock* previous, kwGrBlock* zone) {
  if (!previous || !zone) return false;
  bool oneColour = kwColorSampler::MaxChannelDiff(previous->GetData(), zone->GetData()) <= kZoneOneColour;
  if (oneColour) {
    int32_t mean = kwColorSampler::MeanColor(previous->GetData(), zone->GetData());
    previous->SetData(mean);
    zone->SetData(mean);
  }
  kwRect& p = previous->Position();
  kwRect& n = zone->Position();
  int32_t pw = p.right - p.left, nw = n.right - n.left;
  // One part in 32 of the wider zone: widths of 640 and 600 allow a difference below 20. Below a
  // width of 32 this is 0, and the strict comparison on the left edge then never holds.
  int32_t e = (pw > nw ? pw : nw) / 32;
  int32_t gap = n.top - p.bottom;
  bool left = false, right = false;
  if (std::abs(p.left - n.left) < e) {
    p.left = n.left = p.left < n.left ? p.left : n.left;
    left = true;
  }
  int32_t widerHalf = (p.right >= n.right ? pw : nw) / 2;
  if (std::abs(p.right - n.right) < e || (gap <= 50 && std::abs(p.right - n.right) < widerHalf)) {
    p.right = n.right = p.right > n.right ? p.right : n.right;
    right = true;
  }
  // The zones lie one above the other, overlapping by at most 8 or up to 50 apart. Merging needs
  // one colour and both sides aligned.
  if ((left || right) && gap >= -8 && gap <= 50) {
    if (oneColour && left && right) {
      p.bottom = n.bottom;
      return true;
    }
    // Otherwise the gap is closed half way: a bottom of 200 and a top of 220 both become 210.
    int16_t middle = static_cast<int16_t>((p.bottom + n.top) / 2);
    p.bottom = n.top = middle;
    return false;
  }
  // Same idea for zones side by side, with the height as measure. Here the comparison includes
  // equality, so identical edges align even when t is 0.
  int32_t ph = p.bottom - p.top, nh = n.bottom - n.top;
  int32_t t = (ph > nh ? ph : nh) / 32;
  bool top = false, bottom = false;
  if (std::abs(p.top - n.top) <= t) {
    p.top = n.top = p.top < n.top ? p.top : n.top;
    top = true;
  }
  if (std::abs(p.bottom - n.bottom) <= t) {
    p.bottom = n.bottom = p.bottom > n.bottom ? p.bottom : n.bottom;
    bottom = true;
  }
  int32_t across = n.left - p.right;
  if ((top || bottom) && across >= 0 && across <= 50) {
    if (oneColour && top && bottom) {
      p.right = n.right;
      return true;
    }
    int16_t middle = static_cast<int16_t>((p.right + n.left) / 2);
    p.right = n.left = middle;
  }
  return false;
}

// Pulls a colour to black, white or one of six strong colours where it is close enough, and
// otherwise returns it unchanged, apart from light greys, which are stretched.
int32_t kwColorRecognizerKS::SnapToBasicColor(int32_t colour) {
  int32_t r = Channel(colour, 0), g = Channel(colour, 1), b = Channel(colour, 2);
  // Taken before the grey stretch. A grey of 188 becomes 39 below, and would be turned to black by
  // the test against 52 if the largest were taken afterwards.
  int32_t largest = r > g ? (r > b ? r : b) : (g > b ? g : b);
  if (r == g && g == b) {
    if (r <= 187) return 0;
    if (r >= 224) return 0xFFFFFF;
    // Spreads the greys 188..223 over 39..249.
    r = g = b = 6 * r - 1089;
  }
  if (largest <= 52) return 0;
  // One channel must exceed the sum of the other two by 128: 220, 40, 30 leaves 150 and becomes
  // red.
  if (r - g - b >= 128) return 0x2020DF;
  if (g - r - b >= 128) return 0x20DF20;
  if (b - g - r >= 128) return 0xDF2020;
  // Two strong channels against a weak one: red 230 and green 220 with blue 50 give 400 in the
  // last of these tests, hence yellow.
  if (g + b - r >= 384) return 0xDFDF20;
  if (r + b - g >= 384) return 0xDF20DF;
  if (r + g - b >= 384) return 0x20DFDF;
  return r | (g << 8) | (b << 16);
}

// Returns the first cluster within tolerance on all three channels, not the nearest, so the order
// in which clusters were opened matters. -1 when none fits.
int32_t kwColorRecognizerKS::MatchCluster(int32_t colour, const int32_t tolerance[3]) const {
  for (int32_t i = 0; i < clusterCount_; ++i) {
    bool match = true;
    for (int32_t k = 0; k < 3 && match; ++k)
      match = std::abs(Channel(colour, k) - Channel(clusters_[i].mean, k)) <= tolerance[k];
    if (match) return i;
  }
  return -1;
}

void kwColorRecognizerKS::AddToClusters(int32_t colour, const int32_t tolerance[3]) {
  int32_t i = MatchCluster(colour, tolerance);
  if (i < 0) {
    // With the table full, a colour that matches no cluster is dropped. Later colours can still
    // join the existing ones.
    if (clusterCount_ >= kColourClusters) return;
    i = clusterCount_++;
    clusters_[i] = Cluster{};
  }
  Cluster& c = clusters_[i];
  ++c.count;
  for (int32_t k = 0; k < 3; ++k) c.sums[k] += Channel(colour, k);
  // The mean is recomputed from the sums at each addition, so rounding does not build up. It moves
  // as colours join, which can change what matches next.
  c.mean = (c.sums[0] / c.count) | ((c.sums[1] / c.count) << 8) | ((c.sums[2] / c.count) << 16);
}

void kwColorRecognizerKS::UnifyZoneColors(kwBBO* page) {
  // Blue is given the widest tolerance: a distance of 12 allows 12, 12 and 27.
  const int32_t d = clusterDistance, tolerance[3] = {d, d, 9 * d / 4};
  ClearClusters();
  for (kwBBOListIterator it(page->GetChildren()); it.HasMore();) {
    kwBBO& child = it.NextBBO();
    if (child.GetType() != BBO_GRAPHIC_BLOCK) continue;
    int32_t v = static_cast<kwGrBlock&>(child).GetData();
    // Pure black and white stay out, so they neither shift a mean nor get replaced by one.
    if (v != 0 && v != 0xFFFFFF) AddToClusters(v, tolerance);
  }
  for (kwBBOListIterator it(page->GetChildren()); it.HasMore();) {
    kwBBO& child = it.NextBBO();
    if (child.GetType() != BBO_GRAPHIC_BLOCK) continue;
    auto& zone = static_cast<kwGrBlock&>(child);
    if (zone.GetData() == 0 || zone.GetData() == 0xFFFFFF) continue;
    // Matched against the final means, which may have moved away from this colour. It then keeps
    // its own value.
    int32_t i = MatchCluster(zone.GetData(), tolerance);
    if (i >= 0) zone.SetData(clusters_[i].mean);
  }
}

void kwColorRecognizerKS::UnifyWordColors(kwBBO* page) {
  // A distance of 12 allows 20 for red, 12 for green and 24 for blue.
  const int32_t d = clusterDistance, tolerance[3] = {5 * d / 3, d, 2 * d};
  ClearClusters();
  // The first walk only collects and the second only assigns, so each word is compared with means
  // drawn from the whole page.
  for (int32_t walk = 0; walk < 2; ++walk)
    for (kwBBOListIterator r(page->GetChildren()); r.HasMore();) {
      kwBBO& region = r.NextBBO();
      if (region.GetType() != BBO_TEXT_REGION) continue;
      for (kwBBOListIterator l(region.GetChildren()); l.HasMore();) {
        kwBBO& line = l.NextBBO();
        if (line.GetType() != BBO_TEXT_LINE) continue;
        for (kwBBOListIterator w(line.GetChildren()); w.HasMore();) {
          kwBBO& bbo = w.NextBBO();
          if (bbo.GetType() != BBO_WORD) continue;
          auto& word = static_cast<KW_WORD&>(bbo);
          int32_t colour = word.GetForegroundColor();
          // Negative colours take no part in either walk.
          if (colour < 0) continue;
          if (walk == 0) {
            AddToClusters(colour, tolerance);
          } else {
            int32_t i = MatchCluster(colour, tolerance);
            // Unlike zone colours, the mean is also snapped, so all words of a cluster end up with
            // one identical value.
            if (i >= 0) word.SetForegroundColor(SnapToBasicColor(clusters_[i].mean));
          }
        }
      }
    }
}

// Same two walks as for words, over the graphic lines directly under the page. The clusters are
// cleared first, so word colours do not influence line colours.
void kwColorRecognizerKS::UnifyLineColors(kwBBO* page) {
  const int32_t d = clusterDistance, tolerance[3] = {5 * d / 3, d, 2 * d};
  ClearClusters();
  for (int32_t walk = 0; walk < 2; ++walk)
    for (kwBBOListIterator it(page->GetChildren()); it.HasMore();) {
      kwBBO& child = it.NextBBO();
      if (child.GetType() != BBO_GRAPHIC_LINE) continue;
      auto& line = static_cast<kwGrLine&>(child);
      if (walk == 0) {
        AddToClusters(line.GetUserData(), tolerance);
      } else {
        int32_t i = MatchCluster(line.GetUserData(), tolerance);
        if (i >= 0) line.SetUserData(SnapToBasicColor(clusters_[i].mean));
      }
    }
}

// Measures the page ground first, then walks the page once, making zones and colouring words and
// graphic lines, and finally unifies the colours. From the successful BLock on, every way out must
// unlock the bitmap.
Status kwColorRecognizerKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || bbo->GetType() != BBO_PAGE) return RecordError(kStatusWrongObject);
  auto* page = static_cast<kwPageBBO*>(bbo);
  // The one-shot flag belongs to one page's words.
  oneShot = false;
  page_ = page->GetResolution(kScannedImage);
  kwBitmapInfo info;
  Status st = BGetInfo(page_, &info);
  if (st != kStatusOk) return st;
  // A bitmap of one bit per pixel has no colours to find, so this is success and not an error.
  if (info.depth == 1) return kStatusOk;
  // Eight-bit pixels need a palette to be read as colours.
  if (info.depth == 8 && !BGetPalette(page_)) return RecordError(kStatusWrongObject);
  st = BLock(page_, false);
  if (st != kStatusOk) return st;
  st = BSetWindow(page_, &info.rect, false, true);
  if (st != kStatusOk) {
    BUnlock(page_);
    return st;
  }
  auto* sampler = new (PoolGlobals().ksPool) kwColorSampler(page_, fastMode, sampleRange, clusterDistance);
  if (!sampler) {
    BUnlock(page_);
    return RecordError(kStatusNoMemory);
  }
  int32_t pageBg = sampler->PageBackground(*page);
  ZoneList zones;
  kwGrBlock* previousZone = nullptr;
  for (kwBBOListIterator it(page->GetChildren()); it.HasMore();) {
    kwBBO& child = it.NextBBO();
    if (child.GetType() == BBO_GRAPHIC_LINE) {
      static_cast<kwGrLine&>(child).SetUserData(sampler->GraphicLineColor(child));
      continue;
    }
    if (child.GetType() != BBO_TEXT_REGION) continue;
    int32_t regionBg = sampler->RegionBackground(child);
    // A ground within 28 of the page's on every channel is taken as the page's own, which makes
    // the tests for a zone below fail.
    if (regionBg >= 0 && pageBg >= 0 && kwColorSampler::MaxChannelDiff(regionBg, pageBg) <= kRegionLikePage)
      regionBg = pageBg;
    kwRectSet* area = SparseArea(child);
    if (regionBg >= 0 && regionBg != pageBg && area) {
      // A region that covers less than half its box (a strip round two edges of the page) is
      // shaded over its rectangles alone: its box would take in the ground of the regions it
      // goes round, and their lines would then straddle the zone's edge.
      for (int32_t i = 0; i < area->GetCount(); ++i) {
        kwGrBlock* zone = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, *area->GetAt(i), regionBg);
        if (zone && !zones.Push(zone)) delete zone;
      }
      // A later region must not be joined to a zone from before the sparse one.
      previousZone = nullptr;
    } else if (regionBg >= 0 && regionBg != pageBg) {
      kwGrBlock* zone = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, child.Position(), regionBg);
      if (zone) {
        // Joining comes first, as an absorbed zone must not enter the list. When it is absorbed,
        // previousZone stays and can take in the next zone too.
        if (JoinZones(previousZone, zone) || !zones.Push(zone)) {
          delete zone;
        } else {
          previousZone = zone;
        }
      }
    }
    // The word colour starts afresh in each region and carries over from line to line within it.
    int32_t lineCounter = 0, wordColour = 0;
    for (kwBBOListIterator l(child.GetChildren()); l.HasMore();) {
      kwBBO& line = l.NextBBO();
      if (line.GetType() != BBO_TEXT_LINE) continue;
      ++lineCounter;
      if (lineCounter == 1) {
        int32_t lineBg = sampler->LineBackground(line);
        if (lineBg >= 0 && regionBg >= 0 && kwColorSampler::MaxChannelDiff(lineBg, regionBg) > kLineLikeRegion) {
          kwGrBlock* zone = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, line.Position(), lineBg);
          if (zone && !zones.Push(zone)) delete zone;
          // Makes the next line count as the first again, so several shaded lines at the top of a
          // region are each tested and get their own zone. The test ends with the first line that
          // resembles the region.
          lineCounter = 0;
        }
      }
      int32_t wordCounter = 0;
      for (kwBBOListIterator w(line.GetChildren()); w.HasMore();) {
        kwBBO& word = w.NextBBO();
        if (word.GetType() != BBO_WORD) continue;
        ++wordCounter;
        if (ShouldSampleWord(lineCounter, wordCounter, word)) wordColour = sampler->WordColor(word, wordColour);
        // -1 and 0 are not written, so such a word keeps the foreground colour it had.
        if (wordColour != -1 && wordColour != 0) static_cast<KW_WORD&>(word).SetForegroundColor(wordColour);
      }
    }
  }
  // Attached only now, because adding children during the walk would change the list being
  // iterated. A zone that the page does not take is deleted.
  for (int32_t i = 0; i < zones.count; ++i)
    if (!TheBlackboard().AddChild(zones.items[i], page)) delete zones.items[i];
  // Must follow the attaching, since the zones are looked up among the page's children.
  UnifyZoneColors(page);
  UnifyWordColors(page);
  UnifyLineColors(page);
  delete sampler;
  BUnlock(page_);
  return kStatusOk;
}
