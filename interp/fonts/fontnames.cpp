// The font package's root array: texts for the bootstrap VM and the fetched name objects.
#include "interp/fonts/fontnames.h"

#include "interp/dicts.h"
#include "interp/packages.h"

// Expands the shared name list into texts in slot order, and serves names from the root array
// fetched from the VM, indexed by FName.
const char* const kFontRootTexts[kFontRootLength] = {
#define FONT_NAME_TEXT(id, text) text,
    FONT_ROOT_NAMES(FONT_NAME_TEXT)
#undef FONT_NAME_TEXT
};

namespace {
PSObject* g_root = nullptr;
}  // namespace

void FetchFontRoot() { g_root = GetPackageRoot(kFontPackage, kFontRootLength); }
void ForgetFontRoot() { g_root = nullptr; }

PSObject FontName(FName n) {
  if (!g_root) return MakeNull();
  PSObject o = g_root[static_cast<uint32_t>(n)];
  // Changes only the copy; the root's entry keeps its attribute.
  SetExecutable(o, false);
  return o;
}

bool IsFontName(const PSObject& o, FName n) {
  // Compares type and value word, so executable names match too; before the fetch nothing matches.
  return g_root && ObjType(o) == PSObjectType::Name && o.value == g_root[static_cast<uint32_t>(n)].value;
}

void PutFontEntry(const PSObject& dict, FName key, PSObject value) {
  PSObject k = FontName(key);
  DictPutEntry(&k, &value, dict, true, false);
}
