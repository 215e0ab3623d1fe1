// One net's evaluation.
#include "recognizer/recog/neteval.h"

#include <cstring>

#include "recognizer/framework/rowcounts.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/recog/netfeatures.h"

namespace {

// Runs one net on the glyph held by the feature source. ClassifyWithNet drives the order: inputs
// are fetched, quantised in place into buckets, a forward pass writes hidden values and scores, a
// chooser fills the top list, and confidences come last. The steps pass no results to one another
// directly; they share the blocks and counts of kwNetContext, so a step relies on what the one
// before it left there. The small casts here give those untyped blocks their element type, which
// depends on the net's type for weights, biases and scores.
int16_t* NetEvalI16s(void* block) { return static_cast<int16_t*>(block); }
float* Floats(void* block) { return static_cast<float*>(block); }
void** Rows(void* block) { return static_cast<void**>(block); }
int16_t** BucketTable(const kwNetContext* c) { return static_cast<int16_t**>(c->bucketTable); }
// The list of bucket 0; list k lies k lists of nIn + 1 after it.
const int16_t* Bucket0(const kwNetContext* c) { return BucketTable(c)[8]; }

// The lists hold byte offsets, not element numbers, so the address is formed in bytes before the
// two-byte weight is copied out.
int16_t WeightAt(const int16_t* row, int16_t byteOffset) {
  int16_t w;
  std::memcpy(&w, reinterpret_cast<const char*>(row) + byteOffset, sizeof w);
  return w;
}

// Sorts input numbers by bucket, storing each as the byte offset of its weight. Inputs must
// already be quantised to -8..8, because the value plus 8 is the list index. With 4-byte weights,
// input 5 of value -3 appends offset 20 to list 5.
void FillBuckets(kwNetContext* c, int16_t weightBytes) {
  int16_t* counts = NetEvalI16s(c->bucketCounts);
  int16_t** lists = BucketTable(c);
  for (int16_t k = 0; k < kBucketCount; ++k) counts[k] = 0;
  const int16_t* in = NetEvalI16s(c->inputs);
  for (int16_t i = 0; i < c->nIn; ++i) {
    int16_t b = static_cast<int16_t>(in[i] + 8);
    lists[b][1 + counts[b]] = static_cast<int16_t>(weightBytes * i);
    ++counts[b];
  }
  // Element 0 of a list is its length, and the dot products read it from there; the offsets start
  // at element 1.
  for (int16_t k = 0; k < kBucketCount; ++k) lists[k][0] = counts[k];
}

int16_t BiasIndex(const kwNetContext* c, int16_t group, int16_t output) {
  return static_cast<int16_t>(NetEvalI16s(c->groupOffset)[group] + NetEvalI16s(c->biasOffset)[output]);
}

// Both units of a pair or both outputs of a pair, each lane with its bias.
void PackedPair(const int32_t* row, const kwNetContext* c, int16_t lowBias, int16_t highBias, int16_t* low,
                int16_t* high) {
  // The casts through uint16_t stop a negative low bias from spreading its sign into the high
  // half: low -1 and high 2 give 0x0002FFFF.
  int32_t bias = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lowBias)) |
                                      (static_cast<uint32_t>(static_cast<uint16_t>(highBias)) << 16));
  uint32_t r = static_cast<uint32_t>(CombineRowCounts(row, Bucket0(c), c->nIn, bias));
  *low = static_cast<int16_t>(static_cast<uint16_t>(r & 0xFFFF));
  *high = static_cast<int16_t>(static_cast<uint16_t>(r >> 16));
}

// Scores one output as the largest of its units, each unit being its bias plus its dot product.
// Needs the bucket lists filled with 2-byte offsets. An output whose units all lie at or below
// -10000 scores -10000, while hidden keeps the real values.
void Type2Output(kwNetContext* c, int16_t group, int16_t i) {
  const int16_t* row = static_cast<const int16_t*>(Rows(c->weightRows)[i]);
  const int16_t* biases = NetEvalI16s(c->biases);
  int16_t* hidden = NetEvalI16s(c->hidden);
  int16_t best = -10000;
  int16_t at = BiasIndex(c, group, i);
  for (int16_t u = 0; u < c->nUnits; ++u) {
    // The units' weights follow one another, nIn apart, so moving the row start lets the same
    // offset lists serve all units.
    int16_t v = Wrap16(biases[at + u] + QuantizedDotProduct(row + u * c->nIn, Bucket0(c), c->nIn));
    hidden[i * c->nUnits + u] = v;
    if (v > best) best = v;
  }
  NetEvalI16s(c->scores)[i] = best;
}

