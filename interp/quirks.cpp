// Workarounds for the PostScript of particular producers: FreeHand's where, and the saves a driver defines.
#include "interp/quirks.h"

#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"

// Two tests for producer-specific cases, each answering false when its rule does not apply.
// FreeHandWhere recognises a running procedure by comparing the top of the execution stack with
// the stored body. DefRunsDriverRestore passes a save object to this hook, and its rule stays off
// while the hook is null.
void (*g_defRestoreProc)() = nullptr;

namespace {

bool IsExistingName(const PSObject& key, const char* text) {
  PSObject n;
  return ObjType(key) == PSObjectType::Name && NameExists(text, &n) && n.value == key.value;
}

// Whether obj is p or a tail of p (the same element position further on).
bool IsTailOf(const PSObject& obj, const PSObject& p) {
  if (ObjType(obj) != ObjType(p)) return false;
  uint32_t len = ObjLength(p);
  if (ObjType(p) == PSObjectType::Array) {
    if (obj.value == p.value && ObjLength(obj) == len) return true;
    // Elements take 8 bytes, so a 5-element array at 1000 with 2 consumed is value 1016, length 3.
    for (uint32_t k = 1; k <= len; ++k)
      if (obj.value == p.value + 8 * k && ObjLength(obj) == len - k) return true;
    return false;
  }
  PSObject q = p;
  // Packed tails are found by decoding from the front, which advances q; k == len tests the empty
  // tail without decoding past the end.
  for (uint32_t k = 0; k <= len; ++k) {
    if (q.value == obj.value && ObjLength(q) == ObjLength(obj)) return true;
    if (k < len) {
      PSObject e;
      DecodePackedElement(&q, &e);
    }
  }
  return false;
}

}  // namespace

// The compatibility rule of where for FreeHand's ndf procedure.
bool FreeHandWhere(const PSObject& key, PSObject* dictOut, bool* known) {
  PSObject watch = LanguageRootEntry(kLangWhereWatch);
  if (ObjType(key) != PSObjectType::Name || ObjType(watch) != PSObjectType::Name || key.value != watch.value)
    return false;
  PSObject fh, dv, ndf, p;
  if (!NameExists("FreeHandDict", &fh) || !LookupName(fh, &dv) || ObjType(dv) != PSObjectType::Dictionary) return false;
  if (ResolveDict(dv) != ResolveDict(CurrentDict())) return false;
  if (!NameExists("ndf", &ndf)) return false;
  SetExecutable(ndf, false);
  if (!DictFindNoCheck(dv, ndf, &p)) return false;
  if (ObjType(p) != PSObjectType::Array && ObjType(p) != PSObjectType::PackedArray) return false;
  // A partly executed body still matches as a tail.
  if (StackDepth(g_execStack) == 0 || !IsTailOf(TopExec(), p)) return false;
  *dictOut = dv;
  *known = DictKnown(dv, key, true);
  // True even when the key is absent; known carries that answer.
  return true;
}

bool DefRunsDriverRestore(const PSObject& key, const PSObject& value) {
  if (!IsExtended(value, ExtSubtype::Save) || g_localSaveLevel != 1 || !g_defRestoreProc ||
      !(IsExistingName(key, "msorigstate") || IsExistingName(key, "NoKanjiPS")))
    return false;
  // The hook has no parameters, so the save reaches it on the operand stack.
  PushOperand(value);
  g_defRestoreProc();
  return true;
}
