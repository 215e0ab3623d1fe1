// kwtool auto SCRIPT: drives a new recognition server over the session bus,
// one call a line, printing each answer. The server is started by its bus
// name (the service file it wrote) and then called by the unique name it
// answered with, so that the calls reach the server this client bound.
//
// Lines (blank lines and lines starting with "#" are skipped):
//   NAME            reads the property, or calls the method without argument
//   NAME = VALUE    writes the property (the rest of the line is the value)
//   NAME VALUE      calls the method with its argument
//   sleep SECONDS   waits, still bound to the server
//   wait FILE       waits, still bound, until the file is there (a test's
//                   cue; at most half an hour, as long as a call may take)
//   server          prints the unique name of the server
// Answers: the value or status read, "ok" for a call without one, and
// "error NAME: TEXT" for a refused call. Exit 0 when every call was
// answered, 1 when one was refused, 2 when the script or the bus cannot be had.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "recognizer/app/program/automation.h"
#include "recognizer/app/program/automationbus.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr gint kCallTimeoutMs = 30 * 60 * 1000;

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

class AutoClient {
 public:
  ~AutoClient() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  bool Connect() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return Fail("no session bus", error);
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    GVariant* started = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
        g_variant_new("(su)", kServerBusName, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &error);
    if (!started) return Fail("the server does not start", error);
    g_variant_unref(started);
    GVariant* owner = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", kServerBusName), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!owner) return Fail("the server has no owner", error);
    const gchar* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    server_ = name;
    g_variant_unref(owner);
    return true;
  }
  const std::string& Server() const { return server_; }

  // One line of the script; false when the call was refused.
  bool Run(const std::string& line, std::string* answer) {
    std::string name = line, value;
    bool put = false;
    const size_t equals = line.find('=');
    const size_t blank = line.find_first_of(" \t");
    if (equals != std::string::npos && (blank == std::string::npos || equals <= line.find_first_not_of(" \t", blank))) {
      name = Trim(line.substr(0, equals));
      value = Trim(line.substr(equals + 1));
      put = true;
    } else if (blank != std::string::npos) {
      name = line.substr(0, blank);
      value = Trim(line.substr(blank));
    }
    const kwAutomationMember* member = FindAutomationMember(name.c_str());
    if (!member) return Refused(name, "no such member", answer);
    if (member->isMethod) {
      if (put) return Refused(name, "a method takes no value", answer);
      GVariant* arguments = nullptr;
      if (member->type != kwAutoType::kNone) {
        GVariant* argument = nullptr;
        if (!Make(member->type, value, &argument)) return Refused(name, "not a number: " + value, answer);
        arguments = g_variant_new_tuple(&argument, 1);
      }
      GVariant* reply = Call(kServerInterface, name.c_str(), arguments, answer, name);
      if (!reply) return false;
      *answer = g_variant_n_children(reply) ? Text(g_variant_get_child_value(reply, 0)) : "ok";
      g_variant_unref(reply);
      return true;
    }
    if (put) {
      GVariant* given = nullptr;
      if (!Make(member->type, value, &given)) return Refused(name, "not a number: " + value, answer);
      GVariant* reply = Call("org.freedesktop.DBus.Properties", "Set",
                             g_variant_new("(ssv)", kServerInterface, name.c_str(), given), answer, name);
      if (!reply) return false;
      g_variant_unref(reply);
      *answer = "ok";
      return true;
    }
    if (!value.empty()) return Refused(name, "a property takes no argument", answer);
    GVariant* reply = Call("org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kServerInterface, name.c_str()), answer, name);
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    *answer = Text(boxed);
    g_variant_unref(reply);
    return true;
  }

 private:
  static bool Fail(const char* what, GError* error) {
    std::fprintf(stderr, "kwtool: auto: %s: %s\n", what, error ? error->message : "unknown");
    if (error) g_error_free(error);
    return false;
  }
  static bool Refused(const std::string& name, const std::string& why, std::string* answer) {
    *answer = "error " + name + ": " + why;
    return false;
  }
  static bool Make(kwAutoType type, const std::string& value, GVariant** out) {
    if (type == kwAutoType::kText || type == kwAutoType::kPath) {
      *out = g_variant_new_string(value.c_str());
      return true;
    }
    char* end = nullptr;
    const long long n = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end) return false;
    *out = type == kwAutoType::kShort ? g_variant_new_int16(static_cast<gint16>(n))
                                      : g_variant_new_int32(static_cast<gint32>(n));
    return true;
  }
  // The value as text; the variant is given back.
  static std::string Text(GVariant* v) {
    std::string s;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING))
      s = g_variant_get_string(v, nullptr);
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT16))
      s = std::to_string(g_variant_get_int16(v));
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
      s = std::to_string(g_variant_get_int32(v));
    else {
      gchar* printed = g_variant_print(v, FALSE);
      s = printed;
      g_free(printed);
    }
    g_variant_unref(v);
    return s;
  }
  GVariant* Call(const char* interfaceName, const char* method, GVariant* arguments, std::string* answer,
                 const std::string& name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, server_.c_str(), kServerObjectPath, interfaceName, method,
                                                  arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, &error);
    if (reply) return reply;
    gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
    if (error) g_dbus_error_strip_remote_error(error);
    *answer = "error " + name + ": " + (remote ? remote : "") + (remote ? ": " : "") +
              (error ? error->message : "unknown");
    g_free(remote);
    if (error) g_error_free(error);
    return nullptr;
  }

  GDBusConnection* bus_ = nullptr;
  std::string server_;
};

}  // namespace

int AutoCommand(int argc, char** argv) {
  if (argc != 2) return UsageError("auto", "auto takes one script", "");
  std::ifstream file;
  std::istream* in = &std::cin;
  if (std::string(argv[1]) != "-") {
    file.open(argv[1]);
    if (!file) return UsageError("auto", "cannot read ", argv[1]);
    in = &file;
  }
  AutoClient client;
  if (!client.Connect()) return kExitNoStart;
  int code = kExitOk;
  std::string line;
  while (std::getline(*in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::string answer;
    if (line.rfind("sleep ", 0) == 0) {
      const double seconds = std::strtod(line.c_str() + 6, nullptr);
      g_usleep(static_cast<gulong>((seconds > 0 ? seconds : 0) * G_USEC_PER_SEC));
      continue;
    }
    if (line.rfind("wait ", 0) == 0) {
      const std::string cue = Trim(line.substr(5));
      const gint64 until = g_get_monotonic_time() + gint64{kCallTimeoutMs} * 1000;
      while (access(cue.c_str(), F_OK) != 0 && g_get_monotonic_time() < until) g_usleep(20 * 1000);
      continue;
    }
    if (line == "server") {
      std::printf("%s\n", client.Server().c_str());
    } else {
      if (!client.Run(line, &answer)) code = kExitStatus;
      std::printf("%s\n", answer.c_str());
    }
    std::fflush(stdout);
  }
  return code;
}
