// Circular arcs as cubic Bezier sections in device space: arc, arcn, arcto and arct, with the centring of full circles between pixel boundaries.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/paths/pathrecords.h"

// The appenders and emptiness test an arc is drawn with (the current path's
// or a user path's).
struct ArcTarget {
  int32_t (*isEmpty)(const PathRecord* path);
  void (*moveto)(float x, float y, PathRecord* path);
  void (*lineto)(float x, float y, PathRecord* path);
  void (*curveto)(float x1, float y1, float x2, float y2, float x3, float y3, PathRecord* path);
  PathRecord* path;
};

// An arc of radius r around (x, y) from ang1 to ang2 degrees, counter-
// clockwise when ccw is 1, through the matrix.
void AppendArc(float x, float y, double r, double ang1, double ang2, int32_t ccw, const ArcTarget* target,
               const Matrix* m);
// One section of at most 90 degrees from the frame's (1, 0); with useEnd the
// end is the given device point.
void AppendArcSection(double degrees, const Matrix* frame, int32_t ccw, const ArcTarget* target, int32_t useEnd,
                      float endX, float endY);
// The offset of one coordinate that leaves equal slack between a circle's
// extent and the pixel boundaries around it.
float PixelCentringOffset(float centre, float radius);
// The arc of radius r tangent to P0-P1 and P1-P2 (user space), with the
// tangent points returned in user space.
void AppendArcTo(float x0, float y0, float x1, float y1, float x2, float y2, float r, FloatPoint* t1,
                 FloatPoint* t2, const ArcTarget* target, const Matrix* m);

void ArcOperator();
void ArcNOperator();
void ArcToOperator();
void ArcTOperator();
