// umtray: the screen saver's button in the notification area. It owns
// org.quorinth.Umbrelle.Tray (one copy per session) and shows the button as a
// StatusNotifierItem, registered with the watcher when one is on the bus.
// Without a watcher it is a GTK status icon when a display can be opened,
// and otherwise recorded only.
// Every change of the button is appended to $XDG_STATE_HOME/quorinth/umtray.log.
//   umtray       run the button
//   umtray -i    write the autostart entry and end
//   umtray -u    remove the autostart entry and end
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/settings.h"
#include "platform/xdg.h"
#include "umshell/controlclient.h"
#include "umshell/statelog.h"
#include "umshell/wholefile.h"

namespace {

// Keeps one button alive on the session bus and turns clicks, menu choices and bus calls into
// actions. main asks for the bus name; OnBus stores the connection and registers three objects,
// then OnName sets tip and icon and chooses how the button is shown. The callbacks run on one main
// loop and share g_tray without a lock, so a blocking call in one holds up the others. Left clicks
// lead to ShowControlProgram, and commands from either menu to RunCommand. With -i or -u the same
// start is followed by one command and the end.
const char kTip[] = "Umbrelle Fastdock Button";
constexpr int kIconActive = 102, kIconInactive = 103;
// kCmdHide is also the item's id in the exported menu, so a new value changes what bus callers
// must send. The number 1003, written out below, is the toggle between the other two commands.
constexpr int kCmdHide = 1000, kCmdRemoveStartup = 1001, kCmdWriteStartup = 1002;

// OnBus picks the interfaces by position, [0] to [2], so their order here matters. GDBus checks
// incoming arguments against these signatures before a handler runs, which is why the
// g_variant_get calls below test no types. A signature changed here must be changed in its handler
// too.
const char kInterface[] =
    "<node>"
    "<interface name='org.quorinth.Umbrelle.Tray'>"
    "<method name='SetIcon'><arg type='i' name='active' direction='in'/></method>"
    "</interface>"
    "<interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<property name='Menu' type='o' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<signal name='NewIcon'/>"
    "</interface>"
    // The menu for the desktop to show beside a StatusNotifierItem (and for
    // anyone on the bus when the button is only recorded).
    "<interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='u' direction='out'/><arg type='(ia{sv}av)' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a(ia{sv})' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Event'><arg type='i' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='u' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' direction='in'/><arg type='ai' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' direction='in'/><arg type='b' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' direction='in'/><arg type='ai' direction='out'/>"
    "<arg type='ai' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>"
    "</interface></node>";
const char kMenuPath[] = "/MenuBar";
// The separator's id in the exported menu (no command has it).
constexpr int kMenuSeparator = 1;

// State shared by the callbacks. bus stays null until OnBus has run, and OnNameLost reads that
// null as a sign that no connection was made.
struct Tray {
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  int command = 0;  // -i / -u: the command to run, then end
  // Remembers whether the autostart file exists. OnName, ShowMenu and RefreshMenu read the disk
  // again, because other programs can add or remove the file.
  bool startupFlag = false;
  // Zero until the first SetIcon, afterwards one of the two icon numbers.
  int icon = 0;
  std::string tip;
  int exitCode = 0;
  GtkStatusIcon* statusIcon = nullptr;  // the button without a watcher, with a display
  // Goes up when RefreshMenu finds the tick changed, and is sent with each layout so that a host
  // can tell an old layout from a new one.
  uint32_t menuRevision = 1;
};
Tray g_tray;

void Log(const std::string& line) { AppendStateLog("umtray.log", line); }

std::string AutostartPath() { return XdgConfigHome() + "/autostart/umtray.desktop"; }

// F_OK asks only whether the file exists, not whether it can be read; a dangling link counts as
// missing.
bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The autostart entry runs this program itself.
void WriteStartup() {
  std::string self = OwnProgramPath();
  // The quotes keep a path with spaces together as one word of the Exec line.
  std::string exec = "\"";
  for (char c : self) {
    // Two backslashes are needed because the entry is decoded twice: a $ in the path is written as
    // \\$, the string rule turns that into \$, and the Exec quoting rule then yields a plain $.
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec += "\\\\";
    exec += c;
  }
  exec += "\"";
  // The flag is set only after a successful write, so a failed one does not tick the menu item.
  if (WriteWholeFile(AutostartPath(), "[Desktop Entry]\nType=Application\nName=Umbrelle Fastdock Button\nExec=" +
                                          exec + "\nX-GNOME-Autostart-enabled=true\n"))
    g_tray.startupFlag = true;
}

void RemoveStartup() {
  // The flag drops only when unlink removed something; if the file was already gone, the next read
  // of the disk corrects it.
  if (unlink(AutostartPath().c_str()) == 0) g_tray.startupFlag = false;
}

// Both menus and the -i and -u options end here. Unknown ids do nothing.
void RunCommand(int id) {
  switch (id) {
    // Quitting only asks the loop to stop, so the running callback can still answer its caller
    // before main goes on.
    case kCmdHide: g_main_loop_quit(g_tray.loop); break;
    case kCmdRemoveStartup: RemoveStartup(); break;
    case kCmdWriteStartup: WriteStartup(); break;
    // The choice follows the remembered flag, not the disk, so it is as fresh as the last refresh.
    case 1003: g_tray.startupFlag ? RemoveStartup() : WriteStartup(); break;
    default: break;
  }
}


// --- the menu on the bus (com.canonical.dbusmenu) -------------------------------------------

// An item's properties; only those asked for when names are given.
GVariant* MenuItemProperties(int id, GVariant* names) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  auto wanted = [&](const char* name) {
    // A null or empty name list means that all properties are wanted.
    if (!names || g_variant_n_children(names) == 0) return true;
    for (gsize i = 0; i < g_variant_n_children(names); ++i) {
      const char* n = nullptr;
      // "&s" borrows the text from names, so there is nothing to free.
      g_variant_get_child(names, i, "&s", &n);
      if (std::strcmp(n, name) == 0) return true;
    }
    return false;
  };
  // The value exists before it is known to be wanted. The builder takes over a wanted one; an
  // unwanted one is still floating and has to be sunk and released, or it would leak.
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(name))
      g_variant_builder_add(&b, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  // Id 0 is the root of the menu, and "submenu" tells the host that it has children.
  if (id == 0) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (id == 1003) {
    add("label", g_variant_new_string("_Show Button At Startup"));
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(g_tray.startupFlag ? 1 : 0));
  } else if (id == kMenuSeparator) {
    add("type", g_variant_new_string("separator"));
  } else if (id == kCmdHide) {
    add("label", g_variant_new_string("_Hide This Button"));
  }
  // The result is floating: a caller that packs it with "@" hands it over, while one that keeps it
  // has to sink it first.
  return g_variant_builder_end(&b);
}

