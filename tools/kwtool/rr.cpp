// kwtool rr train|eval: RR's model made from glyph sets of kwtool glyphs
// cut, each glyph going the runtime's way (its rows as a kwCharImage, the
// RR engine wrapper's input areas, RR's features), and judged the same way.
//   kwtool rr train OUT.db GLYPHS...: units of each recognizer class by
//     k-means and LVQ over every glyph but each tenth, which calibrates
//     the confidences, and the grid rows and columns of each class's
//     smallest clean glyphs;
//     deterministic, so the same sets give the same bytes.
//   kwtool rr eval DB GLYPHS... [--language CODE]: the share read right,
//     per font, and of the accented letters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ocrengine/rr.h"
#include "platform/ocrengine/rrfeatures.h"
#include "platform/ocrengine/rrmodel.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/rrengine.h"
#include "tools/kwtool/glyphset.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kRRGroup = "rr";
// Counted over the glyphs taken, so the 10th, 20th and 30th validate.
constexpr int32_t kValidationEvery = 10;
// With 16 glyphs per unit this cap is reached at 256 training glyphs of a class; more glyphs then
// refine the same 16 units.
constexpr int32_t kMaxUnits = 16;
constexpr int32_t kGlyphsPerUnit = 16;
constexpr int32_t kMeansRounds = 8;
// TrainModel picks its rate by epoch number; epochs added here would run at the last rate, 0.007.
constexpr int32_t kLvqEpochs = 3;

// The language codes RR takes and the accented letters (cp1252) each reads.
struct LanguageLetters {
  int32_t code;
  const char* letters;
};
// A code without a row, such as RRCommand's default 1, adds its bit to no accented letter.
const LanguageLetters kLanguages[] = {
    {4, "\xe1\xe0\xe2\xe4\xe9\xe8\xea\xeb\xed\xef\xf3\xf4\xf6\xfa\xfb\xfc\xc1\xc9\xcd\xd3\xda\xcb\xcf\xd6\xdc"},
    {7, "\xe0\xe2\xe6\xe7\xe9\xe8\xea\xeb\xee\xef\xf4\x9c\xf9\xfb\xfc\xff\xc0\xc2\xc6\xc7\xc9\xc8\xca\xcb\xce\xcf\xd4"
        "\x8c\xd9\xdb\xdc\x9f"},
    {8, "\xe4\xf6\xfc\xdf\xc4\xd6\xdc"},
    {9, "\xe0\xe8\xe9\xec\xed\xee\xf2\xf3\xf9\xfa\xc0\xc8\xc9\xcc\xcd\xce\xd2\xd3\xd9\xda"},
    {11, "\xe1\xe9\xed\xf1\xf3\xfa\xfc\xc1\xc9\xcd\xd1\xd3\xda\xdc"},
    {12, "\xe5\xe4\xf6\xe9\xc5\xc4\xd6\xc9"},
};

// Letters with a mark that some language of the list may use, and those no
// language of the list reads (given no language at all).
bool IsAccentedLetter(int32_t c) {
  // cp1252 has these letters below 0xa0, apart from the run tested next, in which 0xd7 and 0xf7
  // are the multiplication and division signs.
  if (c == 0x8a || c == 0x8c || c == 0x8e || c == 0x9a || c == 0x9c || c == 0x9e || c == 0x9f) return true;
  return c >= 0xc0 && c <= 0xff && c != 0xd7 && c != 0xf7;
}

// Joins the bits of the rows that list the letter: 0xe9 gets those of 4, 7, 9, 11 and 12, but not
// of 8. A letter in no row gives 0. The argument must not be 0, which strchr would find at the end
// of every string; MakeClassInfo passes accented letters only.
uint16_t LanguagesOfLetter(int32_t c) {
  uint16_t mask = 0;
  for (const LanguageLetters& l : kLanguages)
    if (std::strchr(l.letters, static_cast<char>(c))) mask = static_cast<uint16_t>(mask | RRLanguageBit(l.code));
  return mask;
}

