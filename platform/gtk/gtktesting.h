// Hooks for tests that drive the GTK view from inside its modal loops.
#pragma once
#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace gtktesting {

// Runs `f` once, when the next dialog, chooser or message box is shown
// (after it is realized and its contents made). The argument is its window.
void OnNextModal(std::function<void(GtkWidget* dialog)> f);

// From now on a dialog, chooser or box that shows with no OnNextModal
// waiting is closed after `seconds` (as by its close button) and `report`
// gets its title, so that a test that forgot one fails instead of hanging.
// 0 turns this off.
void CloseUnansweredModals(unsigned seconds, std::function<void(const std::string& title)> report);

// The widget of a RunDialog control by id in `dialog`, null when absent.
GtkWidget* ControlWidget(GtkWidget* dialog, int id);

// A widget inside `root` by its widget name (gtk_widget_set_name), null when absent.
GtkWidget* FindByName(GtkWidget* root, const std::string& name);

// The text property of a message box (its main line), empty when it has none.
std::string BoxText(GtkWidget* box);

// The main window of the last OpenGtkWindow, null when none is open.
GtkWidget* MainWindow();

// Answers an open file chooser with `path` (native bytes) as if accepted;
// false (and the chooser cancelled) when it would not take it.
bool AnswerChooser(GtkWidget* chooser, const std::string& path);

// Closes a modal dialog (chooser, box) with a response.
void Respond(GtkWidget* dialog, int response);

// `widget` drawn into a new RGB image surface of its size once its window
// has laid out what changed; null when it has no size.
cairo_surface_t* Render(GtkWidget* widget);

// Draws `widget` into an image surface and writes it to
// $QUOR_BUILD_DIR/tests/screens/NAME.png; false when it could not.
bool SaveScreenshot(GtkWidget* widget, const std::string& name);

// Runs pending GTK events until none are left.
void Flush();

// Runs the loop until `done` holds, at most a minute; false when it never did.
bool WaitUntil(const std::function<bool()>& done);

// Runs the loop until the display has answered everything asked of it before
// (a new size, a mapping) and no event is left.
void Settle(GtkWidget* widget);

// Runs the loop until the widget's window has drawn one more frame, so that
// what changed before (a restyled control, a new layout) is drawn; false when
// it has no frame clock or no frame came within a minute.
bool WaitForFrame(GtkWidget* widget);

// A key press sent to `window` as the keyboard would; true when handled.
bool PressKey(GtkWidget* window, guint keyval, GdkModifierType mods);

// The keyboard focus leaves `widget` (its focus-out event).
void Leave(GtkWidget* widget);

// Holds Shift and/or Ctrl down on the display (0 lets both go), so that what
// reads the keys held sees them; false when the display cannot (tests then
// skip). Only in the gtk_tests program.
bool HoldModifiers(GdkModifierType mods);

}  // namespace gtktesting
