/*
 * Finds dialog templates and runs modal dialogs on them. A template is parsed from the language
 * library and kept, or is one of two built in here. Execute chooses one and passes it, with the
 * dialog itself, to a view's RunDialog; the dialog is then driven through OnInit and OnEvent. The
 * controls pointer is set from OnInit until the dialog ends, and the item methods do nothing
 * outside that time.
 */
#include "recognizer/app/modaldlg.h"

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <cstring>
#include <utility>

#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/resstring.h"
#include "platform/ui.h"

namespace {

// The program's own templates.
const DialogSpec& ValueTemplate() {
  // Built at the first call and kept for the whole run, so its address can be handed out.
  static const DialogSpec spec = [] {
    DialogSpec s;
    s.caption = "Get Integer Value";
    s.controls.push_back(DialogControl(5051, ControlType::kLabel, "Enter a number from %ld to %ld:", 0, 0, 2));
    ControlSpec edit = DialogControl(5050, ControlType::kEdit, "", 1, 0, 2);
    edit.maxChars = 7;
    s.controls.push_back(edit);
    s.controls.push_back(DialogControl(kDialogOk, ControlType::kDefaultButton, "OK", 2, 0));
    s.controls.push_back(DialogControl(kDialogCancel, ControlType::kButton, "Cancel", 2, 1));
    return s;
  }();
  return spec;
}

const DialogSpec& BBOInfoTemplate() {
  static const DialogSpec spec = [] {
    DialogSpec s;
    s.caption = "Show BBO Information";
    s.controls.push_back(DialogControl(5062, ControlType::kButton, "&<< Prev", 0, 0));
    s.controls.push_back(DialogControl(5063, ControlType::kButton, "Next &>>", 0, 1));
    s.controls.push_back(DialogControl(5064, ControlType::kCheck, "Show Font Seg Info", 0, 2));
    s.controls.push_back(DialogControl(5061, ControlType::kCombo, "BBO type", 0, 3));
    ControlSpec text = DialogControl(5060, ControlType::kEdit, "", 1, 0, 4);
    text.width = 700;
    text.height = 500;
    s.controls.push_back(text);
    return s;
  }();
  return spec;
}

// The KIND words of a dialog resource; they are compared exactly, so "Label" is not understood.
const struct {
  const char* name;
  ControlType kind;
} kControlKinds[] = {{"label", ControlType::kLabel},   {"group", ControlType::kGroup},
                     {"button", ControlType::kButton}, {"default", ControlType::kDefaultButton},
                     {"check", ControlType::kCheck},   {"radio", ControlType::kRadio},
                     {"edit", ControlType::kEdit},     {"combo", ControlType::kCombo},
                     {"list", ControlType::kList},     {"multilist", ControlType::kMultiList},
                     {"image", ControlType::kImage}};

// A whole field as a number from `low` to 32767.
bool ParseField(const std::string& field, int32_t low, int32_t* value) {
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 10);
  // The empty field needs its own test: strtol stops at once on the terminator, which looks like a
  // complete number 0.
  if (field.empty() || *end || v < low || v > 32767) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// A dialog resource of the language library: CAPTION<TAB>TEXT and
// CONTROL<TAB>ID<TAB>KIND<TAB>ROW<TAB>COLUMN<TAB>SPAN<TAB>WIDTH<TAB>HEIGHT<TAB>MAXCHARS<TAB>TEXT
// lines; false when a line is not understood.
bool ParseDialogResource(const char* body, DialogSpec* spec) {
  std::string text(body);
  size_t at = 0;
  // The <= lets one last round see the empty rest after a final newline, which is skipped as an
  // empty line; the position then lies past the end.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string fields[10];
    size_t count = 0, from = 0;
    while (count < 10) {
      // After nine tabs the rest of the line becomes the tenth field whole, so a control's text
      // may itself contain tabs.
      const size_t tab = count < 9 ? line.find('\t', from) : std::string::npos;
      fields[count++] = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // A tab inside the caption would make a third field, and the line would be refused.
    if (fields[0] == "CAPTION" && count == 2) {
      spec->caption = fields[1];
      continue;
    }
    // All ten fields must be there, so a control without text still needs the tab before its empty
    // last field.
    if (fields[0] != "CONTROL" || count != 10) return false;
    ControlSpec c;
    bool kind = false;
    for (const auto& k : kControlKinds)
      if (fields[2] == k.name) {
        c.kind = k.kind;
        kind = true;
      }
    // The span must be at least 1; the other numbers may be 0.
    if (!kind || !ParseField(fields[1], 0, &c.id) || !ParseField(fields[3], 0, &c.row) ||
        !ParseField(fields[4], 0, &c.column) || !ParseField(fields[5], 1, &c.span) ||
        !ParseField(fields[6], 0, &c.width) || !ParseField(fields[7], 0, &c.height) ||
        !ParseField(fields[8], 0, &c.maxChars))
      return false;
    c.text = fields[9];
    spec->controls.push_back(c);
  }
  return true;
}

// The templates read from the language library, made again after it is loaded again.
constexpr int32_t kKeptTemplates = 16;
// Entries below count are in use. A name fits with up to 63 characters.
struct LanguageTemplates {
  uint32_t generation = 0;
  int32_t count = 0;
  char names[kKeptTemplates][64] = {};
  std::unique_ptr<DialogSpec> specs[kKeptTemplates];
};

const DialogSpec* LanguageTemplate(const char* name) {
  static LanguageTemplates cache;
  const char* body = FindLanguageResource("DIALOG", name);
  // Comes before the test for a missing body, so old templates go even when this name is not
  // found. Pointers returned before the library was loaded again are dead after this.
  if (cache.generation != LanguageGlobals().generation) {
    for (int32_t i = 0; i < cache.count; ++i) cache.specs[i].reset();
    cache.count = 0;
    cache.generation = LanguageGlobals().generation;
  }
  if (!body) return nullptr;
  for (int32_t i = 0; i < cache.count; ++i)
    if (strcasecmp(cache.names[i], name) == 0) return cache.specs[i].get();
  std::unique_ptr<DialogSpec> spec(new DialogSpec);
  // A template refused here is not remembered, so asking for it again parses and logs again.
  if (std::strlen(name) >= sizeof cache.names[0] || cache.count == kKeptTemplates ||
      !ParseDialogResource(body, spec.get())) {
    WriteErrorLogLine("dialog template of the language library not used", 0, name);
    return nullptr;
  }
  std::strcpy(cache.names[cache.count], name);
  cache.specs[cache.count] = std::move(spec);
  // Returns the new entry and only then counts it.
  return cache.specs[cache.count++].get();
}

}  // namespace

