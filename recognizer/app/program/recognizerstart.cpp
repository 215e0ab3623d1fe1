/*
 * Brings the recognizer up for the server and takes it down again. The start makes the pools,
 * prepares contour tracing and the image maker, and registers the knowledge sources one group
 * after another. It then hands the local functions to the debugging reports and the word window as
 * hooks. The hooks run later, so they look up the matcher or read the sample at the time of the
 * call and must cope with either being empty.
 */
#include "recognizer/app/program/recognizerstart.h"

#include "recognizer/app/debugframe.h"
#include "recognizer/app/mergedb.h"
#include "recognizer/app/program/wordcuttingwindow.h"
#include "recognizer/app/wordview.h"
#include "recognizer/framework/statcounter.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/lines/makercontours.h"
#include "recognizer/layout/pageprep/preparepage.h"
#include "recognizer/layout/regionfind/colourks.h"
#include "recognizer/layout/regionfind/displaysupport.h"
#include "recognizer/layout/regionfind/regionks.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/lpanalysis.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/fonts/fontsegregator.h"
#include "recognizer/recog/matcher/charmatcher.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "recognizer/recog/matcher/prototype.h"
#include "recognizer/recog/memoryreport.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/serverfeatures.h"
#include "recognizer/recog/wordcutter.h"
#include "recognizer/recog/wordcuttingview.h"
#include "recognizer/recog/words/wordmaker.h"

namespace {

// The debugging reports' memory report: the blackboard's, in the asked style.
void WriteBlackboardMemoryReport(std::ostream& out, int32_t style) {
  // Style 0 is one form and any other number the second. It is set beforehand because the print
  // call takes no style.
  SetStatsDumpStyle(style != 0);
  PrintBlackboardMemoryReport(out);
}

// The word window's picture of a font sample: the matcher's unshifted image.
bool ReadSamplePicture(const kwCharPrototype* sample, kwTemplatePicture* out) {
  // The picture borrows the sample's bitmap instead of copying it, so it may be used only while
  // the sample keeps its image. When the answer is false, out is left as it was.
  const kwBitImage& image = sample->image;
  if (!image.bitmaps[kImage] || image.width == 0 || image.height == 0) return false;
  out->width = static_cast<int16_t>(image.width);
  out->height = static_cast<int16_t>(image.height);
  out->rowBytes = static_cast<int16_t>(image.bytesPerRow);
  out->bits = image.bitmaps[kImage];
  return true;
}

// The word window's matching template: the character matcher's prototype of the reference.
const kwCharPrototype* FindMatchingTemplate(int16_t templateId) {
  // The cast gives null when the slot is empty or holds another kind of source. The matcher can
  // also be there without a database, as before a job, and then no template is found.
  auto* matcher = dynamic_cast<kwCharMatcherKS*>(GetKS(kCharMatcherId));
  return matcher && matcher->database ? matcher->database->FindPrototype(templateId) : nullptr;
}

}  // namespace

// Call it after ResetRecognizerState and before anything allocates from the pools; ServerMain
// creates the application object, which comes from the UI pool, only afterwards.
void StartServerRecognizer() {
  RegisterLineKnowledgeSources();
  CreatePools();
  // The image maker traces contours through the lines library; it is made
  // before the first job and given back at the end.
  RegisterContourTracing();
  // The returned image maker is not needed here; the call stands at this place so that the maker
  // finds the contour tracing already registered.
  TheImageMaker();
  InstallCharClassTable();
  RegisterPreparePageKS();
  RegisterColourKnowledgeSources();
  RegisterWordKnowledgeSources();
  RegisterPageStructureKS();
  RegisterLPAnalysisKS();
  RegisterDisplaySupport();
  RegisterRegionKnowledgeSources();
  RegisterRecognitionKnowledgeSources();
  RegisterFontKnowledgeSources();
  RegisterCharMatcherKnowledgeSources();
  SetMergeDatabaseReader(ReadMergeDatabaseInto);
  RegisterWordCuttingView(&ServerWordCuttingViewer());
  RegisterServerFeatureSource();
  SetMemoryReportWriter(WriteBlackboardMemoryReport);
  SetSamplePictureReader(ReadSamplePicture);
  SetMatchingTemplateFinder(FindMatchingTemplate);
}

// Only the image maker is given back here. The hooks set by the start stay installed until someone
// sets them to null, as the tests do.
void StopServerRecognizer() { ShutdownImageMaker(); }
