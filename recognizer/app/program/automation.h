// The automation object: what a client of the server reaches, its
// properties writing the job information of the one job controller and its
// job methods forwarding to that controller. Every member is a row of one
// row of the interface's table (automationinterface.h) with the code that
// runs it here; the bus interface and its description are made from that
// table. Texts cross
// as UTF-8 and are the server's cp1252 inside (at most 1,999 characters);
// paths cross unconverted (at most 4,095 bytes).
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/app/program/automationinterface.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/status.h"

class kwJobController;
class kwJobInfo;

enum class kwAutoCall : uint8_t { kGet, kPut, kMethod };
// What a call gave: done, a value the member cannot take, the fatal error
// of a page that raised an exception.
enum class kwInvokeResult : uint8_t { kOk, kInvalidArgs, kFatal };

struct kwAutoValue {
  int32_t number = 0;
  kwString text;  // UTF-8 on the client's side
};

class kwAutomation;
using kwAutoProc = kwInvokeResult (*)(kwAutomation& object, kwAutoCall call, const kwAutoValue& in, kwAutoValue* out);

// The code that runs the member of the interface's table.
kwAutoProc AutomationMemberProc(const kwAutomationMember& member);

// The description of the fatal error of a page.
constexpr const char* kFatalErrorText = "Fatal Error in Scrivan Server";

class kwAutomation {
 public:
  explicit kwAutomation(kwJobController* controller);
  ~kwAutomation() = default;
  kwAutomation(const kwAutomation&) = delete;
  kwAutomation& operator=(const kwAutomation&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Runs the member: a get fills out, a put reads in, a method both.
  kwInvokeResult Invoke(const kwAutomationMember& member, kwAutoCall call, const kwAutoValue& in, kwAutoValue* out);
  // By name; kInvalidArgs for a name the table lacks or a call it does not take.
  kwInvokeResult InvokeByName(const char* name, kwAutoCall call, const kwAutoValue& in, kwAutoValue* out);

  // The code of the last fatal error (the exception's code, 0 for others).
  int32_t FatalCode() const { return fatalCode_; }
  void ReportFatalError(int32_t code);
  // Quit was called: the client is to be cut off.
  bool QuitRequested() const { return quit_; }
  void RequestQuit() { quit_ = true; }

  kwJobController& Controller() { return *controller_; }
  kwJobInfo& Job();
  kwString& InPath() { return inPath_; }
  kwString& OutputFormatsText() { return outputFormats_; }

 private:
  kwJobController* controller_;
  kwString inPath_;
  kwString outputFormats_;
  int32_t fatalCode_ = 0;
  bool quit_ = false;
};

// The full path of the running program.
const char* ProgramFilePath();
