// Messages.
#include "recognizer/framework/messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/eventloop.h"
#include "platform/ui.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/messageargs.h"

namespace {

// Fills a format held in a data file: %s takes the next text, %d the number,
// %% is a percent sign; anything else is copied as it stands.
void Fill(const char* format, const char* const texts[3], int32_t number, char* out, size_t size) {
  // Both loops stop at size - 1, which keeps a byte for the closing zero; a text that is too long
  // is cut there.
  size_t at = 0;
  int32_t next = 0;
  auto put = [&](const char* s) {
    while (*s && at + 1 < size) out[at++] = *s++;
  };
  for (const char* p = format; *p && at + 1 < size; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A missing text, or a fourth %s, becomes nothing but still uses up its turn, so later texts
      // keep their places.
      put(next < 3 && texts[next] ? texts[next] : "");
      ++next;
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%d", number);
      put(digits);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out[at++] = '%';
      ++p;
    } else {
      // A percent sign before any other character, or at the very end, lands here and is copied.
      out[at++] = *p;
    }
  }
  out[at] = 0;
}

}  // namespace

int32_t MessageSeverity(int32_t messageClass) {
  static const int32_t kSeverity[10] = {1, 9, 9, 10, 10, 10, 1, 12, 9, 9};
  return messageClass >= 0 && messageClass < 10 ? kSeverity[messageClass] : 0;
}

// A code with its own text is filled from the given texts, or from the stored arguments when text1
// is null. A code without one uses the generic text, with the code itself as the number. If that
// cannot be loaded either, the status is returned and the output is not touched.
Status FormatMessageText(Status code, const char* text1, const char* text2, const char* text3, kwString* out) {
  if (code == -1) {
    out->Clear();
    return kStatusOk;
  }
  kwResString loaded;
  char result[kMessageChars + 1];
  if (loaded.Load(code) != kStatusOk) {
    Status s = loaded.Load(kStatusGenericText);
    if (s != kStatusOk) return s;
    const char* none[3] = {nullptr, nullptr, nullptr};
    Fill(loaded.GetText(), none, code, result, sizeof result);
    out->AssignText(result);
    return kStatusOk;
  }
  const char* texts[3] = {text1, text2, text3};
  // Only text1 decides: when it is null, text2 and text3 are ignored even if given, since all
  // three are then taken from the stored arguments.
  if (!text1) {
    if (!std::strchr(loaded.GetText(), '%')) {
      out->Assign(loaded);
      return kStatusOk;
    }
    for (int32_t i = 0; i < 3; ++i) texts[i] = GetErrorMessageArg(i);
  }
  Fill(loaded.GetText(), texts, code, result, sizeof result);
  out->AssignText(result);
  return kStatusOk;
}

kwMessage::kwMessage(int32_t severity, Status code, const char* text1, const char* text2, const char* text3)
    : severity_(severity) {
  // Constructing text_ may already have left an error. It is taken out first, so that a failure
  // while formatting can be told apart; the earliest one is then stored, and formatting's own
  // status comes last.
  Status built = TakeConstructionStatus();
  Status s = FormatMessageText(code, text1, text2, text3, &text_);
  Status after = TakeConstructionStatus();
  ConstructionStatus() = built != kStatusOk ? built : after != kStatusOk ? after : s;
}

// Class 7 passes on only its first text. The failure log is written after the base class has
// formatted the message.
template <int32_t Class>
kwMessageOfClass<Class>::kwMessageOfClass(Status code, const char* text1, const char* text2, const char* text3)
    : kwMessage(MessageSeverity(Class), code, text1, Class == 7 ? nullptr : text2,
                Class == 7 ? nullptr : text3) {
  if (Class == 4 || Class == 5) WriteFailureLog();
}

// The constructor's body is visible only in this file, so a class number missing from this list
// would fail to link when used elsewhere.
template class kwMessageOfClass<0>;
template class kwMessageOfClass<1>;
template class kwMessageOfClass<2>;
template class kwMessageOfClass<3>;
template class kwMessageOfClass<4>;
template class kwMessageOfClass<5>;
template class kwMessageOfClass<6>;
template class kwMessageOfClass<7>;
template class kwMessageOfClass<8>;
template class kwMessageOfClass<9>;

