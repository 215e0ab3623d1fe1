// Small lookups the font records share: names from texts, entries by key text, and object identity.
#include "pdfout/fonts/fontlookup.h"

#include <cstring>

#include "interp/access.h"
#include "interp/dicts.h"

namespace fontlookup {

PSObject Name(const char* text) {
  PSObject n;
  NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &n);
  return n;
}

bool Find(const PSObject& dict, const char* key, PSObject* out) {
  return ObjType(dict) == PSObjectType::Dictionary && DictFindNoCheck(dict, Name(key), out);
}

bool SameObject(const PSObject& a, const PSObject& b) { return ObjType(a) == ObjType(b) && a.value == b.value; }

}  // namespace fontlookup
