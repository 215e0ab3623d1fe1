/*
 * Picks at most kMaxRegions text regions of a page as samples, working in raster cells and
 * converting the result to image regions at the end. A small content area is simply cut into
 * slices. Otherwise the page is searched strip by strip for well separated lines, the best are
 * kept, neighbours are joined into runs, and the longest runs are gathered into regions. The
 * searches share the detector's buffers, so a strip's lines must be judged before the next strip
 * is searched. The sampler owns the regions, and FindRegions drops those of an earlier call.
 */
#include "recognizer/layout/pageprep/orientsampler.h"

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/skewdetector.h"
#include "recognizer/standins/region.h"

kwOrientSampler::kwOrientSampler(BitmapHandle image, int32_t chars, kwSkewDetector* detector)
    : charsPerRegion(chars), image_(image), detector_(detector) {
  raster_ = detector ? detector->raster : nullptr;
  // FindRegions returns this status at once, so the members left unset here are not used by it.
  if (!detector_ || !raster_) {
    status = kStatusWrongObject;
    return;
  }
  const kwRasterStatistics& s = raster_->statistics;
  minimumRegionArea = 2 * chars * s.lines[2] * s.lines[2];
  // The box includes its edge cells, hence the + 1 on both sides.
  const kwRect& box = detector_->contentBox;
  contentArea = (box.bottom - box.top + 1) * (box.right - box.left + 1);
  minimumLineHeight = static_cast<int16_t>(s.lines[0] - 2 < 1 ? 1 : s.lines[0] - 2);
  maximumLineHeight = static_cast<int16_t>(s.lines[1] + 2);
  vertical_ = detector_->vertical != 0;
}

kwOrientSampler::~kwOrientSampler() { FreeAll(); }

// Best first. Strip and line settle equal scores, so which lines survive the cut in FindRegions
// does not depend on the order they were found in.
bool kwOrientSampler::CompareLineScores(const kwOrientLine& a, const kwOrientLine& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.strip != b.strip) return a.strip < b.strip;
  return a.line > b.line;
}

bool kwOrientSampler::CompareLinePositions(const kwOrientLine& a, const kwOrientLine& b) {
  return a.strip != b.strip ? a.strip < b.strip : a.line < b.line;
}

bool kwOrientSampler::CompareRunLengths(const kwOrientRun& a, const kwOrientRun& b) {
  return a.lastLine - a.firstLine > b.lastLine - b.firstLine;
}

// Besides the destructor, FindRegions calls this before each search and on its failures, so
// pointers and counts are reset together and a failed search leaves no half-built regions.
void kwOrientSampler::FreeAll() {
  PoolFree(records_);
  records_ = nullptr;
  PoolFree(runs);
  runs = nullptr;
  runCount = 0;
  for (kwRegion*& r : regions_) {
    delete r;
    r = nullptr;
  }
  madeCount_ = 0;
  regionCount = 0;
}

