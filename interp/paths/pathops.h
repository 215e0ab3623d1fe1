// The path construction and query operators and the path-level appenders that keep the graphics state's current point.
#pragma once
#include <cstdint>

#include "interp/paths/pathrecords.h"

// Device-space appenders; on the current path they set the current point.
void PathMoveTo(float x, float y, PathRecord* path);
void PathLineTo(float x, float y, PathRecord* path);
void PathCurveTo(float x1, float y1, float x2, float y2, float x3, float y3, PathRecord* path);
// Closes the last subpath; a path without segments is left alone.
void PathClosePath(PathRecord* path);
// The current point from the current path's last point; nocurrentpoint on
// an empty path.
void LoadCurrentPoint();
// newpath: the current path empty, the current point (0, 0).
void NewPath();

// The device box of the current path taken to user space; with always the
// list box serves even when a trailing moveto could be left out.
void PathBBoxInUserSpace(FloatPoint* min, FloatPoint* max, int32_t always);
// setbbox's bounds on the current path (makeBounded 0 only widens bounds
// already in force).
void SetPathBounds(const float deviceBox[4], int32_t makeBounded);

// The charpath recording of the graphics package: the outlines collected
// while charpath shows its string, and charpath's boolean.
struct CharPathRecording {
  PathRecord path;
  int32_t stroke;
};
// Readies the current path for charpath: storage of its own, and the PDF
// device's recording attached as its client when it has none.
void PrepareCharPathRecording();

void MoveToOperator();
void RMoveToOperator();
void LineToOperator();
void RLineToOperator();
void CurveToOperator();
void RCurveToOperator();
void ClosePathOperator();
void PathBBoxOperator();
void SetBBoxOperator();
void PathForAllOperator();
void FlattenPathOperator();
void ReversePathOperator();
void CharPathOperator();
void UCacheOperator();
