// The width choice of a Type 2 font.
#include "pdfout/fonts/type1/type2widths.h"

#include "pdfout/fonts/type1/cffdict.h"
#include "pdfout/fonts/type1/type2charstrings.h"

namespace {

// Picks the default and nominal widths that make a font's charstrings shortest, then writes widths
// accordingly. Costs count the bytes Type2Number spends on an integer. Type2Widths::Add must first
// see the glyph widths; ChooseType2Widths then weighs the saving, and Type2WidthOperand and
// Type2WidthEntries must be given the same choice, or readers would rebuild wrong widths.
int64_t Cost(int64_t v) {
  if (v >= -107 && v <= 107) return 1;
  if (v >= -1131 && v <= 1131) return 2;
  return 3;
}

}  // namespace

void Type2Widths::Add(int32_t widthFixed) {
  if (widthFixed % 65536 != 0) {
    fractional = true;
    return;
  }
  ++histogram[widthFixed / 65536];
}

Type2WidthChoice ChooseType2Widths(const Type2Widths& widths) {
  Type2WidthChoice none;
  if (widths.fractional || widths.histogram.empty()) return none;
  Type2WidthChoice best;
  int64_t gain = 0;
  if (widths.histogram.size() == 1) {
    auto [w, count] = *widths.histogram.begin();
    best = Type2WidthChoice{true, w, 0};
    gain = Cost(w) * count;
  } else {
    bool found = false;
    for (auto [n, nc] : widths.histogram) {
      // With this nominal, widths from n to n + 214 take one byte: for n = 500, width 600 is
      // stored as -7.
      int64_t nominal = n + 107;
      int64_t g = 0;
      for (auto [w, count] : widths.histogram) g += (Cost(w) - Cost(w - nominal)) * count;
      for (auto [d, count] : widths.histogram) {
        int64_t total = g + Cost(d - nominal) * count;
        if (!found || total > gain) {
          found = true;
          gain = total;
          best = Type2WidthChoice{true, d, nominal};
        }
      }
    }
  }
  // Zero entries are omitted, zero being the DICT default. The choice is dropped unless it saves
  // more than its entries cost.
  int64_t cost = 0;
  if (best.defaultWidth != 0) cost += CFFDictIntegerSize(best.defaultWidth) + 1;
  if (best.nominalWidth != 0) cost += CFFDictIntegerSize(best.nominalWidth) + 1;
  return cost < gain ? best : none;
}

void Type2WidthOperand(std::vector<uint8_t>* out, int32_t widthFixed, const Type2WidthChoice& choice) {
  if (!choice.used) {
    Type2Number(out, widthFixed);
    return;
  }
  int64_t w = widthFixed / 65536;
  if (w == choice.defaultWidth) return;
  Type2Number(out, (w - choice.nominalWidth) * 65536);
}

void Type2WidthEntries(std::vector<uint8_t>* priv, const Type2WidthChoice& choice) {
  if (!choice.used) return;
  if (choice.defaultWidth != 0) {
    CFFDictInteger(priv, choice.defaultWidth);
    CFFDictOperator(priv, 20);
  }
  if (choice.nominalWidth != 0) {
    CFFDictInteger(priv, choice.nominalWidth);
    CFFDictOperator(priv, 21);
  }
}