// Until this runs the areas are in raster cells; afterwards they are in image pixels, so it must
// run once per set of regions. It frees nothing on failure; the callers do.
Status kwOrientSampler::FinishRegions() {
  for (kwRegion* r : regions_) {
    if (!r) continue;
    kwRectSet* area = r->GetArea();
    if (!area) return RecordError(kStatusNoMemory);
    if (Status s = raster_->ScaleRectSet(*area); s != kStatusOk) return s;
    area->Recompute();
    // The box is taken from the scaled area so that it covers every run added, not just the one
    // the region began with.
    r->Position() = area->GetBox();
    if (Status s = r->SetRegionImage(image_); s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwOrientSampler::FindInSlices() {
  const kwRect& box = detector_->contentBox;
  const int32_t minimum = minimumRegionArea > 0 ? minimumRegionArea : 1;
  // Content area over minimum area, rounded to nearest: 46 over 10 gives (10 + 92) / 20 = 5, which
  // the limit below may lower.
  int32_t n = (minimum + 2 * contentArea) / (2 * minimum);
  if (n < 1) n = 1;
  if (n > kMaxRegions) n = kMaxRegions;
  // Slices side by side with valid vertical lines, one above the other
  // otherwise. The box holds its edge cells; the slices end before the next one's first.
  const bool columns = detector_->verticalValid;
  const int32_t nearEdge = columns ? box.left : box.top;
  const int32_t farEdge = columns ? box.right : box.bottom;
  // The division drops the remainder, and the last slice takes it up: edges 0 to 102 in 4 slices
  // give a step of 25 and slices 0-25, 25-50, 50-75 and 75-103, ends exclusive.
  const int32_t step = (farEdge - nearEdge) / n;
  for (int32_t i = 0; i < n; ++i) {
    const auto a = static_cast<int16_t>(nearEdge + i * step);
    const auto b = static_cast<int16_t>(i == n - 1 ? farEdge + 1 : nearEdge + (i + 1) * step);
    const auto bottom = static_cast<int16_t>(box.bottom + 1), right = static_cast<int16_t>(box.right + 1);
    const kwRect slice = columns ? kwRect(box.top, bottom, a, b) : kwRect(a, b, box.left, right);
    kwRegion* r = new (PoolGlobals().ksPool) kwRegion(BBO_TEXT_REGION, slice);
    if (!r || TakeConstructionStatus() != kStatusOk) {
      delete r;
      FreeAll();
      return RecordError(kStatusNoMemory);
    }
    regions_[madeCount_++] = r;
  }
  regionCount = madeCount_;
  if (Status s = FinishRegions(); s != kStatusOk) {
    FreeAll();
    return s;
  }
  return kStatusOk;
}

// Both ends are inclusive. The last strip runs to hi_ whatever the rounded step left over: 0 to
// 100 in 3 strips with step 33 gives 0-32, 33-65 and 66-100.
void kwOrientSampler::StripSpan(int32_t k, int32_t* low, int32_t* high) const {
  *low = lo_ + k * step_;
  *high = k == stripCount - 1 ? hi_ : lo_ + (k + 1) * step_ - 1;
}

// Overwrites the detector's current lines, areas and inks, so the results last only until the next
// call.
int32_t kwOrientSampler::StripLines(int32_t k) {
  int32_t low = 0, high = 0, count = 0;
  StripSpan(k, &low, &high);
  detector_->FindStripLines(detector_->currentLines, detector_->currentAreas, detector_->currentInks, low, high,
                            vertical_ ? kDownLines : kAcrossLines, &count);
  return count;
}

// Stored lines end on their last row, while the end returned is one past it. The separation is the
// fuller neighbouring gap in thousandths of the line's mean ink per row; below the line, the
// emptier of two rows counts. With 500 ink over 10 rows the mean is 50, so gaps of 10 and 15 give
// 300, a good line, and a gap of 21 gives 420, a rejected one.
bool kwOrientSampler::IsGoodLine(const int16_t* lines, const int32_t* inks, int32_t k, int16_t* start, int16_t* end,
                                 int32_t* separation) const {
  *start = lines[2 * k];
  *end = static_cast<int16_t>(lines[2 * k + 1] + 1);
  const int32_t height = *end - *start;
  const int32_t ink = inks[k];
  if (height < minimumLineHeight || height > maximumLineHeight || ink == 0) return false;
  // The profile has two zeros after its end.
  const int16_t* v = detector_->profile->work;
  const int32_t n = detector_->profile->count;
  const int32_t above = *start > 0 && *start - 1 < n + 2 ? v[*start - 1] : 0;
  const int32_t below0 = *end < n + 2 ? v[*end] : 0, below1 = *end + 1 < n + 2 ? v[*end + 1] : 0;
  const int32_t below = below0 < below1 ? below0 : below1;
  const int32_t perRow = ink / height;
  // A line too faint for a mean over its rows stands apart from nothing.
  if (perRow <= 0) return false;
  *separation = 1000 * (above < below ? above : below) / perRow;
  return *separation <= 400;
}

// The mean is in tenths of a cell, rounded: heights 10 and 11 give 105. It stays 0 below two good
// lines, where FindRegions stops anyway.
void kwOrientSampler::CountGoodLines(int32_t* good, int32_t* meanHeight10) {
  int32_t g = 0, sum = 0;
  for (int32_t k = 0; k < stripCount; ++k) {
    const int32_t count = StripLines(k);
    for (int32_t i = 0; i < count; ++i) {
      int16_t start = 0, end = 0;
      int32_t separation = 0;
      if (!IsGoodLine(detector_->currentLines, detector_->currentInks, i, &start, &end, &separation)) continue;
      ++g;
      sum += 10 * (end - start);
    }
  }
  *good = g;
  *meanHeight10 = g >= 2 ? (2 * sum + g) / (2 * g) : 0;
}

Status kwOrientSampler::BuildRuns(kwOrientLine* records, int32_t count) {
  StableMergeSort(records, count, CompareLinePositions);
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i)
    if (i == 0 || records[i].strip != records[i - 1].strip || records[i].line != records[i - 1].line + 1) ++n;
  if (n == 0) return RecordError(kStatusWrongObject);
  runs = static_cast<kwOrientRun*>(PoolAlloc(sizeof(kwOrientRun) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!runs) return RecordError(kStatusNoMemory);
  runCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const kwOrientLine& r = records[i];
    if (i == 0 || r.strip != records[i - 1].strip || r.line != records[i - 1].line + 1) {
      runs[runCount++] = {r.strip, r.start, r.end, r.line, r.line};
    } else {
      kwOrientRun& run = runs[runCount - 1];
      run.end = r.end;
      run.lastLine = r.line;
    }
  }
  StableMergeSort(runs, runCount, CompareRunLengths);
  return kStatusOk;
}

// The first call needs newRegion set, since otherwise there is no region to add to.
// kStatusBadArgument means that no more regions are wanted, not that something failed.
Status kwOrientSampler::AddRun(const kwRect& rect) {
  if (newRegion) {
    newRegion = false;
    if (madeCount_ >= kMaxRegions) return kStatusBadArgument;
    kwRegion* r = new (PoolGlobals().ksPool) kwRegion(BBO_TEXT_REGION, rect);
    if (!r || TakeConstructionStatus() != kStatusOk) {
      delete r;
      return RecordError(kStatusNoMemory);
    }
    regions_[madeCount_++] = r;
    // The size is not tested here, so even a large first run needs a second one to complete its
    // region.
    return kStatusOk;
  }
  kwRegion* r = regions_[madeCount_ - 1];
  kwRectSet* area = r->GetArea();
  if (!area || area->AddCopy(rect) != kStatusOk) return RecordError(kStatusNoMemory);
  bool changed = false;
  if (area->MergeAll(&changed) != kStatusOk) return RecordError(kStatusNoMemory);
  area->Recompute();
  if (area->SummedArea() >= minimumRegionArea) {
    // The last region allowed is complete but not counted, so regionCount stops one short of the
    // regions made.
    if (regionCount >= kMaxRegions - 1) return kStatusBadArgument;
    ++regionCount;
    newRegion = true;
  }
  return kStatusOk;
}

Status kwOrientSampler::FindRegions() {
  if (status != kStatusOk) return status;
  FreeAll();
  newRegion = true;
  // Widened to 64 bits so that the product cannot overflow.
  if (5 * static_cast<int64_t>(minimumRegionArea) >= contentArea) return FindInSlices();
  const kwRasterStatistics& stats = raster_->statistics;
  const kwRect& box = detector_->contentBox;
  const int32_t w = vertical_ ? detector_->bestStripWidths[kDownLines] : detector_->bestStripWidths[kAcrossLines];
  lo_ = vertical_ ? box.top : box.left;
  hi_ = vertical_ ? box.bottom : box.right;
  if (w <= 1 || hi_ < lo_) return kStatusOk;
  // Span over strip width, rounded to nearest; the step is then fitted to that number of strips.
  int32_t m = (2 * (hi_ - lo_) + w) / (2 * w);
  if (m < 1) m = 1;
  stripCount = static_cast<int16_t>(m);
  step_ = (2 * (hi_ - lo_) + m) / (2 * m);
  const int32_t s2 = stats.lines[2] > 0 ? stats.lines[2] : 1;
  const int32_t q = w / s2 + 1;
  // This is 4 * charsPerRegion / q, rounded, and it limits the lines of all regions together, as
  // the total below is not restarted for each. With 100 characters, w 30 and s2 3, q is 11 and the
  // limit 36.
  linesPerRegion = static_cast<int16_t>((8 * charsPerRegion + q) / (2 * q));
  int32_t good = 0, mean10 = 0;
  CountGoodLines(&good, &mean10);
  if (good <= 1) return kStatusOk;
  records_ = static_cast<kwOrientLine*>(PoolAlloc(sizeof(kwOrientLine) * static_cast<size_t>(good), 0, PoolGlobals().ksPool));
  if (!records_) return RecordError(kStatusNoMemory);
  int32_t n = 0;
  const int32_t max10 = 10 * maximumLineHeight, min10 = 10 * minimumLineHeight;
  // The strips are searched again because the counting pass kept no lines; n < good keeps the
  // records inside their array.
  for (int32_t k = 0; k < stripCount; ++k) {
    const int32_t count = StripLines(k);
    for (int32_t i = 0; i < count && n < good; ++i) {
      int16_t start = 0, end = 0;
      int32_t separation = 0;
      if (!IsGoodLine(detector_->currentLines, detector_->currentInks, i, &start, &end, &separation)) continue;
      const int32_t h10 = 10 * (end - start);
      const int32_t c = h10 == mean10 ? max10 : h10 > mean10 ? max10 - h10 : h10 - min10;
      const auto isolation = static_cast<int16_t>(1000 - separation);
      records_[n++] = {static_cast<int16_t>(k), static_cast<int16_t>(i), start, end, isolation,
                       static_cast<int16_t>(100 * c + isolation)};
    }
  }
  StableMergeSort(records_, n, CompareLineScores);
  const int32_t limit = 3 * linesPerRegion < 8 * m ? 3 * linesPerRegion : 8 * m;
  // A small excess is tolerated: with a limit of 24, 32 lines all stay, but 33 are cut to the best
  // 24.
  if (n > 4 * limit / 3) n = limit;
  if (Status s = BuildRuns(records_, n); s != kStatusOk) {
    FreeAll();
    return s;
  }
  int32_t total = 0;
  // The lines' positions count from the content box's first row (column for vertical text).
  const int32_t offset = vertical_ ? box.left : box.top;
  for (int32_t i = 0; i < runCount; ++i) {
    const kwOrientRun& run = runs[i];
    int32_t a = 0, b = 0;
    StripSpan(run.strip, &a, &b);
    const auto start = static_cast<int16_t>(run.start + offset), end = static_cast<int16_t>(run.end + offset);
    const kwRect rect = vertical_ ? kwRect(static_cast<int16_t>(a), static_cast<int16_t>(b + 1), start, end)
                                  : kwRect(start, end, static_cast<int16_t>(a), static_cast<int16_t>(b + 1));
    const Status s = AddRun(rect);
    // The regions gathered so far are kept, including a last one that never reached the minimum
    // area.
    if (s == kStatusBadArgument) break;
    if (s != kStatusOk) {
      FreeAll();
      return s;
    }
    total += run.lastLine - run.firstLine + 1;
    if (total > linesPerRegion) break;
  }
  if (Status s = FinishRegions(); s != kStatusOk) {
    FreeAll();
    return s;
  }
  return kStatusOk;
}
