// Fitting a region to its text lines: its other children sorted out (image
// regions and graphic lines lifted, the rest destroyed) and its box and area
// cut to the lines' box.
#pragma once

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/status.h"

class kwBBO;
class kwRegion;

// Sorts the region's children: text lines stay; image regions go to images
// (their area cut out of the region's) and graphic lines to grLines; all
// other children are destroyed. When every child is a text line nothing
// changes (*changed false). Otherwise the child list is emptied and, with
// lines, the region fits them and takes them back; *hasLines tells which.
Status SortOutRegionChildren(kwRegion& region, kwBBOList& images, kwBBOList& grLines, bool* changed, bool* hasLines);
// The region's position becomes the box of the list's positions and its area is cut to it.
Status FitRegionToList(kwRegion& region, const kwBBOList& list);
// SortOutRegionChildren, then the lifted image regions and graphic lines attached to the page.
Status FitRegionToLines(kwRegion& region, kwBBO* page);
