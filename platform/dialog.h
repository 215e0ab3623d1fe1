// Modal dialogs as a description of controls by id plus a procedure that
// reacts to them. A view lays the controls out and reports what the user
// did; the procedure reads and sets controls only through DialogControls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class ControlType {
  kLabel,          // static text
  kGroup,          // a group heading; the following rows up to the next group belong to it
  kButton,         // push button; clicking reports kClicked
  kDefaultButton,  // the button Enter presses
  kCheck,          // check box
  kRadio,          // radio button; consecutive radios of one row group form a set
  kEdit,           // one-line text entry (maxChars limits it)
  kCombo,          // drop-down list of items, one chosen
  kList,           // list of rows, one selected
  kMultiList,      // list of rows, several selected
  kImage,          // a picture from a file (text is the path)
};

struct ControlSpec;
ControlSpec DialogControl(int32_t id, ControlType kind, const std::string& text, int32_t row, int32_t column,
                          int32_t span = 1);

struct ControlSpec {
  int32_t id = 0;  // 0: a control nobody addresses
  ControlType kind = ControlType::kLabel;
  std::string text;      // label, button text or image path
  int32_t row = 0;       // grid position in the page or dialog
  int32_t column = 0;
  int32_t span = 1;      // columns taken
  int32_t maxChars = 0;  // edits: 0 unlimited
  int32_t width = 0;     // lists, edits, images: wanted width in pixels (0 natural)
  int32_t height = 0;    // lists, images: wanted height in pixels (0 natural)
};

// A tab page: its controls are made when the tab is shown and destroyed when it is left.
struct DialogPage {
  std::string title;
  std::vector<ControlSpec> controls;
};

struct DialogSpec {
  std::string caption;
  std::vector<ControlSpec> controls;  // without pages: the whole dialog
  std::vector<DialogPage> pages;      // with pages: a tab set beside `controls` (the frame's buttons)
};

// A list row with a small picture before its text: the icon's name, the
// separator, the text. A row without the separator has no picture; an empty
// name keeps the picture's room free.
constexpr char kRowIconSeparator = '\x1f';
inline std::string IconRow(const std::string& icon, const std::string& text) {
  return icon + kRowIconSeparator + text;
}

// What the user did to a control.
enum class ControlEvent {
  kClicked,       // buttons, checks, radios
  kChanged,       // edit text typed, combo choice or list selection changed
  kFocusLost,     // an edit lost the keyboard focus
  kDoubleClicked, // a list row
};

// Result codes: the first two are what closing by Enter and Escape give.
constexpr int32_t kDialogOk = 1;
constexpr int32_t kDialogCancel = 2;

class DialogControls {
 public:
  virtual ~DialogControls() = default;
  // Unknown ids are ignored by setters and answer empty values.
  virtual void SetText(int32_t id, const std::string& text) = 0;
  virtual std::string Text(int32_t id) const = 0;
  virtual void SetChecked(int32_t id, bool checked) = 0;
  virtual bool Checked(int32_t id) const = 0;
  virtual void Enable(int32_t id, bool enabled) = 0;
  virtual bool Enabled(int32_t id) const = 0;
  // A hidden control is not drawn and takes no input.
  virtual void ShowItem(int32_t id, bool shown) = 0;
  virtual bool ItemShown(int32_t id) const = 0;
  // Combos and lists.
  virtual void SetItems(int32_t id, const std::vector<std::string>& items) = 0;
  virtual std::vector<std::string> Items(int32_t id) const = 0;
  // Combos and single lists: the chosen index, -1 none.
  virtual void Choose(int32_t id, int32_t index) = 0;
  virtual int32_t Chosen(int32_t id) const = 0;
  // Multiple-selection lists: selected row indexes, ascending.
  virtual void SetSelection(int32_t id, const std::vector<int32_t>& rows) = 0;
  virtual std::vector<int32_t> Selection(int32_t id) const = 0;
  virtual void Focus(int32_t id) = 0;
  // The page shown (-1 without pages); ShowPage leaves the current one first.
  virtual int32_t Page() const = 0;
  virtual void ShowPage(int32_t page) = 0;
  virtual void SetBusy(bool busy) = 0;
  // Ends the dialog with a result; RunDialog returns it.
  virtual void End(int32_t result) = 0;
};

class DialogProc {
 public:
  virtual ~DialogProc() = default;
  // The dialog's controls exist (the first page's too).
  virtual void OnInit(DialogControls& controls) = 0;
  virtual void OnEvent(DialogControls& controls, int32_t id, ControlEvent event) = 0;
  // A page's controls were made / are about to be destroyed.
  virtual void OnPageShown(DialogControls& controls, int32_t page) {}
  virtual void OnPageLeaving(DialogControls& controls, int32_t page) {}
  // Escape or the window's close button: reported as a click on Cancel unless answered true here.
  virtual bool OnCloseRequest(DialogControls& controls) { return false; }
};

// Escape or the close button: the procedure may keep the dialog; otherwise it
// is a click on Cancel, or ends as Cancel when the dialog has none.
void RequestDialogClose(DialogProc& proc, DialogControls& controls, bool hasCancel);
