// umcontrol: the screen saver's control program as far as its companions see
// it. It owns org.quorinth.Umbrelle.Control on the session bus, takes the
// current module, answers whether it is active and comes to the front when
// asked; it tells the tray button its state. What it received is appended to
// $XDG_STATE_HOME/quorinth/umcontrol.log, one line a call.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

#include "platform/xdg.h"
#include "umshell/controlclient.h"
#include "umshell/statelog.h"

namespace {

const char kInterface[] =
    "<node><interface name='org.quorinth.Umbrelle.Control'>"
    "<method name='SetCurrentModule'><arg type='s' name='path' direction='in'/></method>"
    "<method name='IsActive'><arg type='i' name='active' direction='out'/></method>"
    "<method name='Present'/>"
    "</interface></node>";

GMainLoop* g_loop = nullptr;
int g_exit = 0;

void Log(const std::string& line) { AppendStateLog("umcontrol.log", line); }

// The tray button's icon: 1 active, 0 not. The tray may be absent.
void TellTray(GDBusConnection* bus, int32_t active) {
  g_dbus_connection_call(bus, kTrayBusName, kTrayObjectPath, kTrayBusName, "SetIcon", g_variant_new("(i)", active),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kControlCallTimeoutMs, nullptr, nullptr, nullptr);
}

void OnCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
  std::string name = method;
  if (name == "SetCurrentModule") {
    const char* path = nullptr;
    g_variant_get(params, "(&s)", &path);
    Log(std::string("SetCurrentModule ") + path);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "IsActive") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", 1));
  } else if (name == "Present") {
    Log("Present");
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

const GDBusInterfaceVTable kVTable = {OnCall, nullptr, nullptr, {}};
GDBusNodeInfo* g_node = nullptr;

void OnBus(GDBusConnection* bus, const char*, gpointer) {
  g_dbus_connection_register_object(bus, kControlObjectPath, g_node->interfaces[0], &kVTable, nullptr, nullptr,
                                    nullptr);
}

void OnName(GDBusConnection* bus, const char*, gpointer) {
  Log("Started");
  TellTray(bus, 1);
}

// Another copy holds the name, or the bus went away: this copy ends.
void OnNameLost(GDBusConnection*, const char*, gpointer) {
  g_exit = 1;
  g_main_loop_quit(g_loop);
}

gboolean OnSignal(gpointer) {
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  g_node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, OnSignal, nullptr);
  g_unix_signal_add(SIGINT, OnSignal, nullptr);
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kControlBusName, G_BUS_NAME_OWNER_FLAGS_NONE, OnBus, OnName,
                               OnNameLost, nullptr, nullptr);
  g_main_loop_run(g_loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(g_loop);
  g_dbus_node_info_unref(g_node);
  return g_exit;
}
