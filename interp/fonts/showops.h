// The text operators over the one show driver: show and its relatives, stringwidth, cshow, glyphshow and charpath's show.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

void ShowOperator();
void AShowOperator();
void WidthShowOperator();
void AWidthShowOperator();
void KShowOperator();
void StringWidthOperator();
void XShowOperator();
void YShowOperator();
void XYShowOperator();
void CShowOperator();
void GlyphShowOperator();

// charpath's show of the string, with the charpath flag set by the caller.
// A test may install a procedure that runs instead.
void CharPathShow(const PSObject& text, int32_t stroke);
// Inside a glyph build of a CMap show: builds the glyph that show's string
// maps to the code word of wanted (typecheck outside a CMap show,
// invalidfont when the string has no such code).
struct GlyphRef;
void ShowNestedGlyph(GlyphRef* wanted);
using CharPathShowHook = void (*)(const PSObject& text, int32_t stroke);
void SetCharPathShowHookForTest(CharPathShowHook hook);
