// The area steps with which the analyzer consolidates pictures: the ground
// of a list of regions as one area, its connected parts, parts joined when
// close and clear of text, and dense parts filled to their boxes.
#pragma once
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"

// Adds the ground of the list's objects to out: a text region's area, or
// only its lines' boxes when an object of the second list overlaps it; any
// other region's area; any other object's box. 9011 when a union fails.
Status UniteAreas(const kwBBOList& list, const kwBBOList* second, kwRectSet& out);
// The area cut into a chain of connected parts, the area itself first. -100, 9011.
Status SplitConnectedParts(kwRectSet& area);
// Parts of the chain nearer each other than half the smaller one's size
// (at least 16) become the one rectangle of both boxes, unless that meets the obstacles.
Status MergeNearParts(kwRectSet& chain, const kwRectSet& obstacles);
// A part covering at least half its box becomes its box less the exclusion,
// when that meets no other part of the chain and has fewer rectangles.
Status FillDenseSet(kwRectSet& part, const kwRectSet& exclusion, kwRectSet& chain);
