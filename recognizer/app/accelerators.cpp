/*
 * Turns a text resource into a table of keys and matches key presses against it.
 * LoadAcceleratorTable reads the lines and leaves the key names to ParseAcceleratorKeys;
 * SetLoopAccelerators stores the table with its target window, and DeliverViewEvent tries that
 * pair before the event reaches its own window. Only the pointer is stored, so the table must live
 * as long as it is set there.
 */
#include "recognizer/app/accelerators.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/resstring.h"

namespace {

struct NamedKey {
  const char* name;
  int32_t code;
};
const NamedKey kNamedKeys[] = {{"Escape", 27}, {"Return", 13}, {"Tab", 9},      {"Delete", 46},  {"Insert", 45},
                               {"Home", 36},   {"End", 35},    {"PageUp", 33},  {"PageDown", 34}, {"Space", 32}};

}  // namespace

void* kwAcceleratorTable::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
void kwAcceleratorTable::operator delete(void* block) noexcept { PoolFree(block); }

// Takes the modifiers off the front in whatever order they come, then reads the rest as one key:
// "Shift+Ctrl+q" gives key 81 with both flags set. Nothing is written to out unless the whole text
// is understood.
bool ParseAcceleratorKeys(const char* text, kwAccelerator* out) {
  kwAccelerator a;
  for (;;) {
    if (strncasecmp(text, "Ctrl+", 5) == 0) {
      a.control = 1;
      text += 5;
    } else if (strncasecmp(text, "Shift+", 6) == 0) {
      a.shift = 1;
      text += 6;
    } else {
      break;
    }
  }
  const size_t n = std::strlen(text);
  if (n == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9'))) {
    a.key = text[0];
  } else if (n == 1 && text[0] >= 'a' && text[0] <= 'z') {
    a.key = text[0] - 'a' + 'A';
  } else if ((text[0] == 'F' || text[0] == 'f') && n >= 2 && n <= 3) {
    char* end = nullptr;
    const long f = std::strtol(text + 1, &end, 10);
    if (*end || f < 1 || f > 12) return false;
    // F1 gives 112 and F12 gives 123; text after the number, as in "F1x", was refused above.
    a.key = 111 + static_cast<int32_t>(f);
  } else {
    for (const NamedKey& k : kNamedKeys)
      if (strcasecmp(text, k.name) == 0) a.key = k.code;
    if (!a.key) return false;
  }
  out->key = a.key;
  out->control = a.control;
  out->shift = a.shift;
  return true;
}

kwAcceleratorTable* LoadAcceleratorTable(const char* name) {
  const char* body = FindLanguageResource("ACCELERATORS", name);
  if (!body) return nullptr;
  kwAcceleratorTable* table = new kwAcceleratorTable();
  // The class's operator new is noexcept, so when it returns null the constructor is skipped and
  // this test is reached.
  if (!table) return nullptr;
  bool good = true;
  char line[256];
  while (good && NextResourceLine(&body, line, sizeof line)) {
    if (!line[0] || line[0] == '#') continue;
    // KEY<TAB>KEYS<TAB>ID
    char* keys = std::strchr(line, '\t');
    char* id = keys ? std::strchr(keys + 1, '\t') : nullptr;
    // A key beyond the 32nd fails the whole table just as a malformed line does, which keeps the
    // write below inside the array.
    if (!keys || !id || std::strncmp(line, "KEY\t", 4) != 0 || table->count == kAcceleratorKeys) {
      good = false;
      break;
    }
    *id++ = 0;
    char* idEnd = nullptr;
    const long command = std::strtol(id, &idEnd, 10);
    kwAccelerator a;
    // The test of idEnd against id refuses an empty number, which strtol would otherwise give as
    // 0.
    good = idEnd != id && !*idEnd && command >= 1 && command <= 65535 && ParseAcceleratorKeys(keys + 1, &a);
    a.command = static_cast<int32_t>(command);
    if (good) table->keys[table->count++] = a;
  }
  if (!good) {
    delete table;
    return nullptr;
  }
  return table;
}

bool TranslateAccelerator(kwHandle target, const kwAcceleratorTable* table, const kwViewMessage& message) {
  if (!table || !target || message.event != kwViewEvent::kKeyDown) return false;
  for (int32_t i = 0; i < table->count; ++i) {
    const kwAccelerator& a = table->keys[i];
    // Both modifiers must match exactly, so Ctrl+Shift+Q does not set off an entry for Ctrl+Q. Of
    // two equal entries the earlier one wins.
    if (a.key != message.value || a.control != (message.modifiers.control ? 1 : 0) ||
        a.shift != (message.modifiers.shift ? 1 : 0))
      continue;
    kwViewMessage command;
    command.event = kwViewEvent::kCommand;
    command.value = a.command;
    command.code = 1;
    kwWindowProc(target, command);
    return true;
  }
  return false;
}

void SetLoopAccelerators(kwHandle target, const kwAcceleratorTable* table) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  g.acceleratorTarget = target;
  g.accelerators = table;
}

int32_t DeliverViewEvent(kwHandle handle, const kwViewMessage& message, bool* translated) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  const bool done = TranslateAccelerator(g.acceleratorTarget, g.accelerators, message);
  if (translated) *translated = done;
  return done ? 0 : kwWindowProc(handle, message);
}
