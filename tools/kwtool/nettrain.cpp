/*
 * Turns a line-based text configuration into plans for small classifier nets, and trains such a
 * plan on glyph samples into whole-number weights. ParseNetConfig fills the configuration, which
 * LabelFor and SheetDegradations then answer questions from. TrainNet asks NetTarget which class a
 * sample teaches and NetBucket how a feature value is quantised, fits the weights in floating
 * point, then scales, rounds and replays them in integers. Parsing has to come first, because
 * TrainNet takes array sizes and target ranges from the plan without checking them again.
 */
#include "tools/kwtool/nettrain.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

// Below the int16 maximum of 32767. TrainNet uses it twice: to choose the weight scale, and as the
// final test on the sums it really meets.
constexpr int32_t kSumLimit = 30000;
constexpr int32_t kPunctuationNet = 17;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Ten characters hold the largest bound in use, 4294967295, and keep stoll far from overflow. Text
// left over after the number, as in "12x", is refused, and *out stays untouched on failure.
bool Int(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  if (text.empty() || text.size() > 10) return false;
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (...) {
    return false;
  }
  if (used != text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "a", "a-b" or "a-b/k" joined by commas: feature numbers below 260, each once.
bool FeatureList(const std::string& text, std::vector<int16_t>* out) {
  // Shared by all items of the list, so overlapping ranges such as "0-5,3" are refused, not only a
  // number written twice.
  bool seen[260] = {};
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    int64_t a = 0, b = 0, step = 1;
    const size_t slash = item.find('/');
    if (slash != std::string::npos) {
      // The step is read first and cut off, so the rest is a plain number or range. "0-10/4" gives
      // 0, 4 and 8: the end is included only when the step lands on it.
      if (!Int(item.substr(slash + 1), 1, 259, &step)) return false;
      item = item.substr(0, slash);
    }
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      if (!Int(item, 0, 259, &a)) return false;
      // One number becomes a range of length one, so the loop below serves both shapes. For a real
      // range the first number is the lower bound of the second, which refuses "9-3".
      b = a;
    } else if (!Int(item.substr(0, dash), 0, 259, &a) || !Int(item.substr(dash + 1), a, 259, &b)) {
      return false;
    }
    for (int64_t f = a; f <= b; f += step) {
      if (seen[f]) return false;
      seen[f] = true;
      out->push_back(static_cast<int16_t>(f));
    }
  }
  return !out->empty() && out->size() <= 350;
}

// The 32-bit FNV-1a hash; the unsigned product wraps modulo 2^32 by design.
uint32_t Fnv(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// Uniform in [0, 1) from the generator's 32 bits, the same on every platform.
double Unit(std::mt19937& rng) { return static_cast<double>(rng() >> 8) / 16777216.0; }

}  // namespace