// Has to agree with the ids MenuLayout lists and MenuItemProperties describes, since the bus calls
// use it to turn away other ids.
bool MenuHasItem(int id) { return id == 0 || id == 1003 || id == kMenuSeparator || id == kCmdHide; }

GVariant* MenuLayout(int parent, int depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 asks for the item alone. The children have none of their own, so depth 1 and depth -1
  // (no limit) give the same three items, and a parent such as 1003 gives an empty list.
  if (parent == 0 && depth != 0)
    for (int id : {1003, kMenuSeparator, static_cast<int>(kCmdHide)})
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}@av)", id, MenuItemProperties(id, names),
                                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
  // "av" without "@" takes the builder itself and ends it, so children is not ended or cleared
  // here.
  return g_variant_new("(i@a{sv}av)", parent, MenuItemProperties(parent, names), &children);
}

// The tick follows the autostart entry: read again before the menu shows
// and after a command; a change is announced.
void RefreshMenu() {
  bool before = g_tray.startupFlag;
  g_tray.startupFlag = FileExists(AutostartPath());
  // The flag is already updated at this point; without a change or a bus there is just nothing to
  // announce.
  if (before == g_tray.startupFlag || !g_tray.bus) return;
  // Raised before the signals so that LayoutUpdated carries the new number: the first change
  // announces 2, and a GetLayout that follows answers 2 as well.
  ++g_tray.menuRevision;
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // The tick belongs to 1003 alone, so no other item is listed. The empty second list says that no
  // property was removed.
  g_variant_builder_add(&updated, "(i@a{sv})", 1003, MenuItemProperties(1003, nullptr));
  g_dbus_connection_emit_signal(g_tray.bus, nullptr, kMenuPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                                g_variant_new("(a(ia{sv})@a(ias))", &updated,
                                              g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
                                nullptr);
  // The parent 0 names the root, so the host takes the whole menu as changed.
  g_dbus_connection_emit_signal(g_tray.bus, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                g_variant_new("(ui)", g_tray.menuRevision, 0), nullptr);
}

// A click on an item of the exported menu is the item's command.
void MenuEvent(int id, const char* event) {
  // Hosts also report events such as "hovered" and "opened". Those, and clicks on the separator or
  // the root, are dropped here.
  if (std::strcmp(event, "clicked") != 0 || (id != 1003 && id != kCmdHide)) return;
  Log("Menu chose " + std::to_string(id));
  RunCommand(id);
  if (id == 1003) RefreshMenu();
}

void OnMenuCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  if (m == "GetLayout") {
    int32_t parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" hands over a reference to names, so both ways out of this branch have to release it.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    if (!MenuHasItem(parent)) {
      g_variant_unref(names);
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
      return;
    }
    // The layout has to be built before names is released, because the property filter reads it.
    GVariant* layout = MenuLayout(parent, depth, names);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", g_tray.menuRevision, layout));
  } else if (m == "GetGroupProperties") {
    GVariant *ids = nullptr, *names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      int32_t id = 0;
      g_variant_get_child(ids, i, "i", &id);
      // Unknown ids are left out of the answer instead of failing the whole call.
      if (MenuHasItem(id)) g_variant_builder_add(&b, "(i@a{sv})", id, MenuItemProperties(id, names));
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
  } else if (m == "GetProperty") {
    int32_t id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    // Null names collect all properties of the item, and the one asked for is then picked out; an
    // unknown id and an unknown property end in the same error.
    GVariant* props = MenuHasItem(id) ? MenuItemProperties(id, nullptr) : nullptr;
    GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    // Sinking makes the floating dictionary ours, and the unref then lets it go. value holds its
    // own reference and outlives it.
    if (props) g_variant_unref(g_variant_ref_sink(props));
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no %s", name);
      return;
    }
    // "(v)" takes a reference of its own, so ours is still to be released afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (m == "Event") {
    int32_t id = 0;
    const char* event = nullptr;
    // event points into params, which belong to the invocation, so it must not be used after the
    // answer. The two nulls skip the data and the timestamp.
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // The command runs before the answer, so a caller that has its answer
    // finds the command done (the autostart entry written or removed).
    MenuEvent(id, event);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "EventGroup") {
    GVariant* events = g_variant_get_child_value(params, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Holds copies of the event names, because the borrowed texts go away with events before the
    // commands run.
    std::vector<std::pair<int32_t, std::string>> chosen;
    for (gsize i = 0; i < g_variant_n_children(events); ++i) {
      int32_t id = 0;
      const char* event = nullptr;
      g_variant_get_child(events, i, "(i&svu)", &id, &event, nullptr, nullptr);
      // Clicks on 1003 and on an unknown id 7 would run 1003 and return 7 in the error list.
      if (MenuHasItem(id))
        chosen.push_back({id, event});
      else
        g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(events);
    // Commands run in the order sent, after the whole batch has been read, and MenuEvent still
    // drops whatever is not a click.
    for (const auto& [id, event] : chosen) MenuEvent(id, event.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  } else if (m == "AboutToShow") {
    // Has to be taken before RefreshMenu overwrites the flag. A difference answers true, which
    // tells the host to fetch the layout again.
    bool before = g_tray.startupFlag;
    RefreshMenu();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", before != g_tray.startupFlag));
  } else if (m == "AboutToShowGroup") {
    // A changed tick reaches the host through the signals of RefreshMenu, not through this answer.
    RefreshMenu();
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no %s", method);
  }
}

// GDBus turns away undeclared properties before this runs; one newly declared for the menu in
// kInterface needs a branch here as well.
GVariant* OnMenuGet(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                    gpointer) {
  std::string p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

const GDBusInterfaceVTable kMenuVTable = {OnMenuCall, OnMenuGet, nullptr, {}};

// The pictures of icons 102 (active) and 103 (not active), from the icon theme.
const char* IconName(int icon) { return icon == kIconActive ? "media-playback-start" : "media-playback-stop"; }

void SetIcon(int icon) {
  // Stored before the signal goes out, because NewIcon carries no value: the host comes back for
  // IconName, and OnGet answers from this field.
  g_tray.icon = icon;
  Log("Icon " + std::to_string(icon) + " Tip " + g_tray.tip);
  // Still null on the first call from OnName, which is why OnName sets the icon again once it has
  // made the widget.
  if (g_tray.statusIcon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_icon_name(g_tray.statusIcon, IconName(icon));
    gtk_status_icon_set_tooltip_text(g_tray.statusIcon, g_tray.tip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (g_tray.bus)
    g_dbus_connection_emit_signal(g_tray.bus, nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "NewIcon",
                                  nullptr, nullptr);
}

bool ControlIsActive() {
  if (!g_tray.bus) return false;
  // Blocks the loop until the answer or the timeout. The flag keeps the mere question from
  // starting the control program, and a missing reply counts as not active.
  GVariant* reply = g_dbus_connection_call_sync(g_tray.bus, kControlBusName, kControlObjectPath, kControlBusName,
                                                "IsActive", nullptr, G_VARIANT_TYPE("(i)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kControlCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  int32_t active = 0;
  g_variant_get(reply, "(i)", &active);
  g_variant_unref(reply);
  return active != 0;
}

// Left click: the control program to the front, or started from the folder
// the settings name (default: this program's own folder).
void ShowControlProgram() {
  if (WaitForBusName(kControlBusName, 0)) {
    GVariant* reply = g_dbus_connection_call_sync(g_tray.bus, kControlBusName, kControlObjectPath, kControlBusName,
                                                  "Present", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kControlCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    Log("Present");
    // A program that already holds the name is only asked to show itself; returning here keeps a
    // second one from being started.
    return;
  }
  std::string self = OwnProgramPath();
  std::string folder = self.substr(0, self.rfind('/'));
  SettingsFile settings(XdgConfigHome() + "/quorinth/umtray.conf");
  // The settings are read at each such click, so an edited folder counts without restarting the
  // button.
  settings.Refresh();
  std::string configured;
  // A missing or empty setting leaves this program's own folder in place.
  if (settings.Get("Pellmoor Systems", "Umbrelle", &configured) && !configured.empty()) folder = configured;
  // "/umcontrol" has 10 characters, so a folder of 4085 passes with 4095 in all, and one of 4086
  // ends here without a start.
  if (folder.size() + std::strlen("/umcontrol") >= 4096) return;
  if (StartControlProgram(folder)) Log("Start " + folder + "/umcontrol");
}

void OnMenuStartup(GtkMenuItem*, gpointer) { RunCommand(1003); }
void OnMenuHide(GtkMenuItem*, gpointer) { RunCommand(kCmdHide); }

// Right click: the menu, with 1003 ticked when the autostart entry exists.
void ShowMenu() {
  // Read again now, so that both the log line and the tick show the entry as it is on disk.
  g_tray.startupFlag = FileExists(AutostartPath());
  Log(std::string("Menu 1003 \"&Show Button At Startup\" ") + (g_tray.startupFlag ? "ticked" : "unticked") +
      ", 1000 \"&Hide This Button\"");
  // Without the GTK icon there is no widget menu to open; the desktop can draw the exported menu
  // instead, and the log line is all that happens here.
  if (!g_tray.statusIcon) return;
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* startup = gtk_check_menu_item_new_with_mnemonic("_Show Button At Startup");
  // Has to come before the handler is connected: setting the tick emits "activate", which would
  // otherwise run command 1003 just because the menu was opened.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(startup), g_tray.startupFlag);
  g_signal_connect(startup, "activate", G_CALLBACK(OnMenuStartup), nullptr);
  GtkWidget* hide = gtk_menu_item_new_with_mnemonic("_Hide This Button");
  g_signal_connect(hide, "activate", G_CALLBACK(OnMenuHide), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), startup);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), hide);
  gtk_widget_show_all(menu);
  // The menu is destroyed once it closes.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     // GTK closes the menu before it activates the chosen item, so destroying it
                     // right here would take the item away before its command ran. The idle
                     // callback waits until that is over.
                     g_idle_add([](gpointer w) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(w));
                       return G_SOURCE_REMOVE;
                     }, m);
                   }), nullptr);
  // With a null event GTK uses the event being handled to place the menu.
  gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

void OnStatusActivate(GtkStatusIcon*, gpointer) { ShowControlProgram(); }
void OnStatusPopup(GtkStatusIcon*, guint, guint, gpointer) { ShowMenu(); }

// Serves the tray object and the StatusNotifierItem alike and tells methods apart by name only, so
// a method added to either interface needs a name the other does not use.
void OnCall(GDBusConnection*, const char*, const char*, const char* iface, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  if (m == "SetIcon") {
    int32_t active = 0;
    g_variant_get(params, "(i)", &active);
    // Any value but 0 counts as active.
    SetIcon(active ? kIconActive : kIconInactive);
  } else if (m == "Activate") {
    ShowControlProgram();
  } else if (m == "ContextMenu") {
    ShowMenu();
  } else if (m != "SecondaryActivate") {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no %s.%s", iface,
                                          method);
    // The error has already used up the invocation; going on would answer the same call twice.
    return;
  }
  // Reached after the action is done, so callers wait for it. SecondaryActivate comes here too and
  // is answered without doing anything.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* OnGet(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
  std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("umtray");
  if (p == "Title") return g_variant_new_string("Umbrelle Tray Button");
  if (p == "Status") return g_variant_new_string("Active");
  // Worked out from the stored number on each read, so it matches the last SetIcon.
  if (p == "IconName") return g_variant_new_string(IconName(g_tray.icon));
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         g_tray.tip.c_str(), "");
  return nullptr;
}

