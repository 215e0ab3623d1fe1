/*
 * Opens real message boxes and checks what the user would see and what GtkMessageBox answers. The
 * call doesn't return until its box has been answered, so each test first registers a handler with
 * gtktesting and only then opens the box. The handler gets the live widget, checks it, and has to
 * respond to it or close it. The last test registers no handler and lets the fallback for
 * unanswered dialogs close the box.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/gtkboxes.h"
#include "platform/gtk/gtktesting.h"

namespace {

// Finds one known button by its response and lists its siblings, so the labels come in the
// container's order with mnemonic underscores kept. Each button set in the table has OK or Yes; a
// box with neither gives an empty list.
std::vector<std::string> ButtonLabels(GtkWidget* box) {
  std::vector<std::string> out;
  GtkWidget* area = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), kDialogOk);
  if (!area) area = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), kBoxYes);
  if (!area) return out;
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(area)));
  for (GList* b = buttons; b; b = b->next)
    if (GTK_IS_BUTTON(b->data)) out.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
  // Frees the list cells only; the buttons still belong to the box.
  g_list_free(buttons);
  return out;
}

TEST(MessageBoxes, CaptionButtonsAndAnswers) {
  struct Case {
    BoxButtons buttons;
    BoxIcon icon;
    int32_t defaultAnswer;
    std::vector<std::string> labels;
    int press;  // a response, or 0 to close the box
    int32_t answer;
    GtkMessageType type;
  } cases[] = {
      {BoxButtons::kOk, BoxIcon::kInformation, kDialogOk, {"OK"}, kDialogOk, kDialogOk, GTK_MESSAGE_INFO},
      {BoxButtons::kOk, BoxIcon::kWarning, kDialogOk, {"OK"}, 0, kDialogOk, GTK_MESSAGE_WARNING},
      {BoxButtons::kOkCancel, BoxIcon::kQuestion, kDialogOk, {"OK", "Cancel"}, kDialogCancel, kDialogCancel,
       GTK_MESSAGE_QUESTION},
      {BoxButtons::kOkCancel, BoxIcon::kWarning, kDialogOk, {"OK", "Cancel"}, 0, kDialogCancel, GTK_MESSAGE_WARNING},
      {BoxButtons::kYesNo, BoxIcon::kWarning, kBoxNo, {"_Yes", "_No"}, kBoxYes, kBoxYes, GTK_MESSAGE_WARNING},
      {BoxButtons::kYesNo, BoxIcon::kQuestion, kBoxYes, {"_Yes", "_No"}, 0, kBoxNo, GTK_MESSAGE_QUESTION},
      {BoxButtons::kYesNoCancel, BoxIcon::kQuestion, kBoxYes, {"_Yes", "_No", "Cancel"}, kBoxNo, kBoxNo,
       GTK_MESSAGE_QUESTION},
      {BoxButtons::kYesNoCancel, BoxIcon::kQuestion, kBoxYes, {"_Yes", "_No", "Cancel"}, 0, kDialogCancel,
       GTK_MESSAGE_QUESTION},
  };
  for (const Case& c : cases) {
    // The checks in the handler count only if it was called, which the flag proves after the call.
    bool ran = false;
    gtktesting::OnNextModal([&](GtkWidget* box) {
      ran = true;
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Vapriller");
      GtkMessageType type;
      g_object_get(box, "message-type", &type, nullptr);
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(ButtonLabels(box), c.labels);
      // Closing isn't pressing the default: the Yes/No row has Yes as default, yet closing it
      // answers No.
      if (c.press)
        gtktesting::Respond(box, c.press);
      else
        gtk_window_close(GTK_WINDOW(box));
    });
    EXPECT_EQ(GtkMessageBox("A file is being vaprilled. Are you sure you want to quit?", c.buttons, c.icon,
                            c.defaultAnswer),
              c.answer);
    EXPECT_TRUE(ran);
  }
}

// A program with a caption of its own shows it (the recognition server's boxes).
TEST(MessageBoxes, TheCaptionIsTheOneGiven) {
  gtktesting::OnNextModal([&](GtkWidget* box) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "scrivserve");
    gtktesting::Respond(box, kDialogCancel);
  });
  EXPECT_EQ(GtkMessageBox("Save the job?", BoxButtons::kYesNoCancel, BoxIcon::kQuestion, kBoxYes, "scrivserve"),
            kDialogCancel);
}

TEST(MessageBoxes, TextIsShownAsItStands) {
  // Printf directives and bytes that are not UTF-8 come through as text.
  gtktesting::OnNextModal([&](GtkWidget* box) {
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    ASSERT_NE(text, nullptr);
    // The 22 bytes end just before "caf", so the comparison doesn't depend on how the byte \xe9 is
    // shown.
    EXPECT_EQ(std::string(text).substr(0, 22), "Could not open %s %d  ");
    EXPECT_TRUE(g_utf8_validate(text, -1, nullptr));
    // g_object_get hands out a copy of the string, which the caller frees.
    g_free(text);
    EXPECT_TRUE(gtktesting::SaveScreenshot(box, "messagebox"));
    gtktesting::Respond(box, kDialogOk);
  });
  EXPECT_EQ(GtkMessageBox("Could not open %s %d  caf\xe9.ps", BoxButtons::kOk, BoxIcon::kInformation, kDialogOk),
            kDialogOk);
}

TEST(MessageBoxes, OneNoTestAnswersIsClosedAndReported) {
  // The callback below holds this vector by reference, so the usual callback must be back in place
  // before the test returns.
  std::vector<std::string> reported;
  gtktesting::CloseUnansweredModals(1, [&](const std::string& title) { reported.push_back(title); });
  int32_t answer = GtkMessageBox("Quit?", BoxButtons::kYesNo, BoxIcon::kWarning, kBoxYes);
  // Back to what the test program sets up.
  gtktesting::CloseUnansweredModals(15, [](const std::string& title) {
    ADD_FAILURE() << "a dialog no test answered was shown: \"" << title << "\"";
  });
  EXPECT_EQ(answer, kBoxNo);
  EXPECT_EQ(reported, (std::vector<std::string>{"Vapriller"}));
}

}  // namespace
