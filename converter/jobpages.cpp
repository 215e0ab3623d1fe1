// What the Job Options pages share: their texts, page-size units, edit filters and font-name blocks.
#include "converter/jobpages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "converter/shell.h"

// The table is built on the first call. The returned text is a constant that the caller must not
// free. The unit names 2050 to 2053 are in the order of the unit numbers 0 to 3 used by
// UnitFactor.
const char* JobDialogString(int32_t id) {
  static const std::map<int32_t, const char*> s = {
      {24, " >>"},
      {25, " <<"},
      {26, " >>"},
      {27, "User Font List"},
      {79,
       "Warning: \"%s\" exists in the Always Embed list. Click OK to add it to the Never Embed list and remove it "
       "from the Always Embed list."},
      {80,
       "Warning: \"%s\" exists in the Never Embed list. Click OK to add it to the Always Embed list and remove it "
       "from the Never Embed list."},
      {197, "General"},
      {198, "Compression"},
      {199, "Font Embedding"},
      {200, "Advanced"},
      {2000, "JPEG High"},
      {2001, "JPEG Medium-High"},
      {2002, "JPEG Medium "},
      {2003, "JPEG Medium-Low"},
      {2004, "JPEG Low"},
      {2005, "LZW (4 bit)"},
      {2006, "LZW (8 bit)"},
      {2030, "CCITT Group 3"},
      {2031, "CCITT Group 4"},
      {2032, "LZW"},
      {2033, "Run Length"},
      {2035, "ZIP"},
      {2036, "ZIP (4 bit)"},
      {2037, "ZIP (8 bit)"},
      {2050, "Points"},
      {2051, "Picas"},
      {2052, "Inches"},
      {2053, "Centimeters"},
      {2080, "Downsample to"},
      {2081, "Subsample to"},
      {2090, "Remove"},
      {2091, "Preserve"},
      {2092, "Apply"},
      {2110, "Quorinth 2.1"},
      {2111, "Quorinth 3.0"},
      {2120, "LZW/JPEG High"},
      {2121, "LZW/JPEG Medium High"},
      {2122, "LZW/JPEG Medium"},
      {2123, "LZW/JPEG Medium Low"},
      {2124, "LZW/JPEG Low"},
      {2130, "ZIP/JPEG High"},
      {2131, "ZIP/JPEG Medium High"},
      {2132, "ZIP/JPEG Medium"},
      {2133, "ZIP/JPEG Medium Low"},
      {2134, "ZIP/JPEG Low"},
  };
  // An unknown id gives an empty text, never null.
  auto it = s.find(id);
  return it == s.end() ? "" : it->second;
}

// Points per unit. Unknown units count as points, so a division by the result is never one by
// zero.
double UnitFactor(int32_t units) {
  switch (units) {
    case 1:
      return 12.0;
    case 2:
      return 72.0;
    case 3:
      return 28.345;
    default:
      return 1.0;
  }
}

// Inches and centimeters get four decimals, other units are cut to whole numbers: 100 points in
// picas are 8.33 and show as 8.
std::string PageSizeText(int32_t points, int32_t units) {
  double v = points / UnitFactor(units);
  char b[64];
  if (units == 2 || units == 3) {
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 4);
    return std::string(b, r.ptr);
  }
  return std::to_string(static_cast<int32_t>(v));
}

// Reads at most seven characters and cuts the result to whole points. The number ends at the first
// character that does not fit, so "1e5" is 1.
int32_t PageSizePoints(const std::string& text, int32_t units) {
  std::string t = text.substr(0, 7);
  size_t at = 0;
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t')) ++at;
  double v = 0;
  auto r = std::from_chars(t.data() + at, t.data() + t.size(), v, std::chars_format::fixed);
  // from_chars also accepts the words for infinity and not-a-number, so a successful parse is not
  // enough.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  double points = std::trunc(v * UnitFactor(units));
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Limited before the cast, because converting a double outside the int32_t range is undefined.
  if (points > kMax) return std::numeric_limits<int32_t>::max();
  if (points < -kMax) return -std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(points);
}

std::string DigitsOnly(const std::string& text, bool point) {
  std::string out;
  for (char c : text)
    if ((c >= '0' && c <= '9') || (point && c == '.')) out.push_back(c);
  return out;
}

// Stops at the first character that is not a digit, so empty text and "-5" give 0.
int32_t EditNumber(const std::string& text) {
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v itself cannot overflow however long the text is.
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}

// The list is a row of entries of kFontNameEntry bytes, ended by an empty one. Null counts as an
// empty list.
std::vector<std::string> FontNames(const char* list) {
  std::vector<std::string> names;
  for (const char* e = list; e && *e; e += kFontNameEntry) names.emplace_back(e, strnlen(e, kFontNameEntry - 1));
  return names;
}

// The caller owns the new block. An old pointer in *list is overwritten, not freed. No names give
// null and true, lack of memory null and false.
bool FontNameBlock(const std::vector<std::string>& names, char** list) {
  *list = nullptr;
  if (names.empty()) return true;
  // The extra entry stays zero and marks the end of the list.
  auto* block = static_cast<char*>(std::calloc(names.size() + 1, kFontNameEntry));
  if (!block) {
    ShowText("Not enough memory for font list.");
    return false;
  }
  char* e = block;
  for (const auto& n : names) {
    // Copies at most kFontNameEntry - 1 bytes, so a zero byte remains after a long name. An empty
    // name would end the list early for FontNames.
    std::memcpy(e, n.data(), std::min<size_t>(n.size(), kFontNameEntry - 1));
    e += kFontNameEntry;
  }
  *list = block;
  return true;
}
