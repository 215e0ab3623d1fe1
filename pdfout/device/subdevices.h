// Form and pattern devices of the PDF output: class slots 5 to 10.
#pragma once
#include <cstdint>

#include "interp/pdfdevice.h"

PDFDevice* BeginPDFForm(const PSObject& form, const Matrix* matrix);
PDFFormRef EndPDFForm(PDFDevice* form, const PSObject& formDict);
void AbortPDFForm(PDFDevice* form);
PDFDevice* BeginPDFPattern(const PSObject& pattern, const Matrix* inverseDefault, const Matrix* patternMatrix);
PDFPatternRef EndPDFPattern(PDFDevice* pattern, const PSObject& patternDict);
void AbortPDFPattern(PDFDevice* pattern);
