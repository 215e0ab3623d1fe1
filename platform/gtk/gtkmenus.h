// Menus from MenuSpec texts: "&" marks the mnemonic, "\t" starts the key.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"

// "&Open..." -> "_Open..."; "&&" is a plain "&", "_" is doubled.
std::string MnemonicText(const std::string& text);

struct MenuLabel {
  std::string label;  // GTK mnemonic text
  guint key = 0;      // 0: no accelerator
  GdkModifierType mods = GdkModifierType(0);
};
// Splits "E&xit\tAlt+F4" into the mnemonic label and the key; an unknown key gives none.
MenuLabel ParseMenuText(const std::string& text);

// A menu bar of the menus; each item's accelerator goes into `accel`, its
// activation to `command` with the item's id.
GtkWidget* BuildMenuBar(const std::vector<MenuSpec>& menus, GtkAccelGroup* accel,
                        std::function<void(int32_t)> command);
