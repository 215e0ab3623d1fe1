/*
 * Publishes one automation object on the session bus, runs the calls of its single client one
 * after another, and ends the service when that client is done. A call enters at OnMethodCall,
 * which binds or checks the sender and then hands the call to Run or puts it in the queue that
 * Drain empties. Run picks the property or method path, where the object is invoked and its result
 * is turned into a D-Bus answer. Release and StopAutomationService share Unpublish: the first
 * reports the end through onRelease, the second also drops the connection and resets the shared
 * BusState, so that a new start is possible.
 */
#include "recognizer/app/program/automationbus.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

#include "platform/eventloop.h"
#include "recognizer/app/program/automation.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/userstop.h"

namespace {

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
// D-Bus limits a bus name to 255 characters, so a sender's name fits uncut and can be compared
// whole.
constexpr size_t kClientChars = 255;
// With this flag a name that is already owned gives an immediate refusal instead of a place in the
// owner queue.
constexpr guint32 kRequestNameDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr gint kCallTimeoutMs = 5000;
// A server that no client has called by then (its starter died before its
// first call) ends.
constexpr guint kUnboundSeconds = 60;

// A null pointer or zero id means the resource is not held; the cleanup code relies on this to
// undo a start that got only part of the way.
struct BusState {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint registration = 0;
  guint watch = 0;
  guint unboundTimer = 0;
  gulong closedHandler = 0;
  kwAutomation* object = nullptr;
  void (*onRelease)() = nullptr;
  char client[kClientChars + 1] = {};
  bool busy = false;
  // Set when a release is asked for during a call; Run carries it out once the call has ended.
  bool releasePending = false;
  // Stays set until StopAutomationService resets the state, so that onRelease is posted once and
  // late calls are refused.
  bool released = false;
  bool drainPosted = false;
  GQueue* waiting = nullptr;  // calls that came while one ran
};

BusState& Bus() {
  static BusState state;
  return state;
}

void Release();

// The variant returned has a floating reference, which the enclosing tuple or dictionary takes
// over. Text must have passed Sendable first, since GLib strings in variants have to be UTF-8.
GVariant* ToVariant(kwAutoType type, const kwAutoValue& value) {
  switch (type) {
    case kwAutoType::kShort: return g_variant_new_int16(static_cast<gint16>(value.number));
    case kwAutoType::kText:
    case kwAutoType::kPath: return g_variant_new_string(value.text.GetText());
    default: return g_variant_new_int32(value.number);
  }
}

// Reads by the type the variant really has, not by the member's declared type. A variant of
// another type leaves the value as it was, and whether the value fits is decided by Invoke.
void FromVariant(kwAutoType type, GVariant* variant, kwAutoValue* value) {
  if (g_variant_is_of_type(variant, G_VARIANT_TYPE_INT16))
    value->number = g_variant_get_int16(variant);
  else if (g_variant_is_of_type(variant, G_VARIANT_TYPE_INT32))
    value->number = g_variant_get_int32(variant);
  else if (g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING))
    value->text.AssignText(g_variant_get_string(variant, nullptr));
  (void)type;
}

bool Sendable(kwAutoType type, const kwAutoValue& value) {
  if (type != kwAutoType::kText && type != kwAutoType::kPath) return true;
  return g_utf8_validate(value.text.GetText(), -1, nullptr);
}

void ReturnFatal(GDBusMethodInvocation* call, int32_t code) {
  char text[kHostPathChars + 128];
  std::snprintf(text, sizeof text, "%s (code %d, source %s)", kFatalErrorText, static_cast<int>(code), ProgramFilePath());
  g_dbus_method_invocation_return_dbus_error(call, kFatalErrorName, text);
}

