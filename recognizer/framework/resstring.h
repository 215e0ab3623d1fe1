// kwResString: a string loaded by number from the language library
// (scrivserve.lng in the data folder), else from the texts built into the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/kwstring.h"

// The longest text a load gives.
constexpr int32_t kResStringChars = 398;
constexpr int32_t kTextProgramName = 2520;
constexpr int32_t kTextCaption = 2602;

class kwResString : public kwString {
 public:
  kwResString() = default;
  // Replaces the text with text `id`; 9030 when neither the language library nor the program has it.
  virtual Status Load(int32_t id);
};

struct LanguageText;
struct LanguageResource;
struct LanguageState {
  bool tried = false;
  LanguageText* texts = nullptr;  // in the default pool
  int32_t count = 0;
  LanguageResource* resources = nullptr;  // in the default pool
  int32_t resourceCount = 0;
  uint32_t generation = 0;  // counts the loads, so what was read from a library can tell it is stale
};
LanguageState& LanguageGlobals();
void ResetLanguageState();

// Reads a language library: UTF-8 lines "NUMBER<TAB>TEXT" (\n, \t, \\ in the
// text), taken in as cp1252. Malformed lines are skipped and logged; a later
// line of the same number wins. Beside the texts it holds named resources
// (menus, accelerator tables, dialog templates): a line "KIND<TAB>NAME"
// (KIND in capitals) opens one, the lines up to a line "END" are its body,
// kept as they stand (decoded as the texts are); a block left open at the
// end of the file is dropped and logged. 9015 when the file does not open,
// 9011 when out of memory.
Status LoadLanguageLibrary(const char* path);
// The data folder's scrivserve.lng.
Status LoadDefaultLanguageLibrary();
// The text of a number: the language library's, else the program's; none when neither has it.
const char* FindText(int32_t id);
// The body of a resource of the language library (its lines joined by
// "\n"); the kind matched exactly, the name without regard to case; none
// when the library has no such resource.
const char* FindLanguageResource(const char* kind, const char* name);
// The next line of a resource body into `line` (cut to `size` - 1 bytes),
// the body moved past it; false at its end.
bool NextResourceLine(const char** body, char* line, size_t size);
// The program's own text of a number, or none.
const char* FindBuiltinText(int32_t id);
