// The in-memory dialog.
#include "platform/memorydialog.h"

#include <algorithm>

// Keeps the state of each control in a map by id and plays the user's part against a dialog
// procedure. Start must run first, as it makes the controls. User actions go through Live, which
// refuses ended dialogs and absent, disabled or hidden controls, then change the state and tell
// the procedure. The setters that the procedure calls change the same state but send no event.
// Only a reference to the procedure is kept, so it must outlive the dialog.
MemoryDialog::MemoryDialog(const DialogSpec& spec, DialogProc& proc) : spec_(spec), proc_(proc) {}

// Neighbouring radios share a set number, and any other control ends the run. Radios 20 and 21, a
// label, then radio 22 give sets 1, 1 and 2. The run starts afresh on each call, so a page's
// radios never join those of the dialog. Non-radios keep set 0.
void MemoryDialog::MakeControls(const std::vector<ControlSpec>& controls) {
  int32_t set = 0;
  for (const auto& c : controls) {
    if (c.kind == ControlType::kRadio) {
      if (set == 0) set = nextRadioSet_++;
    } else {
      set = 0;
    }
    // Controls with id 0 cannot be addressed and are not stored, yet they have already ended a
    // radio run above.
    if (c.id == 0) continue;
    State s;
    s.spec = c;
    if (c.kind != ControlType::kCombo && c.kind != ControlType::kList && c.kind != ControlType::kMultiList)
      s.text = c.text;
    s.radioSet = set;
    // A repeated id replaces the earlier state, so a page must not reuse an id of the dialog
    // itself: DropPage would then erase it.
    controls_[c.id] = s;
  }
}

void MemoryDialog::Start() {
  MakeControls(spec_.controls);
  if (!spec_.pages.empty()) {
    page_ = 0;
    MakeControls(spec_.pages[0].controls);
  }
  // The first page's controls exist by now, so OnInit can fill them. If it ends the dialog, no
  // page is reported as shown.
  proc_.OnInit(*this);
  if (page_ >= 0 && !ended_) proc_.OnPageShown(*this, page_);
}

// Erases the page's controls with all they hold; coming back to the page makes them again from the
// description.
void MemoryDialog::DropPage() {
  if (page_ < 0) return;
  for (const auto& c : spec_.pages[static_cast<size_t>(page_)].controls) controls_.erase(c.id);
}

void MemoryDialog::ShowPage(int32_t page) {
  if (page < 0 || static_cast<size_t>(page) >= spec_.pages.size()) return;
  // Told before the controls go, so the procedure can still read what the user entered.
  // OnPageShown comes last, when the new controls are there to fill.
  if (page_ >= 0) proc_.OnPageLeaving(*this, page_);
  DropPage();
  page_ = page;
  MakeControls(spec_.pages[static_cast<size_t>(page)].controls);
  proc_.OnPageShown(*this, page_);
}

// Unlike ShowPage, which builds the current page anew when asked for it, this refuses the page
// already shown and any switch after the end.
bool MemoryDialog::SwitchPage(int32_t page) {
  if (ended_ || page == page_ || page < 0 || static_cast<size_t>(page) >= spec_.pages.size()) return false;
  ShowPage(page);
  return true;
}

