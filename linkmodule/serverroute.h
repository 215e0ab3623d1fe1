// The server route: each sent item written to a temporary image by the
// host and run as one job through the recognition server's automation
// object on the session bus.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "linkmodule/paxabi.h"

typedef struct _GDBusConnection GDBusConnection;

namespace quillet {

// A failed or cut call to the server.
class AutomationException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The client of one server: created per send. The object is reached by the
// unique bus name of the server the bus started for it, over a connection
// of its own; releasing the client closes that connection, which ends the
// server, and waits until the server has left the bus.
class ScrivanAutomationClient {
 public:
  ScrivanAutomationClient() = default;
  ~ScrivanAutomationClient() { ReleaseDispatch(); }
  ScrivanAutomationClient(const ScrivanAutomationClient&) = delete;
  ScrivanAutomationClient& operator=(const ScrivanAutomationClient&) = delete;

  // The ProgID "QuorScrivan.Server" is the bus name org.quorinth.QuorScrivan.
  bool CreateDispatch(const std::string& progId);
  void ReleaseDispatch();

  void Set_performPref(int32_t v) { PutInt("performPref", v); }
  void Set_orientOpts(int32_t v) { PutInt("orientOpts", v); }
  void Set_languageID(int32_t v) { PutInt("languageID", v); }
  void Set_suspectPrefs(int32_t v) { PutInt("suspectPrefs", v); }
  void Set_bKeepACD(bool v) { PutInt("bKeepACD", v ? -1 : 0); }
  void Set_outputFormats(const std::string& v) { PutText("outputFormats", v); }
  void Set_sOutBaseName(const std::string& v) { PutText("sOutBaseName", v); }
  void Set_sOutPath(const std::string& v) { PutText("sOutPath", v); }
  void Set_sInPath(const std::string& v) { PutText("sInPath", v); }
  void Set_suspectConfThreshold(int16_t v) { PutShort("suspectConfThreshold", v); }
  void Set_totalImageCnt(int16_t v) { PutShort("totalImageCnt", v); }
  void Set_tempPath(const std::string& v) { PutText("tempPath", v); }
  void Set_bAppendPgs(bool v) { PutInt("bAppendPgs", v ? -1 : 0); }
  // The server answers ResetJobInfo with nothing; the job methods with
  // their status. Any other answer is a failed call.
  void ResetJobInfo() { Call("ResetJobInfo", "", false, false); }
  int32_t StartJob() { return Call("StartJob", ""); }
  int32_t StartDoc() { return Call("StartDoc", ""); }
  int32_t ProcessFile(const std::string& path) { return Call("ProcessFile", path, true); }
  int32_t FinishDoc() { return Call("FinishDoc", ""); }
  int32_t EndJob() { return Call("EndJob", ""); }

 private:
  void PutInt(const char* name, int32_t v);
  void PutShort(const char* name, int16_t v);
  void PutText(const char* name, const std::string& v);
  void Put(const char* name, void* value);
  int32_t Call(const char* method, const std::string& text, bool withText = false, bool withStatus = true);

  GDBusConnection* connection_ = nullptr;
  std::string server_;  // the server's unique name
};

constexpr const char* kServerProgId = "QuorScrivan.Server";
constexpr const char* kServerObjectPath = "/org/quorinth/QuorScrivan/Server";
constexpr const char* kServerInterface = "org.quorinth.IScrivanAutomation";

int32_t SendItemsToServer(pax::Slot a, pax::Slot b, const pax::Item* items, int32_t count, pax::Slot e,
                          int32_t format);
int32_t RunServerJob(ScrivanAutomationClient& client, int32_t images, int32_t format);
bool ExportItemToTempFile(const pax::Item& item, pax::Slot unused, pax::Slot v, int32_t zero);
bool CountSendPages(const pax::Item* items, int32_t count);
// The first 8 characters of the title, each that is no ASCII letter or
// digit made "_".
std::string MakeShortTitle(const std::string& title);

}  // namespace quillet
