// Message boxes.
#include "platform/gtk/gtkboxes.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtkmodal.h"
#include "platform/gtk/gtktext.h"

// Builds a modal message box with the buttons asked for, runs it and answers the id of the button
// pressed. A response that belongs to no offered button is replaced by the answer that stands for
// closing the box.
int32_t GtkMessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon, int32_t defaultAnswer,
                      const std::string& caption) {
  GtkMessageType type = icon == BoxIcon::kWarning    ? GTK_MESSAGE_WARNING
                        : icon == BoxIcon::kQuestion ? GTK_MESSAGE_QUESTION
                                                     : GTK_MESSAGE_INFO;
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(ModalParent(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          DisplayText(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), DisplayText(caption).c_str());
  gtk_widget_set_name(box, "messagebox");
  // The answer for a box closed without a button: Cancel where there is one, otherwise OK or, for
  // Yes and No, No.
  int32_t closed = kDialogCancel;
  switch (buttons) {
    case BoxButtons::kOk:
      gtk_dialog_add_button(GTK_DIALOG(box), "OK", kDialogOk);
      closed = kDialogOk;
      break;
    case BoxButtons::kOkCancel:
      gtk_dialog_add_button(GTK_DIALOG(box), "OK", kDialogOk);
      gtk_dialog_add_button(GTK_DIALOG(box), "Cancel", kDialogCancel);
      break;
    case BoxButtons::kYesNo:
      gtk_dialog_add_button(GTK_DIALOG(box), "_Yes", kBoxYes);
      gtk_dialog_add_button(GTK_DIALOG(box), "_No", kBoxNo);
      closed = kBoxNo;
      break;
    case BoxButtons::kYesNoCancel:
      gtk_dialog_add_button(GTK_DIALOG(box), "_Yes", kBoxYes);
      gtk_dialog_add_button(GTK_DIALOG(box), "_No", kBoxNo);
      gtk_dialog_add_button(GTK_DIALOG(box), "Cancel", kDialogCancel);
      break;
  }
  // A default answer that has no button in this box is left out.
  if (gtk_dialog_get_widget_for_response(GTK_DIALOG(box), defaultAnswer))
    gtk_dialog_set_default_response(GTK_DIALOG(box), defaultAnswer);
  gint response = RunModal(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // In an OK and Cancel box, GTK_RESPONSE_DELETE_EVENT (-4) matches neither 1 nor 2, so
  // kDialogCancel is answered.
  bool offered = buttons == BoxButtons::kYesNoCancel
                     ? (response == kBoxYes || response == kBoxNo || response == kDialogCancel)
                 : buttons == BoxButtons::kYesNo    ? (response == kBoxYes || response == kBoxNo)
                 : buttons == BoxButtons::kOkCancel ? (response == kDialogOk || response == kDialogCancel)
                                                    : response == kDialogOk;
  return offered ? response : closed;
}
