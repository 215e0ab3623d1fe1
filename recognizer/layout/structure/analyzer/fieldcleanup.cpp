// Field clean-up: text regions that are tables of figures have their rows
// cut into one line per field; every region treated keeps its lines in
// reading order.
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/tablerows.h"

Status kwPageStructureAnalyzerKS::CleanUpFields() {
  for (const kwBBOList::Node* x = textList->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    kwBBO& region = *x->object;
    if (Status st = SortRegionLines(region); st != kStatusOk) return st;
    if (ClassifyRegionContent(region) != 2) continue;
    if (Status st = SplitNumericTableRows(region, wordMaker); st != kStatusOk) return st;
    if (Status st = SortRegionLines(region); st != kStatusOk) return st;
  }
  return kStatusOk;
}
