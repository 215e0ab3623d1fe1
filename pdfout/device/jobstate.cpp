// The job-level state of the PDF output that the writer consults, and the output's initialisation for a run of the interpreter.
#include "pdfout/device/jobstate.h"

#include "pdfout/content/encodings.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/fauxfonts.h"
#include "pdfout/fonts/keptfonts.h"

#include "interp/base/messages.h"
#include "interp/pdfdevice.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fatalids.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pooledobjects.h"
#include "pdfout/resources/pools.h"

PDFJobState g_pdfJob{};

void InitPDFOutput() {
  int32_t state = PDFAttachState();
  if (state != 0 && state != kPDFAttached) FatalSystemError(kFatalAttachState);
  g_pdfJob = PDFJobState{};
  // What a previous run kept lived in the memory of that run.
  ForgetPDFWriterState();
  ForgetPageTable();
  ForgetWriterParamCaches();
  g_pdfFileParams = PDFFileParams{};
  SetTempStreamFolder(PDFTempFolder());
  InitTempStreams();
  InitResourceKinds();
  SetPooledObjectKinds(g_contentClasses, kContentClassCount);
  InitPooledObjectKinds();
  ResetPDFJobLife();
  ForgetLivePDFDevices();
  ForgetDefinedEncodings();
  ResetFontResourceCache();
  ForgetKeptFonts();
  InstallKeptFontHooks();
  InstallSubstFontLookup();
  g_pdfDeviceClass = &kPDFOutputClass;
  g_currentPDFDevice = nullptr;
  g_pdfJob.initialised = 1;
}
