// Font statistics and merging: the samples recognition adds to a font, its
// completeness, the font of an x-height, how alike two fonts are, and one
// font merged into another.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/mergesort.h"

// The operations are registered at run time and each may be missing, so the code below tests an
// operation before it calls it.
const CharPrototypeOps& CharPrototypes();

namespace {

// Pair counts are 16-bit; sums are formed in 32 bits and held here, below the type's limit of
// 32767.
constexpr int16_t kPairCountCap = 32000;
constexpr const char* kCompletenessLetters = "etoianshrdlu";

// The histograms' means agree (+1) or disagree (-1); nothing when either is empty.
void CompareHistograms(kwHistogram& x, kwHistogram& y, float tolerance, int32_t& counter) {
  if (x.NumberOfValues() == 0 || y.NumberOfValues() == 0) return;
  const float mx = x.Mean();
  // The tolerance grows with x's mean: for a mean of 500 and a tolerance of 12 it is 15, and 7.5
  // once both sides have ten or more values. A difference equal to it leaves the counter alone.
  float t = std::fmax(tolerance, 0.03f * mx);
  if (x.NumberOfValues() > 9 && y.NumberOfValues() > 9) t /= 2;
  const float d = std::fabs(mx - y.Mean());
  if (d < t) ++counter;
  else if (d > t) --counter;
}

// +1 when the statistic x agrees with y, -1 when not, 0 when either has no
// values or the difference is the tolerance itself.
int32_t StatisticAgreement(const kwSizeStatistic& x, const kwSizeStatistic& y) {
  if (x.count <= 0 || y.count <= 0) return 0;
  // A mean of 200 allows a difference of 6, or 3 when both sides have at least ten values; below a
  // mean of 100 the floor of 3 applies.
  float t = std::fmax(3.0f, 0.03f * x.mean);
  if (x.count > 9 && y.count > 9) t /= 2;
  const float d = std::fabs(x.mean - y.mean);
  return d < t ? 1 : d > t ? -1 : 0;
}

void MergeStatistic(kwSizeStatistic& into, const kwSizeStatistic& from) {
  if (from.count <= 0) return;
  // The count stays a count: it saturates rather than wrapping negative.
  const int64_t count = int64_t{into.count} + from.count;
  into.count = static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
  into.total += from.total;
  // The mean is taken anew from the joined total, not averaged from the two means: 2 values
  // totalling 20 and 3 totalling 45 give 65 / 5 = 13.
  into.mean = into.count != 0 ? static_cast<float>(into.total) / static_cast<float>(into.count) : 0.0f;
  if (from.maximum > into.maximum) into.maximum = from.maximum;
  if (from.minimum < into.minimum) into.minimum = from.minimum;
}

}  // namespace

// ---- character entries --------------------------------------------------------

void kwFontChar::Sort() {
  if (pairsSorted) return;
  // The most frequent pair comes first; the stable sort leaves pairs of equal count in their
  // earlier order.
  StableMergeSort(pairs, pairCount, [](const kwFontPair& a, const kwFontPair& b) { return a.count > b.count; });
  pairsSorted = 1;
}

void kwFontChar::AddToPair(int16_t key, int16_t n) {
  for (int16_t i = 0; i < pairCount; ++i) {
    if (pairs[i].key != key) continue;
    const int32_t sum = int32_t{pairs[i].count} + n;
    pairs[i].count = static_cast<int16_t>(sum > kPairCountCap ? kPairCountCap : sum);
    // In a sorted list the first pair already has the highest count, so raising it cannot break
    // the order; raising a later one can.
    if (i != 0) pairsSorted = 0;
    return;
  }
  if (pairCount == kFontCharPairs) {
    // Sorting a full list puts the least frequent pair last, and the new key takes its place
    // whatever that pair's count was.
    Sort();
    pairs[kFontCharPairs - 1] = {key, n};
  } else {
    pairs[pairCount++] = {key, n};
  }
  pairsSorted = 0;
}

