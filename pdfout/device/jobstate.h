// The job-level state of the PDF output that the writer consults, and the output's initialisation for a run of the interpreter.
#pragma once
#include <cstdint>

#include "pdfout/device/syntax.h"

struct PDFResource;

// One instance; plain globals of the output (the job and page life fills
// them as jobs start and end).
struct PDFJobState {
  int32_t initialised;          // InitPDFOutput has run for this interpreter run
  int32_t outputActive;         // the output takes marks
  int32_t jobRunning;           // a job is between its start and its end
  int32_t pageBegun;            // BeginPage has run and no mark followed
  int32_t internalErrorNumber;  // set by the writer's consistency checks, printed at job end
  PDFResource* defaultExtGState;  // the document's default graphics state (its halftone is /Default)
  PDFWriterState writer;          // the PDF file being written and its writer
};
extern PDFJobState g_pdfJob;

// Package reason 0: the attach state must be 0 or 3 (fatal otherwise); the
// temporary folder given at attach time becomes the temporary streams'
// folder; the output is inactive; the temporary-stream table, the resource
// kinds and the pooled-object kinds are made.
void InitPDFOutput();
