// What the strategy run asks of the view that shows its marks over the page
// (the image library's mark view implements it; the run stands below it).
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwBBO;

class kwMarkTarget {
 public:
  virtual ~kwMarkTarget() = default;
  // A mark of the object in the colour (0x00BBGGRR) of the run's colour
  // table, drawn now or when the view next paints; kept marks stay listed.
  virtual Status AddMark(kwBBO* object, uint32_t colour, bool drawNow, bool keep) = 0;
  // The focus mark of the object.
  virtual Status MarkBBO(kwBBO* object, bool drawNow) = 0;
  // Takes the object's focus mark away; 9019 when it has none.
  virtual Status UpdateBBOMark(kwBBO* object, bool drawNow) = 0;
};
