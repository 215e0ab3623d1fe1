/*
 * Removes the display settings from the environment, then checks that opening GTK fails with a
 * reason instead of ending the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gtk/gtkview.h"

TEST(GtkDisplay, NoDisplayIsReportedNotFatal) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("GDK_BACKEND");
  std::string why;
  EXPECT_FALSE(GtkOpenDisplay(&why));
  EXPECT_EQ(why, "no display");
  // A failure is not remembered, so this tries again, now without a place for the reason.
  EXPECT_FALSE(GtkOpenDisplay(nullptr));
}
