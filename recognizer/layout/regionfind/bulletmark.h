// List bullets and check boxes that word recognition read as letters: the
// first character's image judged by its rows, and its code replaced by a
// mark code when its shape is that of a filled square (164), a hollow box
// (144), a circular dot (149) or a triangle pointing right (155).
#pragma once

#include "recognizer/framework/status.h"

class kwBBO;
class kwWordResult;

constexpr unsigned char kFilledSquareMark = 164;
constexpr unsigned char kHollowBoxMark = 144;
constexpr unsigned char kRoundDotMark = 149;
constexpr unsigned char kRightTriangleMark = 155;

// text: the word's recognised text, changed in place; word: the WORD object.
// True when a code was replaced (never for a text holding "~").
bool ClassifyBulletShape(char* text, const kwBBO& word);
// The result's text judged; on a mark it is made certain (confidence 99, no
// speller flag, kind 16): -100. Otherwise 9012 and nothing changed.
Status AcceptBulletResult(const kwBBO& word, kwWordResult* result);
