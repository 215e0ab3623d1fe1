// A session manager client over GDBus, on a connection of its own.
#include "platform/session/sessionclient.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// Connects to the session bus, registers the program with the session manager and turns the
// manager's signals into calls of the handler. RegisterSessionClient finds the address, opens the
// connection and hands it to a GioSessionClient, which subscribes first and registers second. From
// then on signals arrive through the main context of the thread that subscribed, so that context
// has to be iterated for the handler to be called. Method calls to the manager block, each for at
// most kCallTimeoutMs.
constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kManagerInterface = "org.gnome.SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of the error: the text is copied out before the free, and a null error gives
// "unknown error".
std::string TakeError(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Owns the bus connection passed in, but only refers to the handler, which must outlive it. An
// empty id_ means not registered.
class GioSessionClient : public SessionClient {
 public:
  // The signals are subscribed to before the client registers, for any
  // client path (the one registered is taken in Dispatch): the bus then has
  // the match before the manager knows the client, and the first question
  // cannot pass unheard.
  GioSessionClient(GDBusConnection* bus, SessionEndHandler& handler) : bus_(bus), handler_(handler) {
    // With the manager named as sender, the same signal from another connection is not delivered.
    // `this` goes in without a reference, so the destructor has to unsubscribe.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kManagerName, kClientInterface, nullptr, nullptr,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
  }
  // Unsubscribes first, then unregisters while the connection is still open, and closes it last.
  // After a failed registration id_ is empty and there is nothing to unregister.
  ~GioSessionClient() override {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    if (!id_.empty()) {
      GVariant* r = g_dbus_connection_call_sync(bus_, kManagerName, kManagerPath, kManagerInterface,
                                                "UnregisterClient", g_variant_new("(o)", id_.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  // RegisterClient: true with the client path kept, else false with the reason.
  bool Register(const std::string& appId, const std::string& startupId, std::string* why) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kManagerName, kManagerPath, kManagerInterface,
                                                  "RegisterClient",
                                                  g_variant_new("(ss)", appId.c_str(), startupId.c_str()),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, &error);
    if (!reply) {
      *why = "no session manager: " + TakeError(error);
      return false;
    }
    const gchar* id = nullptr;
    // "&o" lends a pointer into the reply, so the path is copied to id_ before the reply is
    // released.
    g_variant_get(reply, "(&o)", &id);
    id_ = id;
    g_variant_unref(reply);
    return true;
  }
  const std::string& ClientId() const override { return id_; }

 private:
  static void OnSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name, GVariant*,
                       gpointer self) {
    static_cast<GioSessionClient*>(self)->Dispatch(path ? path : "", name);
  }

  void Dispatch(const std::string& path, const std::string& name) {
    // The subscription takes any client path, so signals meant for other clients are sorted out
    // here.
    if (id_.empty() || path != id_ || ended_ || asking_) return;
    if (name == "QueryEndSession") {
      // The question may run a nested loop; a second query meanwhile is not asked again.
      asking_ = true;
      std::string reason;
      bool ok = handler_.QueryEndSession(&reason);
      asking_ = false;
      Respond(ok, ok ? "" : reason);
    } else if (name == "EndSession" || name == "Stop") {
      // Set before the handler runs, so a signal that arrives in a nested loop of its own cannot
      // end the program twice.
      ended_ = true;
      handler_.EndSession();
      // Stop gets no answer. For EndSession the client is still used here, so the handler must not
      // destroy it.
      if (name == "EndSession") Respond(true, "");
    }
  }

  // Sent to the client's own object path, not the manager's; a failed call is dropped.
  void Respond(bool ok, const std::string& reason) {
    GVariant* r = g_dbus_connection_call_sync(bus_, kManagerName, id_.c_str(), kClientInterface, "EndSessionResponse",
                                              g_variant_new("(bs)", ok, reason.c_str()), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }

  GDBusConnection* bus_;
  std::string id_;
  SessionEndHandler& handler_;
  guint subscription_ = 0;
  bool asking_ = false;
  bool ended_ = false;
};

}  // namespace

std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  std::string socket = std::string(runtime) + "/bus";
  struct stat st;
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  // Characters with a meaning in a D-Bus address, such as a comma in the folder's name, must be
  // escaped.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string out = std::string("unix:path=") + escaped;
  g_free(escaped);
  return out;
}

std::unique_ptr<SessionClient> RegisterSessionClient(const std::string& appId, SessionEndHandler& handler,
                                                     const std::string& address, std::string* why) {
  std::string where = address.empty() ? SessionBusAddress() : address;
  if (where.empty()) {
    *why = "no session bus";
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      where.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    *why = "cannot connect to the session bus: " + TakeError(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // The start-up id the manager gave a program it started is used once.
  const char* startup = std::getenv("DESKTOP_AUTOSTART_ID");
  // Copied before unsetenv, which may invalidate the pointer getenv gave.
  std::string startupId = startup ? startup : "";
  if (startup) ::unsetenv("DESKTOP_AUTOSTART_ID");
  auto client = std::make_unique<GioSessionClient>(bus, handler);
  // On failure the client's destructor closes the connection, so no cleanup is needed here.
  if (!client->Register(appId, startupId, why)) return nullptr;
  return client;
}
