// Small lookups the font records share: names from texts, entries by key text, and object identity.
#pragma once

#include "interp/base/objects.h"

namespace fontlookup {

// The name object of the text.
PSObject Name(const char* text);
// The entry of the key text without an access check; false when dict is no
// dictionary or has no such entry.
bool Find(const PSObject& dict, const char* key, PSObject* out);
// The same object: held copies may carry other save-level stamps in their tag.
bool SameObject(const PSObject& a, const PSObject& b);

// Keys of a font dictionary: the font a scaled copy was made from, and the
// name of the font a program was read from.
inline constexpr const char* kParentFontKey = "OrigFont";
inline constexpr const char* kSourceFontNameKey = "SourceFontName";

}  // namespace fontlookup
