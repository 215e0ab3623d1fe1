// The rectangle operators rectfill, rectstroke and rectclip: one operand scan, one path builder and rectfill's direct route to the PDF output and the device.
#pragma once
#include <cstdint>

// Pops the operands and makes the current path their rectangles, each a
// closed subpath.
void RectPathFromOperands();
void RectFillOperator();
void RectStrokeOperator();
// rectclip; forms and pattern cells call it with their box pushed.
void RectClipOperator();