// A property read or written through the properties interface.
void RunProperty(GDBusMethodInvocation* call, const char* method, GVariant* parameters) {
  kwAutomation& object = *Bus().object;
  if (std::strcmp(method, "GetAll") == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    int32_t count = 0;
    const kwAutomationMember* members = AutomationMembers(&count);
    for (int32_t i = 0; i < count; ++i) {
      // Methods are skipped, and a property that cannot be read or sent is left out, so one bad
      // value does not cost the client the whole answer.
      if (members[i].isMethod) continue;
      kwAutoValue in, out;
      if (object.Invoke(members[i], kwAutoCall::kGet, in, &out) != kwInvokeResult::kOk ||
          !Sendable(members[i].type, out))
        continue;
      g_variant_builder_add(&all, "{sv}", members[i].name, ToVariant(members[i].type, out));
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(a{sv})", &all));
    return;
  }
  const gchar* interfaceName = nullptr;
  const gchar* name = nullptr;
  GVariant* given = nullptr;
  const bool put = std::strcmp(method, "Set") == 0;
  // The names are borrowed from the parameters, but the value is a reference of its own that must
  // be dropped.
  if (put)
    g_variant_get(parameters, "(&s&sv)", &interfaceName, &name, &given);
  else
    g_variant_get(parameters, "(&s&s)", &interfaceName, &name);
  const kwAutomationMember* member = FindAutomationMember(name);
  kwAutoValue in, out;
  // The value is converted and dropped before the member is checked, so the error return below
  // does not leak it.
  if (given) {
    if (member) FromVariant(member->type, given, &in);
    g_variant_unref(given);
  }
  if (!member || member->isMethod) {
    g_dbus_method_invocation_return_dbus_error(call, kInvalidArgs, "No such property");
    return;
  }
  const kwInvokeResult result = object.Invoke(*member, put ? kwAutoCall::kPut : kwAutoCall::kGet, in, &out);
  if (result != kwInvokeResult::kOk) {
    g_dbus_method_invocation_return_dbus_error(call, kInvalidArgs, "The value does not fit the property");
  } else if (put) {
    g_dbus_method_invocation_return_value(call, nullptr);
  } else if (!Sendable(member->type, out)) {
    g_dbus_method_invocation_return_dbus_error(call, kFailed, "The value is not UTF-8");
  } else {
    // The properties interface wraps the value in a variant: the text ScrivServe goes out as
    // (<'ScrivServe'>,).
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", ToVariant(member->type, out)));
  }
}

void RunMethod(GDBusMethodInvocation* call, const char* method, GVariant* parameters) {
  kwAutomation& object = *Bus().object;
  const kwAutomationMember* member = FindAutomationMember(method);
  if (!member || !member->isMethod) {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
    return;
  }
  kwAutoValue in, out;
  if (member->type != kwAutoType::kNone && g_variant_n_children(parameters) == 1) {
    GVariant* given = g_variant_get_child_value(parameters, 0);
    FromVariant(member->type, given, &in);
    g_variant_unref(given);
  }
  // A job may pump the event loop in here, so OnMethodCall, Drain and RequestAutomationRelease can
  // all be entered before this returns.
  const kwInvokeResult result = object.Invoke(*member, kwAutoCall::kMethod, in, &out);
  if (result == kwInvokeResult::kFatal) {
    ReturnFatal(call, object.FatalCode());
  } else if (result != kwInvokeResult::kOk) {
    g_dbus_method_invocation_return_dbus_error(call, kInvalidArgs, "The argument does not fit the method");
  } else if (member->result == kwAutoType::kNone) {
    g_dbus_method_invocation_return_value(call, nullptr);
  } else if (!Sendable(member->result, out)) {
    g_dbus_method_invocation_return_dbus_error(call, kFailed, "The answer is not UTF-8");
  } else {
    // A D-Bus answer body is always a tuple, so a result of -100 goes out as (-100,).
    GVariant* answer = ToVariant(member->result, out);
    g_dbus_method_invocation_return_value(call, g_variant_new_tuple(&answer, 1));
  }
}

void Drain();

// At most one Drain is posted at a time. Posting it lets the current call return to the loop
// before the next one starts.
void PostDrain() {
  BusState& s = Bus();
  if (s.drainPosted || !s.waiting || g_queue_is_empty(s.waiting)) return;
  s.drainPosted = true;
  EventLoopPost(Drain);
}

// Runs one call; nothing else starts while it runs.
void Run(GDBusMethodInvocation* call) {
  BusState& s = Bus();
  s.busy = true;
  const char* interfaceName = g_dbus_method_invocation_get_interface_name(call);
  const char* method = g_dbus_method_invocation_get_method_name(call);
  GVariant* parameters = g_dbus_method_invocation_get_parameters(call);
  if (interfaceName && std::strcmp(interfaceName, kPropertiesInterface) == 0)
    RunProperty(call, method, parameters);
  else
    RunMethod(call, method, parameters);
  // Cleared before the next step, as Drain starts nothing while it is set. The call has been
  // answered by now, so the answer to Quit itself is sent before the release completes.
  s.busy = false;
  if (s.object->QuitRequested() || s.releasePending)
    Release();
  else
    PostDrain();
}

void Drain() {
  BusState& s = Bus();
  // Cleared first, so that a call run below can post a new Drain. If this one fires inside a
  // running call, the loop does nothing and Run posts another at its end.
  s.drainPosted = false;
  while (!s.busy && !s.released && s.waiting && !g_queue_is_empty(s.waiting))
    Run(static_cast<GDBusMethodInvocation*>(g_queue_pop_head(s.waiting)));
}

// GLib also reports this when the name has no owner as the watch begins, so a client that left
// right after its first call is noticed too.
void OnClientVanished(GDBusConnection*, const gchar*, gpointer) { RequestAutomationRelease(); }

void OnClosed(GDBusConnection*, gboolean, GError*, gpointer) { RequestAutomationRelease(); }

gboolean OnUnbound(gpointer) {
  BusState& s = Bus();
  // The source ends with this return, so its id is forgotten before the release, where Unpublish
  // would otherwise remove it a second time.
  s.unboundTimer = 0;
  if (!s.client[0]) RequestAutomationRelease();
  return G_SOURCE_REMOVE;
}

void Bind(const char* sender) {
  BusState& s = Bus();
  if (s.unboundTimer) g_source_remove(s.unboundTimer);
  s.unboundTimer = 0;
  // Copied because the sender string belongs to the call, while the name is needed for as long as
  // the server lives.
  std::snprintf(s.client, sizeof s.client, "%s", sender);
  // The next client's call starts another server.
  g_dbus_connection_call(s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ReleaseName", g_variant_new("(s)", kServerBusName), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kCallTimeoutMs, nullptr, nullptr, nullptr);
  s.watch = g_bus_watch_name_on_connection(s.bus, s.client, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                           OnClientVanished, nullptr, nullptr);
}

// Each call must be answered exactly once, as answering gives up its reference. A queued call
// keeps its reference until Run or Unpublish answers it.
void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant*,
                  GDBusMethodInvocation* call, gpointer) {
  BusState& s = Bus();
  if (s.released || !sender) {
    g_dbus_method_invocation_return_dbus_error(call, kUnknownObject, "The server has ended");
    return;
  }
  if (!s.client[0])
    Bind(sender);
  else if (std::strcmp(sender, s.client) != 0) {
    g_dbus_method_invocation_return_dbus_error(call, kAccessDenied, "This server serves another client");
    return;
  }
  // Calls run in the order they came: behind one that runs, and behind the
  // calls still waiting for their turn once it has ended.
  if (s.busy || (s.waiting && !g_queue_is_empty(s.waiting))) {
    // If A has ended and B still waits for the posted Drain, a new call C lands here and goes
    // behind B.
    g_queue_push_tail(s.waiting, call);
    if (!s.busy) PostDrain();
    return;
  }
  Run(call);
}

// With no property getter or setter given, GLib sends Get, Set and GetAll to OnMethodCall under
// the properties interface name.
const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {nullptr}};

