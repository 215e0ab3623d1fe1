// The private bus and the stand-in session manager.
#include "platform/session/testing/standinsession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

namespace {

// Runs a D-Bus daemon private to a test and answers GNOME session clients on it. One class writes
// a bus configuration, starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it; its
// destructor undoes that. The other connects to a given address, so the bus must be up first, and
// dispatches calls in its own main loop. RegisterClient creates a client object, Send emits
// signals from that object's path, and EndSessionResponse on it is recorded for the test to read.
// What the handler and the test's thread exchange is guarded by lock_.
constexpr const char* kManagerXml =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='UnregisterClient'><arg type='o' direction='in'/></method>"
    "</interface></node>";
constexpr const char* kClientXml =
    "<node><interface name='org.gnome.SessionManager.ClientPrivate'>"
    "<method name='EndSessionResponse'><arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// The node owns its interfaces, so the one returned gets a reference before the node goes; the
// caller must unref it. The XML must parse and hold at least one interface.
GDBusInterfaceInfo* Interface(const char* xml) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  GDBusInterfaceInfo* info = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return info;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus(const std::string& folder) {
  // Saved before any early return, because the destructor restores the variable even when the
  // daemon never started.
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  hadBefore_ = before != nullptr;
  if (before) before_ = before;
  // A bus of its own: a socket in the folder, no services to start, everything allowed.
  std::string config = folder + "/session-bus.conf";
  // A folder name holding "&" or "<" would otherwise break the XML.
  gchar* dir = g_markup_escape_text(folder.c_str(), -1);
  std::string text = std::string("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir=") +
                     dir +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  g_free(dir);
  if (!g_file_set_contents(config.c_str(), text.c_str(), -1, nullptr)) return;
  std::string option = "--config-file=" + config;
  // With --nofork the daemon stays the spawned child, so pid_ is the process to stop.
  // --print-address sends the address to its standard output, which is read below.
  const gchar* argv[] = {"dbus-daemon", option.c_str(), "--nofork", "--nosyslog", "--print-address", nullptr};
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &pid_, nullptr, &out, nullptr, nullptr))
    return;
  // The daemon prints its address once it listens.
  std::string line;
  // Blocks until a newline or the end of the pipe. A daemon that exits without printing leaves the
  // line empty, and the environment is then not touched.
  char c = 0;
  while (::read(out, &c, 1) == 1 && c != '\n') line += c;
  ::close(out);
  address_ = line;
  if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  // pid_ stays 0 when nothing was spawned, and kill with 0 would signal the test's whole process
  // group.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }
  // A variable that was unset is unset again rather than left as an empty string.
  if (hadBefore_)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", before_.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Returns only after Serve has finished in the new thread, so ready_ is settled by the time the
// caller can ask for it.
StandInSessionManager::StandInSessionManager(const std::string& address) {
  std::promise<bool> started;
  std::future<bool> ready = started.get_future();
  thread_ = std::thread([this, address, &started] {
    context_ = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default at registration, so this
    // must precede Serve. Otherwise OnCall would not run from this thread's loop.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    Serve(address);
    started.set_value(ready_);
    if (ready_) g_main_loop_run(loop_);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  });
  ready.wait();
}

StandInSessionManager::~StandInSessionManager() {
  if (ready_) {
    // The quit is queued as a source in the manager's context. It therefore also works when the
    // loop has not begun running yet, where a direct quit would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  // When Serve failed, no loop runs and the thread ends by itself, so the join needs no quit.
  thread_.join();
}

// Each early return leaves ready_ false; the thread then skips its loop and releases what was
// opened.
void StandInSessionManager::Serve(const std::string& address) {
  bus_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus_) return;
  // With this on, GLib would end the test process when the daemon goes away.
  g_dbus_connection_set_exit_on_close(bus_, FALSE);
  GVariant* owned = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.gnome.SessionManager", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (!owned) return;
  guint32 answer = 0;
  g_variant_get(owned, "(u)", &answer);
  g_variant_unref(owned);
  if (answer != 1) return;  // not the primary owner
  static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
  GDBusInterfaceInfo* info = Interface(kManagerXml);
  guint id = g_dbus_connection_register_object(bus_, "/org/gnome/SessionManager", info, &vtable, this, nullptr,
                                               nullptr);
  g_dbus_interface_info_unref(info);
  // Registration returns 0 on failure.
  ready_ = id != 0;
}

// Serves the manager object and each client object alike, telling calls apart by method name only.
void StandInSessionManager::OnCall(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* args, GDBusMethodInvocation* call, gpointer self) {
  auto* m = static_cast<StandInSessionManager*>(self);
  std::string name = method;
  if (name == "RegisterClient") {
    const gchar* appId = nullptr;
    const gchar* startup = nullptr;
    // "&s" borrows the strings from args, so they are copied where they must outlast the call.
    g_variant_get(args, "(&s&s)", &appId, &startup);
    std::string path;
    {
      std::lock_guard<std::mutex> hold(m->lock_);
      // The first client gets ".../Client1", the next ".../Client2". The newest replaces the
      // stored path and app id, so Send then addresses that one.
      path = "/org/gnome/SessionManager/Client" + std::to_string(++m->clients_);
      m->clientPath_ = path;
      m->appId_ = appId;
    }
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    GDBusInterfaceInfo* info = Interface(kClientXml);
    // Registered before the reply, so the object exists by the time the client learns its path.
    g_dbus_connection_register_object(bus, path.c_str(), info, &vtable, m, nullptr, nullptr);
    g_dbus_interface_info_unref(info);
    g_dbus_method_invocation_return_value(call, g_variant_new("(o)", path.c_str()));
  } else if (name == "UnregisterClient") {
    // Only the flag changes: the stored path stays, and Send goes on emitting from it.
    std::lock_guard<std::mutex> hold(m->lock_);
    m->unregistered_ = true;
    g_dbus_method_invocation_return_value(call, nullptr);
  } else if (name == "EndSessionResponse") {
    gboolean ok = FALSE;
    const gchar* reason = nullptr;
    g_variant_get(args, "(b&s)", &ok, &reason);
    // Copied under the lock but run without it, since a hook that calls Responses() or another
    // locking method would otherwise deadlock. The client gets its reply only after the hook
    // returns.
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> hold(m->lock_);
      hook = m->onResponse_;
    }
    if (hook) hook();
    {
      std::lock_guard<std::mutex> hold(m->lock_);
      m->responses_.emplace_back(ok != FALSE, reason);
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

std::string StandInSessionManager::ClientPath() {
  std::lock_guard<std::mutex> hold(lock_);
  return clientPath_;
}

std::string StandInSessionManager::AppId() {
  std::lock_guard<std::mutex> hold(lock_);
  return appId_;
}

bool StandInSessionManager::Unregistered() {
  std::lock_guard<std::mutex> hold(lock_);
  return unregistered_;
}

void StandInSessionManager::Send(const std::string& signal) {
  std::string path = ClientPath();
  if (path.empty() || !bus_) return;
  // These two signals carry one unsigned flags argument; for others null means no arguments.
  GVariant* args = signal == "QueryEndSession" || signal == "EndSession" ? g_variant_new("(u)", 0u) : nullptr;
  // No destination is named, so the signal goes to whoever on the bus subscribed to it.
  g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), "org.gnome.SessionManager.ClientPrivate",
                                signal.c_str(), args, nullptr);
}

void StandInSessionManager::OnResponse(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(lock_);
  onResponse_ = std::move(hook);
}

std::vector<std::pair<bool, std::string>> StandInSessionManager::Responses() {
  std::lock_guard<std::mutex> hold(lock_);
  return responses_;
}
