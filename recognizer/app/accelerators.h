// Accelerator tables: keys that stand for commands. The language library
// holds the program's table; the message loop turns a key pressed in any of
// the program's windows into the command of its table for the main window.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/app/window.h"

constexpr int32_t kAcceleratorKeys = 32;

struct kwAccelerator {
  int32_t key = 0;  // the key's code as the view events give it (letters in capitals, F1 112)
  uint8_t control = 0;
  uint8_t shift = 0;
  int32_t command = 0;
};

struct kwAcceleratorTable {
  int32_t count = 0;
  kwAccelerator keys[kAcceleratorKeys];
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

// The table of the name in the language library (from the "ui" pool);
// none when there is no such table, a line of it is not understood or out of memory.
kwAcceleratorTable* LoadAcceleratorTable(const char* name);
// The key and modifiers of "F1", "Ctrl+Q", "Shift+Escape"...; false for a name it does not know.
bool ParseAcceleratorKeys(const char* text, kwAccelerator* out);
// A key going down that the table holds becomes its command, sent to the
// target window through the dispatcher (code 1, as an accelerator's);
// true when it did (the key itself then goes nowhere).
bool TranslateAccelerator(kwHandle target, const kwAcceleratorTable* table, const kwViewMessage& message);
// The message loop's accelerators: the table and the window its commands go to (none: none).
void SetLoopAccelerators(kwHandle target, const kwAcceleratorTable* table);
// One event of a surface as the message loop hands it on: the loop's
// accelerators first, then the dispatcher; the dispatcher's answer (0 for a translated key).
int32_t DeliverViewEvent(kwHandle handle, const kwViewMessage& message, bool* translated = nullptr);
