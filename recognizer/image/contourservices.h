// What the image maker asks of the contour code, which stands above the
// image library: a new contour list, the trace of a run image into a list
// in a smoothing mode, and a list's deletion with its contours. The contour
// library registers them; until then the maker makes no contour lists.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwCharImage;
class kwContourList;

struct kwContourServices {
  kwContourList* (*newList)();
  Status (*trace)(kwContourList& list, const kwCharImage& image, int16_t mode);
  void (*deleteList)(kwContourList* list);
};

// The services from now on (null: none).
void RegisterContourServices(const kwContourServices* services);
const kwContourServices* GetContourServices();