// Classes 92 to 227 lie outside both ranges, so MakeClassInfo assigns no character to them.
bool IsRRClass(int32_t c) { return (c >= 0 && c <= 91) || (c >= 228 && c <= 318); }

// The three maps are keyed by recognizer class and filled together for every class of IsRRClass.
// Any class that codeToClass yields therefore has its entries, which the at() calls in training
// and evaluation rely on.
struct ClassInfo {
  std::vector<int16_t> codeToClass;  // character code -> RR's recognizer class, -1 none
  std::map<int32_t, uint16_t> languages;
  std::map<int32_t, uint8_t> marks;
  std::map<int32_t, bool> accented;
};

ClassInfo MakeClassInfo() {
  ClassInfo info;
  info.codeToClass.assign(256, -1);
  // Without the table every code stays at -1, so LoadRRSamples takes no glyph and the empty maps
  // are not looked up for a sample.
  if (EnsureBuiltinTableResource() != kStatusOk) return info;
  const auto* table = dynamic_cast<const kwCharClassTable*>(TheBlackboard().GetResource(0));
  if (!table) return info;
  // Runs downwards so that the lowest class wins a character held by several: a code in classes
  // 300 and 12 is written for 300 first, then overwritten with 12.
  for (int32_t rc = 318; rc >= 0; --rc) {
    if (!IsRRClass(rc)) continue;
    const kwCharClassEntry& e = table->GetEntry(rc);
    bool plain = false, accented = false;
    uint16_t languages = 0;
    uint8_t mark = kRRNoMark;
    for (int16_t t = 0; t < e.GetCount(); ++t) {
      const kwNumberTuple& r = e.GetCodes()[t];
      // A tuple that is not one valid index maps no character to the class, but makes it plain,
      // open to all languages.
      if (r.GetCount() != 1 || r.values[0] < 0 || r.values[0] >= kClassIndexCount) {
        plain = true;
        continue;
      }
      const int32_t c = ClassCharCode(r.values[0]);
      // The table has 256 places, so this relies on character codes below 256.
      if (c >= 0) info.codeToClass[static_cast<size_t>(c)] = static_cast<int16_t>(rc);
      if (IsAccentedLetter(c)) {
        accented = true;
        languages = static_cast<uint16_t>(languages | LanguagesOfLetter(c));
      } else {
        plain = true;
      }
      // The first tuple alone decides the mark: a class that starts with a letter keeps kRRNoMark
      // even if a comma follows. The three tests have no code in common.
      if (t == 0 && (c == '.' || c == ',' || c == 0x82 || c == 0x84 || c == '_')) mark = kRRLowMark;
      // Quotes, accents alone, and what is set raised: ordinals, degrees, superscripts.
      if (t == 0 && (c == '\'' || c == '"' || c == '`' || (c >= 0x91 && c <= 0x94) || c == '^' || c == 0xb0 ||
                     c == 0xb4 || c == 0x88 || c == 0xa8 || c == 0xaa || c == 0xba || c == 0xb2 || c == 0xb3 ||
                     c == 0xb9 || c == 0x99))
        mark = kRRHighMark;
      // The bullet stands at the middle of the x-height; on the baseline the same dot is a full stop.
      if (t == 0 && c == 0x95) mark = kRRRaisedMark;
    }
    // One plain member opens the class to every language. A class of accented letters alone gets
    // the union of their languages, which is 0 if no row lists them, as for 0xe3.
    info.languages[rc] = plain ? kRRAllLanguages : languages;
    info.marks[rc] = mark;
    info.accented[rc] = accented && !plain;
  }
  return info;
}

struct RRSample {
  float f[kRRFeatureCount];
  int16_t cls = -1;
  int32_t rows = 0, columns = 0;  // the glyph's size in RR's input grid
  // Decides which glyphs may set the class's smallest size; unclean ones still train the units.
  bool clean = false;  // from a sheet without degradation
  std::string font;
  // Kept out of the units' training and used by Calibrate; EvalRR judges these glyphs like the
  // others.
  bool validation = false;
};

