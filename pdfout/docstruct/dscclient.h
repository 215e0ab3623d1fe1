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
// A page box in default user space: its lower left corner and its size.
struct EPSPageBox {
  int32_t x, y, width, height;
};
// At the output of a page whose size is width x height: an EPS job whose
// prolog has not ended, so that its bounding box never set the page size,
// takes the box as the page's box (sized and centred as at the prolog's
// end); so do its later pages of that size. False when the page keeps its
// size.
bool DSCEPSPageBox(int32_t width, int32_t height, EPSPageBox* box);
// At a restore, the page an EPS job marked and never output is output (EPS
// files often leave out showpage): at the restore that ends the job
// (restore to level 0), and at one that takes the page's device away.
void OutputEPSPageAtJobEnd(VMEventReason reason, const VMEvent* event);
// While a restore runs: the page device's page was output by it (above), so
// the EndPage of the device's deactivation makes no second, empty page.
bool DSCPageOutputAtRestore(const PDFDevice* page);
// The job's parser (tests); null outside a job.
DSCParser* CurrentDSCParser();
