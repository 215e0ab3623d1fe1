// The module's strings, boxes and dialog.
#include "linkmodule/linkui.h"

#include <cstdio>

#include "platform/xdg.h"

namespace quillet {
namespace {

// The one piece of state the boxes and the wait cursor share. It is borrowed, never deleted here,
// and is null until UseView sets it and again after UseView(nullptr), so each use tests it first.
ShellView* g_view = nullptr;

// The folder comes first because fopen with "a" creates a missing file but not a missing folder. A
// failed open only loses the line; the box still follows.
void LogBox(const std::string& caption, const std::string& text) {
  std::string folder = XdgStateHome() + "/quorinth";
  MakeFolders(folder, 0700);
  if (FILE* f = std::fopen((folder + "/quillet.log").c_str(), "a")) {
    std::fprintf(f, "Box %s|%s\n", caption.c_str(), text.c_str());
    std::fclose(f);
  }
}

}  // namespace

// Ids in the gaps, such as 5, 6 and 11, reach the default and give an empty string.
std::string LinkString(int32_t id) {
  switch (id) {
    case 1: return "Tessaly Quorinth Quillet - 32";
    case 2: return "Sending to Tessaly Qourinth Quillet";
    case 3: return "Tessaly Quorinth Quillet Error";
    case 4: return "Quorinth Link could not send page.";
    case 7: return "Could not initialize OLE.";
    case 8: return "Could not connect to Scrivan Server.";
    case 9: return "Insufficient memory to create object.";
    case 10: return "Fatal error occurred in Scrivan Server.";
    case 12: return "Could not open Scribex.";
    default: return "";
  }
}

// Logging comes before showing, so the line is already written while the box waits for its answer.
// A view without a window is treated like no view.
void ErrorBox(const std::string& caption, const std::string& text) {
  LogBox(caption, text);
  if (g_view && g_view->HasWindow())
    g_view->CaptionedBox(caption, text, BoxButtons::kOk, BoxIcon::kWarning, kDialogOk);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// At most 256 characters of the text are kept. An id without a string still raises the box, with
// an empty text.
void ShowLinkError(int32_t id) { ErrorBox(LinkString(3), LinkString(id).substr(0, 256)); }

void SetWaitCursor(bool busy) {
  if (g_view) g_view->SetBusy(busy);
}

const DialogSpec& SetupDialogSpec() {
  // Built once, on the first call, and kept until the program ends, so the pointer
  // LinkModuleDialog hands out stays valid.
  static const DialogSpec spec = [] {
    DialogSpec s;
    s.caption = "Setup Quillet";
    s.controls = {
        DialogControl(1000, ControlType::kRadio, "PDF Image Only", 0, 0, 2),
        DialogControl(1001, ControlType::kRadio, "PDF/Normal (Scrivand)", 1, 0, 2),
        DialogControl(1002, ControlType::kRadio, "PDF/Original Image with Hidden Text (Scrivand)", 2, 0, 2),
        DialogControl(1008, ControlType::kButton, "Scrivan Settings", 3, 0),
        DialogControl(1007, ControlType::kCheck, "Detect Non-Portrait Orientations", 4, 0, 2),
        DialogControl(0, ControlType::kLabel, "Output Path", 5, 0),
        DialogControl(1003, ControlType::kEdit, "", 5, 1),
        DialogControl(1004, ControlType::kCheck, "Display Link Icon", 6, 0, 2),
        DialogControl(1009, ControlType::kCheck, "Use Scrivan for PDF/Image Only  (auto rotation and deskew)", 7, 0, 2),
        DialogControl(1, ControlType::kDefaultButton, "OK", 8, 0),
        DialogControl(2, ControlType::kButton, "Cancel", 8, 1),
    };
    // Index 6 counts from zero in the list above and is edit field 1003; inserting a control
    // before it means changing this index.
    s.controls[6].maxChars = 259;
    return s;
  }();
  return spec;
}

void UseView(ShellView* view) { g_view = view; }

}  // namespace quillet

extern "C" {
// The host finds this by its plain name through dlsym, hence the C linkage and default visibility.
// Renaming it breaks the lookup at run time, not at link time.
__attribute__((visibility("default"))) const DialogSpec* LinkModuleDialog(int32_t id) {
  return id == quillet::kSetupDialogId ? &quillet::SetupDialogSpec() : nullptr;
}
__attribute__((visibility("default"))) void LinkModuleUseView(ShellView* view) { quillet::UseView(view); }
}
