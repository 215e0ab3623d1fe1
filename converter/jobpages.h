// The four pages of the Job Options dialog: their controls and how they show and store a record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/joboptions.h"
#include "platform/dialog.h"

// The dialog's own texts by number.
const char* JobDialogString(int32_t id);

// A page lives while its tab is shown. The frame calls Show when the page's
// controls were made and Store when it is left with its changed flag set.
class JobOptionsPage {
 public:
  virtual ~JobOptionsPage() = default;
  virtual DialogPage Spec() const = 0;
  virtual void Show(DialogControls& c, const JobOptionsRecord& r) = 0;
  virtual void OnEvent(DialogControls& c, int32_t id, ControlEvent event) = 0;
  // False when the values could not all be stored.
  virtual bool Store(DialogControls& c, JobOptionsRecord* r) = 0;
  bool changed = false;
};

std::unique_ptr<JobOptionsPage> MakeGeneralPage();
std::unique_ptr<JobOptionsPage> MakeCompressionPage();
std::unique_ptr<JobOptionsPage> MakeFontEmbeddingPage();
std::unique_ptr<JobOptionsPage> MakeAdvancedPage();

// Page size in units: points, picas (12 points), inches, centimetres.
double UnitFactor(int32_t units);
// The value in points shown in the unit: "%d" for points and picas, "%0.4f" otherwise.
std::string PageSizeText(int32_t points, int32_t units);
// A typed size in the unit as whole points (the fraction dropped); 0 when it holds no number.
int32_t PageSizePoints(const std::string& text, int32_t units);

// Edit filters: the text with only digits (and "." when `point`).
std::string DigitsOnly(const std::string& text, bool point);
// The number of a digits-only edit, 0 when empty.
int32_t EditNumber(const std::string& text);

// Font-name list blocks and the names they hold.
std::vector<std::string> FontNames(const char* list);
// A block for the names (taken as they are); none for no names. False when memory ran out.
bool FontNameBlock(const std::vector<std::string>& names, char** list);