Status kwFontChar::GetSortedPair(int32_t index, int16_t* key, int16_t* count) {
  if (index < 0 || index >= pairCount) return kStatusBadArgument;
  // The index counts in order of frequency, 0 being the most frequent, so the pairs must be sorted
  // before it is used.
  Sort();
  *key = pairs[index].key;
  *count = pairs[index].count;
  return kStatusOk;
}

Status kwFontChar::GetSample(int32_t index, kwCharPrototype** sample, int16_t* weight) {
  *sample = nullptr;
  *weight = 0;
  if (index < 0 || index >= sampleCount) return kStatusBadArgument;
  // The samples' order is not kept: sorting leaves them where they are.
  Sort();
  *sample = samples[index];
  const CharPrototypeOps& ops = CharPrototypes();
  const kwProtoImage* image = ops.image && *sample ? ops.image(*sample) : nullptr;
  *weight = image ? image->weight : 0;
  return kStatusOk;
}

// Takes out of this entry the pairs whose keys the other entry also has; no counts are added. Keys
// 5, 7, 9 against an other entry with 7 leave 5 and 9.
void kwFontChar::MergePairs(kwFontChar& other) {
  if (other.pairCount == 0) return;
  other.Sort();
  for (int16_t k = 0; k < other.pairCount; ++k) {
    for (int16_t i = 0; i < pairCount; ++i) {
      if (pairs[i].key != other.pairs[k].key) continue;
      // Closing the gap by shifting keeps the remaining pairs in order, so pairsSorted stays true
      // to the list.
      for (int16_t j = i; j + 1 < pairCount; ++j) pairs[j] = pairs[j + 1];
      --pairCount;
      break;
    }
  }
}

bool kwFontChar::HasKey(int16_t key) const {
  for (int16_t i = 0; i < pairCount; ++i)
    if (pairs[i].key == key) return true;
  return false;
}

// Takes over the sample in every case: it is joined to the most similar stored sample and
// destroyed, kept in a free slot, or destroyed when no slot is left. The caller must not use it
// afterwards.
void kwFontChar::JoinSample(kwCharPrototype* sample) {
  if (!sample) return;
  const CharPrototypeOps& ops = CharPrototypes();
  int32_t best = -1;
  // A score must be above 90 to count as a match, and among equal scores the earliest sample wins.
  int16_t bestScore = 90, bestDx = 0, bestDy = 0;
  for (int16_t t = 0; t < sampleCount && ops.compare; ++t) {
    int16_t dx = 0, dy = 0, score = 0;
    // A comparison that fails rules out this one stored sample, not the whole search.
    if (ops.compare(samples[t], sample, &dx, &dy, &score) != kStatusOk) continue;
    if (score > bestScore) {
      best = t;
      bestScore = score;
      bestDx = dx;
      bestDy = dy;
    }
  }
  if (best >= 0 && ops.image) {
    kwProtoImage* into = ops.image(samples[best]);
    const kwProtoImage* from = ops.image(sample);
    if (into && from) into->AddSample(*from, bestDx, bestDy);
    if (ops.destroy) ops.destroy(sample);
  } else if (sampleCount < kFontCharSamples) {
    samples[sampleCount++] = sample;
  } else if (ops.destroy) {
    ops.destroy(sample);
  }
  pairsSorted = 0;
}

void kwFontChar::MergeSamples(kwFontChar& source, kwFontChar& target) {
  for (int16_t i = 0; i < source.sampleCount; ++i) {
    kwCharPrototype* sample = source.samples[i];
    // The slot is emptied before the sample is handed over, so the source's destructor cannot
    // destroy a sample the target now owns.
    source.samples[i] = nullptr;
    target.JoinSample(sample);
  }
  source.sampleCount = 0;
}

// ---- fonts --------------------------------------------------------------------

