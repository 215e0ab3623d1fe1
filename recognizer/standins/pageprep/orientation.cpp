// Interim orientation test of page preparation: the page stays as it is.
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/layout/pageprep/preparepage.h"

Status KW_PreparingPage::ChooseOrientation(BitmapHandle image, BitmapHandle* out) {
  *out = -1;
  OrientOptions options;
  if (const kwJobInfo* job = RecognitionJobGlobals().job) options.CopyFrom(job->orientOptions);
  return TestOrientations(image, options, out);
}

Status KW_PreparingPage::TestOrientations(BitmapHandle, const OrientOptions&, BitmapHandle* out) {
  *out = -1;
  return kStatusOk;
}