// The glyph's features and grid rows by the runtime's path; false for a glyph RR cannot take.
bool SampleFeatures(kwRREngine& engine, const GlyphSample& g, float* out, int32_t* rows, int32_t* columns) {
  if (g.width <= 0 || g.height <= 0) return false;
  kwCharImage image;
  if (SampleImage(g, &image) != kStatusOk) return false;
  if (engine.LoadCharImage(image) != kStatusOk) return false;
  // The first three entries are handed on as areas; the last three point to single numbers, the
  // start row, end row and column count. Rows 4 and 28 give a height of 24. The features are taken
  // before the shared engine loads the next glyph.
  int16_t* const* a = engine.InputAreas();
  const RRInputView in{a[0], a[1], a[2], *a[3], *a[4], *a[5]};
  *rows = *a[4] - *a[3];
  *columns = *a[5];
  return RRFeatures(in, 0, out);
}

// Shared by training and evaluation, so both label and refuse glyphs alike. The order of the sets
// matters, since a sample's position decides whether it validates. True does not promise any
// samples: all glyphs may have been unlabelled or refused.
bool LoadRRSamples(const std::vector<std::string>& sets, const ClassInfo& info, std::vector<RRSample>* samples) {
  kwRREngine engine;
  int64_t unlabelled = 0, refused = 0;
  const bool read = ForEachGlyph(sets, [&](const GlyphSample& g) {
    RRSample s;
    const int32_t shape = g.cls - 1;
    const int32_t code = ClassCharCode(shape);
    // The sign is tested first because a negative code must not index the table.
    s.cls = code >= 0 ? info.codeToClass[static_cast<size_t>(code)] : -1;
    if (s.cls < 0) {
      ++unlabelled;
      return true;
    }
    if (!SampleFeatures(engine, g, s.f, &s.rows, &s.columns)) {
      ++refused;
      return true;
    }
    s.font = g.font;
    s.clean = g.degradation == "none";
    // The size before the push is this sample's index, so indices 9, 19, 29 validate. Unlabelled
    // and refused glyphs do not shift the count.
    s.validation = samples->size() % kValidationEvery == kValidationEvery - 1;
    samples->push_back(s);
    return true;
  });
  if (!read) return false;
  std::printf("glyphs: %zu taken, %lld without a class of RR, %lld refused\n", samples->size(),
              static_cast<long long>(unlabelled), static_cast<long long>(refused));
  return true;
}

// The squared distance: leaving out the root does not change which unit is nearest.
float Distance(const float* a, const float* b) {
  float d = 0;
  for (int32_t i = 0; i < kRRFeatureCount; ++i) {
    const float e = a[i] - b[i];
    d += e * e;
  }
  return d;
}

void Quantize(RRModel* model) {
  for (float& v : model->units) v = RRQuantize(v);
}

