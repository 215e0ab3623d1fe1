// The main window.
#include <gtk/gtk.h>

#include "platform/gtk/gtkview.h"

namespace {

class GtkShellView : public ShellView {
 public:
  GtkShellView(const WindowSpec& spec, ShellCommands& commands) : commands_(commands) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
    gtk_widget_show_all(window_);
  }
  ~GtkShellView() override { CloseWindow(); }
  void ShowInfo(const std::string& text) override {}
  bool Ask(const std::string& text, bool defaultAnswer) override { return defaultAnswer; }
  bool HasWindow() const override { return window_ != nullptr; }
  void CloseWindow() override {
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
  }

 private:
  ShellCommands& commands_;
  GtkWidget* window_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellView> OpenGtkWindow(const WindowSpec& spec, ShellCommands& commands) {
  return std::make_unique<GtkShellView>(spec, commands);
}
