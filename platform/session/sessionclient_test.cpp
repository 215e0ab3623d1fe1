// The session client against a stand-in session manager on a private bus.
#include "platform/session/sessionclient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/session/testing/standinsession.h"
#include "tests/envscope.h"
#include "tests/tempdir.h"

namespace {

// Iterates this thread's default context until `done` holds or `ms` pass (by
// default a minute: only a wait that fails ever reaches it).
bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
  gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (g_get_monotonic_time() > until) return false;
    g_usleep(5000);
  }
}

struct Handler : SessionEndHandler {
  std::vector<bool> answers;  // what the queries answer, in order
  std::string reason;
  int queries = 0, ends = 0;
  StandInSessionManager* manager = nullptr;
  size_t responsesAtEnd = 99;
  bool QueryEndSession(std::string* why) override {
    bool ok = static_cast<size_t>(queries) < answers.size() ? answers[queries] : true;
    ++queries;
    if (!ok) *why = reason;
    return ok;
  }
  void EndSession() override {
    ++ends;
    if (manager) responsesAtEnd = manager->Responses().size();
  }
};

TEST(SessionBusAddress, FromTheEnvironmentOrTheRuntimeFoldersSocket) {
  TempFolder t;
  EnvScope env;
  env.Unset("DBUS_SESSION_BUS_ADDRESS");
  env.Unset("XDG_RUNTIME_DIR");
  EXPECT_EQ(SessionBusAddress(), "");
  t.MakeFolder("run");
  env.Set("XDG_RUNTIME_DIR", t.At("run"));
  EXPECT_EQ(SessionBusAddress(), "");
  // A plain file named "bus" is no bus.
  t.Write("run/bus", "");
  EXPECT_EQ(SessionBusAddress(), "");
  ::unlink(t.At("run/bus").c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  std::string path = t.At("run/bus");
  ASSERT_LT(path.size(), sizeof(sun.sun_path));
  path.copy(sun.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sun), sizeof(sun)), 0);
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  EXPECT_EQ(SessionBusAddress(), std::string("unix:path=") + escaped);
  g_free(escaped);
  ::close(fd);
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/x");
  EXPECT_EQ(SessionBusAddress(), "unix:path=/x");
}

TEST(SessionClient, WithoutABusOrAManagerNoClient) {
  TempFolder t;
  EnvScope env;
  env.Unset("DBUS_SESSION_BUS_ADDRESS");
  env.Set("XDG_RUNTIME_DIR", t.At("run"));
  Handler h;
  std::string why;
  EXPECT_EQ(RegisterSessionClient("quorvapr", h, "", &why), nullptr);
  EXPECT_EQ(why, "no session bus");
  why.clear();
  EXPECT_EQ(RegisterSessionClient("quorvapr", h, "unix:path=" + t.At("none"), &why), nullptr);
  EXPECT_EQ(why.rfind("cannot connect to the session bus: ", 0), 0u) << why;
  PrivateSessionBus bus(t.path);
  ASSERT_FALSE(bus.Address().empty());
  why.clear();
  EXPECT_EQ(RegisterSessionClient("quorvapr", h, "", &why), nullptr);
  EXPECT_EQ(why.rfind("no session manager: ", 0), 0u) << why;
  EXPECT_EQ(h.queries + h.ends, 0);
}

// Queries are answered as the handler answers, with its reason on a refusal;
// the end reaches the handler once, and the manager hears of it afterwards.
TEST(SessionClient, AnswersQueriesAndEndsOnce) {
  TempFolder t;
  EnvScope env;
  env.Set("DESKTOP_AUTOSTART_ID", "start-1");
  PrivateSessionBus bus(t.path);
  ASSERT_FALSE(bus.Address().empty());
  StandInSessionManager manager(bus.Address());
  ASSERT_TRUE(manager.Ready());
  Handler h;
  h.answers = {true, false};
  h.reason = "a job runs";
  h.manager = &manager;
  std::string why;
  std::unique_ptr<SessionClient> client = RegisterSessionClient("quorvapr", h, "", &why);
  ASSERT_NE(client, nullptr) << why;
  EXPECT_EQ(client->ClientId(), manager.ClientPath());
  EXPECT_EQ(manager.AppId(), "quorvapr");
  // The start-up id is used once, not handed to programs started later.
  EXPECT_EQ(std::getenv("DESKTOP_AUTOSTART_ID"), nullptr);

  using Answers = std::vector<std::pair<bool, std::string>>;
  manager.Send("QueryEndSession");
  ASSERT_TRUE(WaitUntil([&] { return manager.Responses().size() == 1; }));
  manager.Send("CancelEndSession");
  manager.Send("QueryEndSession");
  ASSERT_TRUE(WaitUntil([&] { return manager.Responses().size() == 2; }));
  EXPECT_EQ(manager.Responses(), (Answers{{true, ""}, {false, "a job runs"}}));
  EXPECT_EQ(h.ends, 0);

  manager.Send("EndSession");
  ASSERT_TRUE(WaitUntil([&] { return manager.Responses().size() == 3; }));
  EXPECT_EQ(h.ends, 1);
  EXPECT_EQ(h.responsesAtEnd, 2u);  // answered only after the handler ended
  EXPECT_EQ(manager.Responses().back(), (std::pair<bool, std::string>{true, ""}));
  // Once ended, nothing more reaches the handler.
  manager.Send("QueryEndSession");
  manager.Send("EndSession");
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(h.queries, 2);
  EXPECT_EQ(h.ends, 1);
  EXPECT_EQ(manager.Responses().size(), 3u);
  EXPECT_FALSE(manager.Unregistered());
  client.reset();
  EXPECT_TRUE(manager.Unregistered());
}

// Stop ends the program too, without an answer; signals for another client
// or from a sender that is not the manager are not taken.
TEST(SessionClient, StopEndsWithoutAnswerAndOnlyTheManagerIsHeard) {
  TempFolder t;
  EnvScope env;
  PrivateSessionBus bus(t.path);
  ASSERT_FALSE(bus.Address().empty());
  StandInSessionManager manager(bus.Address());
  ASSERT_TRUE(manager.Ready());
  Handler h;
  std::string why;
  std::unique_ptr<SessionClient> client = RegisterSessionClient("quorvapr", h, "", &why);
  ASSERT_NE(client, nullptr) << why;

  GDBusConnection* other = g_dbus_connection_new_for_address_sync(
      bus.Address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  g_dbus_connection_emit_signal(other, nullptr, client->ClientId().c_str(), "org.gnome.SessionManager.ClientPrivate",
                                "EndSession", g_variant_new("(u)", 0u), nullptr);
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(h.ends, 0);
  g_dbus_connection_close_sync(other, nullptr, nullptr);
  g_object_unref(other);

  manager.Send("Stop");
  ASSERT_TRUE(WaitUntil([&] { return h.ends == 1; }));
  WaitUntil([] { return false; }, 100);
  EXPECT_TRUE(manager.Responses().empty());
}

}  // namespace
