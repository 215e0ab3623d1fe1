/*
 * Decides whether a word read as a letter is really a bullet or box, and rewrites its text if so.
 * The text is first filtered by the bytes that marks are usually read as, and only then is the
 * first character's image made and its rows measured. The shape tests run from square to triangle
 * to dot, with the hollow box kept for images whose inner rows have several runs.
 * AcceptBulletResult works on a copy of the text, so a refusal leaves the result untouched.
 */
#include "recognizer/layout/regionfind/bulletmark.h"

#include <cstring>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// The first bytes that word recognition gives marks.
constexpr unsigned char kCandidates[] = {'~', 'U', '0', 'o', 'C', 'O', 'u', 'n', 'm', 'M', '=', '*',
                                         'B', '@', '-', 'e', 'a', 0x96, 'D', 'P', '>'};

// Only the first byte counts, except for "c1", which must match as a whole. The cast matters where
// char is signed: 0x96 would otherwise compare as -106.
bool IsCandidate(const char* text) {
  if (std::strcmp(text, "c1") == 0) return true;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first == 0) return false;
  for (unsigned char c : kCandidates)
    if (c == first) return true;
  return false;
}

struct Rows {
  const int16_t* const* edges = nullptr;
  const int16_t* counts = nullptr;
  int16_t n = 0;
  // Distance from the first to the last edge of a row, gaps included. A row that is out of range
  // or without ink gives 0 and so counts as narrow.
  int32_t Span(int32_t r) const {
    if (r < 0 || r >= n || counts[r] < 2) return 0;
    return edges[r][counts[r] - 1] - edges[r][0];
  }
  bool OneRun(int32_t r) const { return r >= 0 && r < n && counts[r] == 2; }
};

// The first character's mark code, or 0.
unsigned char MarkOf(const kwBBO& word) {
  if (!word.HasChildList() || word.GetChildren().Count() == 0) return 0;
  const kwBBO* c = word.GetChildren().ItemAt(0);
  if (!c || c->GetType() != BBO_CHAR) return 0;
  const kwRect& p = c->Position();
  const int32_t h = p.bottom - p.top, w = p.right - p.left;
  // Sides may differ by at most 9 to 7. A bar of 40 x 10 fails because 280 exceeds 90.
  if (h <= 8 || 7 * w > 9 * h || 7 * h > 9 * w) return 0;
  kwImageMaker maker;
  kwMakerImage* image = maker.MakeBBOImage(*c, true);
  if (!image) return 0;
  Rows rows;
  if (image->GetRows(&rows.edges, &rows.counts, &rows.n) != kStatusOk) return 0;
  const int32_t n = rows.n;
  // Seven eighths of the width, rounded: 18 for a width of 20.
  const int32_t f = (14 * w + 8) / 16;
  bool single = true;
  // The two outermost rows at either end are exempt, so ragged edges do not spoil a solid shape.
  for (int32_t r = 2; r <= n - 3; ++r) single = single && rows.OneRun(r);
  int32_t narrow = 0;
  for (int32_t r = 0; r < n && narrow < 3; ++r) narrow += rows.Span(r) <= f ? 1 : 0;
  bool wideTop = false, wideBottom = false;
  for (int32_t r = 0; r <= 3 && r < n; ++r) wideTop = wideTop || (rows.OneRun(r) && rows.Span(r) > f);
  for (int32_t r = n - 5 < 0 ? 0 : n - 5; r < n; ++r) wideBottom = wideBottom || (rows.OneRun(r) && rows.Span(r) > f);
  const bool box = narrow < 3 && wideTop && wideBottom;
  unsigned char mark = 0;
  if (single && box) {
    mark = kFilledSquareMark;
  } else if (single) {
    const int32_t e = w / 8;
    if (n > 15) {
      int32_t minLeft = 32767;
      for (int32_t r = 0; r < n; ++r)
        if (rows.counts[r] >= 2 && rows.edges[r][0] < minLeft) minLeft = rows.edges[r][0];
      // Counts departures from a triangle, and three refuse it. They are rows starting well right
      // of the left edge, wide rows near the tips, and a middle row that falls short.
      int32_t count = 0;
      for (int32_t r = 2; r <= n - 3 && count <= 2; ++r)
        if (rows.counts[r] >= 2 && rows.edges[r][0] > minLeft + e) ++count;
      if (count < 3) count += rows.Span(2) >= e ? 1 : 0;
      if (count < 3) count += rows.Span(n - 2) >= e ? 1 : 0;
      if (count < 3) count += rows.Span(n / 2) <= f ? 1 : 0;
      if (count < 3) {
        const int32_t middle = minLeft + w / 2;
        int64_t left = 0, right = 0;
        for (int32_t r = 0; r < n; ++r) {
          if (!rows.OneRun(r)) continue;
          const int32_t a = rows.edges[r][0], b = rows.edges[r][1];
          left += a < middle ? (b < middle ? b : middle) - a : 0;
          right += b > middle ? b - (a > middle ? a : middle) : 0;
        }
        // A solid triangle pointing right has three times as much ink in its left half as in its
        // right, while a square has equal halves.
        if (left <= 2 * right) count = 3;
      }
      if (count < 3) mark = kRightTriangleMark;
    }
    if (!mark) {
      // For a width of 20 the middle row must span at least 15 and exceed row 1 and the last row
      // by 2 or more.
      const int32_t m = rows.Span(n / 2);
      if (m >= (6 * w + 4) / 8 && m - e >= rows.Span(1) && m - e >= rows.Span(n - 1)) mark = kRoundDotMark;
    }
  } else if (box) {
    mark = kHollowBoxMark;
  }
  maker.ReleaseImage(image);
  return mark;
}

}  // namespace

bool ClassifyBulletShape(char* text, const kwBBO& word) {
  if (!text) return false;
  // A tilde anywhere in the text as read (also as the replaced first character) refuses the mark.
  const bool tilde = std::strchr(text, '~') != nullptr;
  bool replaced = false;
  if (IsCandidate(text)) {
    const unsigned char mark = MarkOf(word);
    if (mark) {
      replaced = true;
      // Several m's over one filled square each become a mark, so "mmm" gives three. Otherwise the
      // rest of the text stays.
      const size_t length = std::strlen(text);
      bool allM = length > 1;
      for (size_t i = 0; i < length && allM; ++i) allM = text[i] == 'm';
      if (mark == kFilledSquareMark && allM) {
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(mark);
      } else {
        text[0] = static_cast<char>(mark);
      }
    }
  }
  // False does not mean unchanged: "~" over a filled square has been overwritten by now.
  return replaced && !tilde;
}

Status AcceptBulletResult(const kwBBO& word, kwWordResult* result) {
  if (!result) return kStatusBadArgument;
  const kwString& s = result->GetString();
  char text[256];
  const size_t length = std::strlen(s.GetText());
  if (length >= sizeof text) return kStatusBadArgument;
  std::memcpy(text, s.GetText(), length + 1);
  if (!ClassifyBulletShape(text, word)) return kStatusBadArgument;
  // Set first, so that a failure leaves confidence, speller flag and kind as they were.
  const Status set = result->SetString(text);
  if (set != kStatusOk) return set;
  result->SetConfidence(99);
  result->SetWordSpells(false);
  result->SetKind(16);
  return kStatusOk;
}
