// The Type 1 glyph launch: the build record of a Type 1-family glyph, the charstring-run operators and CIDFontType 0 glyphs.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/technologies.h"
#include "interp/fonts/type1desc.h"

struct FontDataBlock;
struct GlyphRef;

constexpr uint32_t kType1Buffers = 3;
constexpr uint32_t kType1BufferSize = 512;

struct Type1BuildRecord {
  GlyphBuildRecord build;  // the general fields come first
  PSObject privateDict;
  int32_t fdIndex;
  Type1GlyphProgram program;
  WorkBuffer buffers[kType1Buffers];  // 0 the glyph's charstring, 1 and 2 the seac components
  FontDataBlock* main;
  FontDataBlock* components[2];
  int32_t componentCodes[2];  // -1 when empty
  const uint8_t* componentCharstrings[2];
  uint32_t componentLengths[2];  // decoded
  uint32_t length;
  PSObject* waiting;  // a FontType 4 fetch waiting for its charstring
};

// The shared 512-byte buffers every record starts with.
void* SharedType1Buffer(uint32_t i);

// Starts the engine build of a glyph whose charstring is in block (given
// over to the record, released after the build).
void LaunchType1Build(GlyphRef* glyph, int32_t fdIndex, FontDataBlock* block, const PSObject& priv);

// Operators of set 771: font code charstring [Private] -> ; cidfont cid -> .
void CharStringRunOperator();
void CIDGlyphRunOperator();

void BuildCIDFontType0Glyph(FontTechnology* t, GlyphRef* glyph);
// The Type 1 run kind of CID glyph data: the data string is the charstring.
void BuildType1GlyphData(GlyphRef* glyph, const PSObject& priv, const PSObject& data);
// The CID run state of the CID glyph-run operator, for the CID build.
bool InCIDRun(PSObject* font, int32_t* cid);
