// RR's model: scoring and the stored form.
#include "platform/ocrengine/rrmodel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The layout with each class's smallest clean glyph (class records of 10
// bytes), and the one before it (8 bytes, no sizes).
constexpr char kMagic[8] = {'Q', 'R', 'R', 'S', 'C', 'R', '0', '2'};
constexpr char kMagicWithoutSizes[8] = {'Q', 'R', 'R', 'S', 'C', 'R', '0', '1'};
// The class count is held to this before any record is read, and the unit count to the limit
// below, so the sums and table sizes RRReadModel works out from them stay small.
constexpr uint32_t kMaxClasses = 400;
constexpr uint32_t kMaxUnits = 65535;

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// Little-endian reads off a string it only refers to, so the string has to outlive it. A read past
// the end returns 0, leaves the place where it was and clears ok, which nothing sets again; a
// caller can therefore make several reads and check ok once after them.
struct Reader {
  const std::string& data;
  size_t at = 0;
  bool ok = true;
  uint32_t Get(int bytes) {
    if (at + static_cast<size_t>(bytes) > data.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    // Through uint8_t first: where char is signed, a byte of 0x80 or more would otherwise spread
    // its sign over the higher bits.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
    at += static_cast<size_t>(bytes);
    return v;
  }
};

}  // namespace

// A code outside 0 to 15 gets no bit, so RRClassAllowed then refuses every class, even one with
// kRRAllLanguages.
uint16_t RRLanguageBit(int32_t code) { return code >= 0 && code < 16 ? static_cast<uint16_t>(1u << code) : 0; }

bool RRClassAllowed(const RRModelClass& c, int16_t position, int16_t language, int32_t rows, int32_t columns) {
  // Two thirds compared in whole numbers. For 13 smallest rows the bound is 26: 9 rows give 27 and
  // pass, 8 give 24 and do not. A smallest size of 0 makes the bound 0, which refuses nothing.
  if (3 * rows < 2 * c.smallestRows || 3 * columns < 2 * c.smallestColumns) return false;
  if (c.mark == kRRLowMark && position != 2) return false;
  if (c.mark == kRRHighMark && position != 3) return false;
  if (c.mark == kRRRaisedMark && position == 2) return false;
  return (c.languages & RRLanguageBit(language)) != 0;
}

// Turns the units from one vector after another into interleaved groups. The classes keep the
// model's order, so index k means the same class in the scorer, the distances and the model.
RRScorer RRMakeScorer(const RRModel& model) {
  RRScorer scorer;
  scorer.classes = model.classes;
  int32_t groups = 0;
  for (const RRModelClass& c : model.classes) {
    scorer.firstGroup.push_back(groups);
    // Rounded up, as a group is never shared between classes: 9 units take two groups, the second
    // with one unit and seven lanes left at 0.
    groups += (c.unitCount + kRRLanes - 1) / kRRLanes;
  }
  scorer.lanes.assign(static_cast<size_t>(groups) * kRRFeatureCount * kRRLanes, 0.0f);
  for (size_t k = 0; k < model.classes.size(); ++k) {
    const RRModelClass& c = model.classes[k];
    for (int32_t u = 0; u < c.unitCount; ++u) {
      const float* unit = &model.units[static_cast<size_t>(c.firstUnit + u) * kRRFeatureCount];
      float* group =
          &scorer.lanes[static_cast<size_t>(scorer.firstGroup[k] + u / kRRLanes) * kRRFeatureCount * kRRLanes];
      // Unit 9 of a class, for example, lands in lane 1 of the class's second group, its features
      // kRRLanes floats apart.
      for (int32_t i = 0; i < kRRFeatureCount; ++i) group[i * kRRLanes + u % kRRLanes] = unit[i];
    }
  }
  return scorer;
}

