// The output package: package 6's init, its operators (pdfmark and the output controls) and its collector and restore hooks.
#pragma once
#include <cstdint>

#include "interp/initreason.h"
#include "interp/opsets.h"

// Reason 1 binds the name table and registers the sets kOpSetPdfmark and kOpSetPDFOutput; reason 0
// registers the collector and restore procedures and initialises the output.
void OutputPackageInit(InitReason reason);

// mark operands kind pdfmark -: without a current PDF device the operands
// and the mark are dropped; otherwise they go to pdfmark's dispatchers.
void PdfmarkOperator();
// first second PDFOutputControl -: a negative integer first value says
// that setvaprillerparams changed the writer parameters; otherwise a zero
// second value ends the PDF device and the output, and a zero first value
// ends the current page.
void PDFOutputControl();
// bool SetPDFOutputEnabled -: the output is active when a job runs and the value is true.
void SetPDFOutputEnabled();