// Starts from a fresh NetConfig and stops at the first bad line, with the reason in *why. After a
// false return *config holds whatever was read before that line. Repeated ems, sheet, member and
// net lines add up, while repeated fonts, train, holdout, epochs, rate, validation and generator
// lines replace the earlier value.
bool ParseNetConfig(const std::string& text, NetConfig* config, std::string* why) {
  *config = NetConfig();
  // Taken over the raw text, comments and spacing included. TrainNet builds the weight id from it,
  // so even an edited comment feeds into a new id.
  config->hash = Fnv(text);
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  bool given[18] = {};
  // Captures number by reference, so a message names the line being read at the time of the call.
  // Returning false lets callers report and leave in one statement.
  auto fail = [&](const std::string& reason) {
    *why = "line " + std::to_string(number) + ": " + reason;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    int64_t a = 0, b = 0;
    // Word counts and most ranges are part of the branch conditions, so "epochs 0" matches no
    // branch and ends in the last else as not a configuration line. Checks inside a branch give
    // their own message.
    if (w[0] == "fonts" && w.size() == 2) {
      config->fontsTable = w[1];
    } else if (w[0] == "train" && w.size() >= 2) {
      config->trainPackages.assign(w.begin() + 1, w.end());
    } else if (w[0] == "holdout" && w.size() >= 2) {
      config->holdoutPackages.assign(w.begin() + 1, w.end());
    } else if (w[0] == "epochs" && w.size() == 2 && Int(w[1], 1, 1000, &a)) {
      config->epochs = static_cast<int32_t>(a);
    } else if (w[0] == "rate" && w.size() == 2) {
      char* end = nullptr;
      const double r = std::strtod(w[1].c_str(), &end);
      // Text with no number leaves end at its start, so the first test catches it too. The negated
      // comparison also refuses NaN, which r <= 0 || r >= 10 would let through.
      if (*end != '\0' || !(r > 0 && r < 10)) return fail("rate takes a number above 0 and below 10");
      config->rate = r;
    } else if (w[0] == "validation" && w.size() == 2 && Int(w[1], 2, 1000, &a)) {
      config->validationEvery = static_cast<int32_t>(a);
    } else if (w[0] == "label" && w.size() == 4 && Int(w[2], 1, 9999, &a) && Int(w[3], -1, 85, &b)) {
      if (w[1].front() == ',' || w[1].back() == ',' || w[1].find(",,") != std::string::npos)
        return fail("label takes FORM[,FORM...] GLYPHCLASS CLASS");
      // "label A,B 12 3" stores class 3 for glyph class 12 under both A and B. A later line for
      // the same form and glyph class overwrites it.
      std::istringstream forms(w[1]);
      std::string form;
      while (std::getline(forms, form, ',')) config->labels[form][static_cast<int32_t>(a)] = static_cast<int32_t>(b);
    } else if (w[0] == "generator" && w.size() == 2) {
      config->generator = w[1];
    } else if (w[0] == "ems" && w.size() >= 2) {
      for (size_t k = 1; k < w.size(); ++k) {
        if (!Int(w[k], 8, 160, &a)) return fail("ems take sizes of 8 to 160 pixels");
        config->ems.push_back(static_cast<int32_t>(a));
      }
    } else if (w[0] == "sheet" && w.size() == 3 && Int(w[1], 0, 0x7FFFFFFFll, &a)) {
      // The degradations go to the generator as one argument: only its own words.
      if (w[2].find_first_not_of("abcdefghijklmnopqrstuvwxyz,") != std::string::npos)
        return fail("sheet takes SEED and none or degradations joined by commas");
      config->sheets.push_back({static_cast<uint32_t>(a), w[2]});
    } else if (w[0] == "ligatures" && w.size() == 1) {
      config->ligatures = true;
    } else if (w[0] == "member" && w.size() == 2) {
      if (w[1].find('/') != std::string::npos || w[1][0] == '.' || w[1].size() > 14)
        return fail("member takes a file name of the nets' folder, at most 14 characters");
      config->members.push_back(w[1]);
    } else if (w[0] == "mark" && w.size() == 4 && Int(w[1], 1, 9999, &a) && Int(w[2], 0, 5, &b) &&
               (w[3] == "low" || w[3] == "high")) {
      config->marks[static_cast<int32_t>(a)] = static_cast<int32_t>(b);
      // A later mark line replaces the earlier one entirely, so "high" has to remove what a
      // previous "low" put in the set.
      if (w[3] == "low") config->lowMarks.insert(static_cast<int32_t>(a));
      else config->lowMarks.erase(static_cast<int32_t>(a));
    } else if (w[0] == "unambiguous" && w.size() >= 2) {
      for (size_t k = 1; k < w.size(); ++k) {
        if (!Int(w[k], 0, 17, &a)) return fail("unambiguous takes net numbers 0 to 17");
        config->unambiguous.insert(static_cast<int32_t>(a));
      }
    } else if (w[0] == "clean" && w.size() >= 2) {
      for (size_t k = 1; k < w.size(); ++k) {
        if (!Int(w[k], 0, 17, &a)) return fail("clean takes net numbers 0 to 17");
        config->clean.insert(static_cast<int32_t>(a));
      }
    } else if (w[0] == "net" && w.size() == 8) {
      NetPlan p;
      // 64 bits wide because the seed may be as large as 4294967295.
      int64_t v[5];
      if (!Int(w[1], 0, 17, &v[0]) || !Int(w[3], 2, 86, &v[1]) || !Int(w[4], 1, 16, &v[2]) || !Int(w[5], 1, 10, &v[3]) ||
          !Int(w[6], 0, 0xFFFFFFFFll, &v[4]))
        return fail("net takes INDEX FACES CLASSES UNITS RESULTS SEED FEATURES");
      if (w[2] != "all" && w[2] != "italic" && w[2] != "upright") return fail("faces are all, italic or upright");
      if (given[v[0]]) return fail("net " + w[1] + " given twice");
      given[v[0]] = true;
      p.index = static_cast<int32_t>(v[0]);
      p.faces = w[2];
      p.classes = static_cast<int16_t>(v[1]);
      p.units = static_cast<int16_t>(v[2]);
      p.results = static_cast<int16_t>(v[3]);
      p.seed = static_cast<uint32_t>(v[4]);
      if (p.results > p.classes) return fail("more results than classes");
      // Compares two truths: net 17 with 6 classes passes, net 17 with 5 and net 3 with 6 both
      // fail. NetTarget depends on this, since it returns marks, configured as 0 to 5, for that
      // net without a range check.
      if ((p.index == kPunctuationNet) != (p.classes == 6)) return fail("net 17, and only it, has 6 classes");
      if (!FeatureList(w[7], &p.features)) return fail("not a feature list of numbers below 260, each once");
      config->nets.push_back(p);
    } else {
      return fail("not a configuration line: " + w[0]);
    }
  }
  if (config->nets.empty()) {
    number = 0;
    return fail("no nets");
  }
  // Done after the last line, so a clean line may stand before or after the net lines it names.
  for (NetPlan& p : config->nets) p.clean = config->clean.count(p.index) > 0;
  return true;
}

