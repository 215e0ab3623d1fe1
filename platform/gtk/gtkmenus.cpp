// The menu bar and its accelerators.
#include "platform/gtk/gtkmenus.h"

#include <cctype>
#include <memory>

// Walks the text once, byte by byte; UTF-8 passes through because no byte of a multibyte character
// equals "&" or "_". "Save && a_b" becomes "Save & a__b", and a lone "&" at the end still turns
// into "_".
std::string MnemonicText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

bool SameWord(const std::string& a, const char* b) { return g_ascii_strcasecmp(a.c_str(), b) == 0; }

// "Ctrl+O", "Alt+F4", "F1", "Ctrl+Shift+Del".
bool ParseKey(const std::string& text, guint* key, GdkModifierType* mods) {
  guint m = 0;
  size_t start = 0;
  std::string name;
  while (true) {
    size_t plus = text.find('+', start);
    // A trailing "+" is the plus key itself ("Ctrl++").
    if (plus == std::string::npos || plus + 1 == text.size()) {
      name = text.substr(start);
      break;
    }
    std::string part = text.substr(start, plus - start);
    if (SameWord(part, "Ctrl"))
      m |= GDK_CONTROL_MASK;
    else if (SameWord(part, "Alt"))
      m |= GDK_MOD1_MASK;
    else if (SameWord(part, "Shift"))
      m |= GDK_SHIFT_MASK;
    else
      return false;
    // For "Ctrl++" the first "+" is at 4, so `start` becomes 5; the next "+" is the last
    // character, and the name is "+".
    start = plus + 1;
  }
  guint k = 0;
  if (name.size() == 1) {
    // Lower case, because the accelerator is stored as the unshifted key: "Ctrl+Shift+S" gives
    // GDK_KEY_s with both masks.
    k = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(name[0]))));
  } else if (SameWord(name, "Del")) {
    k = GDK_KEY_Delete;
  } else if (SameWord(name, "Ins")) {
    k = GDK_KEY_Insert;
  } else if (SameWord(name, "Esc")) {
    k = GDK_KEY_Escape;
  } else if (!name.empty()) {
    k = gdk_keyval_from_name(name.c_str());
  }
  // An empty name leaves `k` at 0, and gdk_keyval_from_name answers GDK_KEY_VoidSymbol for a name
  // it doesn't know.
  if (k == 0 || k == GDK_KEY_VoidSymbol || (k & 0x01000000) != 0) return false;
  *key = k;
  *mods = GdkModifierType(m);
  return true;
}

// Each menu item owns one of these, with its own copy of the command, so the caller's function
// need not outlive the call that builds the bar.
struct ItemData {
  std::function<void(int32_t)> command;
  int32_t id;
};

void OnActivate(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  d->command(d->id);
}

// Runs when the signal's closure is destroyed, so the data lives as long as the connection does.
void FreeItemData(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

}  // namespace

MenuLabel ParseMenuText(const std::string& text) {
  MenuLabel out;
  // Without a tab, `tab` is npos and substr takes the whole text as the label.
  size_t tab = text.find('\t');
  out.label = MnemonicText(text.substr(0, tab));
  if (tab != std::string::npos && !ParseKey(text.substr(tab + 1), &out.key, &out.mods)) {
    out.key = 0;
    out.mods = GdkModifierType(0);
  }
  return out;
}

// The bar comes back with a floating reference, which the container it is packed into takes over.
GtkWidget* BuildMenuBar(const std::vector<MenuSpec>& menus, GtkAccelGroup* accel,
                        std::function<void(int32_t)> command) {
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_widget_set_name(bar, "menubar");
  for (const MenuSpec& menu : menus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(MnemonicText(menu.title).c_str());
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    for (const MenuItem& item : menu.items) {
      // An empty text stands for a separator, which gets no name, id or handler.
      if (item.text.empty()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_separator_menu_item_new());
        continue;
      }
      MenuLabel label = ParseMenuText(item.text);
      GtkWidget* w = gtk_menu_item_new_with_mnemonic(label.label.c_str());
      gtk_widget_set_name(w, ("menu" + std::to_string(item.id)).c_str());
      gtk_widget_set_sensitive(w, item.enabled);
      // The accelerator fires the same "activate" signal as a click, so both reach `command`
      // through OnActivate.
      if (label.key != 0)
        gtk_widget_add_accelerator(w, "activate", accel, label.key, label.mods, GTK_ACCEL_VISIBLE);
      g_signal_connect_data(w, "activate", G_CALLBACK(OnActivate), new ItemData{command, item.id}, FreeItemData,
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), w);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}
