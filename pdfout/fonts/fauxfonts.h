// Faux fonts: the Type 3 program text that stands for a font known to the font database but without an outline file.
#pragma once
#include <cstdint>

struct StreamRecord;
struct SubstFontMetrics;

void WriteFauxFontHead(StreamRecord* s, const char* fontName, const SubstFontMetrics* metrics, int32_t entries);
void WriteFauxGlyphEntry(StreamRecord* s, const char* glyphName, int32_t width, int32_t low, int32_t high);
void WriteFauxFontTail(StreamRecord* s, const char* fontName);
// The head, ".notdef", one entry per glyph of non-zero width, the tail.
void WriteSubstGlyphEntries(StreamRecord* s, const char* fontName, const SubstFontMetrics* metrics, int32_t count,
                            const int16_t* widths, const char* glyphNames);
// "-12.5" from -125 tenths.
void ItalicAngleText(int32_t tenths, char* buffer, int32_t size);

// The substitute program of a font name from the database; false when it has none.
bool WriteSubstituteFont(const char* fontName, StreamRecord* s);
// The substitution lookup as the font machinery's last resolver.
void InstallSubstFontLookup();
