// The status panel's progress bar, drawn by the program.
#pragma once
#include <cairo.h>

// White with a black frame, pure blue from the left edge over progress x width.
void DrawProgressBar(cairo_t* cr, int width, int height, double progress);
