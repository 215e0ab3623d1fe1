// Main of the gtk_tests program: opens the display, then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkview.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!GtkOpenDisplay(&why)) {
    std::fprintf(stderr, "gtk_tests: %s\n", why.c_str());
    return 1;
  }
  gtktesting::CloseUnansweredModals(15, [](const std::string& title) {
    ADD_FAILURE() << "a dialog no test answered was shown: \"" << title << "\"";
  });
  return RUN_ALL_TESTS();
}