const DialogSpec* FindDialogTemplate(const char* name, bool languageLibrary) {
  if (!name) return nullptr;
  // No fallback to the built-in templates here; Execute makes a second call for that.
  if (languageLibrary) return LanguageTemplate(name);
  if (strcasecmp(name, "ValueDlg") == 0) return &ValueTemplate();
  if (strcasecmp(name, "Show_BBO_Info") == 0) return &BBOInfoTemplate();
  return nullptr;
}

kwModalDlg::kwModalDlg(kwWinBase* parent) : kwWinBase(parent) { CountObjectCreated(kClassModalDlg); }

kwModalDlg::~kwModalDlg() {
  // The focus goes back when the dialog object is destroyed, not when the dialog closes.
  if (parent_) parent_->SetFocus();
  CountObjectDestroyed(kClassModalDlg);
}

int32_t kwModalDlg::Execute() {
  if (!parent_ || !parent_->GetHandle()) return kStatusNoDrawingContext;
  const char* name = GetTemplateName();
  // The library is asked first, so its template replaces a built-in one of the same name.
  const DialogSpec* spec = FindDialogTemplate(name, true);
  if (!spec) spec = FindDialogTemplate(name, false);
  if (!spec) return -1;
  ShellView* view = AppServiceGlobals().mainView;
  // Stands in when there is no main view; declared here so that it lives until RunDialog has
  // returned.
  HeadlessView headless;
  if (!view) view = &headless;
  spec_ = spec;
  const int32_t result = view->RunDialog(*spec, *this);
  // Clears what pointed into this run, even if the view ended it without EndDialog.
  spec_ = nullptr;
  controls_ = nullptr;
  handle_ = 0;
  return result;
}

void kwModalDlg::OnInit(DialogControls& controls) {
  SetAppCursor(kCursorArrow);
  controls_ = &controls;
  // Controls and handle are set before OnInitDialog, so that a derived dialog can already fill its
  // items there. Each run takes a new handle.
  handle_ = WindowFrameworkGlobals().nextHandle++;
  OnInitDialog();
}

void kwModalDlg::OnEvent(DialogControls& controls, int32_t id, ControlEvent event) {
  // Drops events from other controls and those arriving after EndDialog, when controls_ is null.
  if (controls_ != &controls) return;
  if (event == ControlEvent::kChanged) {
    // Whether the changed control is an edit is looked up by id in the running template; an id not
    // found there goes to OnNotify.
    bool edit = false;
    if (spec_)
      for (const ControlSpec& c : spec_->controls)
        if (c.id == id) edit = c.kind == ControlType::kEdit;
    if (edit) OnEditChange(id); else OnNotify(id);
    return;
  }
  if (event != ControlEvent::kClicked) return;
  // Cancel closes the dialog without asking OnControl.
  if (id == kDialogCancel) {
    EndDialog(kDialogCancel);
    return;
  }
  // An answer of 1 keeps the dialog open; with any other, the control's id becomes the result.
  if (OnControl(id) != 1) EndDialog(id);
}

void kwModalDlg::EndDialog(int32_t result) {
  if (!controls_) return;
  DialogControls* c = controls_;
  // Cleared before End is called, so events raised while closing are dropped and a second
  // EndDialog does nothing.
  controls_ = nullptr;
  handle_ = 0;
  // Only 16 bits are passed on, so a result must lie between -32768 and 32767 to arrive unchanged.
  c->End(static_cast<int16_t>(result));
}

void kwModalDlg::SetItemFocus(int32_t id) {
  if (controls_) controls_->Focus(id);
}

void kwModalDlg::EnableItem(int32_t id, bool enabled) {
  if (controls_) controls_->Enable(id, enabled);
}

void kwModalDlg::ShowItem(int32_t id, bool shown) {
  if (controls_) controls_->ShowItem(id, shown);
}

void kwModalDlg::SetItemText(int32_t id, const char* text) {
  // Null is shown as empty text.
  if (controls_) controls_->SetText(id, text ? text : "");
}

std::string kwModalDlg::GetItemText(int32_t id, size_t chars) const {
  if (!controls_) return std::string();
  std::string text = controls_->Text(id);
  // Cuts to the first chars bytes: "12345" with 3 gives "123".
  return text.size() > chars ? text.substr(0, chars) : text;
}
