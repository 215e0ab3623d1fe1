// Messages by class: their texts from the status codes, and what each class
// does (the message handler, a message box, the failure log, the end of the
// event loop).
#pragma once
#include <cstdint>

#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/status.h"

// Box types of ShowMessageBox.
constexpr int32_t kBoxTypeOk = 0;
constexpr int32_t kBoxTypeOkCancel = 1;
constexpr int32_t kBoxTypeYesNo = 2;
constexpr int32_t kBoxTypeYesNoCancel = 3;
// The longest message text.
constexpr int32_t kMessageChars = 1023;

class kwMessage {
 public:
  // Formats the text (FormatMessageText) and stores that status in ConstructionStatus.
  kwMessage(int32_t severity, Status code, const char* text1, const char* text2, const char* text3);
  virtual ~kwMessage() = default;
  virtual const kwString& GetText() const { return text_; }
  virtual int32_t GetCode() const { return severity_; }
  virtual int32_t GetClass() const = 0;

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 protected:
  kwMessage() = default;
  int32_t severity_ = 0;
  kwString text_;
};

// The message of one class with its severity code; classes 4 and 5 also
// write the failure log when they are made.
template <int32_t Class>
class kwMessageOfClass : public kwMessage {
 public:
  kwMessageOfClass(Status code, const char* text1 = nullptr, const char* text2 = nullptr,
                   const char* text3 = nullptr);
  int32_t GetClass() const override { return Class; }
};
using MakeMessageSev0 = kwMessageOfClass<0>;
using MakeMessageSev1 = kwMessageOfClass<1>;
using MakeMessageSev2 = kwMessageOfClass<2>;
using MakeMessageSev4 = kwMessageOfClass<4>;
using MakeMessageSev6 = kwMessageOfClass<6>;

// The severity code of a message class.
int32_t MessageSeverity(int32_t messageClass);

// The text of the code with the texts as its arguments: a code without text
// takes 9009 with the code; with no texts given, a text with '%' takes the
// last message argument texts. Only %s (a text), %d (the code of 9009) and
// %% are replaced. Code -1 gives the empty text.
Status FormatMessageText(Status code, const char* text1, const char* text2, const char* text3, kwString* out);

Status ReportMessage(Status code, int32_t kind, const char* text1 = nullptr, const char* text2 = nullptr,
                     const char* text3 = nullptr);
template <class T>
T* ReportMessageAndReturn(T* object, Status code, int32_t kind, const char* text1 = nullptr,
                          const char* text2 = nullptr, const char* text3 = nullptr) {
  ReportMessage(code, kind, text1, text2, text3);
  return object;
}
Status HandleMessage(kwMessage* message);
// A box with caption 2602 owned by the view; without a window the text goes
// to stderr and the error log and the answer is OK, or else Cancel or No.
Status ShowMessageBox(int32_t boxType, const kwMessage& message, int32_t* answer, bool systemModal);
Status AskMessage(const kwMessage& message, int32_t* answer);
int32_t PollMessageCallback();
void DebugTrace(const char* text);
