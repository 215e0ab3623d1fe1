// The Font Embedding page: embedding choices and the user, Always and Never font lists.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/fontnamedialog.h"
#include "converter/jobpages.h"
#include "converter/shell.h"

namespace {

// Edits the font embedding settings and three lists of font names. Show copies the record's name
// blocks into sorted vectors; the buttons change those vectors, and ShowLists refills the list
// boxes from them. The left box shows either the user's own list or the fonts of one folder, and
// savedUser_ keeps the user's list while a folder is shown. Store turns the vectors back into
// blocks and hands them to the record. The quiet_ flag makes OnEvent ignore events raised while
// the page itself changes controls.
constexpr int32_t kEmbedAll = 900;
constexpr int32_t kSubset = 901;
constexpr int32_t kSubsetPct = 902;
constexpr int32_t kFontLists = 903;
constexpr int32_t kLeft = 904;
constexpr int32_t kRemove = 905;
constexpr int32_t kNewName = 906;
constexpr int32_t kAlways = 907;
constexpr int32_t kNever = 908;
constexpr int32_t kToAlways = 909;
constexpr int32_t kToNever = 910;

using Names = std::vector<std::string>;

// Sorted as a sorted list box shows them: without regard to case first.
bool Before(const std::string& a, const std::string& b) {
  // Names that differ only in case still get a fixed order: "/Arial" comes before "/arial".
  int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}
void Sort(Names* n) { std::sort(n->begin(), n->end(), Before); }
// The comparison is exact, so names that differ in case count as two fonts, here and in Drop.
bool Has(const Names& n, const std::string& name) { return std::find(n.begin(), n.end(), name) != n.end(); }
void Drop(Names* n, const std::string& name) { n->erase(std::remove(n->begin(), n->end(), name), n->end()); }

// The font names of a folder's .pfb files, "/" in front; files without one are left out.
Names FolderFontNames(const std::string& folder) {
  Names out, files;
  ListFolderFiles(folder, ".pfb", &files);
  for (const auto& f : files) {
    std::string name;
    if (ReadType1FontName(JoinPath(folder, f), &name) && !name.empty()) out.push_back("/" + name);
  }
  return out;
}

class FontEmbeddingPage : public JobOptionsPage {
 public:
  DialogPage Spec() const override {
    DialogPage p;
    p.title = JobDialogString(199);
    p.controls = {
        {kEmbedAll, ControlType::kCheck, "Embed All Fonts", 0, 0, 2},
        {kSubset, ControlType::kCheck, "Subset fonts below", 0, 2},
        {kSubsetPct, ControlType::kEdit, "", 0, 3, 1, 3, 40},
        {0, ControlType::kLabel, "%", 0, 4},
        {0, ControlType::kLabel, "Font Lists:", 1, 0},
        {kFontLists, ControlType::kCombo, "", 1, 1, 4},
        {0, ControlType::kLabel, "Always Embed List:", 2, 3, 2},
        {kLeft, ControlType::kMultiList, "", 3, 0, 2, 0, 200, 120},
        {kToAlways, ControlType::kButton, JobDialogString(24), 3, 2},
        {kAlways, ControlType::kMultiList, "", 3, 3, 2, 0, 200, 120},
        {0, ControlType::kLabel, "Never Embed List:", 4, 3, 2},
        {kRemove, ControlType::kButton, "Remove Font Name", 6, 0},
        {kNewName, ControlType::kButton, "New Font Name", 6, 1},
        {kToNever, ControlType::kButton, JobDialogString(24), 5, 2},
        {kNever, ControlType::kMultiList, "", 5, 3, 2, 0, 200, 120},
    };
    return p;
  }

