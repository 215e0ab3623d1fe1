// The Type 1 font technologies (FontTypes 1, 4, 5, 6 and CIDFontType 0) and the callbacks through which the Type 1 engine reaches its client.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/engine.h"

struct FontTechnology;
struct GlyphRef;

// Registers the technologies over the Type 1 engine's procedures.
void RegisterType1Fonts(FontEngineProcs* engine);
FontProgramCallbacks* Type1Callbacks();

int32_t CheckType1Font(FontTechnology* t, const PSObject& font, int32_t key);
int32_t CheckCompactType1Font(FontTechnology* t, const PSObject& font, int32_t key);
int32_t CheckCIDFontType0(FontTechnology* t, const PSObject& font, int32_t key);
void BuildType1Glyph(FontTechnology* t, GlyphRef* glyph);
void BuildCompactType1Glyph(FontTechnology* t, GlyphRef* glyph);
void PrepareGlyphProgram(FontTechnology* t, void* record);
void ReleaseGlyphProgram(FontTechnology* t, void* record);

// OtherSubrs call: count is the number of arguments plus one; operands holds
// the arguments (16.16, first argument first) followed by the OtherSubrs
// number; the results come back in the same place (the first popped first).
int32_t CallOtherSubr(int32_t count, void* operands, void* client);
// Component fetch: kind 2 (a seac component by its standard code) only;
// answers the decoded charstring and its length.
const uint8_t* FetchSeacComponent(int32_t kind, int32_t code, uint32_t* length, void* client);

// Decrypts a charstring whose length is not given, up to its return,
// endchar or seac, into out (room bytes); answers the plain length, which
// may exceed room (then nothing beyond room is kept).
uint32_t DecryptToEnd(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room, int32_t lenIV);

// The keys of compact fonts: the offset string and the data strings.
PSObject CompactOffsetsKey();
PSObject CompactDataKey(int32_t which);
