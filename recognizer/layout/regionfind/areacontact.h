// Side contact of two areas: some rectangle of one shares a side with a
// rectangle of the other without overlapping it. (The framework's overlap
// test answers the other question, whether they share cells.)
#pragma once

#include "recognizer/framework/rectset.h"

bool AreasShareSide(const kwRectSet& a, const kwRectSet& b);
// Overlapping or sharing a side.
bool AreasTouch(const kwRectSet& a, const kwRectSet& b);
