// Diagnostic message channels and the fatal-error report.
#pragma once
#include <cstdint>

struct MessageChannel {
  uint32_t mask = 0;
};

MessageChannel* SystemMessageChannel();
MessageChannel* ODMMessageChannel();

// The host procedure that receives finished message texts (none by default).
using MessageProc = void (*)(const char* text);
void SetMessageProc(MessageProc proc);

// One-time set-up: classes 1 and 2 on the system channel.
void EnableMessageClasses();
// ORs bits into the channel's mask (after the one-time set-up).
uint32_t* EnableMessageClass(MessageChannel* channel, uint32_t bits);

// Hands a finished text to the message procedure when the channel's mask
// shares a bit with classBits.
void PutMessage(MessageChannel* channel, uint32_t classBits, const char* text);

// Room of a message text, its terminating zero included; longer texts are cut.
constexpr int32_t kMessageTextSize = 260;

// The same test first; only then formats with SimpleVSPrintf into a
// kMessageTextSize buffer and hands the text on.
void PrintMessage(MessageChannel* channel, uint32_t classBits, const char* format, ...);

// The fatal hook gets the error id; it is expected not to return.
using FatalErrorHook = void (*)(uint32_t id);
void SetFatalErrorHook(FatalErrorHook hook);

// Optional hooks (empty in this system, settable for tests): the fault
// address query and the resume procedure.
using FaultAddressHook = uint32_t (*)(uint32_t* word, int a, int b);
void SetFaultAddressHook(FaultAddressHook hook);
using ResumeProc = int64_t (*)();
void SetFatalResumeProc(ResumeProc proc);

// Report a failed internal consistency check. Never returns unless a resume
// procedure is installed.
[[noreturn]] void FatalSystemError(uint32_t id);
[[noreturn]] void InternalErrorHalt(uint32_t id);
// The shared body; answers the resume procedure's result when there is one.
int64_t ReportFatalSystemError(uint32_t id);

// Clears the nesting counter (tests that catch a fatal report).
void ResetFatalErrorState();
