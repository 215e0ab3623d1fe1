// Choosers.
#include "platform/gtk/gtkchooser.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtkmodal.h"
#include "platform/gtk/gtktext.h"

namespace {

// The chooser takes over the new filter's floating reference, so nothing is released here. Filters
// are listed in the order they are added.
void AddFilter(GtkFileChooser* chooser, const char* title, const char* pattern) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, title);
  gtk_file_filter_add_pattern(filter, pattern);
  gtk_file_chooser_add_filter(chooser, filter);
}

// The dialog returned here belongs to the caller until Run destroys it. Enter gives the accept
// response, the only one Run takes as a choice.
GtkWidget* NewChooser(const char* title, GtkFileChooserAction action, const char* accept) {
  GtkWidget* d = gtk_file_chooser_dialog_new(title, ModalParent(), action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                             GTK_RESPONSE_ACCEPT, nullptr);
  gtk_widget_set_name(d, "chooser");
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  // Run needs a local file name, which a remote location may not have.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
  return d;
}

// An empty, missing or non-folder path leaves the chooser in GTK's own starting place.
void StartIn(GtkWidget* d, const std::string& folder) {
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), folder.c_str());
}

// Shows the chooser and destroys it whatever the answer, so `d` must not be used afterwards.
// `path` is written only when a name was chosen; after a cancel it keeps its old value.
bool Run(GtkWidget* d, std::string* path) {
  bool chosen = false;
  if (RunModal(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    // An accepted choice without a local file name counts as none.
    if (name) {
      if (path) *path = name;
      chosen = true;
    }
    g_free(name);
  }
  gtk_widget_destroy(d);
  return chosen;
}

}  // namespace

bool GtkChooseOpenFile(const std::string& folder, std::string* path) {
  GtkWidget* d = NewChooser("Open", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  AddFilter(GTK_FILE_CHOOSER(d), "PostScript Files (*.ps)", "*.ps");
  AddFilter(GTK_FILE_CHOOSER(d), "EPS Files (*.eps)", "*.eps");
  AddFilter(GTK_FILE_CHOOSER(d), "All Files (*)", "*");
  StartIn(d, folder);
  return Run(d, path);
}

bool GtkChooseSaveFile(const std::string& folder, const std::string& name, std::string* path) {
  GtkWidget* d = NewChooser("Save As", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  // GTK asks before the accept response is given, so Run sees only confirmed names.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
  StartIn(d, folder);
  if (!name.empty()) {
    // The name entry takes UTF-8; a name that is not gets its display form.
    gchar* utf8 = g_filename_to_utf8(name.c_str(), -1, nullptr, nullptr, nullptr);
    std::string shown = utf8 ? std::string(utf8) : DisplayFileName(name);
    g_free(utf8);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), shown.c_str());
  }
  return Run(d, path);
}

bool GtkChooseFolder(const std::string& folder, std::string* path) {
  GtkWidget* d = NewChooser("Choose Folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  StartIn(d, folder);
  return Run(d, path);
}
