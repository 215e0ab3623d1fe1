// Paths as text for tests: the segments that EnumeratePathSegments delivers, and paths built from a short segment text.
#pragma once
#include <string>

struct PathRecord;
struct SegmentCursor;

// "m x y l x y c x1 y1 x2 y2 x3 y3 h", numbers as %g, with "e" where an open
// subpath ended; "" for a path without segments.
std::string SegmentText(const PathRecord* path, const float* flatness = nullptr);
// The same for a cursor's list, walked in real form.
std::string CursorText(const SegmentCursor* cursor);
// Appends the segments of a text in that form ("m 0 0 l 10 0 h") to the
// path, readied for appending first (storage of its own).
void AppendSegmentText(PathRecord* path, const char* text);
