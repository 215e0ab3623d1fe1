/*
 * Records each image as a contour on the caller's list, counts the successes and can fail a chosen
 * call. Countdown and count share one state, which registers its reset on first use.
 */
#include "recognizer/standins/contourtracer.h"

#include "recognizer/framework/recstate.h"

namespace {

struct TracerState {
  int32_t failIn = 0;
  int32_t traces = 0;
};

void ResetTracerState();

TracerState& State() {
  static bool registered = (RegisterStateReset(ResetTracerState), true);
  (void)registered;
  static TracerState state;
  return state;
}

void ResetTracerState() { State() = TracerState(); }

}  // namespace

kwContourList::~kwContourList() {
  for (kwContour* c = head; c;) {
    // Read before the delete, which frees the link.
    kwContour* next = c->next;
    delete c;
    c = next;
  }
  head = tail = nullptr;
  count = 0;
}

void kwContourList::Append(kwContour* contour) {
  contour->next = nullptr;
  if (tail)
    tail->next = contour;
  else
    head = contour;
  tail = contour;
  ++count;
}

Status kwCharImageTracer::Begin(kwContourList& owner, const kwCharImage& image) {
  TracerState& s = State();
  // With 2 set, the first call passes and the second fails; the countdown then rests at 0, and
  // later calls pass.
  if (s.failIn > 0 && --s.failIn == 0) return RecordError(kStatusNoMemory);
  kwContour* c = new (PoolGlobals().bboPool) kwContour();
  if (!c) return RecordError(kStatusNoMemory);
  c->mode = Mode();
  c->firstRow = image.GetFirstRow();
  c->rowCount = image.runs.RowCount();
  c->runBox = image.GetRunBox();
  owner.Append(c);
  ++s.traces;
  return kStatusOk;
}

void FailNthTrace(int32_t n) { State().failIn = n; }

int32_t TraceCount() { return State().traces; }