  void Show(DialogControls& c, const JobOptionsRecord& r) override {
    c.SetChecked(kEmbedAll, r.EmbedAllFonts != 0);
    c.SetChecked(kSubset, r.SubsetFonts != 0);
    c.SetText(kSubsetPct, std::to_string(r.MaxSubsetPct));
    folders_.clear();
    Names items{JobDialogString(27)};
    const FontFolderTable& t = FontFolders();
    for (int32_t i = 0; i < t.count && i < kMaxFontFolders; ++i) {
      const std::string& path = t.entries[static_cast<size_t>(i)].path;
      // Entries that are empty or no longer folders are skipped, so combo row n belongs to
      // folders_[n - 1] and not to the table's entry. If the second of three entries is missing,
      // row 2 is the third entry.
      if (!path.empty() && IsFolder(path)) {
        folders_.push_back(path);
        items.push_back(path);
      }
    }
    c.SetItems(kFontLists, items);
    c.Choose(kFontLists, 0);
    shown_ = 0;
    left_ = FontNames(r.UserFontList);
    always_ = FontNames(r.AlwaysInclude);
    never_ = FontNames(r.NeverInclude);
    Sort(&left_);
    Sort(&always_);
    Sort(&never_);
    savedUser_ = left_;
    ShowLists(c, 0, {});
  }

  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override {
    if (quiet_) return;
    switch (id) {
      case kEmbedAll:
      case kSubset:
        if (event == ControlEvent::kClicked) changed = true;
        break;
      case kSubsetPct:
        if (event == ControlEvent::kChanged) {
          std::string t = c.Text(id);
          std::string kept = DigitsOnly(t, false);
          if (kept != t) {
            quiet_ = true;
            c.SetText(id, kept);
            quiet_ = false;
          }
          changed = true;
        }
        break;
      case kFontLists:
        if (event == ControlEvent::kChanged) ChooseList(c, c.Chosen(kFontLists));
        break;
      case kLeft:
      case kAlways:
      case kNever:
        if (event == ControlEvent::kChanged) {
          // Only one list may hold a selection. SelectedList takes the first it finds, so a
          // selection left over in the left list would win over a new one in Never.
          for (int32_t other : {kLeft, kAlways, kNever})
            if (other != id) c.SetSelection(other, {});
          UpdateButtons(c);
        }
        break;
      case kToAlways:
      case kToNever:
        if (event == ControlEvent::kClicked) Move(c, id);
        break;
      case kRemove:
        if (event == ControlEvent::kClicked) Remove(c);
        break;
      case kNewName:
        if (event == ControlEvent::kClicked) NewNames(c);
        break;
      default:
        break;
    }
  }

  bool Store(DialogControls& c, JobOptionsRecord* r) override {
    r->EmbedAllFonts = c.Checked(kEmbedAll) ? 1 : 0;
    r->SubsetFonts = c.Checked(kSubset) ? 1 : 0;
    r->MaxSubsetPct = EditNumber(DigitsOnly(c.Text(kSubsetPct), false));
    char* user = nullptr;
    char* always = nullptr;
    char* never = nullptr;
    // While a folder is shown, left_ holds that folder's fonts and the user's list is in
    // savedUser_. All three blocks are made before the record's lists are touched, so a failure
    // leaves those lists as they were; the check boxes and the percentage are already stored by
    // then.
    if (!FontNameBlock(shown_ == 0 ? left_ : savedUser_, &user) || !FontNameBlock(always_, &always) ||
        !FontNameBlock(never_, &never)) {
      FreeFontNameList(&user);
      FreeFontNameList(&always);
      FreeFontNameList(&never);
      return false;
    }
    // The old blocks go only now that all the new ones exist. The record owns the new blocks from
    // here on.
    FreeFontNameList(&r->UserFontList);
    FreeFontNameList(&r->AlwaysInclude);
    FreeFontNameList(&r->NeverInclude);
    r->UserFontList = user;
    r->AlwaysInclude = always;
    r->NeverInclude = never;
    return true;
  }

 private:
  // Any id other than kLeft and kAlways gives the Never list, so callers must rule out 0 first.
  Names* ListOf(int32_t id) { return id == kLeft ? &left_ : id == kAlways ? &always_ : &never_; }

