// Attaching the PDF output at start-up: the hooks handed to the interpreter and what the shell gives with them.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

struct StreamRecord;

constexpr int32_t kPDFAttached = 3;  // the attach state after AttachPDFOutput

using PDFMessageProc = void (*)(const uint8_t* buffer, int32_t count, void* userValue);

// The output-device attach callback of the host table: the temporary folder
// is the list's first text; messages go to the procedure; the producer is
// the Info dictionary's Producer text. Answers the two output hooks.
AttachResult* AttachPDFOutput(const DirectoryList* tempFolders, PDFMessageProc messages,
                              FontDatabaseRecord* fontDatabase, void* producer, void* userValue);
// Hook 0, once the VM is loaded: runs the image's vaprruntimeinit as a job.
void RunOutputRuntimeInit(AttachResult* hooks);
// Hook 1: adds OutputPackageInit to the package inits.
void RegisterOutputPackage(int32_t argument);
// Forgets everything an attach kept (the state of a never-attached output).
void ResetPDFAttach();

int32_t PDFAttachState();
// The message stream: every warning and error line of the output; null
// before an attach.
StreamRecord* PDFMessageStream();
// Formats into the message stream and flushes it (nothing without one).
void PDFMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "" when none was given.
const char* PDFTempFolder();
// null when none was given.
const char* PDFProducerText();
// The creation-date text (the host's date procedure), or null.
const char* PDFCreationDateText();
// "folder/name" of the font database, or null.
const char* PDFFontDatabasePath();
// Windows code page 1252 to PDFDocEncoding, 256 entries; null before an attach.
const uint8_t* PDFTextTranslation();
// The table itself (tests).
const uint8_t* CP1252ToPDFDocTable();
