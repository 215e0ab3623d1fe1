// The desktop session's end as a program with a window sees it: the session
// manager (org.gnome.SessionManager on the session bus) first asks whether
// the session may end, then tells the program that it ends. A program takes
// part by registering as a client; without a session manager nothing is asked.
#pragma once
#include <memory>
#include <string>

class SessionEndHandler {
 public:
  virtual ~SessionEndHandler() = default;
  // The session is about to end: true lets it end, false keeps it.
  // A refusal may give the reason the manager shows.
  virtual bool QueryEndSession(std::string* reason) = 0;
  // The session ends (or the manager tells the program to stop): the program
  // saves what it must and ends; the manager is answered once this returns.
  virtual void EndSession() = 0;
};

class SessionClient {
 public:
  virtual ~SessionClient() = default;
  // The object path the manager gave this client.
  virtual const std::string& ClientId() const = 0;
};

// The session bus's address from DBUS_SESSION_BUS_ADDRESS, else the bus
// socket in XDG_RUNTIME_DIR; empty without either (no bus is ever started).
std::string SessionBusAddress();

// Registers `appId` with the session manager on the bus at `address` (empty:
// SessionBusAddress()); the handler's calls come from the thread's main
// context. Null, with the reason in *why, when there is no bus or no manager.
// The client unregisters when destroyed.
std::unique_ptr<SessionClient> RegisterSessionClient(const std::string& appId, SessionEndHandler& handler,
                                                     const std::string& address, std::string* why);