namespace {

// The class is a template argument and must be known at compile time, hence one case per kind. The
// pool's operator new is noexcept, so a failed allocation gives null and no constructor runs.
kwMessage* MakeMessage(int32_t kind, Status code, const char* t1, const char* t2, const char* t3) {
  Pool* pool = PoolGlobals().utilPool;
  switch (kind) {
    case 0: return new (pool) kwMessageOfClass<0>(code, t1, t2, t3);
    case 1: return new (pool) kwMessageOfClass<1>(code, t1, t2, t3);
    case 2: return new (pool) kwMessageOfClass<2>(code, t1, t2, t3);
    case 3: return new (pool) kwMessageOfClass<3>(code, t1, t2, t3);
    case 4: return new (pool) kwMessageOfClass<4>(code, t1, t2, t3);
    case 5: return new (pool) kwMessageOfClass<5>(code, t1, t2, t3);
    case 7: return new (pool) kwMessageOfClass<7>(code, t1, t2, t3);
    case 8: return new (pool) kwMessageOfClass<8>(code, t1, t2, t3);
    case 9: return new (pool) kwMessageOfClass<9>(code, t1, t2, t3);
    default: return nullptr;
  }
}

void CallHandler(kwMessage* message) {
  if (kwMessageHandler h = MessageArgGlobals().handler) h(message);
}

}  // namespace

Status ReportMessage(Status code, int32_t kind, const char* text1, const char* text2, const char* text3) {
  // These kinds build no message and skip the handler; the callback gets the bare code with text1,
  // or with "$" for kind 12.
  if (kind == 10 || kind == 11 || kind == 12) {
    if (kwMessageCallback cb = MessageArgGlobals().callback) cb(code, kind == 12 ? "$" : text1);
    return kStatusOk;
  }
  if (kind < 0 || kind == 6 || kind > 12) return kStatusNoMemory;
  kwMessage* message = MakeMessage(kind, code, text1, text2, text3);
  // Empties the status word so that a formatting error is not taken for one of a later
  // constructor. The message is handled even then.
  TakeConstructionStatus();
  if (!message) return kStatusNoMemory;
  HandleMessage(message);
  // The message lives only for this call, so a handler must not keep the pointer.
  delete message;
  return kStatusOk;
}

// Classes 0, 1, 3, 8 and 9 go to the handler, whose answer is ignored; 2 and 4 open a box; 5 opens
// one and then ends the event loop, even if the box failed. Classes 6 and 7 do nothing here.
Status HandleMessage(kwMessage* message) {
  if (!message) return kStatusOk;
  switch (message->GetClass()) {
    case 0:
    case 1:
    case 3:
    case 8:
    case 9:
      CallHandler(message);
      return kStatusOk;
    case 2:
    case 4:
      return ShowMessageBox(kBoxTypeOk, *message, nullptr, false);
    case 5: {
      Status s = ShowMessageBox(kBoxTypeOk, *message, nullptr, true);
      EventLoopQuit();
      return s;
    }
    default:
      return kStatusOk;
  }
}

// The caption is loaded first, and without it nothing is shown or logged and the answer is left as
// it was.
Status ShowMessageBox(int32_t boxType, const kwMessage& message, int32_t* answer, bool systemModal) {
  kwResString caption;
  Status s = caption.Load(kTextCaption);
  if (s != kStatusOk) return s;
  BoxButtons buttons = boxType == kBoxTypeOkCancel      ? BoxButtons::kOkCancel
                       : boxType == kBoxTypeYesNo       ? BoxButtons::kYesNo
                       : boxType == kBoxTypeYesNoCancel ? BoxButtons::kYesNoCancel
                                                        : BoxButtons::kOk;
  int32_t cls = message.GetClass();
  BoxIcon icon = cls == 4 ? BoxIcon::kWarning : cls == 6 ? BoxIcon::kQuestion : BoxIcon::kInformation;
  // Without a window nobody answers: OK, else the answer that changes nothing.
  int32_t unattended = buttons == BoxButtons::kOk ? kDialogOk
                       : buttons == BoxButtons::kOkCancel || buttons == BoxButtons::kYesNoCancel ? kDialogCancel
                                                                                                   : kBoxNo;
  // The view receives this value as well, as the last argument of the box call.
  int32_t pressed = unattended;
  ShellView* view = GetMainWindowHandle();
  if (view && view->HasWindow()) {
    pressed = view->CaptionedBox(caption.GetText(), message.GetText().GetText(), buttons, icon, unattended);
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.GetText(), message.GetText().GetText());
    WriteErrorLogLine(message.GetText().GetText(), __LINE__, __FILE__);
  }
  if (answer) *answer = pressed;
  return kStatusOk;
}

Status AskMessage(const kwMessage& message, int32_t* answer) {
  return ShowMessageBox(kBoxTypeYesNoCancel, message, answer, false);
}

// Calls the handler with a null message, so each installed handler must accept null. The result is
// 0 when there is none.
int32_t PollMessageCallback() {
  kwMessageHandler h = MessageArgGlobals().handler;
  return h ? h(nullptr) : 0;
}

void DebugTrace(const char*) {}
