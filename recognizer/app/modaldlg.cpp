#include "recognizer/app/modaldlg.h"

#include <strings.h>

#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/object.h"
#include "platform/ui.h"

namespace {

// The program's own templates.
const DialogSpec& ValueTemplate() {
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

const DialogSpec& ProcErrTemplate() {
  static const DialogSpec spec = [] {
    DialogSpec s;
    s.caption = "Processing Errors";
    s.controls.push_back(DialogControl(0, ControlType::kLabel, "These pages could not be processed:", 0, 0, 2));
    ControlSpec text = DialogControl(3080, ControlType::kEdit, "", 1, 0, 2);
    text.width = 480;
    text.height = 240;
    s.controls.push_back(text);
    s.controls.push_back(DialogControl(kDialogOk, ControlType::kDefaultButton, "OK", 2, 0));
    s.controls.push_back(DialogControl(5000, ControlType::kButton, "&Help", 2, 1));
    return s;
  }();
  return spec;
}

const DialogSpec& AbortTemplate() {
  static const DialogSpec spec = [] {
    DialogSpec s;
    s.caption = "Stop Recognition";
    s.controls.push_back(DialogControl(3060, ControlType::kButton, "&Continue", 0, 0));
    s.controls.push_back(DialogControl(3061, ControlType::kButton, "Stop and &keep the pages done", 1, 0));
    s.controls.push_back(DialogControl(3062, ControlType::kButton, "Stop and &discard the document", 2, 0));
    s.controls.push_back(DialogControl(3063, ControlType::kButton, "&Skip this page", 3, 0));
    s.controls.push_back(DialogControl(3064, ControlType::kButton, "&Stop", 4, 0));
    s.controls.push_back(DialogControl(5000, ControlType::kButton, "&Help", 5, 0));
    return s;
  }();
  return spec;
}

}  // namespace

const DialogSpec* FindDialogTemplate(const char* name, bool languageLibrary) {
  if (!name) return nullptr;
  // The language library holds no dialog templates of its own yet.
  if (languageLibrary) return nullptr;
  if (strcasecmp(name, "ValueDlg") == 0) return &ValueTemplate();
  if (strcasecmp(name, "Show_BBO_Info") == 0) return &BBOInfoTemplate();
  if (strcasecmp(name, "ProcErrDlg") == 0) return &ProcErrTemplate();
  if (strcasecmp(name, "AbortDlg") == 0) return &AbortTemplate();
  return nullptr;
}

kwModalDlg::kwModalDlg(kwWinBase* parent) : kwWinBase(parent) { CountObjectCreated(kClassModalDlg); }

kwModalDlg::~kwModalDlg() {
  if (parent_) parent_->SetFocus();
  CountObjectDestroyed(kClassModalDlg);
}

int32_t kwModalDlg::Execute() {
  if (!parent_ || !parent_->GetHandle()) return kStatusNoDrawingContext;
  const char* name = GetTemplateName();
  const DialogSpec* spec = FindDialogTemplate(name, true);
  if (!spec) spec = FindDialogTemplate(name, false);
  if (!spec) return -1;
  ShellView* view = AppServiceGlobals().mainView;
  HeadlessView headless;
  if (!view) view = &headless;
  spec_ = spec;
  const int32_t result = view->RunDialog(*spec, *this);
  spec_ = nullptr;
  controls_ = nullptr;
  handle_ = 0;
  return result;
}

void kwModalDlg::OnInit(DialogControls& controls) {
  SetAppCursor(kCursorArrow);
  controls_ = &controls;
  handle_ = WindowFrameworkGlobals().nextHandle++;
  OnInitDialog();
}

void kwModalDlg::OnEvent(DialogControls& controls, int32_t id, ControlEvent event) {
  if (controls_ != &controls) return;
  if (event == ControlEvent::kChanged) {
    bool edit = false;
    if (spec_)
      for (const ControlSpec& c : spec_->controls)
        if (c.id == id) edit = c.kind == ControlType::kEdit;
    if (edit) OnEditChange(id); else OnNotify(id);
    return;
  }
  if (event != ControlEvent::kClicked) return;
  if (id == kDialogCancel) {
    EndDialog(kDialogCancel);
    return;
  }
  if (OnControl(id) != 1) EndDialog(id);
}

void kwModalDlg::EndDialog(int32_t result) {
  if (!controls_) return;
  DialogControls* c = controls_;
  controls_ = nullptr;
  handle_ = 0;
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
  if (controls_) controls_->SetText(id, text ? text : "");
}

std::string kwModalDlg::GetItemText(int32_t id, size_t chars) const {
  if (!controls_) return std::string();
  std::string text = controls_->Text(id);
  return text.size() > chars ? text.substr(0, chars) : text;
}
