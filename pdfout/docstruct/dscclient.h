// The PDF output as DSC client: the job's parser, the comment slot of its page devices, the EPS page size, the Info texts and the page values.
#pragma once
#include <cstdint>

#include "interp/vm/save.h"

struct DSCParser;
struct PDFDevice;
struct StreamRecord;

// Makes the job's parser and client table; on failure DSC processing stays off.
void CreateDSCClient();
bool DSCClientActive();
// Releases the parser and the table; at a job's end also the Info texts.
void ReleaseDSCClient(bool freeInfo);
// Slot 14 of the page device: hands a comment to the parser (1), or 0 when
// the job has no parser or it has stopped.
int32_t PDFDSCComment(PDFDevice* device, StreamRecord* stream, int32_t secondByte);
// The Info texts (0 Author, 1 Creator, 2 Title), handed over to the caller
// (freed with PDFFree); null when empty.
char* TakeDSCInfoText(int32_t which);
// What the current page's DSC values say of its rotation: 0 nothing; 1 a
// %%ViewingOrientation matrix, whose quarter turns (-1, 0, 1, 2) are in
// rotation; 2 a Landscape orientation (count text directions page by page).
int32_t DSCPageRotation(int32_t* rotation);
// The current page's plate colour (a copy, freed with PDFFree); null when none.
char* DSCPagePlateColor();
// The job is an EPS file (its first line says so).
bool DSCJobIsEPS();
// At the restore that ends the job (restore to level 0): the page an EPS job
// marked and never output is output (EPS files often leave out showpage).
void OutputEPSPageAtJobEnd(VMEventReason reason, const VMEvent* event);
// The job's parser (tests); null outside a job.
DSCParser* CurrentDSCParser();