// Units per class: k-means from evenly spread glyphs of the class, then LVQ
// over all training glyphs in their order.
RRModel TrainModel(const std::vector<RRSample>& samples, const ClassInfo& info) {
  // Ordered by class number, which fixes the order of classes and units in the model. The pointers
  // lead into samples, which must not be resized while they are in use.
  std::map<int32_t, std::vector<const RRSample*>> byClass;
  for (const RRSample& s : samples)
    if (!s.validation) byClass[s.cls].push_back(&s);
  RRModel model;
  // Runs parallel to model.units: entry u is the class of the unit whose values start at u *
  // kRRFeatureCount.
  std::vector<int32_t> unitClass;
  for (const auto& [cls, members] : byClass) {
    const int32_t n = static_cast<int32_t>(members.size());
    // 40 glyphs give 2 units, 10 give 0 raised to 1, and 300 give 18 cut to 16.
    int32_t k = n / kGlyphsPerUnit;
    k = std::clamp(k, 1, kMaxUnits);
    RRModelClass c;
    c.recognizerClass = static_cast<int16_t>(cls);
    c.languages = info.languages.at(cls);
    c.mark = info.marks.at(cls);
    // The class's size from its clean glyphs (a degraded glyph may be broken into a fragment of any size).
    int32_t rows = 0, columns = 0;
    // The two minima are independent and may come from different glyphs. 0 stands for none yet,
    // and remains for a class with no clean training glyph.
    for (const RRSample* m : members) {
      if (!m->clean) continue;
      if (rows == 0 || m->rows < rows) rows = m->rows;
      if (columns == 0 || m->columns < columns) columns = m->columns;
    }
    // The model stores the sizes in one byte, so larger ones are capped instead of wrapping.
    c.smallestRows = static_cast<uint8_t>(std::min(rows, 255));
    c.smallestColumns = static_cast<uint8_t>(std::min(columns, 255));
    // units holds single floats, hence the division. It has to be read before this class's units
    // are appended.
    c.firstUnit = static_cast<int32_t>(model.units.size() / kRRFeatureCount);
    c.unitCount = k;
    std::vector<float> units(static_cast<size_t>(k) * kRRFeatureCount);
    for (int32_t u = 0; u < k; ++u) {
      // Takes the middle of k equal slices: 40 glyphs and 2 units start from members 10 and 30.
      // With k above 1 there are at least 16 glyphs per unit, so no two units start from the same
      // member.
      const RRSample* seed = members[static_cast<size_t>((2 * u + 1) * n / (2 * k))];
      std::copy(seed->f, seed->f + kRRFeatureCount, units.begin() + u * kRRFeatureCount);
    }
    std::vector<int32_t> assign(static_cast<size_t>(n), 0);
    // A fixed number of rounds without a test for convergence. A single unit needs no assignment
    // and gets its mean further down.
    for (int32_t round = 0; round < kMeansRounds && k > 1; ++round) {
      for (int32_t i = 0; i < n; ++i) {
        int32_t best = 0;
        float bestD = -1;
        for (int32_t u = 0; u < k; ++u) {
          const float d = Distance(members[static_cast<size_t>(i)]->f, &units[static_cast<size_t>(u) * kRRFeatureCount]);
          // Strictly less, so a tie stays with the lower unit and the result is repeatable.
          if (bestD < 0 || d < bestD) bestD = d, best = u;
        }
        assign[static_cast<size_t>(i)] = best;
      }
      for (int32_t u = 0; u < k; ++u) {
        std::vector<double> sum(kRRFeatureCount, 0.0);
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i)
          if (assign[static_cast<size_t>(i)] == u) {
            ++count;
            for (int32_t f = 0; f < kRRFeatureCount; ++f) sum[static_cast<size_t>(f)] += members[static_cast<size_t>(i)]->f[f];
          }
        // A unit that attracted no glyph keeps its place, which also avoids a division by zero.
        if (count == 0) continue;
        for (int32_t f = 0; f < kRRFeatureCount; ++f)
          units[static_cast<size_t>(u * kRRFeatureCount + f)] = static_cast<float>(sum[static_cast<size_t>(f)] / count);
      }
    }
    // The mean of all members, which is what one round would give if every glyph belonged to the
    // one unit.
    if (k == 1) {
      std::vector<double> sum(kRRFeatureCount, 0.0);
      for (const RRSample* m : members)
        for (int32_t f = 0; f < kRRFeatureCount; ++f) sum[static_cast<size_t>(f)] += m->f[f];
      for (int32_t f = 0; f < kRRFeatureCount; ++f) units[static_cast<size_t>(f)] = static_cast<float>(sum[static_cast<size_t>(f)] / n);
    }
    model.units.insert(model.units.end(), units.begin(), units.end());
    for (int32_t u = 0; u < k; ++u) unitClass.push_back(cls);
    model.classes.push_back(c);
  }
  // LVQ1: the nearest unit moves towards a glyph of its class and away from one of another class.
  const int32_t unitCount = static_cast<int32_t>(unitClass.size());
  // Units move after each glyph, so the next one meets the changed units and the order of the
  // samples shapes the model.
  for (int32_t epoch = 0; epoch < kLvqEpochs; ++epoch) {
    const float rate = epoch == 0 ? 0.03f : epoch == 1 ? 0.015f : 0.007f;
    int64_t wrong = 0;
    for (const RRSample& s : samples) {
      if (s.validation) continue;
      // Two searches in one pass: the nearest unit of all, and the nearest of the glyph's own
      // class.
      int32_t best = -1, own = -1;
      float bestD = -1, ownD = -1;
      for (int32_t u = 0; u < unitCount; ++u) {
        const float d = Distance(s.f, &model.units[static_cast<size_t>(u) * kRRFeatureCount]);
        if (bestD < 0 || d < bestD) bestD = d, best = u;
        if (unitClass[static_cast<size_t>(u)] == s.cls && (ownD < 0 || d < ownD)) ownD = d, own = u;
      }
      if (best < 0 || own < 0) continue;
      float* b = &model.units[static_cast<size_t>(best) * kRRFeatureCount];
      if (unitClass[static_cast<size_t>(best)] == s.cls) {
        // Moves the unit a fraction of the way: at rate 0.03 a value of 1.0 goes to 1.03 for a
        // glyph value of 2.0.
        for (int32_t f = 0; f < kRRFeatureCount; ++f) b[f] += rate * (s.f[f] - b[f]);
      } else {
        // Counted against the units as they stood at this glyph, so the printed figure is not the
        // error of the finished epoch.
        ++wrong;
        // Besides pushing the wrong unit away (1.0 to 0.97 in the same example), the glyph draws
        // in the nearest unit of its own class. The two differ, since their classes do.
        float* o = &model.units[static_cast<size_t>(own) * kRRFeatureCount];
        for (int32_t f = 0; f < kRRFeatureCount; ++f) {
          b[f] -= rate * (s.f[f] - b[f]);
          o[f] += rate * (s.f[f] - o[f]);
        }
      }
    }
    std::printf("lvq epoch %d: %lld wrong\n", epoch + 1, static_cast<long long>(wrong));
  }
  // Done before the model is returned, so Calibrate measures the rounded units that will be
  // written, not the finer ones of training.
  Quantize(&model);
  return model;
}