// The caller provides room for one distance per class. A sum of squares cannot be negative, so -1
// is free to mark a class that was refused.
void RRClassDistances(const RRScorer& scorer, const float* features, int16_t position, int16_t language,
                      int32_t rows, int32_t columns, float* distances) {
  for (size_t k = 0; k < scorer.classes.size(); ++k) {
    const RRModelClass& c = scorer.classes[k];
    distances[k] = -1;
    if (!RRClassAllowed(c, position, language, rows, columns)) continue;
    float best = -1;
    for (int32_t first = 0; first < c.unitCount; first += kRRLanes) {
      const float* lane =
          &scorer.lanes[static_cast<size_t>(scorer.firstGroup[k] + first / kRRLanes) * kRRFeatureCount * kRRLanes];
      // Each lane sums its own unit's squares in feature order: the same sum
      // as one unit at a time.
      float sums[kRRLanes] = {};
      for (int32_t i = 0; i < kRRFeatureCount; ++i, lane += kRRLanes) {
        const float f = features[i];
        for (int32_t j = 0; j < kRRLanes; ++j) {
          const float e = f - lane[j];
          sums[j] += e * e;
        }
      }
      // Only lanes that hold a unit may compete. An empty lane has summed the distance to an
      // all-zero vector, which could come out nearest although no such unit exists.
      const int32_t n = c.unitCount - first < kRRLanes ? c.unitCount - first : kRRLanes;
      for (int32_t j = 0; j < n; ++j)
        if (best < 0 || sums[j] < best) best = sums[j];
    }
    distances[k] = best;
  }
}

// Softmax over all allowed classes, then repeated picking of the nearest class not yet taken. The
// distances have to come from a scorer of this same model, since the index selects the class.
void RRAnswerFromDistances(const RRModel& model, const float* distances, RRAnswer* answer) {
  answer->count = 0;
  const size_t n = model.classes.size();
  float nearest = -1;
  for (size_t k = 0; k < n; ++k)
    if (distances[k] >= 0 && (nearest < 0 || distances[k] < nearest)) nearest = distances[k];
  if (nearest < 0) return;
  const float t = model.temperature > 0 ? model.temperature : 1.0f;
  double total = 0;
  // Measured from the nearest distance, so that class adds exactly 1. The total cannot underflow
  // to 0, however large the distances are.
  for (size_t k = 0; k < n; ++k)
    if (distances[k] >= 0) total += std::exp(-(static_cast<double>(distances[k]) - nearest) / t);
  // The ten best by distance, the lower class first on a tie.
  int32_t picked[kRRAnswers];
  int32_t count = 0;
  while (count < kRRAnswers) {
    int32_t best = -1;
    for (size_t k = 0; k < n; ++k) {
      if (distances[k] < 0) continue;
      bool taken = false;
      for (int32_t i = 0; i < count; ++i) taken = taken || picked[i] == static_cast<int32_t>(k);
      if (taken) continue;
      // Strictly less, so an equal distance keeps the lower index.
      if (best < 0 || distances[k] < distances[best]) best = static_cast<int32_t>(k);
    }
    if (best < 0) break;
    const double p = std::exp(-(static_cast<double>(distances[best]) - nearest) / t) / total;
    // Two classes equally near have p = 0.5 each, and 49.5 rounds up to 50 for both, so
    // confidences need not add up to 99.
    int32_t confidence = static_cast<int32_t>(std::lround(99 * p));
    if (count == 0 && confidence < 1) confidence = 1;
    // Picks come in order of rising distance, so no later class could reach 10 either. The first
    // pick is exempt and stays even when many close rivals push it below 10.
    if (count > 0 && confidence < 10) break;
    picked[count] = best;
    answer->classes[count] = model.classes[static_cast<size_t>(best)].recognizerClass;
    answer->confidences[count] = static_cast<int16_t>(confidence);
    ++count;
  }
  answer->count = static_cast<int16_t>(count);
}

// Rounds and clamps as RRWriteModel does, so a value passed through here comes back from the file
// unchanged. The range is -8 to just under 8.
float RRQuantize(float value) {
  float v = std::nearbyint(value * kRRValueScale);
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return v / kRRValueScale;
}