Status kwFontRecord::AddCharSample(int32_t code, int32_t first, int32_t second, int32_t third, int16_t key) {
  // Counted before the code is checked, so characters outside the table still add to the font's
  // total.
  ++sampleCount;
  if (code < 0 || code >= kFontChars) return kStatusOk;
  kwFontChar* c = MakeCharEntry(code);
  if (!c) return kStatusNoMemory;
  Status st = c->c0.Add(first);
  if (st == kStatusOk) st = c->c1.Add(second);
  if (st == kStatusOk) st = c->c2.Add(third);
  if (st != kStatusOk) return st;
  // Key -1 stands for no pair: the three measurements are kept and nothing else is recorded.
  if (key == -1) return kStatusOk;
  // Must be asked before AddToPair, which puts the key in the list. It limits fetching a sample to
  // keys the list does not hold.
  const bool known = c->HasKey(key);
  c->AddToPair(key, 1);
  const CharPrototypeOps& ops = CharPrototypes();
  if (known || !ops.sampleOf) return kStatusOk;
  kwCharPrototype* sample = nullptr;
  if ((st = ops.sampleOf(key, &sample)) != kStatusOk) return st;
  c->JoinSample(sample);
  return kStatusOk;
}

void MarkFontComplete(kwFontRecord& font) {
  bool complete = font.sampleCount >= 250;
  // With fewer than 25 values in this statistic the letters are looked up as capitals: 'e' becomes
  // 'e' - 'a' + 'A' = 'E'.
  const bool capitals = font.s[2].count < 25;
  for (const char* p = kCompletenessLetters; complete && *p; ++p) {
    const int32_t code = capitals ? *p - 'a' + 'A' : *p;
    const kwFontChar* c = font.GetCharEntry(code);
    complete = c && c->pairCount > 0;
  }
  // The bit is also cleared again when the font falls short; the other flags stay.
  font.flags = static_cast<int16_t>(complete ? (font.flags | 2) : (font.flags & ~2));
}

Status kwFontTable::FindFontForHeight(const kwRect& box, int16_t* index) {
  const int32_t h = box.bottom - box.top;
  kwFontRecord* found = nullptr;
  for (kwFontRecord* f = FirstCurrentFont(); f && !found; f = f->NextCurrentFont()) {
    if (!(f->flags & 1)) continue;
    kwFontChar* a = f->GetCharEntry('a');
    if (!a || a->c1.NumberOfValues() == 0) continue;
    // The cast drops the fraction, so a mean of 24.5 against a height of 20 gives 4 and matches,
    // while 25 gives 5 and does not.
    const int32_t d = static_cast<int32_t>(a->c1.Mean() - static_cast<float>(h));
    if (d > -5 && d < 5) found = f;
  }
  if (!found) {
    Status st = AddFont(&found);
    if (st != kStatusOk) return st;
  }
  kwFontChar* a = found->MakeCharEntry('a');
  if (!a) return kStatusNoMemory;
  // Replaces all the flags, not just this bit. Bit 0 lets the next search find the font and keeps
  // it out of Compare.
  found->flags = 1;
  Status st = a->c1.Add(h);
  if (st != kStatusOk) return st;
  *index = found->index;
  return kStatusOk;
}

bool kwFontRecord::IsLargeFont() const {
  // The first of the three statistics that has values decides alone; with none of them the font is
  // not large.
  if (s[2].HasValues()) return s[2].mean > 44.0f;
  if (s[1].HasValues()) return s[1].mean > 64.0f;
  return s[3].HasValues() && s[3].mean > 67.0f;
}

int32_t kwFontRecord::ClassOfFirstStatistic() const {
  // Gives 0 for low, 1 for high and 2 for undecided. For a large font a mean above 4 is 1, up to 2
  // is 0, and 3 is undecided; for others the bounds are 2 and 1.
  const float limit = IsLargeFont() ? 4.0f : 2.0f;
  if (!s[0].HasValues()) return 2;
  if (s[0].mean > limit) return 1;
  return s[0].mean <= limit / 2 ? 0 : 2;
}

