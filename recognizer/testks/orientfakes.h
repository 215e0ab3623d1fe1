// Fakes of the recognizers the orientation test reads (never in scrivserve),
// for kwtool's --fake texts and the tests:
//   templates:FILE  CHAR_REC_RR: the character's ink scaled into 32 x 32 and
//                   matched against the upright templates of FILE (lines
//                   "CODE HEX", 128 bytes a template, rows top down, the
//                   high bit leftmost); one candidate when the nearest is
//                   close, none otherwise
//   wordchars       WORD_CHAR_FINDER: on a TEXT_LINE, one WORD for each
//                   group of its blobs that gaps of a fifth of the line's
//                   height part, one CHAR a blob
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t kGlyphCells = 32;
// Differing cells of 1024 at most for a match.
constexpr int32_t kTemplateMatchDistance = 100;

// The ink of a w x h picture (row-major, non-zero ink) scaled to fit 32 x
// 32 with its proportions, centred: bit x of row y at out[y * 4 + x / 8],
// high bit first.
void NormaliseGlyph(const uint8_t* pixels, int32_t w, int32_t h, uint8_t out[kGlyphCells * 4]);
// Reads the templates; false for a file that cannot be read or a bad line.
bool LoadGlyphTemplates(const std::string& path);
// The code of the nearest template within the match distance, or -1.
int32_t MatchGlyph(const uint8_t glyph[kGlyphCells * 4]);
// Offers the two fakes to the --fake texts.
void AddOrientationFakes();
