// Message argument texts and callbacks.
#include "recognizer/framework/messageargs.h"

#include <cstdio>

MessageArgState& MessageArgGlobals() {
  static MessageArgState state;
  return state;
}

// Also drops the handler and the callback, not just the texts.
void ResetMessageArgState() { MessageArgGlobals() = MessageArgState(); }

// A null text leaves the earlier one in its place, so texts from different calls can be mixed.
void SetErrorMessageArgs(const char* text1, const char* text2, const char* text3) {
  const char* texts[3] = {text1, text2, text3};
  for (int32_t i = 0; i < 3; ++i)
    if (texts[i]) std::snprintf(MessageArgGlobals().args[i], kMessageArgChars + 1, "%s", texts[i]);
}

// The pointer leads into the shared state, so a later SetErrorMessageArgs changes what it shows.
const char* GetErrorMessageArg(int32_t index) {
  return index >= 0 && index < 3 ? MessageArgGlobals().args[index] : "";
}

Status SetMessageHandler(kwMessageHandler handler) {
  MessageArgGlobals().handler = handler;
  return kStatusOk;
}

void SetMessageCallback(kwMessageCallback callback) { MessageArgGlobals().callback = callback; }
