/*
 * Gathers and prints memory figures in three passes: the counters are cleared, each page the
 * blackboard's iterator yields adds itself and what it holds, and the totals are written out. The
 * counters outlive a call, so the order matters: without the clearing a second report would add to
 * the first, and clearing after the counting would wipe the figures.
 */
#include "recognizer/recog/memoryreport.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"

void PrintBlackboardMemoryReport(std::ostream& out) {
  out << "BlackBoard Memory By BBOs & KSEntries:" << "\n";
  kwBBOListIterator* pages = TheBlackboard().GetTypeIterator(BBO_PAGE);
  ResetBBOMemory();
  ResetBBOListMemory();
  KW_CHAR::ResetMemStats();
  kwCharResult::ResetMemStats();
  ResetBlobMemory();
  PageMemStats().Reset();
  kwRegion::ResetMemStats();
  kwTextLine::ResetMemStats();
  kwWordResult::ResetMemStats();
  WordMemStats().Reset();
  GrBlockMemStats().Reset();
  GrLineMemStats().Reset();
  // With no iterator the counting is skipped, and the sections below still print from the cleared
  // counters.
  if (pages)
    for (pages->Restart(); pages->HasMore();) pages->NextBBO().AccountMemoryOf(true);
  PrintBBOMemory(out);
  PrintBBOListMemory(out);
  KW_CHAR::ReportMemoryUse(out);
  kwCharResult::ReportMemoryUse(out);
  PrintBlobMemory(out);
  PageMemStats().PrintOn(out);
  kwRegion::ReportMemoryUse(out);
  kwTextLine::ReportMemoryUse(out);
  kwWordResult::ReportMemoryUse(out);
  WordMemStats().PrintOn(out);
  GrBlockMemStats().PrintOn(out);
  GrLineMemStats().PrintOn(out);
}
