/*
 * Lets the document's fonts hold copies of the matcher's prototypes. RegisterFontSampleOps hands
 * the font table the functions here; a font then passes a key to make a sample, compares samples
 * to decide whether to sum them, and destroys those it drops.
 */
#include "recognizer/recog/matcher/fontsamples.h"

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "recognizer/recog/matcher/matchengine.h"
#include "recognizer/recog/matcher/prototype.h"

namespace {

kwProtoImage* SampleImageOf(kwCharPrototype* sample) { return sample ? sample->SampleImage() : nullptr; }

// A sample is on no chain: deleting it frees it alone.
void DestroySample(kwCharPrototype* sample) { delete sample; }

}  // namespace

Status CompareFontSamples(kwCharPrototype* one, kwCharPrototype* other, int16_t* dx, int16_t* dy, int16_t* score) {
  *dx = *dy = *score = 0;
  // Without the engine's masks and tables every comparison would look perfect.
  if (!one || !other || !MatchEngine().ready || !other->image.bitmaps[kImage]) return kStatusBadArgument;
  int16_t mismatch = 0;
  int32_t percent = 0;
  // On failure the caller gets this status and a score still at 0, so only kStatusOk makes the
  // offset and score meaningful.
  const Status s = one->CompareWith(*other, true, kScoreLoose, &mismatch, &percent, 0, dx, dy);
  if (s != kStatusOk) return s;
  *score = static_cast<int16_t>(percent);
  return kStatusOk;
}

Status MakeFontSample(int16_t key, kwCharPrototype** sample) {
  *sample = nullptr;
  auto* db = dynamic_cast<kwCharMatchDB*>(TheBlackboard().GetResource(kMatchDBResource));
  kwCharPrototype* p = db ? db->FindPrototype(key) : nullptr;
  // A missing database, an unknown key or a template not yet learned (seenCount -1) is no error:
  // the result is kStatusOk with a null sample, so callers must test the pointer too.
  if (!p || p->seenCount < 0 || !p->image.bitmaps[kImage]) return kStatusOk;
  *sample = p->CopyAsSample();
  return *sample ? kStatusOk : kStatusNoMemory;
}

void RegisterFontSampleOps() {
  CharPrototypeOps ops;
  ops.compare = CompareFontSamples;
  ops.image = SampleImageOf;
  ops.destroy = DestroySample;
  ops.sampleOf = MakeFontSample;
  RegisterCharPrototypeOps(ops);
}
