// The compatibility level: its two faces and the readings of the numbers and texts that stand for it.
#include "pdfout/device/compatibility.h"

#include <charconv>

namespace {

constexpr float kVersion11 = 1.1f;
constexpr float kVersion12 = 1.2f;
// Job-options text names 1.1 with a number up to this one.
constexpr float kNearVersion11 = 1.101f;
// A viewer generation from here on stands for 3.0.
constexpr float kMiddleGeneration = 2.55f;

}  // namespace

float PDFVersionNumber(PDFCompatibility level) { return level == PDFCompatibility::PDF12 ? kVersion12 : kVersion11; }

const char* CompatibilitySettingsText(PDFCompatibility level) {
  return level == PDFCompatibility::PDF12 ? "3.0" : "2.1";
}

PDFCompatibility CompatibilityOfPDFVersion(float version) {
  return version + 0.0001f >= kVersion12 ? PDFCompatibility::PDF12 : PDFCompatibility::PDF11;
}

std::optional<PDFCompatibility> CompatibilityOfOptionNumber(float version) {
  PDFCompatibility level = CompatibilityOfPDFVersion(version);
  if (level == PDFCompatibility::PDF12 || version <= kNearVersion11) return level;
  return std::nullopt;
}

std::optional<PDFCompatibility> CompatibilityFromSettingsText(std::string_view text) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  float generation = 0;
  auto r = std::from_chars(text.data() + at, text.data() + text.size(), generation);
  if (r.ec != std::errc() || generation == 0.0f) return std::nullopt;
  return generation < kMiddleGeneration ? PDFCompatibility::PDF11 : PDFCompatibility::PDF12;
}