// The temperature that gives the validation glyphs' own classes the highest likelihood.
void Calibrate(const std::vector<RRSample>& samples, RRModel* model) {
  // For each validation glyph, its distance to every class of the model; truth holds the index of
  // the right one in the same order.
  std::vector<std::vector<float>> distances;
  std::vector<size_t> truth;
  const RRScorer scorer = RRMakeScorer(*model);
  for (const RRSample& s : samples) {
    if (!s.validation) continue;
    std::vector<float> d(model->classes.size());
    // The arguments 2 and 7 are the position and the language. 2 is what EvalRR passes for low
    // marks; classes that come back negative are asked for again with 3, its position for high
    // marks.
    RRClassDistances(scorer, s.f, 2, 7, s.rows, s.columns, d.data());
    size_t k = 0;
    while (k < model->classes.size() && model->classes[k].recognizerClass != s.cls) ++k;
    // A class without training glyphs is not in the model, so its validation glyphs cannot be
    // scored.
    if (k == model->classes.size()) continue;
    // Marks and accents all allowed: every class competes.
    for (size_t c = 0; c < d.size(); ++c)
      if (d[c] < 0) {
        std::vector<float> all(model->classes.size());
        RRClassDistances(scorer, s.f, 3, 7, s.rows, s.columns, all.data());
        d[c] = all[c];
      }
    distances.push_back(d);
    truth.push_back(k);
  }
  // Without validation glyphs the model keeps the temperature it came with.
  if (distances.empty()) return;
  float bestT = 1, bestLoss = -1;
  // Tries 25 temperatures, three to a doubling, from 0.03125 through 0.5 at step 0 up to 8.
  for (int32_t step = -12; step <= 12; ++step) {
    const float t = 0.5f * std::pow(2.0f, static_cast<float>(step) / 3);
    double loss = 0;
    for (size_t i = 0; i < distances.size(); ++i) {
      const std::vector<float>& d = distances[i];
      // Subtracting the nearest distance leaves the ratio unchanged but makes the largest term 1,
      // so the total cannot vanish at a low temperature. Distances 1 and 2 at temperature 0.5 give
      // the nearer class 1 / (1 + exp(-2)), about 0.88.
      float nearest = -1;
      for (float v : d)
        if (v >= 0 && (nearest < 0 || v < nearest)) nearest = v;
      double total = 0;
      for (float v : d)
        if (v >= 0) total += std::exp(-(static_cast<double>(v) - nearest) / t);
      // A negative distance means the class does not compete. If the right class is one of them
      // the probability is 0, and the division is not reached.
      const double p = d[truth[i]] >= 0 ? std::exp(-(static_cast<double>(d[truth[i]]) - nearest) / t) / total : 0;
      // The floor keeps the logarithm finite and limits what one hopeless glyph can cost to about
      // 13.8.
      loss -= std::log(p > 1e-6 ? p : 1e-6);
    }
    if (bestLoss < 0 || loss < bestLoss) bestLoss = static_cast<float>(loss), bestT = t;
  }
  model->temperature = bestT;
  std::printf("temperature %.4f from %zu validation glyphs\n", static_cast<double>(bestT), distances.size());
}