void MemoryDialog::End(int32_t result) {
  // The first result stands. The controls stay in the map, so their values can still be read after
  // the end.
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

MemoryDialog::State* MemoryDialog::Live(int32_t id) {
  if (ended_) return nullptr;
  auto it = controls_.find(id);
  if (it == controls_.end() || !it->second.enabled || !it->second.shown) return nullptr;
  return &it->second;
}

const MemoryDialog::State* MemoryDialog::Find(int32_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

ControlType MemoryDialog::Kind(int32_t id) const {
  const State* s = Find(id);
  // An unknown id also gives kLabel, so Exists is needed to tell the two apart.
  return s ? s->spec.kind : ControlType::kLabel;
}

bool MemoryDialog::Click(int32_t id) {
  State* s = Live(id);
  if (!s) return false;
  if (s->spec.kind == ControlType::kCheck) {
    s->checked = !s->checked;
  } else if (s->spec.kind == ControlType::kRadio) {
    // Clears the whole set, the clicked radio included, before checking that one.
    for (auto& [other, st] : controls_)
      if (st.radioSet == s->radioSet) st.checked = false;
    s->checked = true;
  }
  // The procedure may show another page here, which erases this control, so s must not be used
  // after the call. The other user actions keep to the same order.
  proc_.OnEvent(*this, id, ControlEvent::kClicked);
  return true;
}

bool MemoryDialog::Type(int32_t id, const std::string& text) {
  State* s = Live(id);
  if (!s || s->spec.kind != ControlType::kEdit) return false;
  s->text = text;
  // A maxChars of 0 or less means no limit. The cut counts bytes of the string: "123456" with 4
  // becomes "1234".
  if (s->spec.maxChars > 0 && s->text.size() > static_cast<size_t>(s->spec.maxChars))
    s->text.resize(static_cast<size_t>(s->spec.maxChars));
  focus_ = id;
  proc_.OnEvent(*this, id, ControlEvent::kChanged);
  return true;
}

bool MemoryDialog::Leave(int32_t id) {
  State* s = Live(id);
  if (!s || s->spec.kind != ControlType::kEdit) return false;
  if (focus_ == id) focus_ = 0;
  proc_.OnEvent(*this, id, ControlEvent::kFocusLost);
  return true;
}

bool MemoryDialog::ChooseItem(int32_t id, int32_t index) {
  State* s = Live(id);
  if (!s || (s->spec.kind != ControlType::kCombo && s->spec.kind != ControlType::kList)) return false;
  if (index < 0 || static_cast<size_t>(index) >= s->items.size()) return false;
  // Choosing the same item again succeeds but sends no event.
  if (s->chosen == index) return true;
  s->chosen = index;
  proc_.OnEvent(*this, id, ControlEvent::kChanged);
  return true;
}

bool MemoryDialog::SelectRows(int32_t id, const std::vector<int32_t>& rows) {
  State* s = Live(id);
  if (!s || s->spec.kind != ControlType::kMultiList) return false;
  // SetSelection drops bad and repeated rows. The event follows even when the selection stays the
  // same.
  SetSelection(id, rows);
  proc_.OnEvent(*this, id, ControlEvent::kChanged);
  return true;
}

bool MemoryDialog::DoubleClick(int32_t id, int32_t row) {
  State* s = Live(id);
  if (!s || (s->spec.kind != ControlType::kList && s->spec.kind != ControlType::kMultiList)) return false;
  if (row < 0 || static_cast<size_t>(row) >= s->items.size()) return false;
  // A list keeps one chosen row, while a multi-list has its selection replaced by this row. Only
  // kDoubleClicked is sent, with no kChanged before it.
  if (s->spec.kind == ControlType::kList)
    s->chosen = row;
  else
    s->selection = {row};
  proc_.OnEvent(*this, id, ControlEvent::kDoubleClicked);
  return true;
}

void MemoryDialog::Close() {
  if (ended_) return;
  // Tells the helper whether a cancel control exists, even if it is disabled or hidden.
  RequestDialogClose(proc_, *this, Find(kDialogCancel) != nullptr);
}

void MemoryDialog::SetText(int32_t id, const std::string& text) {
  auto it = controls_.find(id);
  if (it != controls_.end()) it->second.text = text;
}

std::string MemoryDialog::Text(int32_t id) const {
  const State* s = Find(id);
  if (!s) return {};
  // The index needs no check: every method that sets chosen keeps it below the item count or at
  // -1, and SetItems resets it.
  if (s->spec.kind == ControlType::kCombo && s->chosen >= 0) return s->items[static_cast<size_t>(s->chosen)];
  return s->text;
}

void MemoryDialog::SetChecked(int32_t id, bool checked) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  // All non-radios have set 0, so without this test checking a box would clear every other one.
  // Unchecking a radio leaves its set alone.
  if (checked && it->second.radioSet != 0)
    for (auto& [other, st] : controls_)
      if (st.radioSet == it->second.radioSet) st.checked = false;
  it->second.checked = checked;
}

bool MemoryDialog::Checked(int32_t id) const {
  const State* s = Find(id);
  return s && s->checked;
}

void MemoryDialog::Enable(int32_t id, bool enabled) {
  auto it = controls_.find(id);
  if (it != controls_.end()) it->second.enabled = enabled;
}

bool MemoryDialog::Enabled(int32_t id) const {
  const State* s = Find(id);
  return s && s->enabled;
}

void MemoryDialog::ShowItem(int32_t id, bool shown) {
  auto it = controls_.find(id);
  if (it != controls_.end()) it->second.shown = shown;
}

bool MemoryDialog::ItemShown(int32_t id) const {
  const State* s = Find(id);
  return s && s->shown;
}

void MemoryDialog::SetItems(int32_t id, const std::vector<std::string>& items) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  it->second.items = items;
  // Old row numbers mean nothing in the new list, so both the selection and the chosen item are
  // dropped.
  it->second.selection.clear();
  it->second.chosen = -1;
}

std::vector<std::string> MemoryDialog::Items(int32_t id) const {
  const State* s = Find(id);
  return s ? s->items : std::vector<std::string>{};
}

void MemoryDialog::Choose(int32_t id, int32_t index) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  State& s = it->second;
  // An index out of range clears the choice.
  s.chosen = index >= 0 && static_cast<size_t>(index) < s.items.size() ? index : -1;
}

int32_t MemoryDialog::Chosen(int32_t id) const {
  const State* s = Find(id);
  return s ? s->chosen : -1;
}

void MemoryDialog::SetSelection(int32_t id, const std::vector<int32_t>& rows) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  State& s = it->second;
  s.selection.clear();
  for (int32_t r : rows)
    if (r >= 0 && static_cast<size_t>(r) < s.items.size()) s.selection.push_back(r);
  // unique drops only neighbouring repeats, so sorting has to come first. With three items, {2, 0,
  // 2, 7} loses 7, sorts to {0, 2, 2} and ends as {0, 2}.
  std::sort(s.selection.begin(), s.selection.end());
  s.selection.erase(std::unique(s.selection.begin(), s.selection.end()), s.selection.end());
}

std::vector<int32_t> MemoryDialog::Selection(int32_t id) const {
  const State* s = Find(id);
  return s ? s->selection : std::vector<int32_t>{};
}