const GDBusInterfaceVTable kVTable = {OnCall, OnGet, nullptr, {}};

void OnBus(GDBusConnection* bus, const char*, gpointer) {
  // Kept before the name is won, because OnName and the functions it calls use this connection.
  g_tray.bus = bus;
  // The objects are registered here and not in OnName, so that they are in place before others can
  // see the name and call them.
  g_dbus_connection_register_object(bus, kTrayObjectPath, g_tray.node->interfaces[0], &kVTable, nullptr, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, "/StatusNotifierItem", g_tray.node->interfaces[1], &kVTable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(bus, kMenuPath, g_tray.node->interfaces[2], &kMenuVTable, nullptr, nullptr,
                                    nullptr);
}

// Runs once: after the command the loop stops, and main cleans up as it does for a normal end.
gboolean RunStartCommand(gpointer) {
  RunCommand(g_tray.command);
  g_main_loop_quit(g_tray.loop);
  return G_SOURCE_REMOVE;
}

void OnName(GDBusConnection* bus, const char* name, gpointer) {
  g_tray.startupFlag = FileExists(AutostartPath());
  // The button: added, then given its icon and tip once the control
  // program's state is known.
  g_tray.tip = kTip;
  // The tip is set before this call because SetIcon logs it and shows it.
  SetIcon(ControlIsActive() ? kIconActive : kIconInactive);
  if (WaitForBusName("org.kde.StatusNotifierWatcher", 0)) {
    // The watcher gets only the bus name and expects the item at /StatusNotifierItem, the path
    // used in OnBus.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                  "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                                                  g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kControlCallTimeoutMs, nullptr, nullptr);
    // No reply means the registration failed or timed out; the button then exists on the bus and
    // in the log only.
    Log(reply ? "Button StatusNotifierItem" : "Button recorded");
    if (reply) g_variant_unref(reply);
  } else if (gtk_init_check(nullptr, nullptr)) {
    // gtk_init_check reports a missing display, where gtk_init would end the program, so the
    // branch below can still be reached.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_tray.statusIcon = gtk_status_icon_new();
    g_signal_connect(g_tray.statusIcon, "activate", G_CALLBACK(OnStatusActivate), nullptr);
    g_signal_connect(g_tray.statusIcon, "popup-menu", G_CALLBACK(OnStatusPopup), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    SetIcon(g_tray.icon);
    Log("Button GTK status icon");
  } else {
    Log("Button recorded");
  }
  // Only queued here, so the command runs after OnName has returned to the loop.
  if (g_tray.command) g_idle_add(RunStartCommand, nullptr);
}

// Another copy holds the name (or there is no bus): this one ends at once.
void OnNameLost(GDBusConnection*, const char*, gpointer) {
  // Without a connection the exit code is 1; when another copy holds the name, bus is already set
  // and the code stays 0.
  if (!g_tray.bus) g_tray.exitCode = 1;
  Log("Ended: another button holds the name");
  g_main_loop_quit(g_tray.loop);
}

// Called from the main loop and not in signal context, so ending on a signal takes the same way
// out through main.
gboolean OnSignal(gpointer) {
  g_main_loop_quit(g_tray.loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first two characters of each word count: "-i" or "-u", either case.
  for (int i = 1; i < argc; ++i) {
    const char* w = argv[i];
    // The last matching word wins, so "-i -u" removes the entry. Other words are ignored.
    if (w[0] == '-' && (w[1] == 'i' || w[1] == 'I')) g_tray.command = kCmdWriteStartup;
    if (w[0] == '-' && (w[1] == 'u' || w[1] == 'U')) g_tray.command = kCmdRemoveStartup;
  }
  g_tray.node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_tray.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, OnSignal, nullptr);
  g_unix_signal_add(SIGINT, OnSignal, nullptr);
  // Without the DO_NOT_QUEUE flag a second copy would wait in line for the name; with it, the copy
  // loses at once and OnNameLost ends it.
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kTrayBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnBus, OnName,
                               OnNameLost, nullptr, nullptr);
  g_main_loop_run(g_tray.loop);
  // Answers still queued (the one to the call that hid the button) go out first.
  if (g_tray.bus) g_dbus_connection_flush_sync(g_tray.bus, nullptr, nullptr);
  // The name is given up only after the flush, and the objects the callbacks use are released
  // after that.
  g_bus_unown_name(owner);
  if (g_tray.statusIcon) g_object_unref(g_tray.statusIcon);
  g_main_loop_unref(g_tray.loop);
  g_dbus_node_info_unref(g_tray.node);
  return g_tray.exitCode;
}
