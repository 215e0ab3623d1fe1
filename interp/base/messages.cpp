// Message channels and the fatal-error report.
#include "interp/base/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "interp/base/bytes.h"
#include "interp/base/memformat.h"

namespace {

MessageChannel g_system;
MessageChannel g_odm;
MessageProc g_messageProc = nullptr;
// Makes the set-up happen once, so a mask cleared later through the pointer from
// EnableMessageClass is not filled again.
bool g_setUp = false;

// Number of fatal reports under way; above 0, a further report skips the hooks and the text.
int32_t g_fatalNesting = 0;
FatalErrorHook g_fatalHook = nullptr;
FaultAddressHook g_faultHook = nullptr;
ResumeProc g_resume = nullptr;

void HexText(char* out, const char* prefix, uint32_t v, const char* suffix) {
  // Fixed texts with one hexadecimal number, written without the formatter
  // so that a fatal report never depends on it.
  char* p = out;
  for (const char* s = prefix; *s; ++s) *p++ = *s;
  char digits[9];
  int n = 0;
  // The digits come out lowest first and are then copied backwards. The body runs at least once,
  // so 0 is written as "0"; 32 bits need at most 8 digits.
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v && n < 8);
  while (n) *p++ = digits[--n];
  for (const char* s = suffix; *s; ++s) *p++ = *s;
  *p = 0;
}

}  // namespace

MessageChannel* SystemMessageChannel() { return &g_system; }
MessageChannel* ODMMessageChannel() { return &g_odm; }

void SetMessageProc(MessageProc proc) { g_messageProc = proc; }

void EnableMessageClasses() {
  if (g_setUp) return;
  g_setUp = true;
  g_system.mask |= 1 | 2;
}

uint32_t* EnableMessageClass(MessageChannel* channel, uint32_t bits) {
  EnableMessageClasses();
  channel->mask |= bits;
  // The pointer lets the caller clear bits too, which the OR above cannot do.
  return &channel->mask;
}

void PutMessage(MessageChannel* channel, uint32_t classBits, const char* text) {
  EnableMessageClasses();
  if (g_messageProc && (channel->mask & classBits) != 0) g_messageProc(text);
}

void PrintMessage(MessageChannel* channel, uint32_t classBits, const char* format, ...) {
  EnableMessageClasses();
  // The test comes before va_start, so a message that nobody receives costs no formatting and its
  // arguments are not read.
  if (!g_messageProc || (channel->mask & classBits) == 0) return;
  char text[kMessageTextSize];
  va_list ap;
  va_start(ap, format);
  SimpleVSPrintf(text, kMessageTextSize, format, ap);
  va_end(ap);
  g_messageProc(text);
}

void SetFatalErrorHook(FatalErrorHook hook) { g_fatalHook = hook; }
void SetFaultAddressHook(FaultAddressHook hook) { g_faultHook = hook; }
void SetFatalResumeProc(ResumeProc proc) { g_resume = proc; }
void ResetFatalErrorState() { g_fatalNesting = 0; }

int64_t ReportFatalSystemError(uint32_t id) {
  // Only the outermost report calls the hooks. An error raised inside a hook finds the count above
  // 0 and goes on to the resume step, which stops endless recursion.
  if (g_fatalNesting++ == 0) {
    uint32_t fault = 0;
    if (g_faultHook) {
      uint32_t word = 0;
      fault = g_faultHook(&word, 1, 3);
    }
    // The hook runs before the text is made. If it leaves by an exception, no text is sent and the
    // nesting count stays raised until ResetFatalErrorState.
    if (g_fatalHook) g_fatalHook(id != 0 ? id : fault);
    char text[64];
    if (id != 0) {
      HexText(text, "Fatal System Error ID = 0x", id, "\n");
    } else if (fault != 0) {
      HexText(text, "Fatal System Error at 0x", fault, "\n");
    } else {
      CopyString(text, "Fatal System Error at Unknown Address\n");
    }
    PutMessage(&g_system, 1, text);
  }
  if (g_resume) {
    int64_t r = g_resume();
    // Taking this level off again makes the next report an outermost one.
    --g_fatalNesting;
    return r;
  }
  std::fprintf(stderr, "fatal system error 0x%x\n", id);
  std::abort();
}

void FatalSystemError(uint32_t id) {
  ReportFatalSystemError(id);
  // Reached when a resume procedure returned; aborting keeps the noreturn promise.
  std::abort();
}

void InternalErrorHalt(uint32_t id) {
  ReportFatalSystemError(id);
  std::abort();
}
