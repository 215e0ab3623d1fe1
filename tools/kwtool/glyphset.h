// Glyph-set files: cut glyphs with their font, class, em size and
// degradation, each as row runs relative to its ink box. A text file:
//   # quorinth glyph set 1
//   font<TAB>class<TAB>em<TAB>degradation<TAB>width<TAB>height<TAB>rows
// rows: per row its edges (start, end exclusive, ...) joined by ",", the
// rows joined by ";".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recognizer/framework/status.h"

struct GlyphSample {
  std::string font;
  int32_t cls = 0;
  int32_t em = 0;
  std::string degradation;
  int32_t width = 0, height = 0;
  std::vector<std::vector<int16_t>> rows;
};

bool WriteGlyphSet(const std::string& path, const std::vector<GlyphSample>& glyphs);
// False with a reason for a file that is not a glyph set.
bool ReadGlyphSet(const std::string& path, std::vector<GlyphSample>* glyphs, std::string* why);
class kwCharImage;
// The sample's rows as the recognizer's character image.
Status SampleCharImage(const GlyphSample& sample, kwCharImage* image);
// The nets' 32 x 32 glyph (bit 31 column 0) of a sample by the recognizer's
// own path: the sample's rows as a kwCharImage, then kwNNEngine::RunsToGlyph.
// -100, or RunsToGlyph's or the image's failure (9019 a sample without ink).
Status SampleNetGlyph(const GlyphSample& sample, uint32_t rows[32]);
