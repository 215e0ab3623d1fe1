// Show-string decoding: the bytes of a show string into glyph references, through Encodings and composite-font hierarchies.
#pragma once
#include <cstdint>

struct ShowContext;

// Decodes the next chunk into the context's glyph buffer from its start and
// answers the number of glyphs placed there.
int32_t DecodeShowString(ShowContext* s);
// The FMapType of a made font (0 for base fonts).
int32_t FMapTypeOf(const struct MadeFont* m);
