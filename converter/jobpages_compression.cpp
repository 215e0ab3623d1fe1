// The Compression page: page content compression and, per image class, downsampling and compression.
#include "converter/jobpages.h"

namespace {

// Shows and stores how page content and three classes of images are compressed. A table gives each
// image class its control ids and record fields, so that one loop body serves all classes in the
// layout, in Show, in OnEvent and in Store. The monochrome class has no automatic compression,
// which its zero ids and null field pointers express. The check boxes decide which combos and
// edits are enabled, and the edits stay in the controls until Store copies them to the record.
constexpr int32_t kCompressPages = 1100;

// One image class's controls (0: none) and fields.
struct ImageGroup {
  const char* title;
  // The ids automatic and autoCombo are either both set or both 0; the code tests automatic alone
  // before it uses either for a control.
  int32_t downsample, type, resolution, automatic, manual, manualCombo, autoCombo;
  int32_t JobOptionsRecord::* downsampleField;
  int32_t JobOptionsRecord::* typeField;
  int32_t JobOptionsRecord::* resolutionField;
  // Null where automatic is 0, as is autoFilterField, so both may be followed only after that id
  // was tested.
  int32_t JobOptionsRecord::* autoField;
  int32_t JobOptionsRecord::* encodeField;
  int32_t JobOptionsRecord::* autoFilterField;
  int32_t JobOptionsRecord::* filterField;
};

const ImageGroup kGroups[] = {
    {"Color Bitmap Images", 1110, 1111, 1112, 1113, 1114, 1115, 1116, &JobOptionsRecord::DownsampleColorImages,
     &JobOptionsRecord::ColorImageDownsampleType, &JobOptionsRecord::ColorImageResolution,
     &JobOptionsRecord::AutoFilterColorImages, &JobOptionsRecord::EncodeColorImages,
     &JobOptionsRecord::ColorAutoFilter, &JobOptionsRecord::ColorImageFilter},
    {"Grayscale Bitmap Images", 1120, 1121, 1122, 1123, 1124, 1125, 1126, &JobOptionsRecord::DownsampleGrayImages,
     &JobOptionsRecord::GrayImageDownsampleType, &JobOptionsRecord::GrayImageResolution,
     &JobOptionsRecord::AutoFilterGrayImages, &JobOptionsRecord::EncodeGrayImages, &JobOptionsRecord::GrayAutoFilter,
     &JobOptionsRecord::GrayImageFilter},
    {"Monochrome Bitmap Images", 1130, 1131, 1132, 0, 1134, 1135, 0, &JobOptionsRecord::DownsampleMonoImages,
     &JobOptionsRecord::MonoImageDownsampleType, &JobOptionsRecord::MonoImageResolution, nullptr,
     &JobOptionsRecord::EncodeMonoImages, nullptr, &JobOptionsRecord::MonoImageFilter},
};

std::vector<std::string> Strings(std::initializer_list<int32_t> ids) {
  std::vector<std::string> s;
  for (int32_t id : ids) s.emplace_back(JobDialogString(id));
  return s;
}

class CompressionPage : public JobOptionsPage {
 public:
  DialogPage Spec() const override {
    DialogPage p;
    p.title = JobDialogString(198);
    p.controls.push_back({kCompressPages, ControlType::kCheck, "Compress text and line art", 0, 0, 4});
    // Row 0 holds the page compression box. A class with automatic compression takes four rows,
    // one without takes three: colour fills rows 1 to 4, grayscale 5 to 8 and monochrome 9 to 11.
    int32_t row = 1;
    for (const auto& g : kGroups) {
      p.controls.push_back({0, ControlType::kGroup, g.title, row++, 0, 4});
      p.controls.push_back({g.downsample, ControlType::kCheck, "", row, 0});
      p.controls.push_back({g.type, ControlType::kCombo, "", row, 1});
      p.controls.push_back({g.resolution, ControlType::kEdit, "", row, 2, 1, 4, 60});
      p.controls.push_back({0, ControlType::kLabel, "dpi", row++, 3});
      if (g.automatic) {
        p.controls.push_back({g.automatic, ControlType::kCheck, "Automatic Compression:", row, 0});
        p.controls.push_back({g.autoCombo, ControlType::kCombo, "", row++, 1, 3});
      }
      p.controls.push_back({g.manual, ControlType::kCheck, "Manual Compression:", row, 0});
      p.controls.push_back({g.manualCombo, ControlType::kCombo, "", row++, 1, 3});
    }
    return p;
  }

