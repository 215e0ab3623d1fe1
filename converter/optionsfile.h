// The job-options file ("dprefs"): written from a record, read back over one, and converted for delivery ahead of a job.
#pragma once
#include <cstdint>
#include <string>

#include "converter/joboptions.h"

// A job-options file is read whole; larger ones are refused.
constexpr int64_t kMaxJobOptionsFile = 65536;

// The three texts, each followed by a line feed, after a line with the
// page-size unit when it is not points; false when the file could not be written.
bool WriteJobOptionsFile(const std::string& path, const JobOptionsRecord* options);
// Overlays the file's options (its page-size unit included, points when it
// has none) on a record filled from the settings; false when it was not read.
bool ReadJobOptionsFile(const std::string& path, JobOptionsRecord* options);
// The whole file; false (with the reason) when it cannot be read or is too large.
bool ReadJobOptionsText(const std::string& path, std::string* text, std::string* why);
// The text to deliver ahead of a job (never the unit line): from the first "<<" on, or an older
// SetJobConfig array turned into setvaprillerparams text over the current
// defaults (nothing when it does not parse; the parser's text is logged).
// Answers the length delivered.
int32_t ConvertJobOptionsBlock(std::string* block);
