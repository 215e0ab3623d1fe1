// Test helper: a private session bus (its own dbus-daemon) and a stand-in
// session manager on it that registers clients, sends them the session-end
// signals and records their answers. The manager serves from a thread of its
// own, so that a client in the test's thread may call it synchronously.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A dbus-daemon for this test only, listening in `folder` (which must
// exist); DBUS_SESSION_BUS_ADDRESS names it while it lives. Address() is
// empty when it did not start.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::string& folder);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  const std::string& Address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
  std::string before_;
  bool hadBefore_ = false;
};

class StandInSessionManager {
 public:
  // Owns org.gnome.SessionManager on the bus at `address`.
  explicit StandInSessionManager(const std::string& address);
  ~StandInSessionManager();
  StandInSessionManager(const StandInSessionManager&) = delete;
  StandInSessionManager& operator=(const StandInSessionManager&) = delete;
  // True once the name is owned.
  bool Ready() const { return ready_; }

  // The registered client's object path and app id ("" before one registered).
  std::string ClientPath();
  std::string AppId();
  bool Unregistered();
  // Sends "QueryEndSession", "EndSession" (with flags 0), "CancelEndSession"
  // or "Stop" to the registered client.
  void Send(const std::string& signal);
  // The client's EndSessionResponse calls so far: (is_ok, reason).
  std::vector<std::pair<bool, std::string>> Responses();
  // Runs in the manager's thread as each answer arrives, before it is
  // recorded (what a real manager might do next: end the process).
  void OnResponse(std::function<void()> hook);

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation*, gpointer);
  void Serve(const std::string& address);

  std::mutex lock_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool ready_ = false;
  int clients_ = 0;
  std::string clientPath_, appId_;
  bool unregistered_ = false;
  std::vector<std::pair<bool, std::string>> responses_;
  std::function<void()> onResponse_;
};
