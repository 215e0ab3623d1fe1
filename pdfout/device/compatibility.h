// The compatibility level of the output on one scale: the viewer generation a user picks (2.1 or 3.0) and the PDF version written for it (1.1 or 1.2).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// 2.1 is PDF 1.1: no Flate, LZW for lossless images, a form's resources
// also the page's. 3.0 is PDF 1.2: Flate, compact fonts, name trees.
enum class PDFCompatibility : int32_t {
  PDF11 = 0,
  PDF12 = 1,
};

// The writer parameter's number: 1.1 or 1.2 (the header's "%PDF-%1.1f").
float PDFVersionNumber(PDFCompatibility level);
// The viewer generation as the settings and the summary write it: "2.1" or "3.0".
const char* CompatibilitySettingsText(PDFCompatibility level);

// A CompatibilityLevel number as the writer reads it: 1.2 from 1.2 on (a
// hair below counts, as a real that went through text may lie), else 1.1.
PDFCompatibility CompatibilityOfPDFVersion(float version);
// A CompatibilityLevel number of job-options text: a level for a number near
// one (1.1 and below, or 1.2 as above and beyond), none for one between them.
std::optional<PDFCompatibility> CompatibilityOfOptionNumber(float version);
// A settings value ("2.1", "3.0"; leading blanks and tabs skipped): 2.1
// below the middle of the two generations (2.55), 3.0 from there on; none
// when the text starts with no number, or for 0, which says that no level
// was chosen yet.
std::optional<PDFCompatibility> CompatibilityFromSettingsText(std::string_view text);
