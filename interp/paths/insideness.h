// The insideness operators: whether a point or any pixel of an aperture would be painted by filling or stroking the current path or a user path.
#pragma once
#include <cstdint>

struct RegionList;

// Whether the pixel of the user-space point (x, y) under the current matrix
// lies in the region.
bool PointInRegion(const RegionList* region, float x, float y);

void InsideFill(int32_t evenOdd);
void InsideUserFill(int32_t evenOdd);

void InFillOperator();
void InEoFillOperator();
void InStrokeOperator();
void InUFillOperator();
void InUEoFillOperator();
void InUStrokeOperator();
