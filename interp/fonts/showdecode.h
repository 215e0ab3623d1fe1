// Show-string decoding: the bytes of a show string into glyph references, through Encodings and composite-font hierarchies.
#pragma once
#include <cstdint>

struct ShowContext;

// Decodes the next chunk into the context's glyph buffer from its start and
// answers the number of glyphs placed there.
int32_t DecodeShowString(ShowContext* s);
// Pushes the descendant that decoding stopped for and arranges for its
// code to be decoded there next; answers 0xFFFF, or the glyph count when
// none is pending. A descendant the caches still cannot give raises.
int32_t PushPendingDescendant(ShowContext* s);
// Tests: after the next lookups of descendants, n of them fail as if the
// font caches were full.
void FailDescendantLookupsForTest(int32_t after, int32_t n);
// The FMapType of a made font (0 for base fonts).
int32_t FMapTypeOf(const struct MadeFont* m);
