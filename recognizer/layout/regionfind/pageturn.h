// The page's position transform told about a turn of its working image, so
// that points of the turned image map back to the image the transform
// started from. The turns are those of the bitmap library, which keep every
// pixel of the image and nothing of its row padding.
#pragma once
#include <cstdint>

struct kwBitmapInfo;
class kwPosTransform;

// Orientation codes of the region test (2 half turn, 3 BRotate90, 4
// BRotate270) composed into the transform; `before` describes the image as
// it was before the turn, `after` the turned image. Other codes leave it.
void TurnPageTransform(kwPosTransform& transform, int32_t code, const kwBitmapInfo& before, const kwBitmapInfo& after);