// The score stays -1 unless the fonts are alike; a result of 0 or more is the strength of the
// likeness.
Status kwFontRecord::Compare(kwFontRecord& other, int32_t* score) {
  *score = -1;
  if ((flags & 1) || (other.flags & 1)) return kStatusOk;
  const int32_t mine = ClassOfFirstStatistic(), theirs = other.ClassOfFirstStatistic();
  const int32_t c = mine == 2 || theirs == 2 ? 0 : mine == theirs ? 1 : -1;
  int32_t g = 0;
  CompareHistograms(other.h2, h2, 12.0f, g);
  // The second histogram pair is asked only when the first is thin or undecided. Its vote is
  // added, so it can strengthen the first one or cancel it.
  if (other.h2.NumberOfValues() < 5 || h2.NumberOfValues() < 5 || g == 0) CompareHistograms(other.h1, h1, 12.0f, g);
  int32_t q = StatisticAgreement(other.s[4], s[4]) + StatisticAgreement(other.s[2], s[2]);
  int32_t v = 0;
  if (s[5].HasValues() && other.s[5].HasValues()) v = (s[5].mean >= -8.0f) != (other.s[5].mean >= -8.0f) ? -1 : 1;
  if (s[1].HasValues() && other.s[1].HasValues()) {
    q += StatisticAgreement(other.s[1], s[1]);
    q += StatisticAgreement(other.s[3], s[3]);
  } else if (other.s[1].HasValues() && s[3].HasValues()) {
    q += StatisticAgreement(s[3], other.s[1]);
  } else if (s[1].HasValues() && other.s[3].HasValues()) {
    q += StatisticAgreement(other.s[3], s[1]);
  }
  // One negative vote ends the comparison, and the size statistics must agree on balance: a q of 0
  // is not enough.
  if (v < 0 || g < 0 || q <= 0 || c < 0) return kStatusOk;
  int32_t n = 0;
  for (int32_t code = 0; code < kFontChars; ++code) {
    kwFontChar* a = other.chars[code];
    kwFontChar* b = chars[code];
    if (!a || !b) continue;
    const float e = std::fabs(a->c0.Mean() - b->c0.Mean());
    const float d = std::fabs(a->c1.Mean() - b->c1.Mean());
    // With differences of 0.5 and 1.5 a character counts for the match while both sides have few
    // values, and against it once either side has ten.
    const float f = a->c0.NumberOfValues() > 9 || b->c0.NumberOfValues() > 9 ? 1.0f : 2.0f;
    if (f > d && f > e) ++n;
    else if (d > f || e > f) --n;
  }
  if (n >= 0) *score = n + v + q + c + g;
  return kStatusOk;
}

// The other font stays in the table's list and is reached through its alias from then on. The
// alias is set last, so a failure on the way leaves the other font unmerged but the parts already
// added in place.
Status kwFontRecord::MergeFrom(kwFontRecord& other) {
  // A font merged into itself would alias itself away.
  if (&other == this) return kStatusOk;
  sampleCount += other.sampleCount;
  flagA = flagA && other.flagA ? 1 : 0;
  Status st = h1.AddHistogram(other.h1);
  if (st == kStatusOk) st = h2.AddHistogram(other.h2);
  if (st != kStatusOk) return st;
  for (int32_t i = 0; i < 6; ++i) MergeStatistic(s[i], other.s[i]);
  for (int32_t code = 0; code < kFontChars; ++code) {
    kwFontChar* from = other.chars[code];
    if (!from) continue;
    kwFontChar* into = MakeCharEntry(code);
    if (!into) return kStatusNoMemory;
    if ((st = into->c0.AddHistogram(from->c0)) != kStatusOk || (st = into->c1.AddHistogram(from->c1)) != kStatusOk ||
        (st = into->c2.AddHistogram(from->c2)) != kStatusOk)
      return st;
    into->Sort();
    from->Sort();
    // The pairs arrive from the most frequent down, as both lists were just sorted.
    for (int16_t k = 0; k < from->pairCount; ++k) into->AddToPair(from->pairs[k].key, from->pairs[k].count);
    kwFontChar::MergeSamples(*from, *into);
  }
  if (table) {
    // Lookups follow one alias only, so aliases to the other font are redirected too. With 3
    // already merged into 5, merging 5 into 8 makes both 3 and 5 point to 8.
    for (int32_t i = 0; i < table->IndexCount(); ++i)
      if (table->AliasAt(i) == other.index) table->SetAlias(i, index);
    table->SetAlias(other.index, index);
  }
  return kStatusOk;
}
