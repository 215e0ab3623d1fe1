// COMPOSE_IMAGE: a new working image for a page whose loaded image is grey
// or colour, in which text regions carry the working image's pixels and
// image and graphic regions the loaded image's, so that pictures keep their
// colours while text stays clean.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;

constexpr int32_t kComposeImageId = 60;

class kwComposeImageKS : public kwKS {
 public:
  kwComposeImageKS();
  Status SetParameter(int32_t parameterId, int32_t value) override { return kwKS::SetParameter(parameterId, value); }
  // The composition of a PAGE; 9019 for another object. A 1-bit loaded
  // image, or a working image that is the loaded image, is left alone.
  Status RunOnBBO(kwBBO* bbo) override;
  // Each in order; the first status other than -100 ends the run.
  Status RunOnList(kwBBOList* list) override;
};
