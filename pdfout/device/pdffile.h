// The PDF file's life: creation with its header, the closing sections (Catalog, Info, cross-reference table, trailer) and abort.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Opens the file for writing (message and ioerror when it cannot be made),
// resets the writer state, seeds the identifier digest with the clock and
// the path, and writes the header.
void CreatePDFFile(const char* path);
// "%PDF-1.1" or "%PDF-1.2" and the binary comment line: 17 bytes.
void WritePDFHeader();
// Document resources, page tree, document structure, Catalog, Info, pending
// named objects, cross-reference table and trailer; then the file is closed.
void FinishPDFFile();
// Closes and deletes a file being written.
void AbortPDFFile();
// Frees the writer state, the page table and tree and pdfmark's per-file state.
void ResetPDFFileState();

// Answers the Catalog's number.
int32_t WriteCatalog(int32_t pages, int32_t outlines, int32_t threads, int32_t names, int32_t dests);
// Once per file: the job's own values, or (with a DOCINFO dictionary, not
// null) its entries with the job's values for the standard keys it lacks.
void WriteDocInfo(const PSObject* dictionary);
// Internal error 4 (and the message) for a number never written; answers the Size.
int32_t WriteXrefTable();
void WritePDFTrailer(int32_t root, int32_t info, int32_t startxref, int32_t size, const uint8_t digest[16]);
