// The writer's name table: the 390 names of package 6's root, by which the output finds its keys and parameters.
#include "pdfout/device/nametable.h"

#include <cstring>

#include "interp/access.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Points at the bound VM's own array, so it is good only for as long as that VM is. While it is
// null, lookups by index and name object fail, but PDFNameIndexOf can still match by text.
PSObject* g_names = nullptr;

bool ValidIndex(int32_t index) { return index >= 0 && static_cast<uint32_t>(index) < kPDFNameCount; }

}  // namespace

void BindPDFNameTable() { g_names = GetPackageRoot(kPDFOutputPackage, kPDFNameCount); }

void UnbindPDFNameTable() { g_names = nullptr; }

// Position i in the new array gets text i, which is what makes the generated indices valid. It
// does not bind the table.
void CreatePDFNameRoot() {
  PSObject table;
  NewArray(kPDFNameCount, &table);
  for (uint32_t i = 0; i < kPDFNameCount; ++i) {
    PSObject name = LiteralNameFromText(kPDFNameTexts[i]);
    StoreIntoComposite(table.tag, table.value, i, &name);
  }
  PSObject roots = g_globalRoot->packageRoots;
  // The write bit goes only into the tag passed to this store; the tag kept in packageRoots is
  // unchanged.
  StoreIntoComposite(roots.tag | kTagWrite, roots.value, kPDFOutputPackage, &table);
}

PSObject PDFName(int32_t index) {
  if (!g_names || !ValidIndex(index)) return MakeNull();
  PSObject n = g_names[index];
  // Changes the local copy, not the table's entry.
  SetExecutable(n, false);
  return n;
}

const char* PDFNameText(int32_t index) { return ValidIndex(index) ? kPDFNameTexts[index] : ""; }

bool IsPDFName(const PSObject& object, int32_t index) {
  if (ObjType(object) != PSObjectType::Name || !g_names || !ValidIndex(index)) return false;
  return g_names[index].value == object.value;
}

// A name is compared by value when a table is bound, otherwise by text like a string: (None) gives
// 237.
int32_t PDFNameIndexOf(const PSObject& object) {
  PSObjectType t = ObjType(object);
  if (t == PSObjectType::Name && g_names) {
    for (uint32_t i = 0; i < kPDFNameCount; ++i)
      if (g_names[i].value == object.value) return static_cast<int32_t>(i);
    return -1;
  }
  if (t != PSObjectType::Name && t != PSObjectType::String) return -1;
  uint32_t n = ObjectLength(object);
  const uint8_t* text = n ? ObjectText(object) : nullptr;
  for (uint32_t i = 0; i < kPDFNameCount; ++i) {
    const char* entry = kPDFNameTexts[i];
    // String text has no terminator, so lengths must agree before the bytes are compared.
    if (std::strlen(entry) == n && (n == 0 || std::memcmp(entry, text, n) == 0)) return static_cast<int32_t>(i);
  }
  return -1;
}
