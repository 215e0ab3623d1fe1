// TEXTLINE_MONOSPACE: after recognition, each text line whose identified
// fonts are mostly fixed-pitch (by the widths of its words) gets the
// mono-spacing flag, loses its word-spacing criterion and has its words cut
// again by WORD_SEPARATOR. A line is never turned back to proportional.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwTextLine;

constexpr int32_t kTextLineMonospaceId = 15;

class kwTextLineMonospaceKS : public kwKS {
 public:
  kwTextLineMonospaceKS() : kwKS(kTextLineMonospaceId) {}
  // A TEXT_LINE is decided; a PAGE, TEXT_REGION or GRAPHIC_REGION has each
  // child run in turn (the first status other than -100 ends it); anything
  // else -100, nothing done.
  Status RunOnBBO(kwBBO* bbo) override;
  Status RunOnList(kwBBOList* list) override;
  // -100, 9012 when a line found mono-spaced finds no WORD_SEPARATOR (it
  // keeps the flag), or WORD_SEPARATOR's or a nested line's failure.
  Status DecideLine(kwTextLine& line);
};