void Unpublish() {
  BusState& s = Bus();
  if (s.unboundTimer) g_source_remove(s.unboundTimer);
  s.unboundTimer = 0;
  if (s.watch) g_bus_unwatch_name(s.watch);
  s.watch = 0;
  // Unregistered before the queue is emptied, and the waiting calls are then answered, so their
  // client does not sit until its timeout.
  if (s.registration) g_dbus_connection_unregister_object(s.bus, s.registration);
  s.registration = 0;
  while (s.waiting && !g_queue_is_empty(s.waiting))
    g_dbus_method_invocation_return_dbus_error(static_cast<GDBusMethodInvocation*>(g_queue_pop_head(s.waiting)),
                                               kUnknownObject, "The server has ended");
}

void Release() {
  BusState& s = Bus();
  if (s.released) return;
  // Set before anything is torn down, so a second request during the teardown returns at once.
  s.released = true;
  s.releasePending = false;
  Unpublish();
  if (s.bus) g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
  // Posted, not called, so that Run and Drain are finished with the state before the callback can
  // stop the service.
  if (s.onRelease) EventLoopPost(s.onRelease);
}

}  // namespace

Status StartAutomationService(kwAutomation* object, void (*onRelease)()) {
  BusState& s = Bus();
  if (s.bus || !object) return kStatusNoMemory;
  s = BusState();
  s.object = object;
  s.onRelease = onRelease;
  s.waiting = g_queue_new();
  GError* error = nullptr;
  // GLib shares this connection within the process, so StopAutomationService drops only its own
  // reference and must disconnect the closed handler by hand.
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!s.bus) {
    std::fprintf(stderr, "scrivserve: no session bus: %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
    StopAutomationService();
    return kStatusNoMemory;
  }
  // By default GLib ends the process when the session bus closes; turned off, the loss goes
  // through OnClosed and a normal release.
  g_dbus_connection_set_exit_on_close(s.bus, FALSE);
  s.closedHandler = g_signal_connect(s.bus, "closed", G_CALLBACK(OnClosed), nullptr);
  static char xml[16384];
  // A description of 16384 bytes or more is not parsed; info and registration then stay empty and
  // the start fails below.
  if (DescribeAutomationInterface(kServerInterface, xml, sizeof xml) < static_cast<int32_t>(sizeof xml))
    s.info = g_dbus_node_info_new_for_xml(xml, &error);
  if (s.info)
    s.registration = g_dbus_connection_register_object(s.bus, kServerObjectPath, s.info->interfaces[0], &kVTable,
                                                       nullptr, nullptr, &error);
  if (!s.registration) {
    std::fprintf(stderr, "scrivserve: the object cannot be published: %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
    StopAutomationService();
    return kStatusNoMemory;
  }
  // The name is asked for only after the object is registered, so a client that sees the name
  // finds the object behind it.
  GVariant* reply = g_dbus_connection_call_sync(
      s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kServerBusName, kRequestNameDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  // Stays 0 when the request itself fails, so the one comparison below covers both a failed call
  // and a name owned by another.
  guint32 answer = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  if (answer != kPrimaryOwner) {
    std::fprintf(stderr, "scrivserve: the name %s is taken%s%s\n", kServerBusName, error ? ": " : "",
                 error ? error->message : "");
    if (error) g_error_free(error);
    StopAutomationService();
    return kStatusNoMemory;
  }
  s.unboundTimer = g_timeout_add_seconds(kUnboundSeconds, OnUnbound, nullptr);
  return kStatusOk;
}

// Works from any stage of a start and does not call onRelease. The waiting calls are answered
// first, then flushed, and only then is the connection dropped.
void StopAutomationService() {
  BusState& s = Bus();
  Unpublish();
  if (s.bus) {
    if (s.closedHandler) g_signal_handler_disconnect(s.bus, s.closedHandler);
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
    g_object_unref(s.bus);
  }
  if (s.info) g_dbus_node_info_unref(s.info);
  if (s.waiting) g_queue_free(s.waiting);
  s = BusState();
}

bool AutomationCallRunning() { return Bus().busy; }

void RequestAutomationRelease() {
  BusState& s = Bus();
  if (s.released) return;
  if (s.busy) {
    // The flag is set before the job is asked to stop; the release itself waits for Run, since the
    // running call still needs the object and the connection.
    s.releasePending = true;
    RequestUserStop();
    return;
  }
  Release();
}

// Points into the shared state, so the text changes when a client binds and is empty again after
// StopAutomationService.
const char* AutomationClient() { return Bus().client; }
