// Calls to the control program over the session bus.
#include "umshell/controlclient.h"

#include <gio/gio.h>

#include "platform/process.h"

namespace {

// Reaches the control program with blocking GDBus calls: it can be started, its bus name waited
// for, and a module path passed to it. The two bus functions each take a reference to the session
// connection and drop it before returning. Without a bus, or when a call fails or times out, they
// answer false.
GDBusConnection* SessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  return bus;
}

bool NameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                                                kControlCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

bool StartControlProgram(const std::string& folder) { return SpawnDetached({folder + "/umcontrol"}); }

bool WaitForBusName(const char* name, int waitMs) {
  GDBusConnection* bus = SessionBus();
  if (!bus) return false;
  // The name is looked up before the first sleep, so a waitMs of 0 still asks once. With 120 the
  // loop sleeps three times and asks four times; the time the calls take is not counted.
  bool owned = false;
  // The program takes its name shortly after it starts: look again every 50 ms.
  for (int waited = 0; !(owned = NameHasOwner(bus, name)) && waited < waitMs; waited += 50) g_usleep(50 * 1000);
  g_object_unref(bus);
  return owned;
}

bool SendCurrentModule(const std::string& path) {
  GDBusConnection* bus = SessionBus();
  if (!bus) return false;
  // NO_AUTO_START keeps the bus from launching a service for the name: without an owner the call
  // fails.
  GVariant* reply = g_dbus_connection_call_sync(bus, kControlBusName, kControlObjectPath, kControlBusName,
                                                "SetCurrentModule", g_variant_new("(s)", path.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kControlCallTimeoutMs, nullptr,
                                                nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}
