// The Advanced page: prologue and epilogue, what is preserved, and colour conversion.
#include "converter/jobpages.h"

namespace {

// Maps the colour, prologue and preservation settings of a job record onto check boxes, two combos
// and three radio buttons. One table of check boxes drives the layout, the loading and the saving;
// the combos and radio buttons are handled by hand beside it. The page keeps no values of its own:
// events only raise the changed flag, and the controls hold the edits until Store reads them back.
constexpr int32_t kPrologue = 1200;
constexpr int32_t kTransfer = 1202;
constexpr int32_t kUcr = 1203;
constexpr int32_t kUnchanged = 1207;
constexpr int32_t kIndependent = 1208;
constexpr int32_t kDependent = 1209;

struct CheckField {
  int32_t id;
  const char* text;
  int32_t JobOptionsRecord::* field;
};
// The order here is the order of rows on the page, so ids need not ascend. An id added here must
// also lie within the range that OnEvent accepts, or its clicks do not raise the changed flag.
const CheckField kChecks[] = {
    {kPrologue, "Vaprill with prologue.ps / epilogue.ps", &JobOptionsRecord::ProcessPrologueAndEpilogue},
    {1201, "Preserve OPI Comments", &JobOptionsRecord::PreserveOPIComments},
    {1204, "Preserve Overprint Settings", &JobOptionsRecord::PreserveOverprintSettings},
    {1206, "Preserve Halftone Screen Information", &JobOptionsRecord::PreserveHalftoneInfo},
    {1205, "Convert CMYK Images to RGB", &JobOptionsRecord::ConvertCMYKImagesToRGB},
};

class AdvancedPage : public JobOptionsPage {
 public:
  DialogPage Spec() const override {
    DialogPage p;
    p.title = JobDialogString(200);
    int32_t row = 0;
    for (const auto& k : kChecks) p.controls.push_back({k.id, ControlType::kCheck, k.text, row++, 0, 2});
    p.controls.push_back({0, ControlType::kLabel, "Transfer Functions", row, 0});
    p.controls.push_back({kTransfer, ControlType::kCombo, "", row++, 1});
    p.controls.push_back({0, ControlType::kLabel, "Under Color Removal / Black Generation", row, 0});
    p.controls.push_back({kUcr, ControlType::kCombo, "", row++, 1});
    p.controls.push_back({0, ControlType::kGroup, "Color Conversion", row++, 0, 2});
    p.controls.push_back({kUnchanged, ControlType::kRadio, "Unchanged", row++, 0, 2});
    p.controls.push_back({kIndependent, ControlType::kRadio, "Device Independent (More Accurate)", row++, 0, 2});
    p.controls.push_back({kDependent, ControlType::kRadio, "Device Dependent (Faster Display)", row++, 0, 2});
    return p;
  }

  void Show(DialogControls& c, const JobOptionsRecord& r) override {
    for (const auto& k : kChecks) c.SetChecked(k.id, r.*k.field != 0);
    // The prologue choice is open only while FolderOptions is 0. Store reads the box in either
    // case.
    c.Enable(kPrologue, r.FolderOptions == 0);
    c.SetItems(kTransfer, {JobDialogString(2090), JobDialogString(2091), JobDialogString(2092)});
    c.Choose(kTransfer, r.TransferFunctionInfo);
    c.SetItems(kUcr, {JobDialogString(2090), JobDialogString(2091)});
    c.Choose(kUcr, r.UCRandBGInfo);
    // The buttons do not follow the numbers: the second button stands for 2 and the third for 1.
    // Any other value shows as Unchanged, so a record holding 5 is stored back as 0.
    int32_t radio = r.ColorConversionStrategy == 2 ? kIndependent : r.ColorConversionStrategy == 1 ? kDependent : kUnchanged;
    c.SetChecked(radio, true);
  }

  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override {
    if (id < 1200 || id > 1209) return;
    // Combos count on kChanged, check boxes and radio buttons on kClicked.
    if (id == kTransfer || id == kUcr) {
      if (event == ControlEvent::kChanged) changed = true;
    } else if (event == ControlEvent::kClicked) {
      changed = true;
    }
  }

  bool Store(DialogControls& c, JobOptionsRecord* r) override {
    for (const auto& k : kChecks) r->*k.field = c.Checked(k.id) ? 1 : 0;
    // A negative row means nothing is chosen; the record then keeps its value.
    if (c.Chosen(kTransfer) >= 0) r->TransferFunctionInfo = c.Chosen(kTransfer);
    if (c.Chosen(kUcr) >= 0) r->UCRandBGInfo = c.Chosen(kUcr);
    r->ColorConversionStrategy = c.Checked(kIndependent) ? 2 : c.Checked(kDependent) ? 1 : 0;
    return true;
  }
};

}  // namespace

std::unique_ptr<JobOptionsPage> MakeAdvancedPage() { return std::make_unique<AdvancedPage>(); }
