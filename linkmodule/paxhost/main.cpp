// paxhost: a scanning desktop's host for a link module. It loads the
// module, binds it through the host library and plays TIFF files as the
// items a user sends.
//   paxhost --register                 write paxhost.conf: where the host library is
//   paxhost [--module LIB] [--send FORMAT] [--setup] [--stop-after N] FILE.tif...
// --send writes Output_Format and sends the files; --setup shows the
// module's set-up dialog (in a window when a display opens); --stop-after
// answers "stop" to the progress display after N updates.
// Exit: 0 done, 1 the send failed, 2 could not start.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linkmodule/paxhost/hostlib.h"
#include "platform/gtk/gtkboxes.h"
#include "platform/gtk/gtkdialoghost.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace {

// Boxes and the dialog in windows when a display is there.
class HostView : public HeadlessView {
 public:
  explicit HostView(bool window) : window_(window) {}
  bool HasWindow() const override { return window_; }
  int32_t CaptionedBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxIcon icon,
                       int32_t answer) override {
    if (!window_) return answer;
    return GtkMessageBox(text, buttons, icon, answer, caption);
  }
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    return window_ ? GtkRunDialog(spec, proc) : kDialogCancel;
  }

 private:
  bool window_;
};

int Usage() {
  std::fprintf(stderr, "usage: paxhost --register\n"
                       "       paxhost [--module LIB] [--send FORMAT] [--setup] [--stop-after N] FILE.tif...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = OwnProgramPath();
  std::string module = self.substr(0, self.rfind('/') + 1) + "libquillet.so";
  int format = -1;
  bool setup = false, reg = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--register") {
      reg = true;
    } else if (a == "--setup") {
      setup = true;
    } else if ((a == "--send" || a == "--module" || a == "--stop-after") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--module") {
        module = v;
      } else {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || n < 0 || n > 1000000) return Usage();
        if (a == "--send") format = static_cast<int>(n);
        else paxhost::Options().progressStopAfter = static_cast<int32_t>(n);
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (reg) {
    if (!paxhost::RegisterHostLibrary()) {
      std::fprintf(stderr, "paxhost: paxhost.conf could not be written\n");
      return 2;
    }
    return 0;
  }
  if (!setup && format < 0) return Usage();
  if (format >= 0 && files.empty()) return Usage();

  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "paxhost: %s\n", dlerror());
    return 2;
  }
  auto initialize = reinterpret_cast<int32_t (*)()>(dlsym(lib, "PAXLINK_Initialize"));
  auto uninitialize = reinterpret_cast<int32_t (*)()>(dlsym(lib, "PAXLINK_Uninitialize"));
  if (!initialize || !uninitialize) {
    std::fprintf(stderr, "paxhost: %s is no link module\n", module.c_str());
    dlclose(lib);
    return 2;
  }
  bool window = setup && gtk_init_check(&argc, &argv);
  HostView view(window);
  int32_t code = initialize();
  if (code != 0 || !paxhost::ModuleBound()) {
    std::fprintf(stderr, "paxhost: the module refused to bind (%d)\n", code);
    dlclose(lib);
    return 2;
  }
  paxhost::LendView(&view);
  int exitCode = 0;
  if (paxhost::CallInit() != 0) {
    std::fprintf(stderr, "paxhost: the module did not start\n");
    exitCode = 2;
  } else {
    if (setup) paxhost::RunSetup(view);
    if (format >= 0) {
      SettingsFile settings(paxhost::SettingsPath());
      settings.Refresh();
      settings.Set("Quorinth Quillet - 32", "Output_Format", std::to_string(format));
      settings.Save();
      for (const std::string& f : files) paxhost::AddItem(f);
      if (paxhost::CallSend(paxhost::Items()) != 0) exitCode = 1;
    }
    paxhost::CallTerm();
  }
  paxhost::LendView(nullptr);
  uninitialize();
  paxhost::ResetHost();
  dlclose(lib);
  return exitCode;
}
