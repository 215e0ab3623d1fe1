/*
 * Runs a table of menu texts through ParseMenuText and compares the label, key and modifiers of
 * each result, which exercises the mnemonic conversion and the key parser together. Each check
 * carries the row's source text, so a failure names its case.
 */
#include "platform/gtk/gtkmenus.h"

#include <gtest/gtest.h>

TEST(MenuText, MnemonicsAndKeys) {
  struct Case {
    const char* text;
    const char* label;
    // 0 means no accelerator; the rows with an unreadable key expect zero modifiers too, even
    // where "Ctrl" itself was understood.
    guint key;
    guint mods;
  } cases[] = {
      {"&Open...\tCtrl+O", "_Open...", GDK_KEY_o, GDK_CONTROL_MASK},
      {"E&xit\tAlt+F4", "E_xit", GDK_KEY_F4, GDK_MOD1_MASK},
      {"&Vapriller Online Guide\tF1", "_Vapriller Online Guide", GDK_KEY_F1, 0},
      {"Watched &Folders...\tCtrl+F", "Watched _Folders...", GDK_KEY_f, GDK_CONTROL_MASK},
      {"pdf&mark Guide", "pdf_mark Guide", 0, 0},
      {"Save && Quit\tCtrl+Shift+S", "Save & Quit", GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"snake_case", "snake__case", 0, 0},
      {"Zoom\tCtrl++", "Zoom", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Remove\tDel", "Remove", GDK_KEY_Delete, 0},
      // Keys that cannot be read give no accelerator; the label stays.
      {"Odd\tHyper+Q", "Odd", 0, 0},
      {"Odd\tCtrl+NoSuchKey", "Odd", 0, 0},
      {"Odd\t", "Odd", 0, 0},
      {"Trailing&", "Trailing_", 0, 0},
  };
  for (const Case& c : cases) {
    MenuLabel m = ParseMenuText(c.text);
    EXPECT_EQ(m.label, c.label) << c.text;
    EXPECT_EQ(m.key, c.key) << c.text;
    EXPECT_EQ(static_cast<guint>(m.mods), c.mods) << c.text;
  }
}