// Like Type2Output, but one 32-bit word per input carries the weights of two units, so unit pair k
// yields hidden values 2k and 2k + 1. The unit count must be even, or the last unit would be
// dropped. start is the lowest score the output can get.
void Type3Output(kwNetContext* c, int16_t group, int16_t i, int16_t start) {
  const int32_t* row = static_cast<const int32_t*>(Rows(c->weightRows)[i]);
  const int16_t* biases = NetEvalI16s(c->biases);
  int16_t* hidden = NetEvalI16s(c->hidden);
  int16_t best = start;
  int16_t at = BiasIndex(c, group, i);
  for (int16_t k = 0; k < c->nUnits / 2; ++k) {
    int16_t low, high;
    PackedPair(row + k * c->nIn, c, biases[at + 2 * k], biases[at + 2 * k + 1], &low, &high);
    hidden[i * c->nUnits + 2 * k] = low;
    hidden[i * c->nUnits + 2 * k + 1] = high;
    if (low > best) best = low;
    if (high > best) best = high;
  }
  NetEvalI16s(c->scores)[i] = best;
}

// The passes of the best outputs over list positions 0..count-1 (output
// p's position when outputs is null): each pass takes the first untaken
// position with the highest score; every position of the output taken is
// then taken too, so no output comes twice.
template <class Score>
void ChooseBest(kwNetContext* c, const Score* scores, int32_t count, const uint8_t* outputs) {
  // Flags go by list position, not by output number, so count may not exceed 256.
  bool taken[256] = {};
  int16_t* top = NetEvalI16s(c->top);
  int16_t want = c->topCount;
  int16_t n = 0;
  auto outputAt = [outputs](int32_t p) { return outputs ? static_cast<int32_t>(outputs[p]) : p; };
  while (n < want) {
    int32_t best = -1;
    // The strict comparison keeps the earlier position when scores are equal.
    for (int32_t p = 0; p < count; ++p)
      if (!taken[p] && (best < 0 || scores[outputAt(p)] > scores[outputAt(best)])) best = p;
    // No untaken position is left, so fewer outputs than asked for are returned.
    if (best < 0) break;
    int32_t o = outputAt(best);
    // With the list 5, 7, 5, choosing output 5 marks positions 0 and 2.
    for (int32_t p = 0; p < count; ++p)
      if (outputAt(p) == o) taken[p] = true;
    top[n++] = static_cast<int16_t>(o);
  }
  c->topCount = n;
}

// The scale of the pair (a, b) from a's row of the pair table; 6000 when it has none.
int32_t PairScale(const kwNetContext* c, int16_t a, int16_t b) {
  // confRows gives the index in confPairs where a's records start. A record is four int16 values,
  // the partner first and the scale second, and nPairs counts int16 values, not records. The scan
  // stops at the first partner not below b, so partners must ascend. If a starts at 8 and the
  // partner at 12 equals b, the scale is pairs[13].
  const int16_t* rows = NetEvalI16s(c->confRows);
  const int16_t* pairs = NetEvalI16s(c->confPairs);
  int32_t at = rows[a];
  if (at < 0) return 6000;
  while (at + 4 <= c->nPairs && pairs[at] < b) at += 4;
  if (at + 4 <= c->nPairs && pairs[at] == b) return pairs[at + 1];
  return 6000;
}

// Float scores lose their fraction towards zero, so a difference of 2.5 becomes 2. The int16
// scores are subtracted as int, so 32000 against -32000 gives 64000 without wrapping.
int32_t ScoreMargin(const kwNetContext* c, int16_t a, int16_t b) {
  if (c->type == 1) return static_cast<int32_t>(Floats(c->scores)[a] - Floats(c->scores)[b]);
  return NetEvalI16s(c->scores)[a] - NetEvalI16s(c->scores)[b];
}

}  // namespace

