// Test stand-in for the recognition server on the session bus: owns
// org.quorinth.QuorScrivan, serves the automation interface of the
// server's own table (every member, its types and access, its answers'
// types) and appends each call it gets to a log, one line each
// ("Set NAME VALUE", "Get NAME", "Call NAME [TEXT]"). A property reads
// back what was written (0 or "" before). Like the server it serves one
// client: the first caller binds it, the name is given up, others are
// refused, and it ends ("Exit") when that client leaves the bus or quits.
//   scrivrecorder LOG [METHOD=STATUS]... [cut=METHOD] [mute=METHOD]
// METHOD=STATUS scripts a method's answer (else -100); cut=METHOD ends the
// process without an answer when that method is called; mute=METHOD
// answers it with an empty reply, whatever its answer's type.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "recognizer/app/program/automationinterface.h"

namespace {

// OnCall and the bus name callbacks get no user data of their own, so what they share lives in
// these globals. main fills the path and the scripted answers before the loop runs.
std::string g_logPath;
// Read only when the called method's result letter is 'i'; a status given for another method
// changes nothing.
std::map<std::string, int32_t> g_status;
std::string g_cut;
std::string g_mute;
// The caller's bus name as the sender field gives it. Empty means that nobody is bound yet, which
// both Admit and OnNameLost test.
std::string g_client;
GMainLoop* g_loop = nullptr;
guint g_owner = 0;

// Opening and closing the file for each line leaves nothing in a stdio buffer, so the log stays
// complete even when OnCall ends the process with _Exit.
void Log(const std::string& line) {
  if (FILE* f = std::fopen(g_logPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// GLib also calls this when the watched name has no owner at the start of the watch, so a client
// that left right after its first call still ends the loop.
void OnClientGone(GDBusConnection*, const char*, gpointer) { g_main_loop_quit(g_loop); }

// The first caller binds the object; anyone else is refused.
bool Admit(GDBusConnection* bus, const char* sender, GDBusMethodInvocation* invocation) {
  // g_client is set before the name is given up, because OnNameLost quits the loop while it is
  // empty.
  if (g_client.empty()) {
    g_client = sender;
    g_bus_unown_name(g_owner);
    g_owner = 0;
    g_bus_watch_name_on_connection(bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, OnClientGone, nullptr,
                                   nullptr);
  }
  // The object stays registered after the name is gone, so another caller can still reach it
  // through the connection's unique name. The error reply consumes the invocation; after false the
  // caller must not touch it.
  if (g_client == sender) return true;
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "bound");
  return false;
}

// Keeps the type visible in the log: int32 5 shows as 5, int16 5 as n5, the string 5 in quotes,
// and other types as GLib prints them with annotations, such as uint32 5.
std::string Show(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return std::string("\"") + g_variant_get_string(v, nullptr) + "\"";
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT16)) return "n" + std::to_string(g_variant_get_int16(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return std::to_string(g_variant_get_int32(v));
  gchar* text = g_variant_print(v, TRUE);
  std::string s = text;
  g_free(text);
  return s;
}

// Holds one reference per entry. A property has no entry until its first accepted Set; until then
// readers get Default.
std::map<std::string, GVariant*> g_values;

// The result is a floating reference, which the enclosing tuple or dictionary takes over, so
// callers do not unref it.
GVariant* Default(const kwAutomationMember& m) {
  switch (AutomationTypeLetter(m.type)) {
    case 'n': return g_variant_new_int16(0);
    case 's': return g_variant_new_string("");
    default: return g_variant_new_int32(0);
  }
}

void Refuse(GDBusMethodInvocation* invocation, const char* error, const std::string& why) {
  g_dbus_method_invocation_return_dbus_error(invocation, error, why.c_str());
}

void OnProperty(const char* method, GVariant* params, GDBusMethodInvocation* invocation) {
  const std::string m = method;
  // Answered without a log line. Properties not yet written are included with their default.
  if (m == "GetAll") {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    int32_t count = 0;
    const kwAutomationMember* members = AutomationMembers(&count);
    for (int32_t i = 0; i < count; ++i) {
      if (members[i].isMethod) continue;
      auto it = g_values.find(members[i].name);
      g_variant_builder_add(&all, "{sv}", members[i].name, it == g_values.end() ? Default(members[i]) : it->second);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
    return;
  }
  // The format's &s borrows both strings from params, while v hands out a new reference, which is
  // why value alone is released at the end.
  const char* interfaceName = nullptr;
  const char* name = nullptr;
  GVariant* value = nullptr;
  if (m == "Set")
    g_variant_get(params, "(&s&sv)", &interfaceName, &name, &value);
  else
    g_variant_get(params, "(&s&s)", &interfaceName, &name);
  const kwAutomationMember* member = FindAutomationMember(name);
  // The expected type as a one-letter type string, such as "n". It is empty for an unknown name,
  // but the first branch takes that case before it is used as a type.
  const char letter[2] = {member ? AutomationTypeLetter(member->type) : '\0', 0};
  if (!member || member->isMethod) {
    Refuse(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "No such property");
  } else if (m == "Get") {
    Log(std::string("Get ") + name);
    auto it = g_values.find(name);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(v)", it == g_values.end() ? Default(*member) : it->second));
  } else if (!member->canPut) {
    Refuse(invocation, "org.freedesktop.DBus.Error.PropertyReadOnly", "The property is read-only");
  } else if (!g_variant_is_of_type(value, G_VARIANT_TYPE(letter))) {
    Log(std::string("Refused ") + name + " " + g_variant_get_type_string(value));
    Refuse(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "The value does not fit the property");
  } else {
    Log(std::string("Set ") + name + " " + Show(value));
    auto it = g_values.find(name);
    // The old value's reference is dropped before the entry is replaced. The new one needs its
    // own, since the reference unpacked above is released below.
    if (it != g_values.end()) g_variant_unref(it->second);
    g_values[name] = g_variant_ref(value);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  if (value) g_variant_unref(value);
}

void OnCall(GDBusConnection* bus, const char* sender, const char*, const char* interfaceName, const char* method,
            GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  // Admission comes before logging and dispatch, so a refused caller leaves no trace in the log
  // and cannot alter a property.
  if (!Admit(bus, sender, invocation)) return;
  if (std::string(interfaceName) == "org.freedesktop.DBus.Properties") {
    OnProperty(method, params, invocation);
    return;
  }
  const std::string m = method;
  const kwAutomationMember* member = FindAutomationMember(method);
  std::string line = "Call " + m;
  // A lone string argument is logged bare, unlike in a Set line, where Show quotes it. With no
  // argument or several, only the method's name is logged.
  if (g_variant_n_children(params) == 1) {
    GVariant* argument = g_variant_get_child_value(params, 0);
    line += " " + (g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING) ? std::string(g_variant_get_string(argument, nullptr))
                                                                         : Show(argument));
    g_variant_unref(argument);
  }
  Log(line);
  if (m == g_cut) {
    Log("Cut");
    std::_Exit(1);
  }
  if (m == g_mute) {
    // Past the interface's own check of the answer's type.
    GDBusMessage* reply = g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(invocation));
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    // The return functions take over the invocation, but this path bypasses them and must release
    // it itself. Returning here also skips the Quit test below, so a muted Quit leaves the loop
    // running until the client goes.
    g_object_unref(invocation);
    return;
  }
  switch (member ? AutomationTypeLetter(member->result) : 0) {
    case 'i': {
      auto it = g_status.find(m);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", it == g_status.end() ? -100 : it->second));
      break;
    }
    case 's': g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "")); break;
    default: g_dbus_method_invocation_return_value(invocation, nullptr); break;
  }
  if (m == "Quit") g_main_loop_quit(g_loop);
}

// With no property handlers in the table, GDBus sends Get, Set and GetAll to OnCall under the
// Properties interface name, so they pass through Admit too.
const GDBusInterfaceVTable kVTable = {OnCall, nullptr, nullptr, {}};

// GLib calls this before it requests the name, so the object is already there when a client first
// sees the name.
void OnBus(GDBusConnection* bus, const char*, gpointer node) {
  g_dbus_connection_register_object(bus, "/org/quorinth/QuorScrivan/Server",
                                    static_cast<GDBusNodeInfo*>(node)->interfaces[0], &kVTable, nullptr, nullptr,
                                    nullptr);
}

// Also runs when the bus cannot be reached or the name is already taken, since ownership does not
// queue; the process then ends instead of waiting.
void OnNameLost(GDBusConnection*, const char*, gpointer) {
  if (g_client.empty()) g_main_loop_quit(g_loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_logPath = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Splits at the first '=', so NAME=5 scripts status 5. atoi turns text that is no number into
    // 0.
    size_t eq = a.find('=');
    if (eq == std::string::npos) return 2;
    if (a.substr(0, eq) == "cut") g_cut = a.substr(eq + 1);
    else if (a.substr(0, eq) == "mute") g_mute = a.substr(eq + 1);
    else g_status[a.substr(0, eq)] = std::atoi(a.c_str() + eq + 1);
  }
  Log("Start");
  static char xml[16384];
  // A result as large as the buffer or larger is treated as a description that did not fit, and is
  // not parsed.
  if (DescribeAutomationInterface("org.quorinth.IScrivanAutomation", xml, sizeof xml) >= static_cast<int32_t>(sizeof xml))
    return 2;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (!node) return 2;
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.quorinth.QuorScrivan", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnBus,
                           nullptr, OnNameLost, node, nullptr);
  g_main_loop_run(g_loop);
  Log("Exit");
  return 0;
}