  // Refills the three lists; `selected` are the names to select in `list`.
  void ShowLists(DialogControls& c, int32_t list, const Names& selected) {
    quiet_ = true;
    for (int32_t id : {kLeft, kAlways, kNever}) {
      Names* n = ListOf(id);
      // The vector itself is sorted, not a copy, so that row i in the box is element i here.
      // SelectedNames relies on this to turn rows into names.
      Sort(n);
      c.SetItems(id, *n);
      // A `list` of 0 matches no box, so nothing gets selected.
      if (id != list) continue;
      std::vector<int32_t> rows;
      for (size_t i = 0; i < n->size(); ++i)
        if (Has(selected, (*n)[i])) rows.push_back(static_cast<int32_t>(i));
      c.SetSelection(id, rows);
    }
    quiet_ = false;
    // Called after the quiet stretch because UpdateButtons clears quiet_ itself and would end it
    // early.
    UpdateButtons(c);
  }

  // The list holding a selection (left, then Always, then Never), 0 for none.
  int32_t SelectedList(DialogControls& c) const {
    for (int32_t id : {kLeft, kAlways, kNever})
      if (!c.Selection(id).empty()) return id;
    return 0;
  }

  // Returns copies of the names, since callers then drop entries and the row numbers would shift.
  Names SelectedNames(DialogControls& c, int32_t id) {
    Names out;
    Names* n = ListOf(id);
    for (int32_t row : c.Selection(id))
      if (row >= 0 && static_cast<size_t>(row) < n->size()) out.push_back((*n)[static_cast<size_t>(row)]);
    return out;
  }

  void UpdateButtons(DialogControls& c) {
    // The button texts follow what Move will do: 24 adds from the left list, 25 takes a name back
    // to the left, and 26 carries it to the other right list. Without a selection the texts stay
    // and the buttons are disabled.
    int32_t list = SelectedList(c);
    quiet_ = true;
    if (list == kLeft) {
      c.SetText(kToAlways, JobDialogString(24));
      c.SetText(kToNever, JobDialogString(24));
    } else if (list == kAlways) {
      c.SetText(kToAlways, JobDialogString(25));
      c.SetText(kToNever, JobDialogString(26));
    } else if (list == kNever) {
      c.SetText(kToAlways, JobDialogString(26));
      c.SetText(kToNever, JobDialogString(25));
    }
    quiet_ = false;
    c.Enable(kToAlways, list != 0);
    c.Enable(kToNever, list != 0);
    // A folder's fonts cannot be removed, only the user's own names.
    c.Enable(kRemove, list == kAlways || list == kNever || (list == kLeft && shown_ == 0));
  }

  void ChooseList(DialogControls& c, int32_t choice) {
    // Row 0 is the user's list, so with two folders the rows 0 to 2 are valid and a choice equal
    // to folders_.size() is the last one.
    if (choice < 0 || static_cast<size_t>(choice) > folders_.size() || choice == shown_) return;
    // Saved only when leaving the user's list. Going from one folder to another must not overwrite
    // it with font names of the first folder.
    if (shown_ == 0) savedUser_ = left_;
    if (choice == 0) {
      left_ = savedUser_;
    } else {
      const std::string& folder = folders_[static_cast<size_t>(choice - 1)];
      // Only the folder read last is kept. Returning to it from the user's list reads no files, so
      // fonts added to it meanwhile do not show.
      if (folder != cachedFolder_) {
        c.SetBusy(true);
        cachedNames_ = FolderFontNames(folder);
        c.SetBusy(false);
        cachedFolder_ = folder;
      }
      left_ = cachedNames_;
    }
    shown_ = choice;
    // Move calls this directly while the combo still shows a folder, so the combo has to be
    // brought into line, quietly.
    if (c.Chosen(kFontLists) != choice) {
      quiet_ = true;
      c.Choose(kFontLists, choice);
      quiet_ = false;
    }
    ShowLists(c, 0, {});
  }

