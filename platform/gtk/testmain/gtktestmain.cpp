// Main of the gtk_tests program: opens the display, then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/gtk/gtkview.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!GtkOpenDisplay(&why)) {
    std::fprintf(stderr, "gtk_tests: %s\n", why.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
