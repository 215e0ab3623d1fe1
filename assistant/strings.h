// The assistant's texts in the user's language.
#pragma once

// The string number plus the base of the language (LC_ALL, LC_MESSAGES, LANG).
int AssistantLanguageIndex(int stringNumber);
// The text of a string number (0 to 3) in the user's language.
const char* AssistantString(int stringNumber);
