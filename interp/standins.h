// Stand-ins for the rasterizer, font, charpath-show and pdfmark entry points that the built parts call, until those subsystems exist.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/showcontext.h"
#include "interp/initreason.h"
#include "interp/paths/fillsinks.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"

struct CIEParams;
struct DeviceRecord;
struct GState;

// --- fonts --------------------------------------------------------------------------------------




// --- the PDF output's document structure (pdfmark and the DSC client) ---------------------------
// Until pdfmark and the DSC client exist no pdfmark is kept, so each of these
// answers what a job without pdfmarks and DSC comments gives.

struct ObjHashTable;

// pdfmark's two dispatchers: the gathered operands (a dictionary of the
// pairs, or an array for the positional kinds) are dropped.
void DispatchPdfmark(const PSObject& operands, const PSObject& kind);
void DispatchPdfmarkArray(const PSObject& operands, const PSObject& kind);
// The object number pdfmark reserved for a named object ("Catalog",
// "DocInfo", "Page%d", or a name object); 0: none.
int32_t NamedObjectNumber(const char* text);
int32_t NamedObjectNumberOf(const PSObject& name);
// Writes the entries of the named object's dictionary when it is defined.
void WriteNamedDictEntries(const char* text);
void WriteNamedDictEntriesOf(const PSObject& name);
// Writes the pdfmark values of a table that holds entries (property lists,
// pdfmark stream dictionaries); fatal until pdfmark values exist.
void WritePdfmarkDictEntries(ObjHashTable* entries);
// The DOCVIEW open action and page mode in the Catalog.
void WriteDocViewEntries();
// The document crop box set by the PAGES pdfmark; false when none.
bool PdfmarkDocumentCropBox(int32_t box[4]);
// The top objects of the outline tree, the article threads, the name tree
// and the Dests dictionary, written at file end; 0 when there is none.
int32_t WriteOutlines();
int32_t WriteThreads();
int32_t WriteNameTree();
int32_t WriteDestsDictionary();
// The named objects still pending at file end, and pdfmark's per-file state.
void WritePendingNamedObjects();
void ResetPdfmarkState();
