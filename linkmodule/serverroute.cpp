// The automation client over GDBus and the server route's send.
#include "linkmodule/serverroute.h"

#include <gio/gio.h>

#include <new>

#include "linkmodule/binding.h"
#include "linkmodule/callbacks.h"
#include "linkmodule/linkui.h"

namespace quillet {
namespace {

using pax::Slot;

// Sends items one at a time through a recognition server that the session bus starts, and reports
// failures in message boxes. SendItemsToServer keeps one client for the whole send; for each item
// it has the host write a temporary image and runs one job on it before the next item is touched.
// The export handle and image path pass between these steps in g_route, so two sends must not
// overlap. Failed property and method calls throw AutomationException, which is caught before the
// client is deleted.
constexpr int kPutTimeoutMs = 25000;
// How long a released server may take to leave the bus.
constexpr int kServerExitWaitMs = 10000;

struct RouteState {
  Slot exportHandle = 0;
  std::string tempImagePath;
};
RouteState g_route;

// An empty name marks an unknown ProgID; CreateDispatch then returns false before it opens a
// connection.
std::string BusNameOf(const std::string& progId) {
  return progId == kServerProgId ? kServerBusName : "";
}

GVariant* BusCall(GDBusConnection* c, const char* method, GVariant* args, const GVariantType* reply) {
  return g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, args, reply, G_DBUS_CALL_FLAGS_NONE, kPutTimeoutMs, nullptr, nullptr);
}

// A failed query counts as no owner, so the wait in ReleaseDispatch ends when the bus itself is
// gone.
bool NameHasOwner(GDBusConnection* c, const std::string& name) {
  GVariant* reply = BusCall(c, "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Takes ownership of error: its message is copied into the text before it is freed. A null error
// leaves just the property or method name.
[[noreturn]] void Fail(const char* what, GError* error) {
  std::string text = std::string(what) + (error ? std::string(": ") + error->message : "");
  if (error) g_error_free(error);
  throw AutomationException(text);
}

}  // namespace

bool ScrivanAutomationClient::CreateDispatch(const std::string& progId) {
  ReleaseDispatch();
  std::string name = BusNameOf(progId);
  if (name.empty()) return false;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return false;
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!connection_) return false;
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  // The bus starts the server; its unique name is the object from now on.
  GVariant* started = BusCall(connection_, "StartServiceByName", g_variant_new("(su)", name.c_str(), 0u),
                              G_VARIANT_TYPE("(u)"));
  GVariant* owner = started ? BusCall(connection_, "GetNameOwner", g_variant_new("(s)", name.c_str()),
                                      G_VARIANT_TYPE("(s)"))
                            : nullptr;
  if (started) g_variant_unref(started);
  // Both a failed start and a failed owner query end here. server_ is still empty, so
  // ReleaseDispatch closes the connection and skips the wait.
  if (!owner) {
    ReleaseDispatch();
    return false;
  }
  // The & in the format borrows the string from owner, so server_ must copy it before owner is
  // unreferenced.
  const char* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  server_ = unique;
  g_variant_unref(owner);
  return true;
}

void ScrivanAutomationClient::ReleaseDispatch() {
  if (!connection_) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
  if (server_.empty()) return;
  // The server ends when its client leaves: wait for it, so that the next
  // client's server is not bound to this one.
  GDBusConnection* watcher = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The limit adds up the sleeps alone: 10000 ms in steps of 20 is at most 500 sleeps, and the
  // time of the bus queries comes on top.
  for (int waited = 0; watcher && NameHasOwner(watcher, server_) && waited < kServerExitWaitMs; waited += 20)
    g_usleep(20 * 1000);
  if (watcher) g_object_unref(watcher);
  server_.clear();
}

// Consumes value, a floating GVariant: packing it into the Set arguments takes it over, and
// without a connection it is sunk and unreferenced so that it does not leak.
void ScrivanAutomationClient::Put(const char* name, void* value) {
  GVariant* v = static_cast<GVariant*>(value);
  if (!connection_) {
    g_variant_unref(g_variant_ref_sink(v));
    Fail(name, nullptr);
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, server_.c_str(), kServerObjectPath, "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", kServerInterface, name, v), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kPutTimeoutMs,
      nullptr, &error);
  if (!reply) Fail(name, error);
  g_variant_unref(reply);
}

void ScrivanAutomationClient::PutInt(const char* name, int32_t v) { Put(name, g_variant_new_int32(v)); }
void ScrivanAutomationClient::PutShort(const char* name, int16_t v) { Put(name, g_variant_new_int16(v)); }
void ScrivanAutomationClient::PutText(const char* name, const std::string& v) {
  // With an explicit length a zero byte inside the text fails the check too, so c_str() below
  // cannot cut the value short.
  if (!g_utf8_validate(v.data(), static_cast<gssize>(v.size()), nullptr)) Fail(name, nullptr);
  Put(name, g_variant_new_string(v.c_str()));
}

int32_t ScrivanAutomationClient::Call(const char* method, const std::string& text, bool withText, bool withStatus) {
  if (!connection_) Fail(method, nullptr);
  GVariant* args = nullptr;
  if (withText) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) Fail(method, nullptr);
    args = g_variant_new("(s)", text.c_str());
  }
  GError* error = nullptr;
  // A job takes as long as it takes; a server that dies answers at once.
  // An answer of another type than the method's fails the call.
  GVariant* reply = g_dbus_connection_call_sync(connection_, server_.c_str(), kServerObjectPath, kServerInterface,
                                                method, args, G_VARIANT_TYPE(withStatus ? "(i)" : "()"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &error);
  if (!reply) Fail(method, error);
  int32_t status = 0;
  if (withStatus) g_variant_get(reply, "(i)", &status);
  g_variant_unref(reply);
  return status;
}

