// A recording PDF output: it installs the PDF device class and makes PDF devices that write one line per class operation and drawing procedure, numbering interpreter devices D1... and PDF devices P1....
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

// Where the lines go (each without its line end).
using PDFRecordSink = void (*)(const char* line, void* data);

// Fills, rectangle fills and strokes are kept as the writer's display list
// keeps them (copies of the path and the clip, the clip serial, the line
// state) and listed, segment by segment and clip part by clip part, when the
// page is output, or at the end of the job for a page never output.

// Forgets every device and sets the sink (null: lines are dropped).
void ResetPDFRecorder(PDFRecordSink sink, void* data);

// The host's attach callback: answers the package registration that installs
// the recorder's class when the packages start.
AttachResult* PDFRecordAttach(const DirectoryList* directories,
                              void (*errorOutput)(const uint8_t* buffer, int32_t count, void* userData),
                              FontDatabaseRecord* fontDatabase, void* attachArgument, void* userData);

// The shell's calls around a job: the output is active in between; at the
// end every form, pattern or glyph device still alive is misuse.
void PDFRecordStartJob();
// Counts only: no line but one per drawing procedure called, with its slot
// and its number of calls, at the end of each job; no mark is kept.
void SetPDFRecordCountsOnly(bool countsOnly);
void PDFRecordEndJob();
