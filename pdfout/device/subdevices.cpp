// Form and pattern devices: a PDFDevice whose content goes into the form's or the pattern cell's stream.
#include "pdfout/device/subdevices.h"

#include "interp/base/errors.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/resources/formresources.h"

namespace {

// Forms and patterns draw as pages do, without the page slots.
PDFDeviceProcs SubTemplate() {
  PDFDeviceProcs p = kPDFPageTemplate;
  p.PDFOutputPage = nullptr;
  p.PDFErasePage = nullptr;
  p.PDFEnterBeginPage = nullptr;
  p.PDFLeaveBeginPage = nullptr;
  return p;
}

// Steps 1 to 5 of a form or pattern device; null when there is nothing to draw into.
PDFDevice* NewSubDevice(int32_t kind, const Matrix& working) {
  if (!g_currentPDFDevice || !g_pdfJob.outputActive) return nullptr;
  EnsurePDFFileOpen();
  auto* d = static_cast<PDFDevice*>(PDFAllocZeroed(1, sizeof(PDFDevice)));
  if (!d) PDFRaiseLimitCheck();
  d->procs = SubTemplate();
  d->kind = kind;
  d->defaultInverse = working;
  d->matrix = working;
  d->contentStreamIndex = -1;
  d->colorAllowed = 1;
  InitPDFNameList(&d->names);
  if (!RegisterPDFDevice(d)) {
    PDFFree(d);
    PDFRaiseLimitCheck();
  }
  if (!BeginDeviceContent(d)) {
    FreeUnregisteredPDFDevice(d);
    PDFRaiseLimitCheck();
  }
  return d;
}

void FailSubDevice(PDFDevice* d) {
  EndDeviceContent(d);
  FreeUnregisteredPDFDevice(d);
}

}  // namespace

PDFDevice* BeginPDFForm(const PSObject& form, const Matrix* matrix) {
  Matrix inverse;
  InvertMatrix(matrix, &inverse);
  PDFDevice* d = NewSubDevice(kPDFDeviceForm, inverse);
  if (!d) return nullptr;
  RunGuarded([&] { BeginFormResource(d); }, [&] { FailSubDevice(d); });
  return d;
}

PDFFormRef EndPDFForm(PDFDevice* d, const PSObject& formDict) {
  // A form whose job ended while it ran has nothing left to finish.
  if (!d->contentActive) return nullptr;
  FlushDeviceContent(d);
  FormResource* r = EndFormResource(d, formDict);
  d->attached = nullptr;
  EndDeviceContent(d);
  return r;
}

void AbortPDFForm(PDFDevice* d) {
  AbortFormResource(d);
  d->attached = nullptr;
  EndDeviceContent(d);
}

PDFDevice* BeginPDFPattern(const PSObject& pattern, const Matrix* inverseDefault, const Matrix* patternMatrix) {
  PDFDevice* d = NewSubDevice(kPDFDevicePattern, *inverseDefault);
  if (!d) return nullptr;
  RunGuarded([&] { BeginPatternResource(d, pattern, patternMatrix); }, [&] { FailSubDevice(d); });
  return d;
}

PDFPatternRef EndPDFPattern(PDFDevice* d, const PSObject&) {
  if (!d->contentActive) return nullptr;
  FlushDeviceContent(d);
  PatternResource* r = EndPatternResource(d);
  d->attached = nullptr;
  EndDeviceContent(d);
  return r;
}

void AbortPDFPattern(PDFDevice* d) {
  AbortPatternResource(d);
  d->attached = nullptr;
  EndDeviceContent(d);
}
