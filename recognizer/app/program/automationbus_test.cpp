// The automation service on a private bus (GLib's test bus, a dbus-daemon
// of its own), with its clients in this process: calls that come while a
// job pumps the loop wait for it, one client binds the server and others
// are refused, the client leaving or quitting releases the server, and an
// exception in a page reaches the client as the fatal error.
#include "recognizer/app/program/automationbus.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/eventloop.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/program/automation.h"
#include "recognizer/app/server/jobcontroller.h"
#include "recognizer/app/server/jobfixture.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

int g_releases = 0;
void OnRelease() { ++g_releases; }

// A client connection of its own; its answers are kept in the order they came.
// Like the server's clients it calls the server by the unique name of the
// well-known name's owner: the server gives that name up at its first call,
// so a call still on its way to the well-known name then finds no owner.
struct Client {
  GDBusConnection* bus = nullptr;
  std::vector<std::string> answers;
  int pending = 0;
  explicit Client(const char* address) {
    bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  }
  ~Client() { Close(); }
  // The unique name owning `name`, empty when it has none.
  std::string Owner(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
                                                  nullptr);
    if (!reply) return "";
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    const std::string unique = owner;
    g_variant_unref(reply);
    return unique;
  }
  void Close() {
    if (!bus) return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    bus = nullptr;
  }
  struct Call {
    Client* client;
    std::string label;
  };
  static void Done(GObject* source, GAsyncResult* result, gpointer data) {
    Call* call = static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    std::string text = call->label + " ";
    if (reply) {
      gchar* printed = g_variant_print(reply, FALSE);
      text += printed;
      g_free(printed);
      g_variant_unref(reply);
    } else {
      gchar* remote = g_dbus_error_get_remote_error(error);
      g_dbus_error_strip_remote_error(error);
      text += std::string("error ") + (remote ? remote : "") + " " + error->message;
      g_free(remote);
      g_error_free(error);
    }
    call->client->answers.push_back(text);
    --call->client->pending;
    delete call;
  }
  void Send(const char* destination, const char* interfaceName, const char* method, GVariant* arguments,
            const std::string& label) {
    ++pending;
    g_dbus_connection_call(bus, destination, kServerObjectPath, interfaceName, method, arguments, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, nullptr, Done, new Call{this, label});
  }
  void Method(const char* destination, const char* method, GVariant* arguments = nullptr) {
    Send(destination, kServerInterface, method, arguments, method);
  }
  void Get(const char* destination, const char* property) {
    Send(destination, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kServerInterface, property),
         property);
  }
  // Runs the loop until every answer is in (at most 30 s).
  bool Wait() {
    const gint64 until = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (pending > 0 && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    return pending == 0;
  }
};

class AutomationBusTest : public JobControllerTest {
 protected:
  // One bus for the tests (its daemon's files in the temporary folder of the
  // process, which GLib takes once).
  static void SetUpTestSuite() {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) return;
    g_free(daemon);
    testBus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(testBus_);
  }
  static void TearDownTestSuite() {
    if (!testBus_) return;
    g_test_dbus_down(testBus_);
    g_object_unref(testBus_);
    testBus_ = nullptr;
  }
  void SetUp() override {
    JobControllerTest::SetUp();
    if (!testBus_) GTEST_SKIP() << "no dbus-daemon";
    EventLoopInit();
    object_.reset(new kwAutomation(controller_.get()));
    g_releases = 0;
    ASSERT_EQ(StartAutomationService(object_.get(), OnRelease), kStatusOk);
  }
  void TearDown() override {
    StopAutomationService();
    object_.reset();
    JobControllerTest::TearDown();
  }
  // A page of `runs` runs of the fake, the loop pumped between them.
  void UseRuns(const std::string& fake, int runs) {
    std::string more;
    for (int i = 1; i < runs; ++i) more += "  run PREPARE_PAGE this PAGE\n";
    UseStrategy(fake, more.c_str());
  }
  // The first steps of a job and its page, sent to `server` without waiting.
  void SendPage(Client& client, const std::string& server) {
    client.Method(server.c_str(), "StartJob");
    client.Method(server.c_str(), "StartDoc");
    client.Method(server.c_str(), "ProcessFile", g_variant_new("(s)", home_.At("in/one.tif").c_str()));
  }
  const char* Address() { return g_test_dbus_get_bus_address(testBus_); }
  void RunPosted() {
    for (int i = 0; i < 20; ++i) EventLoopPumpPending();
  }

  static GTestDBus* testBus_;
  std::unique_ptr<kwAutomation> object_;
};

