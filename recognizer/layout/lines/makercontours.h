// The image maker's contour lists: the contour library hands the maker its
// lists and its tracer over character images.
#pragma once

// Registers the contour services with the image maker (again after a reset is harmless).
void RegisterContourTracing();
