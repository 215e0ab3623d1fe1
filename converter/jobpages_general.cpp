// The General page: compatibility, ASCII output, default page size in a unit, and resolution.
#include "converter/jobpages.h"

namespace {

// Shows and stores the compatibility level, ASCII output, page size and resolution. The page size
// is kept in whole points while the boxes show it in the chosen unit. Typing only marks a box;
// TakeTyped turns its text into points when the focus leaves, before the unit changes, or at
// Store. The quiet_ flag keeps the page's own text changes from being taken for typing.
constexpr int32_t kLevel = 1001;
constexpr int32_t kAscii = 1003;
constexpr int32_t kWidth = 1005;
constexpr int32_t kHeight = 1006;
constexpr int32_t kUnits = 1007;
constexpr int32_t kResolution = 1008;

class GeneralPage : public JobOptionsPage {
 public:
  DialogPage Spec() const override {
    DialogPage p;
    p.title = JobDialogString(197);
    p.controls = {
        {0, ControlType::kLabel, "Compatibility:", 0, 0},
        {kLevel, ControlType::kCombo, "", 0, 1, 3},
        {kAscii, ControlType::kCheck, "ASCII Format", 1, 0, 4},
        {0, ControlType::kLabel, "Width:", 2, 0},
        {kWidth, ControlType::kEdit, "", 2, 1, 1, 7, 80},
        {0, ControlType::kLabel, "x Height:", 2, 2},
        {kHeight, ControlType::kEdit, "", 2, 3, 1, 7, 80},
        {kUnits, ControlType::kCombo, "", 2, 4},
        {0, ControlType::kLabel, "Default Resolution:", 3, 0},
        {kResolution, ControlType::kEdit, "", 3, 1, 1, 4, 60},
        {0, ControlType::kLabel, "dpi", 3, 2},
    };
    return p;
  }

  void Show(DialogControls& c, const JobOptionsRecord& r) override {
    c.SetItems(kLevel, {JobDialogString(2110), JobDialogString(2111)});
    // Any level other than PDF12 shows as the first row, and Store then writes PDF11.
    c.Choose(kLevel, r.CompatibilityLevel == PDFCompatibility::PDF12 ? 1 : 0);
    c.SetChecked(kAscii, r.ASCII85EncodePages != 0);
    width_ = r.PageWidth;
    height_ = r.PageHeight;
    // A unit outside the combo's four rows falls back to the first.
    units_ = r.PageSizeUnits >= 0 && r.PageSizeUnits <= 3 ? r.PageSizeUnits : 0;
    widthTyped_ = heightTyped_ = false;
    c.SetItems(kUnits, {JobDialogString(2050), JobDialogString(2051), JobDialogString(2052), JobDialogString(2053)});
    c.Choose(kUnits, units_);
    ShowSize(c);
    c.SetText(kResolution, std::to_string(r.HWResolution));
  }

  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override {
    if (quiet_) return;  // our own text changes
    switch (id) {
      case kWidth:
      case kHeight:
        if (event == ControlEvent::kChanged) {
          Filter(c, id, true);
          (id == kWidth ? widthTyped_ : heightTyped_) = true;
          changed = true;
        } else if (event == ControlEvent::kFocusLost) {
          TakeTyped(c);
        }
        break;
      case kResolution:
        if (event == ControlEvent::kChanged) {
          Filter(c, id, false);
          changed = true;
        }
        break;
      case kUnits:
        if (event == ControlEvent::kChanged && c.Chosen(kUnits) >= 0) {
          // Must come before units_ changes, since the typed text is still in the old unit. With
          // 8.5 typed in inches it gives 612 points, and ShowSize then writes 51 for picas.
          TakeTyped(c);
          units_ = c.Chosen(kUnits);
          ShowSize(c);
          changed = true;
        }
        break;
      case kLevel:
        if (event == ControlEvent::kChanged) changed = true;
        break;
      case kAscii:
        if (event == ControlEvent::kClicked) changed = true;
        break;
      default:
        break;
    }
  }

  bool Store(DialogControls& c, JobOptionsRecord* r) override {
    // The focus may still be in a size box, so its text is taken here.
    TakeTyped(c);
    r->CompatibilityLevel = c.Chosen(kLevel) == 1 ? PDFCompatibility::PDF12 : PDFCompatibility::PDF11;
    r->ASCII85EncodePages = c.Checked(kAscii) ? 1 : 0;
    r->PageWidth = width_;
    r->PageHeight = height_;
    r->PageSizeUnits = units_;
    // An empty box stores 0.
    r->HWResolution = EditNumber(DigitsOnly(c.Text(kResolution), false));
    return true;
  }

 private:
  void Filter(DialogControls& c, int32_t id, bool point) {
    std::string t = c.Text(id);
    std::string kept = DigitsOnly(t, point);
    if (kept == t) return;
    quiet_ = true;
    c.SetText(id, kept);
    quiet_ = false;
  }
  // A size typed and not yet taken (its box did not lose the focus) counts as taken now.
  void TakeTyped(DialogControls& c) {
    // Only typed text is converted, because shown text can be rounded: 78 points appear as 1.0833
    // inches, which read back is 77.9976 and would become 77.
    if (widthTyped_) width_ = PageSizePoints(c.Text(kWidth), units_);
    if (heightTyped_) height_ = PageSizePoints(c.Text(kHeight), units_);
    widthTyped_ = heightTyped_ = false;
  }
  void ShowSize(DialogControls& c) {
    quiet_ = true;
    c.SetText(kWidth, PageSizeText(width_, units_));
    c.SetText(kHeight, PageSizeText(height_, units_));
    quiet_ = false;
  }

  // Both sizes are in points, whatever unit is shown.
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t units_ = 0;
  bool widthTyped_ = false;
  bool heightTyped_ = false;
  bool quiet_ = false;
};

}  // namespace

std::unique_ptr<JobOptionsPage> MakeGeneralPage() { return std::make_unique<GeneralPage>(); }
