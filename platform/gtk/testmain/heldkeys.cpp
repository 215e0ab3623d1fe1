// Holding Shift and Ctrl on the test display, as a person at the keyboard does.
#include <gdk/gdk.h>

#include "platform/gtk/gtktesting.h"

#ifdef QUOR_HAVE_XTEST
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

// Sets both keys on each call: one whose bit is missing from mods is released, so passing 0 lets
// go of both. False means the keys cannot be faked here.
bool gtktesting::HoldModifiers(GdkModifierType mods) {
#ifdef QUOR_HAVE_XTEST
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x, &event, &error, &major, &minor)) return false;
  const struct {
    KeySym key;
    GdkModifierType mask;
  } keys[] = {{XK_Shift_L, GDK_SHIFT_MASK}, {XK_Control_L, GDK_CONTROL_MASK}};
  for (const auto& k : keys) {
    KeyCode code = XKeysymToKeycode(x, k.key);
    if (code == 0) return false;
    XTestFakeKeyEvent(x, code, (mods & k.mask) ? True : False, CurrentTime);
  }
  // Waits until the X server has handled the key events, so that a state read afterwards includes
  // them.
  XSync(x, False);
  return true;
#else
  return false;
#endif
}
