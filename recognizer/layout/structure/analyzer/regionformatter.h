// REGION_FORMATTER (KS 6): every text line of a text or graphic region that
// a mostly vertical rule of the region runs through is cut into a line on
// each side of the rule, so that text either side of a table or column rule
// is never read as one line.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/status.h"

class kwGrLine;

constexpr int32_t kRegionFormatterId = 6;

class kwRegionFormatterKS : public kwKS {
 public:
  explicit kwRegionFormatterKS(int32_t id = kRegionFormatterId) : kwKS(id) {}
  // A text or graphic region: its lines cut at its rules; any other object: -100 untouched.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;

  Status FormatRegionLines(kwBBO& region);
  Status SplitLinesAtGraphicLine(const kwGrLine& rule);
  // The parent's children either side of the rule (none when the rule is not
  // mostly vertical); a child line the rule runs through is cut first.
  Status PartitionByGraphicLine(const kwGrLine& rule, kwBBO& parent, kwBBOList& left, kwBBOList& right);

  kwBBO* region = nullptr;
  kwBBOList* toDelete = nullptr;
  kwBBOList* toAdd = nullptr;
};

// Two lines after the old one, of the left and of the right children, onto out;
// the old line lets go of its children. 9011 when a line cannot be made.
Status MakeSplitLines(kwBBO& old, kwBBOList& left, kwBBOList& right, kwBBOList& out);
