// A recording PDF output: it installs the PDF device class and makes PDF devices that write one line per class operation and drawing procedure, numbering interpreter devices D1... and PDF devices P1....
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

// Where the lines go (each without its line end).
using PDFRecordSink = void (*)(const char* line, void* data);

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
void PDFRecordEndJob();
