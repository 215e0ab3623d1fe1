// Ruling lines that stop just short of the line they should meet: their ends
// are carried on to the crossing of the two lines, within a snap reach.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwGrLine;
class kwPageBBO;

// Every end of a graphic line of the list that lies near another line of the
// list moves to the crossing of the two (taken as endless straight lines)
// when that lies beyond the end by at most the reach (hundredths of an inch,
// turned into pixels with the page's resolutions). changed is set when an end
// moved and never cleared. Always -100.
Status SnapGraphicLineEnds(kwPageBBO& page, const kwBBOList& lines, int16_t reach, bool* changed);
// Clamps the point into the page's box, grows the line's box over it and
// stores it as the line's start (which 0) or end (1).
void MoveLineEnd(const kwPageBBO& page, kwGrLine& line, int which, kwPoint point);
