// Test stand-in for the recognition server on the session bus: owns
// org.quorinth.QuorScrivan, serves the automation object's members and
// appends each call it gets to a log, one line each ("Set NAME VALUE",
// "Call NAME [TEXT]"). Like the server it serves one client: the first
// caller binds it, the name is given up, others are refused, and it ends
// ("Exit") when that client leaves the bus.
//   scrivrecorder LOG [METHOD=STATUS]... [cut=METHOD]
// METHOD=STATUS scripts a method's answer (else -100); cut=METHOD ends the
// process without an answer when that method is called.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const char kXml[] =
    "<node><interface name='org.quorinth.IScrivanAutomation'>"
    "<property name='performPref' type='i' access='readwrite'/>"
    "<property name='orientOpts' type='i' access='readwrite'/>"
    "<property name='languageID' type='i' access='readwrite'/>"
    "<property name='suspectPrefs' type='i' access='readwrite'/>"
    "<property name='bKeepACD' type='i' access='readwrite'/>"
    "<property name='outputFormats' type='s' access='readwrite'/>"
    "<property name='sOutBaseName' type='s' access='readwrite'/>"
    "<property name='sOutPath' type='s' access='readwrite'/>"
    "<property name='sInPath' type='s' access='readwrite'/>"
    "<property name='suspectConfThreshold' type='n' access='readwrite'/>"
    "<property name='totalImageCnt' type='n' access='readwrite'/>"
    "<property name='tempPath' type='s' access='readwrite'/>"
    "<property name='bAppendPgs' type='i' access='readwrite'/>"
    "<method name='ResetJobInfo'/>"
    "<method name='StartJob'><arg type='i' direction='out'/></method>"
    "<method name='StartDoc'><arg type='i' direction='out'/></method>"
    "<method name='ProcessFile'><arg type='s' direction='in'/><arg type='i' direction='out'/></method>"
    "<method name='FinishDoc'><arg type='i' direction='out'/></method>"
    "<method name='EndJob'><arg type='i' direction='out'/></method>"
    "</interface></node>";

std::string g_logPath;
std::map<std::string, int32_t> g_status;
std::string g_cut;
std::string g_client;
GMainLoop* g_loop = nullptr;
guint g_owner = 0;

void Log(const std::string& line) {
  if (FILE* f = std::fopen(g_logPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void OnClientGone(GDBusConnection*, const char*, gpointer) { g_main_loop_quit(g_loop); }

// The first caller binds the object; anyone else is refused.
bool Admit(GDBusConnection* bus, const char* sender, GDBusMethodInvocation* invocation) {
  if (g_client.empty()) {
    g_client = sender;
    g_bus_unown_name(g_owner);
    g_owner = 0;
    g_bus_watch_name_on_connection(bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, OnClientGone, nullptr,
                                   nullptr);
  }
  if (g_client == sender) return true;
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "bound");
  return false;
}

std::string Show(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return std::string("\"") + g_variant_get_string(v, nullptr) + "\"";
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT16)) return "n" + std::to_string(g_variant_get_int16(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return std::to_string(g_variant_get_int32(v));
  gchar* text = g_variant_print(v, TRUE);
  std::string s = text;
  g_free(text);
  return s;
}

void OnCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
  if (!Admit(bus, sender, invocation)) return;
  std::string m = method;
  std::string line = "Call " + m;
  if (m == "ProcessFile") {
    const char* path = nullptr;
    g_variant_get(params, "(&s)", &path);
    line += std::string(" ") + path;
  }
  Log(line);
  if (m == g_cut) {
    Log("Cut");
    std::_Exit(1);
  }
  if (m == "ResetJobInfo") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  auto it = g_status.find(m);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", it == g_status.end() ? -100 : it->second));
}

GVariant* OnGet(GDBusConnection*, const char*, const char*, const char*, const char*, GError** error, gpointer) {
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "not recorded");
  return nullptr;
}

gboolean OnSet(GDBusConnection*, const char* sender, const char*, const char*, const char* property, GVariant* value,
               GError** error, gpointer) {
  if (!g_client.empty() && g_client != sender) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "bound");
    return FALSE;
  }
  if (g_client.empty()) g_client = sender;
  Log(std::string("Set ") + property + " " + Show(value));
  return TRUE;
}

const GDBusInterfaceVTable kVTable = {OnCall, OnGet, OnSet, {}};

void OnBus(GDBusConnection* bus, const char*, gpointer node) {
  g_dbus_connection_register_object(bus, "/org/quorinth/QuorScrivan/Server",
                                    static_cast<GDBusNodeInfo*>(node)->interfaces[0], &kVTable, nullptr, nullptr,
                                    nullptr);
}

void OnNameLost(GDBusConnection*, const char*, gpointer) {
  if (g_client.empty()) g_main_loop_quit(g_loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_logPath = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    if (eq == std::string::npos) return 2;
    if (a.substr(0, eq) == "cut") g_cut = a.substr(eq + 1);
    else g_status[a.substr(0, eq)] = std::atoi(a.c_str() + eq + 1);
  }
  Log("Start");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.quorinth.QuorScrivan", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, OnBus,
                           nullptr, OnNameLost, node, nullptr);
  g_main_loop_run(g_loop);
  Log("Exit");
  return 0;
}