  // Asks before taking a name from the other right list; false: leave it.
  static bool TakeFromOther(const std::string& name, bool toAlways) {
    const char* text = JobDialogString(toAlways ? 80 : 79);
    std::vector<char> b(std::strlen(text) + name.size() + 1);
    std::snprintf(b.data(), b.size(), text, name.c_str());
    return View().MessageBox(b.data(), BoxButtons::kOkCancel, BoxIcon::kWarning, kDialogOk) == kDialogOk;
  }

  // Puts the name into a right list; a name in the other one moves only when the user agrees.
  bool AddToRight(const std::string& name, bool toAlways) {
    // False only when the user refuses. A name already in the target gives true without being
    // added twice, and one found in the other list leaves it first, so no name added here ends up
    // in both.
    Names& target = toAlways ? always_ : never_;
    Names& other = toAlways ? never_ : always_;
    if (Has(other, name)) {
      if (!TakeFromOther(name, toAlways)) return false;
      Drop(&other, name);
    }
    if (!Has(target, name)) target.push_back(name);
    return true;
  }

  void Move(DialogControls& c, int32_t button) {
    int32_t source = SelectedList(c);
    if (source == 0) return;
    // The button beside the selected right list sends names back to the left: Always selected and
    // kToAlways gives kLeft, while Always and kToNever gives kNever.
    int32_t target = button == kToAlways ? (source == kAlways ? kLeft : kAlways) : (source == kNever ? kLeft : kNever);
    // Taken before the switch below, which refills the boxes and loses the selection.
    Names names = SelectedNames(c, source);
    // Returned names belong in the user's list. Added to a folder's fonts, they would be gone at
    // the next switch.
    if (target == kLeft && shown_ != 0) ChooseList(c, 0);
    Names moved;
    for (const auto& name : names) {
      if (target == kLeft) {
        Drop(ListOf(source), name);
        if (!Has(left_, name)) left_.push_back(name);
      } else {
        // A refused name stays in its source and is not selected afterwards; the other names still
        // move.
        if (!AddToRight(name, target == kAlways)) continue;
        // Names from the left list are copied and stay there. Between the right lists, AddToRight
        // has already dropped the name from the source.
        if (source != kLeft) Drop(ListOf(source), name);
      }
      moved.push_back(name);
    }
    if (!moved.empty()) changed = true;
    ShowLists(c, target, moved);
  }

  void Remove(DialogControls& c) {
    int32_t list = SelectedList(c);
    if (list == 0 || (list == kLeft && shown_ != 0)) return;
    for (const auto& name : SelectedNames(c, list)) Drop(ListOf(list), name);
    changed = true;
    ShowLists(c, 0, {});
  }

  void NewNames(DialogControls& c) {
    // The dialog opens again after each name, starting from the last one, until it is closed
    // without adding.
    for (;;) {
      AddFontNameDlgProc proc(lastName_);
      if (View().RunDialog(FontNameDialogSpec(), proc) != kDialogOk || !proc.Added()) break;
      lastName_ = proc.Name();
      // An empty name or a single character such as a bare "/" is not added; the dialog simply
      // opens again.
      if (lastName_.size() <= 1) continue;
      if (AddToRight(lastName_, !proc.ToNever())) {
        changed = true;
        ShowLists(c, proc.ToNever() ? kNever : kAlways, {lastName_});
      }
    }
  }

  Names folders_;  // the folders of the "Font Lists:" box after its first entry
  // The row of the "Font Lists:" box now shown in the left list; 0 is the user's own list.
  int32_t shown_ = 0;
  Names left_, always_, never_, savedUser_;
  // Empty until a folder was read. Paths in folders_ are not empty, so the first folder chosen is
  // read.
  std::string cachedFolder_;
  Names cachedNames_;
  std::string lastName_;
  bool quiet_ = false;
};

}  // namespace

std::unique_ptr<JobOptionsPage> MakeFontEmbeddingPage() { return std::make_unique<FontEmbeddingPage>(); }