std::string MakeShortTitle(const std::string& title) {
  std::string s;
  for (size_t i = 0; i < title.size() && i < 8; ++i) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    s += plain ? static_cast<char>(c) : '_';
  }
  return s;
}

// Stops at the first item the host answers with a negative number; SendItemsToServer then exports
// nothing, although the server is already running.
bool CountSendPages(const pax::Item* items, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (HostService58(items[i]) < 0) return false;
  return true;
}

// Leaves the path in g_route.tempImagePath, where RunServerJob picks it up. On failure the path
// stays empty, as the caller cleared it, and the box is shown here.
bool ExportItemToTempFile(const pax::Item& item, Slot, Slot v, int32_t zero) {
  int32_t zeroWord = zero;
  HostService88(item, g_route.exportHandle, v, &zeroWord);
  SetWaitCursor(true);
  const char* name = HostServiceE4(HostService80(g_route.exportHandle), 1, 0);
  bool written = name && HostService84(item, name, g_route.exportHandle) != 0;
  SetWaitCursor(false);
  if (written) {
    g_route.tempImagePath = name;
    return true;
  }
  ErrorBox("Quorinth Quillet - 32", "Could not create temporary file.");
  return false;
}

// -100 lets the job go on to the next step. Another status skips what is left of StartDoc and
// ProcessFile, but 9026 still gets FinishDoc, whose answer replaces it. StartDoc giving 9012 thus
// leads straight to EndJob and returns 9012, while 9026 followed by -100 from FinishDoc returns
// -100.
int32_t RunServerJob(ScrivanAutomationClient& client, int32_t images, int32_t format) {
  client.ResetJobInfo();
  client.Set_languageID(2);
  client.Set_totalImageCnt(static_cast<int16_t>(images));
  client.Set_bKeepACD(false);
  client.Set_bAppendPgs(true);
  client.Set_tempPath(OutputPathBuffer());
  client.Set_sOutBaseName(OutputFileBuffer());
  client.Set_outputFormats(format == 0 ? "2" : format == 2 ? "3" : "1");
  client.Set_suspectPrefs(5);
  client.Set_suspectConfThreshold(95);
  client.Set_sOutPath(OutputPathBuffer());
  client.Set_sInPath(OutputPathBuffer());
  client.Set_performPref(16);
  // The set-up dialog shows the detection ticked while the setting is
  // absent; the job does as the dialog shows.
  client.Set_orientOpts(ReadSettingInt("Rotation_Mode", 1) != 0 ? 15 : 1);
  int32_t status = client.StartJob();
  if (status == -100) {
    status = client.StartDoc();
    if (status == -100) status = client.ProcessFile(g_route.tempImagePath);
  }
  if (status == -100 || status == 9026) status = client.FinishDoc();
  // Runs after every status, and its own status is dropped; an exception from an earlier call
  // skips it.
  client.EndJob();
  return status;
}

int32_t SendItemsToServer(Slot, Slot b, const pax::Item* items, int32_t count, Slot e, int32_t format) {
  int32_t result = 2;
  // Asked just to learn whether there is a session bus, since CreateDispatch looks the address up
  // again for itself.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) {
    ShowLinkError(7);
    return 2;
  }
  g_free(address);
  g_route.exportHandle = HostService78(18);
  auto* client = new (std::nothrow) ScrivanAutomationClient;
  try {
    if (!client) {
      ShowLinkError(9);
    } else if (count <= 0 || !items) {
      // Nothing to send: no server is started and the send fails.
    } else if (!client->CreateDispatch(kServerProgId)) {
      ShowLinkError(8);
    } else if (CountSendPages(items, count)) {
      // Starting at -100 lets the first item in; after that the loop goes on only while the last
      // job returned -100.
      int32_t status = -100;
      bool exported = true;
      for (int32_t i = 0; i < count && status == -100; ++i) {
        g_route.tempImagePath.clear();
        char title[20] = {};
        HostService12C(items[i], 0, 2, title, sizeof title);
        title[sizeof title - 1] = 0;
        SetOutputFileEntry(MakeShortTitle(title));
        if (!(exported = ExportItemToTempFile(items[i], b, e, 0))) break;
        HostService58(items[i]);
        HostService54(items[i]);
        status = RunServerJob(*client, 1, format);
      }
      if (exported) {
        HostServiceD8(16, nullptr, nullptr, nullptr, -1);
        if (status == -100 || status == 9026) result = 0;
      }
    }
  } catch (const AutomationException&) {
    ShowLinkError(10);
    result = 2;
  }
  // Stands outside the try block, so it also runs after an exception; deleting a null client does
  // nothing.
  delete client;
  HostServiceD8(16, nullptr, nullptr, nullptr, -1);
  // Comes in addition to a more specific box: a failed connection shows 8 and then 4, a failed job
  // status shows 4 alone.
  if (result != 0) ShowLinkError(4);
  HostService90();
  return result;
}

}  // namespace quillet
