/*
 * Holds the one set of colour analysis data and measures colours from its reference colour, as
 * angles or by moving them to a fixed distance. The defaults are set at start-up and again at each
 * state reset, once TheColorAnalysis() has registered for it.
 */
#include "recognizer/standins/coloranalysis.h"

#include <cmath>

#include "recognizer/framework/recstate.h"

namespace {

constexpr double kPi = 3.1415926;

ColorAnalysisData& Data() {
  static ColorAnalysisData data;
  return data;
}

void ResetColorAnalysis() {
  ColorAnalysisData& d = Data();
  d = ColorAnalysisData();
  d.defaultColour.SetAll(70);
  d.background.SetAll(255);
}

bool initialised = (ResetColorAnalysis(), true);

}  // namespace

ColorAnalysisData& TheColorAnalysis() {
  static bool registered = (RegisterStateReset(ResetColorAnalysis), true);
  (void)registered;
  (void)initialised;
  return Data();
}

void NormalizeColorTriple(ColorTriple* triple) {
  ColorVector v;
  v.FromTriple(*triple);
  v.Normalize(TheColorAnalysis().reference);
  triple->RoundFrom(v);
}

void ColorTriple::ToAngles(double* theta, double* phi) const {
  ColorVector d;
  d.FromTriple(*this);
  d.Subtract(TheColorAnalysis().reference);
  // Opposite directions from the reference thus give the same angles.
  d.Canonicalize();
  double length = std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
  if (length < 1e-9) {
    *theta = *phi = 0.0;
    return;
  }
  double cosine = d.v[2] / length;
  // Rounding can push the quotient just past 1, where acos gives no number.
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  *theta = std::acos(cosine) * 180.0 / kPi;
  *phi = std::atan2(d.v[0], d.v[1]) * 180.0 / kPi;
}