// Everything is read into a local model and moved out at the end, so a refused file leaves the
// caller's model as it was.
bool RRReadModel(const std::string& path, RRModel* model, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot be read";
    return false;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool sizes = data.size() >= 24 && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0;
  if (!sizes && (data.size() < 24 || std::memcmp(data.data(), kMagicWithoutSizes, sizeof kMagic) != 0)) {
    *why = "not an RR model";
    return false;
  }
  Reader r{data, 8};
  // Both layouts share this 24-byte header: the 8 magic bytes and these four numbers, read in this
  // order.
  const uint32_t features = r.Get(4), classes = r.Get(4), units = r.Get(4), temperature = r.Get(4);
  if (!r.ok || features != static_cast<uint32_t>(kRRFeatureCount) || classes == 0 || classes > kMaxClasses ||
      units == 0 || units > kMaxUnits) {
    *why = "a model of another layout";
    return false;
  }
  RRModel m;
  std::memcpy(&m.temperature, &temperature, sizeof m.temperature);
  // Written as a negated comparison so that NaN is refused too.
  if (!(m.temperature > 0) || !std::isfinite(m.temperature)) {
    *why = "a bad temperature";
    return false;
  }
  int32_t next = 0;
  for (uint32_t k = 0; k < classes; ++k) {
    RRModelClass c;
    c.recognizerClass = static_cast<int16_t>(r.Get(2));
    c.languages = static_cast<uint16_t>(r.Get(2));
    c.mark = static_cast<uint8_t>(r.Get(1));
    // Read in both layouts to stay in step, but kept only when the layout has sizes.
    const uint32_t smallestRows = r.Get(1);
    c.unitCount = static_cast<int32_t>(r.Get(2));
    if (sizes) {
      c.smallestRows = static_cast<uint8_t>(smallestRows);
      c.smallestColumns = static_cast<uint8_t>(r.Get(1));
      // The filler byte that brings the record to 10 bytes.
      r.Get(1);
    }
    // The first unit is not stored but follows from the counts before it, so a model to be written
    // needs its units in class order without gaps.
    c.firstUnit = next;
    next += c.unitCount;
    if (!r.ok || c.recognizerClass < 0 || c.recognizerClass > 318 || c.mark > kRRRaisedMark || c.unitCount == 0 ||
        static_cast<uint32_t>(next) > units) {
      *why = "a bad class record";
      return false;
    }
    m.classes.push_back(c);
  }
  // The classes must claim every unit and the rest of the file must be exactly the unit table,
  // which is why the loop below reads without checking ok.
  if (static_cast<uint32_t>(next) != units || data.size() - r.at != static_cast<size_t>(units) * features * 2) {
    *why = "a unit table of the wrong size";
    return false;
  }
  m.units.resize(static_cast<size_t>(units) * features);
  for (float& v : m.units) v = static_cast<float>(static_cast<int16_t>(r.Get(2))) / kRRValueScale;
  *model = std::move(m);
  return true;
}

bool RRWriteModel(const std::string& path, const RRModel& model, std::string* why) {
  std::string out(kMagic, sizeof kMagic);
  Put32(&out, kRRFeatureCount);
  Put32(&out, static_cast<uint32_t>(model.classes.size()));
  Put32(&out, static_cast<uint32_t>(model.units.size() / kRRFeatureCount));
  uint32_t temperature = 0;
  std::memcpy(&temperature, &model.temperature, sizeof temperature);
  Put32(&out, temperature);
  for (const RRModelClass& c : model.classes) {
    Put16(&out, static_cast<uint16_t>(c.recognizerClass));
    Put16(&out, c.languages);
    out.push_back(static_cast<char>(c.mark));
    out.push_back(static_cast<char>(c.smallestRows));
    Put16(&out, static_cast<uint32_t>(c.unitCount));
    out.push_back(static_cast<char>(c.smallestColumns));
    out.push_back(0);
  }
  for (float v : model.units) {
    float q = std::nearbyint(v * kRRValueScale);
    if (q > 32767) q = 32767;
    if (q < -32768) q = -32768;
    // Through int16_t first, because converting a negative float straight to an unsigned type is
    // undefined. -0.5 becomes -2048, stored as 0xF800.
    Put16(&out, static_cast<uint16_t>(static_cast<int16_t>(q)));
  }
  const std::string temp = path + ".part";
  {
    // The stream lives only in this block, so it is closed before the rename.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(out.data(), static_cast<std::streamsize>(out.size()))) {
      *why = "cannot be written";
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    *why = "cannot be renamed into place";
    return false;
  }
  return true;
}