int TrainRR(const std::string& out, const std::vector<std::string>& sets) {
  const ClassInfo info = MakeClassInfo();
  std::vector<RRSample> samples;
  if (!LoadRRSamples(sets, info, &samples)) return kExitNoStart;
  // Also reached when MakeClassInfo found no table, since every glyph is then unlabelled.
  if (samples.empty()) {
    std::fprintf(stderr, "kwtool: no glyph to train on\n");
    return kExitStatus;
  }
  // The order is fixed: the units must exist before Calibrate can fit the temperature to them, and
  // both go into the file.
  RRModel model = TrainModel(samples, info);
  Calibrate(samples, &model);
  std::string why;
  if (!RRWriteModel(out, model, &why)) {
    std::fprintf(stderr, "kwtool: %s: %s\n", out.c_str(), why.c_str());
    return kExitStatus;
  }
  std::printf("%s: %zu classes, %zu units\n", out.c_str(), model.classes.size(),
              model.units.size() / kRRFeatureCount);
  return kExitOk;
}

// Judges every glyph of the sets and ignores the validation flag, so a figure for unseen glyphs
// needs sets the model was not trained on.
int EvalRR(const std::string& path, const std::vector<std::string>& sets, int16_t language) {
  const ClassInfo info = MakeClassInfo();
  RRModel model;
  std::string why;
  if (!RRReadModel(path, &model, &why)) {
    std::fprintf(stderr, "kwtool: %s: %s\n", path.c_str(), why.c_str());
    return kExitNoStart;
  }
  std::vector<RRSample> samples;
  if (!LoadRRSamples(sets, info, &samples)) return kExitNoStart;
  std::map<std::string, std::pair<int64_t, int64_t>> perFont;
  int64_t right = 0, total = 0, accentRight = 0, accentTotal = 0, accentAnswered = 0;
  std::vector<float> d(model.classes.size());
  const RRScorer scorer = RRMakeScorer(model);
  std::map<std::pair<int32_t, int32_t>, int64_t> confusions;
  for (const RRSample& s : samples) {
    // Stands in for the place in the line, which a cut glyph does not have. A raised mark is
    // passed as 0, like a letter.
    const uint8_t mark = info.marks.at(s.cls);
    const int16_t position = mark == kRRLowMark ? 2 : mark == kRRHighMark ? 3 : 0;
    RRClassDistances(scorer, s.f, position, language, s.rows, s.columns, d.data());
    RRAnswer answer{};
    RRAnswerFromDistances(model, d.data(), &answer);
    const int32_t got = answer.count > 0 ? answer.classes[0] : -1;
    // Counts accented classes at any rank and for plain glyphs too, so it has to come before the
    // branches that leave the loop. The lookup is guarded because these classes come from the
    // model file.
    for (int16_t k = 0; k < answer.count; ++k)
      if (info.accented.count(answer.classes[k]) && info.accented.at(answer.classes[k])) ++accentAnswered;
    const bool accented = info.accented.at(s.cls);
    const bool allowed = (info.languages.at(s.cls) & RRLanguageBit(language)) != 0;
    // Accented letters are totalled apart and do not enter the per-font or overall share. Those
    // outside the chosen language are not judged at all.
    if (accented) {
      if (!allowed) continue;
      ++accentTotal;
      if (got == s.cls)
        ++accentRight;
      else
        ++confusions[{s.cls, got}];
      continue;
    }
    ++total;
    auto& f = perFont[s.font];
    ++f.second;
    if (got == s.cls) {
      ++right;
      ++f.first;
    } else {
      // Glyphs without an answer are listed here as read as -1.
      ++confusions[{s.cls, got}];
    }
  }
  for (const auto& [font, counts] : perFont)
    std::printf("%s: %.2f %% of %lld\n", font.c_str(), 100.0 * static_cast<double>(counts.first) / static_cast<double>(counts.second),
                static_cast<long long>(counts.second));
  std::printf("right: %.2f %% of %lld\n", total ? 100.0 * static_cast<double>(right) / static_cast<double>(total) : 0.0,
              static_cast<long long>(total));
  std::printf("accented: %.2f %% of %lld\n",
              accentTotal ? 100.0 * static_cast<double>(accentRight) / static_cast<double>(accentTotal) : 0.0,
              static_cast<long long>(accentTotal));
  std::printf("accented answers: %lld\n", static_cast<long long>(accentAnswered));
  std::vector<std::pair<int64_t, std::pair<int32_t, int32_t>>> worst;
  for (const auto& [pair, n] : confusions) worst.push_back({n, pair});
  // Most frequent first. Equal counts are ordered by class pair, because std::sort alone promises
  // no order among equals.
  std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  for (size_t i = 0; i < worst.size() && i < 15; ++i)
    std::printf("  %d read as %d: %lld\n", worst[i].second.first, worst[i].second.second, static_cast<long long>(worst[i].first));
  return kExitOk;
}

}  // namespace

int RRCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kRRGroup, "rr takes train or eval");
  const std::string what = argv[1];
  std::vector<std::string> args;
  int16_t language = 1;
  for (int i = 2; i < argc; ++i) {
    // As the last argument, --language has no value and is taken as a plain argument.
    if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0 || v > 15) return UsageError(kRRGroup, "--language takes 0 to 15: ", argv[i]);
      language = static_cast<int16_t>(v);
    } else {
      args.push_back(argv[i]);
    }
  }
  if ((what != "train" && what != "eval") || args.size() < 2)
    return UsageError(kRRGroup, "rr train OUT.db GLYPHS... or rr eval DB GLYPHS... [--language CODE]");
  // The recognizer has to be up before TrainRR or EvalRR, which read the class table from the
  // blackboard. Their engine objects are gone again before the stop.
  StartRecognizer();
  // The first argument is the model's path; the size check above leaves at least one glyph set
  // after it.
  const std::vector<std::string> sets(args.begin() + 1, args.end());
  const int code = what == "train" ? TrainRR(args[0], sets) : EvalRR(args[0], sets, language);
  StopRecognizer();
  return code;
}
