// UNDERLINE_FINDER and GRAPHIC_LINE_FINDER: the line finder run on the blobs
// of a text line that reach below its baseline (horizontal lines only; a
// new line that rises above the baseline is taken back and its blobs return
// to the text line), and on all blobs of a text or graphic region (both
// orientations).
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;

constexpr int32_t kUnderlineFinderId = 9;
constexpr int32_t kGraphicLineFinderId = 14;

class kwUnderlineFinderKS : public kwKS {
 public:
  kwUnderlineFinderKS() : kwKS(kUnderlineFinderId) {}
  // FindUnderlines on a TEXT_LINE, else -100.
  Status RunOnBBO(kwBBO* bbo) override;
  // FindUnderlines on each TEXT_LINE of the list; the first status other than -100 ends it.
  Status RunOnList(kwBBOList* list) override;
  Status FindUnderlines(kwBBO* textLine);
};

class kwGraphicLineFinderKS : public kwKS {
 public:
  kwGraphicLineFinderKS() : kwKS(kGraphicLineFinderId) {}
  // FindLines on a TEXT_REGION or GRAPHIC_REGION, else -100.
  Status RunOnBBO(kwBBO* bbo) override;
  Status RunOnList(kwBBOList* list) override;
  Status FindLines(kwBBO* region);
};
