// The program's icon.
#pragma once
#include <gtk/gtk.h>

#include <string>

// The icon from `path` at `size` pixels square, or, without one, our own
// drawn icon; a new reference.
GdkPixbuf* ProgramIcon(const std::string& path, int size);