GTestDBus* AutomationBusTest::testBus_ = nullptr;

TEST_F(AutomationBusTest, ACallThatComesWhileAJobPumpsTheLoopWaitsForIt) {
  UseRuns("sleep:300", 4);
  Client client(Address());
  ASSERT_NE(client.bus, nullptr);
  const std::string server = client.Owner(kServerBusName);
  ASSERT_FALSE(server.empty());
  SendPage(client, server);
  client.Get(server.c_str(), "Name");
  client.Method(server.c_str(), "EndJob");
  ASSERT_TRUE(client.Wait());
  const std::vector<std::string> expected = {"StartJob (-100,)", "StartDoc (-100,)", "ProcessFile (-100,)",
                                             "Name (<'ScrivServe'>,)", "EndJob (-100,)"};
  EXPECT_EQ(client.answers, expected);
}

TEST_F(AutomationBusTest, TheFirstCallerBindsTheServerOthersAreRefusedItsLeavingReleases) {
  Client first(Address()), second(Address());
  ASSERT_NE(first.bus, nullptr);
  ASSERT_NE(second.bus, nullptr);
  first.Get(kServerBusName, "Visible");
  ASSERT_TRUE(first.Wait());
  EXPECT_EQ(first.answers.back(), "Visible (<1>,)");
  EXPECT_EQ(std::string(AutomationClient()), g_dbus_connection_get_unique_name(first.bus));
  // The name is given up: the second client reaches this server only by its unique name, and is refused.
  GDBusConnection* server = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(server, nullptr);
  const std::string unique = g_dbus_connection_get_unique_name(server);
  g_object_unref(server);
  second.Get(unique.c_str(), "Name");
  ASSERT_TRUE(second.Wait());
  second.Get(kServerBusName, "Name");
  ASSERT_TRUE(second.Wait());
  ASSERT_EQ(second.answers.size(), 2u);
  EXPECT_EQ(second.answers[0].find("Name error org.freedesktop.DBus.Error.AccessDenied"), 0u) << second.answers[0];
  EXPECT_EQ(second.answers[1].find("Name error org.freedesktop.DBus.Error.NameHasNoOwner"), 0u) << second.answers[1];
  // A value the property cannot take is refused by its type.
  first.Send(unique.c_str(), "org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", kServerInterface, "suspectConfThreshold", g_variant_new_int32(50)), "Set");
  ASSERT_TRUE(first.Wait());
  EXPECT_NE(first.answers.back().find("InvalidArgs"), std::string::npos) << first.answers.back();
  EXPECT_EQ(g_releases, 0);
  first.Close();
  const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (g_releases == 0 && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  EXPECT_EQ(g_releases, 1);
}

TEST_F(AutomationBusTest, QuitReleasesTheServerAndLaterCallsFail) {
  Client client(Address());
  ASSERT_NE(client.bus, nullptr);
  const std::string server = client.Owner(kServerBusName);
  ASSERT_FALSE(server.empty());
  client.Method(server.c_str(), "GetQueueSize", g_variant_new("(i)", 7));
  client.Method(server.c_str(), "Quit");
  ASSERT_TRUE(client.Wait());
  EXPECT_EQ(client.answers[0], "GetQueueSize (0,)");
  EXPECT_EQ(client.answers[1], "Quit ()");
  RunPosted();
  EXPECT_EQ(g_releases, 1);
  client.Get(server.c_str(), "Name");
  ASSERT_TRUE(client.Wait());
  EXPECT_EQ(client.answers[2].find("Name error "), 0u) << client.answers[2];
}

TEST_F(AutomationBusTest, AnExceptionInAPageIsTheFatalErrorWithItsCodeAndSource) {
  UseStrategy("throw");
  Client client(Address());
  ASSERT_NE(client.bus, nullptr);
  const std::string server = client.Owner(kServerBusName);
  ASSERT_FALSE(server.empty());
  SendPage(client, server);
  client.Method(server.c_str(), "EndJob");
  ASSERT_TRUE(client.Wait());
  ASSERT_EQ(client.answers.size(), 4u);
  const std::string expected = std::string("ProcessFile error ") + kFatalErrorName + " " + kFatalErrorText +
                               " (code 1, source " + ProgramFilePath() + ")";
  EXPECT_EQ(client.answers[2], expected);
  EXPECT_EQ(client.answers[3], "EndJob (-100,)");
}

}  // namespace
