/*
 * Answers with a fixed white background and new, empty areas; the raster is tested for null but
 * its cells are not read.
 */
#include "recognizer/standins/pageprep/coloranalyzer.h"

kwColorAnalyzer::kwColorAnalyzer(kwPageRaster* colourRaster) : raster_(colourRaster) {}

Status kwColorAnalyzer::Run() {
  if (!raster_) return RecordError(kStatusWrongObject);
  background_.SetAll(70);
  return kStatusOk;
}

Status kwColorAnalyzer::EmptyArea(kwRectSet** out) {
  *out = nullptr;
  kwRectSet* set = new (PoolGlobals().ksPool) kwRectSet();
  // A set can be allocated and still lack its head; it is then given back and out stays null.
  if (!set || !set->HasHead()) {
    PoolDelete(set);
    return RecordError(kStatusNoMemory);
  }
  *out = set;
  return kStatusOk;
}

Status kwColorAnalyzer::SampleColourArea(const ColorTriple&, int32_t, kwRectSet** out) { return EmptyArea(out); }

Status kwColorAnalyzer::SampleClassArea(int16_t, int32_t, kwRectSet** out) { return EmptyArea(out); }
