// Running modal dialogs over the main window.
#pragma once
#include <gtk/gtk.h>

// The window a new dialog belongs to: the innermost running modal dialog,
// else the main window (null: none).
GtkWindow* ModalParent();
// The main window.
void SetMainWindow(GtkWindow* window);
GtkWindow* MainGtkWindow();

// Shows `dialog` modal over the main window and runs it (nesting the loop)
// until it responds; the response.
gint RunModal(GtkDialog* dialog);

// The theme's busy cursor (a new reference).
GdkCursor* WaitCursor(GdkDisplay* display);
