// Making regions and lines for the page-structure engine's layout passes: a
// new text or image region over an area after a template, one text region in
// place of a run of regions, and a text line over a group of words after a
// template line. New objects come from the page's work pool and are not
// attached unless said.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwRectSet;
class kwRegion;
class kwTextLine;

// Type 3 (with a template) or 4; any other type makes nothing and gives -100.
// 9011 (out none) when out of memory.
Status CreateRegion(const kwRectSet* area, const kwRect& box, kwRegion* templ, kwRegion** out, kwImageHandle bitmap,
                    int32_t type);
// One text region over positions first to last of the list: the merged
// regions go to the replaced list (nothing detached), the new one to the new list.
Status MergeRegions(kwBBOList& list, kwBBOList& newList, kwBBOList& replaced, int16_t first, int16_t last);
// A text line over the words (attached under it), after the template line,
// added to the new-line list; the line itself is not attached.
Status MakeLineFromWords(kwTextLine& templ, kwBBOList& words, kwBBOList& newLines);
