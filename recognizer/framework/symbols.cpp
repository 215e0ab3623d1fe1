// Symbol nodes in bbPool.
#include "recognizer/framework/symbols.h"

#include <cstring>

#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/object.h"

// Construction and destruction are both counted, so a node dropped for want of a name buffer still
// balances.
struct kwSymbolNode {
  explicit kwSymbolNode(const char* text) : name(text) { CountObjectCreated(kCountSymbol); }
  ~kwSymbolNode() { CountObjectDestroyed(kCountSymbol); }
  kwString name;
  int32_t number = 0;
  kwSymbolNode* next = nullptr;
};

SymbolState& SymbolGlobals() {
  static SymbolState state;
  return state;
}

void ResetSymbolState() { SymbolGlobals() = SymbolState(); }

// Searches the list from the newest node, comparing case-sensitively; a null name is looked up as
// "". The count rises only once node and name both exist, so a failed call uses up no number.
int32_t InternSymbol(const char* name) {
  SymbolState& g = SymbolGlobals();
  const char* text = name ? name : "";
  for (kwSymbolNode* n = g.head; n; n = n->next)
    if (std::strcmp(n->name.GetText(), text) == 0) return n->number;
  kwSymbolNode* node = new (PoolGlobals().bbPool) kwSymbolNode(text);
  if (!node) return 0;
  // A constructor returns no status, so a failed name copy is fetched here.
  if (TakeConstructionStatus() != kStatusOk) {
    PoolDelete(node);
    return 0;
  }
  node->number = ++g.count;
  node->next = g.head;
  g.head = node;
  return node->number;
}

void FreeSymbols() {
  SymbolState& g = SymbolGlobals();
  while (kwSymbolNode* n = g.head) {
    g.head = n->next;
    PoolDelete(n);
  }
}
