// Dot leaders of contents lists: dot-sized characters read as full stops,
// leaders cut off the words they stick to, and every visual line holding a
// leader cut into the text before it, the leader (one word of full stops)
// and the text after it.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class KW_WORD;
class kwTextLine;

// The sizes of the characters of a region read as full stops.
struct DotStatistics {
  int16_t count = 0;
  int16_t meanWidth = 0;
  int16_t meanHeight = 0;
  int16_t widthTolerance = 0;
  int16_t heightTolerance = 0;
  // Means from the sums over count dots (rounded), tolerances three quarters of them.
  void SetFrom(int32_t widthSum, int32_t heightSum);
};

// The leader regions' lines re-cut; the word maker runs on every word the
// cut makes, the word merger on every line whose words were cut. 9011 when
// out of memory; a knowledge source's failure is passed on.
Status SplitLeaderLines(kwBBO& region, kwKS* wordMaker, kwKS* wordMerger);
// Characters of the word whose best result reads one "."; their widths and heights added to the sums.
int16_t CountDots(kwBBO& word, int32_t* widthSum, int32_t* heightSum);
// A word over the characters after the template (colour, font, baseline),
// its metrics left to its line; on the new-word list. -100 also for no characters.
Status MakeWordFromChars(KW_WORD& templ, kwBBOList& chars, kwBBOList& newWords);
// A text line of one word of full stops over the characters.
Status MakeLeaderLine(const kwRect& box, KW_WORD& templ, kwTextLine& templLine, kwBBOList& chars,
                      kwBBOList& newLines);
// A spelled result of as many full stops as the word has characters, at 99.
Status LabelAsLeader(kwBBO& word);