// The form's own table is tried before the "*" table, glyph class by glyph class. With A holding
// 12 as 3 and "*" holding 12 as 5 and 14 as 7, A gives 3 for 12 but 7 for 14. A stored -1 is
// returned as found; the fallback serves only when neither table has an entry.
int32_t LabelFor(const NetConfig& config, const std::string& form, int32_t glyphClass, int32_t fallback) {
  for (const std::string& key : {form, std::string("*")}) {
    const auto f = config.labels.find(key);
    if (f == config.labels.end()) continue;
    const auto l = f->second.find(glyphClass);
    if (l != f->second.end()) return l->second;
  }
  return fallback;
}

// Rotates a sheet's list of kinds so that a different kind leads from sheet to sheet and em to em.
// A list of fewer than two kinds is returned unchanged and takes no turn. sheetIndex must be a
// valid index.
std::string SheetDegradations(const NetConfig& config, size_t emIndex, size_t sheetIndex) {
  const std::string& list = config.sheets[sheetIndex].degrade;
  std::vector<std::string> kinds;
  std::istringstream in(list);
  for (std::string kind; std::getline(in, kind, ',');) kinds.push_back(kind);
  if (kinds.size() < 2) return list;
  // The sheets of several kinds numbered one after the other, em by em.
  size_t turning = 0, before = 0;
  for (size_t k = 0; k < config.sheets.size(); ++k)
    if (config.sheets[k].degrade.find(',') != std::string::npos) {
      ++turning;
      before += k < sheetIndex;
    }
  // With two such sheets and kinds a,b,c, em 0 gives turns 0 and 1, and em 1 gives 2 and then 3 %
  // 3 = 0. The second sheet at em 0 thus reads b,c,a, the first at em 1 c,a,b.
  const size_t turn = (emIndex * turning + before) % kinds.size();
  std::string out;
  for (size_t k = 0; k < kinds.size(); ++k) out += (k ? "," : "") + kinds[(turn + k) % kinds.size()];
  return out;
}

// Returns the class the sample teaches this net, or -1 to leave it out. The missing-feature and
// clean tests stand first, so they hold for the punctuation net too; the face and class-range
// tests do not reach it.
int32_t NetTarget(const NetPlan& plan, const NetSample& s) {
  if (s.missing.any())
    for (int16_t f : plan.features)
      if (s.missing[static_cast<size_t>(f)]) return -1;
  if (plan.clean && s.degraded) return -1;
  if (plan.index == kPunctuationNet) return s.mark;
  // Keeps targets below the net's class count, which TrainNet relies on when it indexes its
  // per-class arrays.
  if (s.recognizerClass < 0 || s.recognizerClass >= plan.classes) return -1;
  if ((plan.faces == "italic" && !s.italic) || (plan.faces == "upright" && s.italic)) return -1;
  return s.recognizerClass;
}

// Counts the leading thresholds below the clamped value and shifts the count to -8..8. Passing
// five gives -3, passing all sixteen gives 8; a value equal to a threshold does not pass it.
// TrainNet needs this range for its division by 8 and its nine-slot sums.
int16_t NetBucket(const TestNet& net, int16_t value) {
  int16_t v = value < -100 ? -100 : value > 100 ? 100 : value;
  int16_t k = 0;
  while (k < 16 && net.quantThresholds[static_cast<size_t>(k)] < v) ++k;
  return static_cast<int16_t>(k - 8);
}

