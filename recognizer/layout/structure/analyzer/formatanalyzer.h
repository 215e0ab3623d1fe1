// FORMAT_ANALYZER (KS 53): prepares a page for formatted output. Text lines
// are split at word gaps much wider than their usual gap, text and graphic
// regions keep only their text lines (pictures and rules found inside them
// move up to the page, anything else inside goes, regions left without text
// lines go), and on request the rules' ends are carried on to meet the rules
// they stop short of.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/status.h"

class kwPageBBO;

constexpr int32_t kFormatAnalyzerId = 53;

class kwFormatAnalyzerKS : public kwKS {
 public:
  explicit kwFormatAnalyzerKS(int32_t id = kFormatAnalyzerId) : kwKS(id) {}
  // 9019 for an object that is not a page; else the status of the analysis.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  // GRLINE_SNAP_DISTANCE (low 16 bits), LINE_BREAK_THRESHOLD (0 refused with 9019), the base's.
  Status SetParameter(int32_t parameterId, int32_t value) override;

  Status AnalyzePageFormat(kwPageBBO& page);
  // Every text line of the region split at its wide word gaps.
  Status SplitRegionLinesAtGaps(kwBBO& region);
  // The line's words after each gap wider than the threshold (tenths of the
  // mean gap) go to new lines; the line keeps the words before the first.
  Status SplitLineAtWordGaps(kwBBO& line, kwBBOList& newLines, kwBBOList& shortened);

  int16_t lineBreakThreshold = 20;
  int16_t grLineSnap = 0;
};

// The line's box and projected length from its children.
void FitLineBox(kwBBO& line);
