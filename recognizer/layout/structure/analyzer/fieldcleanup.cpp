// Field clean-up: text regions that are tables of figures or contents lists
// with dot leaders have their lines cut into one line per field; every
// region keeps its lines in reading order.
#include "recognizer/layout/structure/analyzer/leaders.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/tablerows.h"

Status kwPageStructureAnalyzerKS::CleanUpFields() {
  for (const kwBBOList::Node* x = textList->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    kwBBO& region = *x->object;
    if (Status st = SortRegionLines(region); st != kStatusOk) return st;
    const int16_t kind = ClassifyRegionContent(region);
    if (kind != 2 && kind != 3) continue;
    const Status st = kind == 2 ? SplitNumericTableRows(region, wordMaker) : SplitLeaderLines(region, wordMaker, wordMerger);
    if (st != kStatusOk) return st;
    if (Status st = SortRegionLines(region); st != kStatusOk) return st;
  }
  return kStatusOk;
}
