// The width choice of a Type 2 font: defaultWidthX and nominalWidthX from the histogram of advance widths.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

struct Type2Widths {
  std::map<int64_t, int64_t> histogram;  // integer width -> glyph count
  bool fractional = false;               // a fractional width turns the choice off

  void Add(int32_t widthFixed);
};

struct Type2WidthChoice {
  bool used = false;
  int64_t defaultWidth = 0;
  int64_t nominalWidth = 0;
};

Type2WidthChoice ChooseType2Widths(const Type2Widths& widths);
// The leading width operand of a charstring under the choice (nothing for the default width).
void Type2WidthOperand(std::vector<uint8_t>* out, int32_t widthFixed, const Type2WidthChoice& choice);
// The Private DICT entries of the choice.
void Type2WidthEntries(std::vector<uint8_t>* priv, const Type2WidthChoice& choice);
