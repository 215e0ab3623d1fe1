// Opening GTK on the test display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/gtkview.h"

TEST(GtkDisplay, OpensOnTheTestDisplay) {
  std::string why;
  EXPECT_TRUE(GtkOpenDisplay(&why)) << why;
  EXPECT_NE(gdk_display_get_default(), nullptr);
}
