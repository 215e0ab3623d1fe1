// The area that a list of blackboard objects covers without the parts that
// other objects of their pages cover.
#pragma once

#include "recognizer/framework/rectset.h"

class kwBBOList;

// A new set in ksPool that the caller owns; null when out of memory.
kwRectSet* MakeBBORectSet(const kwBBOList& list);
