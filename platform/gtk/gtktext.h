// Texts for GTK, which takes UTF-8.
#pragma once
#include <string>

// `text` as UTF-8: unchanged when it is valid, else its invalid bytes
// replaced so that the rest still shows.
std::string DisplayText(const std::string& text);

// A native file name as a person reads it (g_filename_display_name).
std::string DisplayFileName(const std::string& path);