// Stops at the first feature that fails, with the inputs before it already overwritten.
Status ComputeNetInputs(kwNetContext* c) {
  kwNetFeatureSource* source = GetNetFeatureSource();
  if (!source) return kStatusWrongObject;
  int16_t* in = NetEvalI16s(c->inputs);
  const int16_t* features = NetEvalI16s(c->inputRecords);
  for (int16_t i = 0; i < c->nIn; ++i) {
    Status s = source->Feature(features[i], &in[i]);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Works in place, so it must run once per set of fresh inputs; a second run would take bucket
// numbers for feature values.
void QuantizeInputs(kwNetContext* c) {
  int16_t* in = NetEvalI16s(c->inputs);
  const int16_t* table = NetEvalI16s(c->quantTable);
  int16_t key = 0;
  for (int16_t i = 0; i < c->nIn; ++i) {
    // Clamping bounds the index into the table, which starts at kQuantLow.
    int16_t v = in[i] < -100 ? -100 : in[i] > 100 ? 100 : in[i];
    int16_t b = table[v - kQuantLow];
    in[i] = b;
    // Buckets 3 and -4 give a key of 25. The sum wraps at 16 bits: 512 inputs in bucket 8 or -8
    // would reach 32768 and turn negative.
    key = Wrap16(key + b * b);
  }
  c->groupKey = key;
}

// Picks the first group whose threshold lies above the key; a key equal to a threshold moves on.
// With three groups and thresholds 100 and 200, key 150 gives group 1 and key 200 gives group 2.
// The last group has no upper limit, and the thresholds must ascend.
int16_t SelectBiasGroup(kwNetContext* c) {
  int16_t g = 0;
  if (c->nGroups >= 2) {
    const int16_t* thresholds = NetEvalI16s(c->groupThresholds);
    while (g < c->nGroups - 1 && c->groupKey >= thresholds[g]) ++g;
  }
  c->groupIndex = g;
  return g;
}

void BucketNetInputs(kwNetContext* c) { FillBuckets(c, 2); }
// Four bytes fit both the floats of type 1 and the packed weight pairs of types 3 and 4.
void BucketInputs(kwNetContext* c) { FillBuckets(c, 4); }

// S_k is the sum of the weights in bucket k minus those in bucket -k; bucket 0 adds nothing.
int16_t QuantizedDotProduct(const int16_t* row, const int16_t* bucket0, int16_t nIn) {
  int16_t s[9] = {};
  for (int32_t k = 1; k <= 8; ++k) {
    const int16_t* plus = bucket0 + k * (nIn + 1);
    const int16_t* minus = bucket0 - k * (nIn + 1);
    int16_t sum = 0;
    for (int16_t j = 0; j < plus[0]; ++j) sum = Wrap16(sum + WeightAt(row, plus[1 + j]));
    for (int16_t j = 0; j < minus[0]; ++j) sum = Wrap16(sum - WeightAt(row, minus[1 + j]));
    s[k] = sum;
  }
  // The factors 1 to 8 are built from shifts instead of products: 3 is 2 + 1, 5 is 4 + 1, 6 is 4 +
  // 2 and 7 is 8 - 1. If S_7 is 16 and the rest 0, c is -16 and f is 16, giving -2 + 16 = 14.
  int16_t c = Wrap16(s[1] + s[3] + s[5] - s[7]);
  int16_t d = Wrap16(s[2] + s[3] + s[6]);
  int16_t e = Wrap16(s[4] + s[5] + s[6]);
  int16_t f = Wrap16(s[7] + s[8]);
  // Each shift rounds down by itself, so the result can fall below the exact quotient. S_1 = 4
  // with S_2 = 2 sums to 8, yet both shifts give 0. Merging the shifts would change scores.
  return Wrap16((d >> 2) + (c >> 3) + (e >> 1) + f);
}

// The float pass. Like the other passes it needs QuantizeInputs first, for the group key and the
// bucket numbers.
void ForwardType1(kwNetContext* c) {
  int16_t g = SelectBiasGroup(c);
  BucketInputs(c);
  const float* biases = Floats(c->biases);
  float* hidden = Floats(c->hidden);
  float* scores = Floats(c->scores);
  for (int16_t i = 0; i < c->nOut; ++i) {
    const float* row = static_cast<const float*>(Rows(c->weightRows)[i]);
    int16_t at = BiasIndex(c, g, i);
    float best = -1000000.0f;
    for (int16_t u = 0; u < c->nUnits; ++u) {
      float dot = 0;
      CombineRowCountsReal(row + u * c->nIn, Bucket0(c), &dot, c->nIn);
      float v = biases[at + u] + dot;
      hidden[i * c->nUnits + u] = v;
      if (v > best) best = v;
    }
    scores[i] = best;
  }
}

void ForwardType2(kwNetContext* c) {
  int16_t g = SelectBiasGroup(c);
  BucketNetInputs(c);
  for (int16_t i = 0; i < c->nOut; ++i) Type2Output(c, g, i);
}

// Outputs not listed keep the scores of an earlier evaluation, so the choice that follows must use
// the same list.
void ForwardType2Selected(kwNetContext* c, uint8_t count, const uint8_t* outputs) {
  int16_t g = SelectBiasGroup(c);
  BucketNetInputs(c);
  for (uint8_t p = 0; p < count; ++p)
    if (outputs[p] < c->nOut) Type2Output(c, g, outputs[p]);
}

void ForwardType3(kwNetContext* c) {
  int16_t g = SelectBiasGroup(c);
  BucketInputs(c);
  // The full pass starts at -32000 and the selected pass at -10000, so an output with all units
  // below -10000 scores differently in the two.
  for (int16_t i = 0; i < c->nOut; ++i) Type3Output(c, g, i, -32000);
}

void ForwardType3Selected(kwNetContext* c, uint8_t count, const uint8_t* outputs) {
  int16_t g = SelectBiasGroup(c);
  BucketInputs(c);
  for (uint8_t p = 0; p < count; ++p)
    if (outputs[p] < c->nOut) Type3Output(c, g, outputs[p], -10000);
}

void ForwardType4(kwNetContext* c) {
  int16_t g = SelectBiasGroup(c);
  BucketInputs(c);
  const int16_t* biases = NetEvalI16s(c->biases);
  int16_t* scores = NetEvalI16s(c->scores);
  int16_t* hidden = NetEvalI16s(c->hidden);
  // The biases of group g start at g x nOut; the last pair of an odd count reads the spare element.
  int32_t base = g * c->nOut;
  // Five outputs take three rows, and the last writes elements 4 and 5, so scores and hidden need
  // room for an even count.
  for (int16_t k = 0; k < (c->nOut + 1) / 2; ++k) {
    const int32_t* row = static_cast<const int32_t*>(Rows(c->weightRows)[k]);
    int16_t low, high;
    PackedPair(row, c, biases[base + 2 * k], biases[base + 2 * k + 1], &low, &high);
    // With a single unit per output, its value is the score and no maximum is needed.
    scores[2 * k] = hidden[2 * k] = low;
    scores[2 * k + 1] = hidden[2 * k + 1] = high;
  }
}

void ChooseTop(kwNetContext* c) { ChooseBest(c, NetEvalI16s(c->scores), c->nOut, nullptr); }
void ChooseTopFloat(kwNetContext* c) { ChooseBest(c, Floats(c->scores), c->nOut, nullptr); }
void ChooseTopSelected(kwNetContext* c, uint8_t count, const uint8_t* outputs) {
  ChooseBest(c, NetEvalI16s(c->scores), count, outputs);
}
void ChooseTopSelectedFloat(kwNetContext* c, uint8_t count, const uint8_t* outputs) {
  ChooseBest(c, Floats(c->scores), count, outputs);
}

// Rises in three straight pieces: 50 to 90 up to s, 90 to 97 over the next t, 97 to 100 over
// another t. At s = 6000, a margin of 3000 gives 70, and 9000 gives 7 * 3000 / 12000 + 90 = 91.
int32_t MarginConfidence(int32_t s, int32_t d) {
  // A scale of 0 would divide by zero below.
  if (s == 0) s = 1;
  if (d < s) return 40 * d / s + 50;
  d -= s;
  // Small scales still get a step of 500: s = 100 uses 500, not 200.
  int32_t t = 2 * s > 500 ? 2 * s : 500;
  if (d < t) return 7 * d / t + 90;
  d -= t;
  return d < t ? 3 * d / t + 97 : 100;
}

// Needs the top list in falling score order. First against second gives h, the second gets the
// remainder o, and the third is set from o by the confidence l of second against third. With h =
// 70 and l = 80, o is 30, t is 7 and the shares of 107 are 65, 28 and 6. Entries past the third
// are not written.
void TopChoiceConfidence(kwNetContext* c) {
  int16_t n = c->topCount;
  int16_t* conf = NetEvalI16s(c->resultConf);
  if (n <= 0) return;
  if (n == 1) {
    conf[0] = 100;
    return;
  }
  const int16_t* top = NetEvalI16s(c->top);
  int32_t h = MarginConfidence(PairScale(c, top[0], top[1]), ScoreMargin(c, top[0], top[1]));
  int32_t o = 100 - h;
  int32_t t = 0;
  if (n > 2) {
    int32_t l = MarginConfidence(PairScale(c, top[1], top[2]), ScoreMargin(c, top[1], top[2]));
    t = l != 0 ? o * (100 - l) / l : 0;
  }
  int32_t u = h + o + t;
  if (u == 0) u = 1;
  conf[0] = static_cast<int16_t>(h * 100 / u);
  conf[1] = static_cast<int16_t>(o * 100 / u);
  if (n > 2) conf[2] = static_cast<int16_t>(t * 100 / u);
}

Status ClassifyWithNet(int16_t* classes, int16_t* confidences, int16_t* overall, const kwNetRequest& request,
                       kwNetContext* c, int16_t* answered) {
  // Cleared first, so the early returns report no answers.
  if (answered) *answered = 0;
  int16_t wanted = request.wanted < 0 ? 0 : request.wanted;
  kwNetFeatureSource* source = GetNetFeatureSource();
  if (!source) return kStatusWrongObject;
  const uint32_t* glyph = source->GlyphRows();
  bool blank = true;
  for (int32_t r = 0; r < kGlyphRows && blank; ++r) blank = glyph[r] == 0;
  if (blank) {
    for (int16_t j = 0; j < wanted; ++j) confidences[j] = 0;
    return kStatusTooLittleData;
  }
  // As many as asked for, as the net has outputs and as its top list holds.
  int16_t nRes = wanted < c->nOut ? wanted : c->nOut;
  if (nRes > c->nRes) nRes = c->nRes;
  Status s = ComputeNetInputs(c);
  if (s != kStatusOk) return s;
  QuantizeInputs(c);
  // TopChoiceConfidence fills at most three entries, so the others must not keep old values.
  if (c->hasConfidence)
    for (int16_t j = 0; j < nRes; ++j) NetEvalI16s(c->resultConf)[j] = 0;
  // topCount carries the number wanted into the chooser and the number found out of it.
  c->topCount = nRes;
  // Type 4 ignores the candidate list and ranks all its outputs.
  if (c->type == 4) {
    c->forwardAll(c);
    c->chooseTop(c);
  } else {
    uint8_t list[kNetCandidates];
    uint8_t count = 0;
    const int16_t* toOutput = NetEvalI16s(c->classToOutput);
    int16_t candidates = request.count < kNetCandidates ? request.count : kNetCandidates;
    for (int16_t j = 0; j < candidates; ++j) {
      int16_t k = request.candidates[j];
      // Candidates outside the class map are skipped, not reported as errors. If none remains, the
      // call still succeeds, with no answers and zeros in the arrays.
      if (k < 0 || k >= kNetCandidates || k >= c->nClasses) continue;
      int16_t o = toOutput[k];
      // Two classes may share an output, so the list can hold duplicates; the chooser returns such
      // an output once.
      if (o >= 0 && o < c->nOut) list[count++] = static_cast<uint8_t>(o);
    }
    if (c->topCount > count) c->topCount = count;
    if (c->type == 1) {
      // Type 1 has no selected pass: all its scores, then the best of the listed outputs.
      c->forwardAll(c);
      ChooseTopSelectedFloat(c, count, list);
    } else {
      c->forwardSelected(c, count, list);
      c->chooseTopSelected(c, count, list);
    }
  }
  if (c->hasConfidence) TopChoiceConfidence(c);
  const int16_t* top = NetEvalI16s(c->top);
  const int16_t* toClass = NetEvalI16s(c->outputToClass);
  for (int16_t j = 0; j < wanted; ++j) {
    bool real = j < c->topCount;
    // The top list holds output numbers, which are turned back into recognizer classes here.
    classes[j] = real ? toClass[top[j]] : 0;
    confidences[j] = real && c->hasConfidence ? NetEvalI16s(c->resultConf)[j] : 0;
  }
  *overall = 100;
  if (answered) *answered = c->topCount;
  return kStatusOk;
}
