// The message argument texts that a message's text takes in, and the two
// message callbacks (the handler every message goes to, the callback of the
// message's code and first text).
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwMessage;
using kwMessageHandler = int32_t (*)(kwMessage* message);
using kwMessageCallback = void (*)(Status code, const char* text);

constexpr int32_t kMessageArgChars = 254;
struct MessageArgState {
  char args[3][kMessageArgChars + 1] = {};
  kwMessageHandler handler = nullptr;
  kwMessageCallback callback = nullptr;
};
MessageArgState& MessageArgGlobals();
void ResetMessageArgState();

// Each text given replaces its argument text (cut to 254 characters).
void SetErrorMessageArgs(const char* text1, const char* text2, const char* text3);
const char* GetErrorMessageArg(int32_t index);
Status SetMessageHandler(kwMessageHandler handler);
void SetMessageCallback(kwMessageCallback callback);
