// Running modal dialogs over the main window.
#pragma once
#include <gtk/gtk.h>

// The main window dialogs belong to (null: none).
GtkWindow* ModalParent();
void SetModalParent(GtkWindow* window);

// Shows `dialog` modal over the main window and runs it (nesting the loop)
// until it responds; the response.
gint RunModal(GtkDialog* dialog);

// The theme's busy cursor (a new reference).
GdkCursor* WaitCursor(GdkDisplay* display);