  void Show(DialogControls& c, const JobOptionsRecord& r) override {
    // The labels follow the level the record has now.
    bool zip = r.CompatibilityLevel == PDFCompatibility::PDF12;
    c.SetChecked(kCompressPages, r.CompressPages != 0);
    for (const auto& g : kGroups) {
      c.SetItems(g.type, Strings({2080, 2081}));
      c.SetChecked(g.downsample, r.*g.downsampleField != 0);
      c.Choose(g.type, r.*g.typeField);
      c.SetText(g.resolution, std::to_string(r.*g.resolutionField));
      if (g.automatic) {
        // Only the wording depends on the level. Both lists have five entries, and both manual
        // lists below have seven, so a stored row number fits either one.
        c.SetItems(g.autoCombo, zip ? Strings({2130, 2131, 2132, 2133, 2134}) : Strings({2120, 2121, 2122, 2123, 2124}));
        c.SetChecked(g.automatic, r.*g.autoField != 0);
        c.Choose(g.autoCombo, r.*g.autoFilterField);
        c.SetItems(g.manualCombo, zip ? Strings({2000, 2001, 2002, 2003, 2004, 2036, 2037})
                                      : Strings({2000, 2001, 2002, 2003, 2004, 2005, 2006}));
      } else {
        // Only the third of the four entries changes its text with the level.
        c.SetItems(g.manualCombo, Strings({2030, 2031, zip ? 2035 : 2032, 2033}));
      }
      c.SetChecked(g.manual, r.*g.encodeField != 0);
      c.Choose(g.manualCombo, r.*g.filterField);
      // Comes after the check boxes were set, because it reads them and not the record.
      EnableGroup(c, g);
    }
  }

  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override {
    if (id == kCompressPages) {
      if (event == ControlEvent::kClicked) changed = true;
      return;
    }
    for (const auto& g : kGroups) {
      if (id == g.resolution) {
        if (event != ControlEvent::kChanged) return;
        std::string t = c.Text(id);
        std::string kept = DigitsOnly(t, false);
        // The text is written back only when the filter removed something: "30a0" becomes "300".
        // Should that write raise kChanged again, the second pass finds nothing to remove and the
        // exchange ends.
        if (kept != t) c.SetText(id, kept);
        changed = true;
        return;
      }
      if (id == g.type || id == g.manualCombo || id == g.autoCombo) {
        if (event == ControlEvent::kChanged) changed = true;
        return;
      }
      if (id == g.downsample || id == g.automatic || id == g.manual) {
        if (event != ControlEvent::kClicked) return;
        // Automatic and manual compression exclude each other; both may be off.
        if (g.automatic && id == g.automatic && c.Checked(g.automatic)) c.SetChecked(g.manual, false);
        // With Automatic on, checking Manual clears Automatic, and EnableGroup then closes the
        // automatic combo and opens the manual one. Unchecking Manual does not bring Automatic
        // back. A class without automatic compression skips both tests.
        if (g.automatic && id == g.manual && c.Checked(g.manual)) c.SetChecked(g.automatic, false);
        EnableGroup(c, g);
        changed = true;
        return;
      }
    }
  }

  bool Store(DialogControls& c, JobOptionsRecord* r) override {
    r->CompressPages = c.Checked(kCompressPages) ? 1 : 0;
    for (const auto& g : kGroups) {
      r->*g.downsampleField = c.Checked(g.downsample) ? 1 : 0;
      // The field's present value goes in as the fallback, so a combo without a choice leaves the
      // record as it was.
      r->*g.typeField = Choice(c, g.type, r->*g.typeField);
      // An empty box stores 0.
      r->*g.resolutionField = EditNumber(DigitsOnly(c.Text(g.resolution), false));
      if (g.automatic) {
        r->*g.autoField = c.Checked(g.automatic) ? 1 : 0;
        r->*g.autoFilterField = Choice(c, g.autoCombo, r->*g.autoFilterField);
      }
      r->*g.encodeField = c.Checked(g.manual) ? 1 : 0;
      r->*g.filterField = Choice(c, g.manualCombo, r->*g.filterField);
    }
    // Runs after the loop so that it works on the record with the new settings of all three
    // classes.
    DeriveImageDepths(r);
    return true;
  }

 private:
  // A combo with nothing chosen keeps the field's value.
  static int32_t Choice(DialogControls& c, int32_t id, int32_t old) {
    int32_t chosen = c.Chosen(id);
    return chosen >= 0 ? chosen : old;
  }
  // Works from the check boxes alone, so it serves both the first display and each later click. A
  // closed control keeps its value, and Store still reads it.
  static void EnableGroup(DialogControls& c, const ImageGroup& g) {
    bool down = c.Checked(g.downsample);
    c.Enable(g.type, down);
    c.Enable(g.resolution, down);
    if (g.automatic) c.Enable(g.autoCombo, c.Checked(g.automatic));
    c.Enable(g.manualCombo, c.Checked(g.manual));
  }
};

}  // namespace

std::unique_ptr<JobOptionsPage> MakeCompressionPage() { return std::make_unique<CompressionPage>(); }