// Each class has several linear units and scores as its best one; training is softmax regression
// over those scores, one glyph at a time. ok is set only at the very end, so an early return
// leaves its reason in error.
TrainedNet TrainNet(const NetConfig& config, const NetPlan& plan, const std::vector<NetSample>& samples) {
  TrainedNet out;
  TestNet& n = out.net;
  const int32_t nIn = static_cast<int32_t>(plan.features.size());
  const int32_t nOut = plan.classes, nUnits = plan.units;
  n.type = 2;
  n.nFeatures = 260;
  n.nIn = static_cast<int16_t>(nIn);
  n.nOut = n.nClasses = plan.classes;
  n.nUnits = plan.units;
  n.nGroups = 1;
  n.nRes = plan.results;
  n.groupThresholds = {0};
  n.featureIndex = plan.features;
  n.classMap.clear();
  n.netId = 0x51000000 + plan.index;
  // The weight id's top byte holds the type; the 24 bits below it name this training.
  n.weightIdLow = static_cast<int32_t>((config.hash ^ (static_cast<uint32_t>(plan.index) * 2654435761u)) & 0x00FFFFFFu);

  // The training glyphs as buckets, with their targets.
  std::vector<int8_t> inputs;
  std::vector<int16_t> targets;
  for (const NetSample& s : samples) {
    const int32_t t = NetTarget(plan, s);
    if (t < 0 || s.validation) continue;
    // Rows lie end to end, nIn buckets per glyph, so glyph k starts at k * nIn. Inputs and targets
    // must grow and shrink together.
    for (int16_t f : plan.features) inputs.push_back(static_cast<int8_t>(NetBucket(n, s.values[f])));
    targets.push_back(static_cast<int16_t>(t));
  }
  // A net named unambiguous (the punctuation net, whose marks small sizes
  // draw alike: a full stop at one size is the pixels of a comma or a turned
  // comma at another) cannot tell apart glyphs whose inputs, as it reads them,
  // stand under several classes; they would only teach it noise, so every
  // glyph of such an input row leaves its training. The letter nets keep
  // theirs: there a few degraded glyphs of another class would take a whole
  // common design (a hyphen's bar) out with them.
  if (config.unambiguous.count(plan.index)) {
    std::map<std::string, int32_t> classOf;  // input row -> its class, -2 for several
    for (size_t k = 0; k < targets.size(); ++k) {
      const std::string row(reinterpret_cast<const char*>(&inputs[k * static_cast<size_t>(nIn)]), static_cast<size_t>(nIn));
      const auto [at, added] = classOf.emplace(row, targets[k]);
      // Real targets are never negative, so a row once marked -2 stays so. Equal rows with classes
      // 3, 3 and 5 all end as -2, and all three glyphs leave.
      if (!added && at->second != targets[k]) at->second = -2;
    }
    // Compacts in place. kept never runs ahead of k, so a copy overwrites only rows that have
    // already been read.
    size_t kept = 0;
    for (size_t k = 0; k < targets.size(); ++k) {
      const std::string row(reinterpret_cast<const char*>(&inputs[k * static_cast<size_t>(nIn)]), static_cast<size_t>(nIn));
      if (classOf[row] == -2) {
        ++out.ambiguous;
        continue;
      }
      if (kept != k) {
        std::copy_n(&inputs[k * static_cast<size_t>(nIn)], nIn, &inputs[kept * static_cast<size_t>(nIn)]);
        targets[kept] = targets[k];
      }
      ++kept;
    }
    inputs.resize(kept * static_cast<size_t>(nIn));
    targets.resize(kept);
  }
  const int32_t count = static_cast<int32_t>(targets.size());
  out.samples = count;
  // Must come before the weighting and the shuffling, which have nothing to work on without
  // glyphs.
  if (count == 0) {
    out.error = "no training glyphs";
    return out;
  }

  // Each class weighs as much as any other in the training, whatever the
  // number of glyph kinds the configuration puts under it: the comma class
  // holds the comma, the right quote and the apostrophe, and weighed by its
  // glyphs it drew every small mark that looks like a full stop to itself.
  std::vector<double> weight(static_cast<size_t>(nOut), 1.0);
  {
    std::vector<int32_t> per(static_cast<size_t>(nOut), 0);
    int32_t used = 0;
    for (int16_t t : targets) ++per[static_cast<size_t>(t)];
    // Only classes that have glyphs share the weight. With 80 glyphs in one class and 20 in
    // another, the weights are 100 / (2 * 80) = 0.625 and 100 / (2 * 20) = 2.5, so each class
    // totals 50. An empty class keeps 1.0, which is never read, as weights are looked up by
    // target.
    for (int32_t o = 0; o < nOut; ++o) used += per[static_cast<size_t>(o)] > 0;
    for (int32_t o = 0; o < nOut; ++o)
      if (per[static_cast<size_t>(o)] > 0) weight[static_cast<size_t>(o)] = static_cast<double>(count) / (used * per[static_cast<size_t>(o)]);
  }
  // One generator serves the starting weights and then the shuffles, so adding, removing or moving
  // a draw changes the trained net for a given seed.
  std::mt19937 rng(plan.seed);
  const size_t perOutput = static_cast<size_t>(nUnits) * static_cast<size_t>(nIn);
  // Weights are laid out by output, then unit, then input; the quantised copy below keeps the same
  // order.
  std::vector<double> w(static_cast<size_t>(nOut) * perOutput), bias(static_cast<size_t>(nOut * nUnits), 0.0);
  const double spread = 1.0 / std::sqrt(static_cast<double>(nIn));
  for (double& v : w) v = (2 * Unit(rng) - 1) * spread;
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::vector<double> x(static_cast<size_t>(nIn)), score(static_cast<size_t>(nOut));
  std::vector<int32_t> bestUnit(static_cast<size_t>(nOut));
  for (int32_t epoch = 0; epoch < config.epochs; ++epoch) {
    // A Fisher-Yates shuffle written out, because std::shuffle may give different orders on
    // different standard libraries. Each epoch shuffles the order left by the previous one.
    for (int32_t i = count - 1; i > 0; --i) std::swap(order[static_cast<size_t>(i)], order[rng() % static_cast<uint32_t>(i + 1)]);
    // The rate falls linearly to a tenth over the epochs.
    const double rate = config.rate * (1.0 - 0.9 * epoch / config.epochs);
    for (int32_t k : order) {
      const int8_t* b = &inputs[static_cast<size_t>(k) * static_cast<size_t>(nIn)];
      for (int32_t i = 0; i < nIn; ++i) x[static_cast<size_t>(i)] = b[i] / 8.0;
      double top = -1e300;
      for (int32_t o = 0; o < nOut; ++o) {
        double best = -1e300;
        for (int32_t u = 0; u < nUnits; ++u) {
          const double* row = &w[static_cast<size_t>(o) * perOutput + static_cast<size_t>(u * nIn)];
          double z = bias[static_cast<size_t>(o * nUnits + u)];
          for (int32_t i = 0; i < nIn; ++i) z += row[i] * x[static_cast<size_t>(i)];
          // Remembers the winning unit for the update below; on a tie the lower number wins.
          if (z > best) best = z, bestUnit[static_cast<size_t>(o)] = u;
        }
        score[static_cast<size_t>(o)] = best;
        if (best > top) top = best;
      }
      double total = 0;
      // Subtracting the top score makes the largest exponent 0, so exp cannot overflow and total
      // is at least 1. The scores are overwritten by their exponentials here.
      for (double& s : score) total += (s = std::exp(s - top));
      for (int32_t o = 0; o < nOut; ++o) {
        // The softmax cross-entropy gradient: probability minus one for the right class, the
        // probability itself for the others. At 0.7 for the right class and a weight of 2.5, g is
        // -0.75, which pulls its unit towards this input.
        const double g = (score[static_cast<size_t>(o)] / total - (o == targets[static_cast<size_t>(k)] ? 1.0 : 0.0)) *
                         weight[static_cast<size_t>(targets[static_cast<size_t>(k)])];
        if (std::fabs(g) < 1e-6) continue;
        // Only the unit that gave the class its score moves, so the units of a class can settle on
        // different designs.
        const int32_t u = bestUnit[static_cast<size_t>(o)];
        double* row = &w[static_cast<size_t>(o) * perOutput + static_cast<size_t>(u * nIn)];
        for (int32_t i = 0; i < nIn; ++i) row[i] -= rate * g * x[static_cast<size_t>(i)];
        bias[static_cast<size_t>(o * nUnits + u)] -= rate * g;
      }
    }
  }

  // The int16 scale: with inputs within +-1 no unit's bias and products can
  // pass the limit; the evaluation's partial sums are then checked glyph by glyph.
  double bound = 1e-9;
  for (int32_t ou = 0; ou < nOut * nUnits; ++ou) {
    double s = std::fabs(bias[static_cast<size_t>(ou)]);
    // Products count twice and the bias once. A bias of 0.5 with absolute weights adding up to 7
    // gives 14.5, hence a scale of 2000 and a score of at most about 15000.
    for (int32_t i = 0; i < nIn; ++i) s += 2 * std::fabs(w[static_cast<size_t>(ou) * static_cast<size_t>(nIn) + static_cast<size_t>(i)]);
    if (s > bound) bound = s;
  }
  // The 1000 held back more than covers rounding: 260 weights, each off by at most a half, add no
  // more than 130. All units share one scale, so scores of different classes stay comparable.
  double scale = (kSumLimit - 1000) / bound;
  if (scale > 4096) scale = 4096;
  out.scale = scale;
  n.weights.assign(static_cast<size_t>(nOut), std::vector<std::vector<double>>(static_cast<size_t>(nUnits)));
  n.biases.assign(1, std::vector<std::vector<double>>(static_cast<size_t>(nOut), std::vector<double>(static_cast<size_t>(nUnits))));
  std::vector<int32_t> q(w.size());
  for (size_t k = 0; k < w.size(); ++k) q[k] = static_cast<int32_t>(std::lround(w[k] * scale));
  for (int32_t o = 0; o < nOut; ++o)
    for (int32_t u = 0; u < nUnits; ++u) {
      const size_t at = static_cast<size_t>(o) * perOutput + static_cast<size_t>(u * nIn);
      n.weights[static_cast<size_t>(o)][static_cast<size_t>(u)].assign(q.begin() + static_cast<std::ptrdiff_t>(at),
                                                                        q.begin() + static_cast<std::ptrdiff_t>(at) + nIn);
      n.biases[0][static_cast<size_t>(o)][static_cast<size_t>(u)] = std::lround(bias[static_cast<size_t>(o * nUnits + u)] * scale);
    }
  // Every sum the evaluation forms on every training glyph, in 32 bits: the
  // per-bucket sums, their four combinations and the unit's score.
  int32_t largest = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int8_t* b = &inputs[static_cast<size_t>(k) * static_cast<size_t>(nIn)];
    for (int32_t ou = 0; ou < nOut * nUnits; ++ou) {
      const int32_t* row = &q[static_cast<size_t>(ou) * static_cast<size_t>(nIn)];
      // Slot j gathers the weights whose input has magnitude j, with the input's sign applied;
      // bucket 0 adds nothing and slot 0 stays unused.
      int32_t s[9] = {};
      for (int32_t i = 0; i < nIn; ++i)
        if (b[i] > 0)
          s[b[i]] += row[i];
        else if (b[i] < 0)
          s[-b[i]] -= row[i];
      // Splits j / 8 into shifts: c counts an eighth, d a quarter, e a half and f a whole. Bucket
      // 3 is in c and d, 1/8 + 1/4; bucket 7 is in f less c, 1 - 1/8. With s[3] = 100 and s[7] =
      // 40, dot is 25 + 7 + 0 + 40 = 72 against an exact 72.5, since the shifts round down.
      const int32_t c = s[1] + s[3] + s[5] - s[7], d = s[2] + s[3] + s[6], e = s[4] + s[5] + s[6], f = s[7] + s[8];
      const int32_t dot = (d >> 2) + (c >> 3) + (e >> 1) + f;
      const int32_t total = static_cast<int32_t>(n.biases[0][static_cast<size_t>(ou / nUnits)][static_cast<size_t>(ou % nUnits)]) + dot;
      for (int32_t v : {s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], c, d, e, f, dot, total})
        if (std::abs(v) > largest) largest = std::abs(v);
    }
  }
  // Recorded before the test, so the caller sees the figure on failure as well.
  out.largestSum = largest;
  if (largest > kSumLimit) {
    out.error = "a training sum of " + std::to_string(largest) + " passes 30000";
    return out;
  }
  out.ok = true;
  return out;
}
