/*
 * Loads a strategy file into a shared table of numbered procedures, each a linked list of nodes
 * kept in the order they were appended. LoadStrategy is the way in: it frees a different strategy
 * already loaded, resets the tables, parses the file and applies the global parameters.
 * CreateStrategyKS then walks the loaded nodes, so it has to run after a load. Procedures, nodes
 * and the scanner live in pool memory, which decides how they are created and freed.
 */
#include "recognizer/framework/strategy.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/strategyparse.h"
#include "recognizer/framework/strategyscanner.h"
#include "recognizer/framework/symbols.h"

StrategyTableState& StrategyTables() {
  static StrategyTableState state;
  // A static initializer runs once, so the reset hook is registered on the first use of the tables
  // and not again.
  static bool registered = (RegisterStateReset(ResetStrategyTableState), true);
  (void)registered;
  return state;
}

void ResetStrategyTableState() {
  // The pools go with the reset, so nothing is freed here.
  StrategyTables() = StrategyTableState();
}

// Being noexcept, this may return null, and the new expression then skips the constructor and
// yields null. The null check in NewProcedure depends on it.
void* kwProcedure::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bbPool); }
void kwProcedure::operator delete(void* block) noexcept { PoolFree(block); }

Status kwProcedure::AppendNode(int32_t condition, int32_t action, int32_t target, int32_t extraCondition,
                               int32_t scope, int32_t bboType) {
  void* block = PoolAlloc(sizeof(kwStrategyNode), 0, PoolGlobals().bbPool);
  if (!block) return kStatusNoMemory;
  // Pool memory is raw, so the node is constructed in place before its fields are filled.
  kwStrategyNode* node = new (block) kwStrategyNode;
  node->condition = condition;
  node->action = action;
  node->target = target;
  node->extraCondition = extraCondition;
  node->scope = scope;
  node->bboType = bboType;
  // The tail pointer keeps the nodes in the order of the calls without walking the list.
  if (last_)
    last_->next = node;
  else
    first_ = node;
  last_ = node;
  return kStatusOk;
}

void kwProcedure::Clear() {
  while (kwStrategyNode* n = first_) {
    // The next link is read before the node's block is freed.
    first_ = n->next;
    PoolFree(n);
  }
  // A tail left pointing at a freed node would be written through by the next AppendNode.
  last_ = nullptr;
}

kwProcedure* GetProcedure(int32_t number) {
  if (number < 0 || number >= kProcedureCount) return nullptr;
  return StrategyTables().procedures[number];
}

kwProcedure* NewProcedure(int32_t number) {
  if (number < 0 || number >= kProcedureCount) return nullptr;
  // The new procedure is made before the old one is deleted, so when memory runs out the slot
  // keeps what it had.
  kwProcedure* p = new kwProcedure(number);
  if (!p) return nullptr;
  kwProcedure*& slot = StrategyTables().procedures[number];
  delete slot;
  slot = p;
  return p;
}

// Numbers count from the symbol base: with a base of 10, symbol 11 is procedure 0. A symbol at or
// below the base gives a negative number, which GetProcedure and NewProcedure refuse.
bool StrategyProcedureNumber(const char* name, int32_t* number) {
  int32_t symbol = InternSymbol(name);
  if (symbol == 0) return false;
  *number = symbol - StrategyTables().symbolBase - 1;
  return true;
}

Status SetStrategyThreshold(int32_t type, int32_t value) {
  if (type < 0 || type >= kBBOTypeCount) return kStatusWrongObject;
  KSGlobals().thresholds[type] = value;
  return kStatusOk;
}

// The limit depends on the action: a KS id for 1, a procedure number for 2, 0 to 9 for 3. Other
// actions accept any target.
bool NumericTargetFits(int32_t action, int32_t target) {
  switch (action) {
    case 1: return target >= 0 && target < kKSIds;
    case 2: return target >= 0 && target < kProcedureCount;
    case 3: return target >= 0 && target <= 9;
    default: return true;
  }
}

namespace {

void FreeProcedures() {
  for (kwProcedure*& p : StrategyTables().procedures) {
    delete p;
    p = nullptr;
  }
}

}  // namespace

void ResetStrategyTables() {
  ResetKSTables();
  FreeProcedures();
  // Moves the base to the current symbol count, from which StrategyProcedureNumber then counts.
  StrategyTables().symbolBase = SymbolGlobals().count;
}

void FreeStrategy() {
  FreeKSCache();
  FreeProcedures();
  FreeSymbols();
  // The empty name marks that nothing is loaded; otherwise LoadStrategy would take the freed
  // strategy as present.
  StrategyTables().name[0] = '\0';
}

Status ParseStrategyFile(const char* folder, const char* stem) {
  StrategyTableState& t = StrategyTables();
  std::snprintf(t.name, sizeof t.name, "%s", stem ? stem : "");
  char path[4096 + 256];
  int n = std::snprintf(path, sizeof path, "%s%s.kwx", folder ? folder : "", stem ? stem : "");
  // Paths of 4096 characters or more are refused, although the buffer is larger.
  if (n < 0 || static_cast<size_t>(n) >= 4096) return kStatusWrongObject;
  FILE* file = std::fopen(path, "r");
  if (!file) return kStatusMissing;
  Status status;
  {
    void* block = PoolAlloc(sizeof(kwStrategyScanner), 0, PoolGlobals().bbPool);
    kwStrategyScanner* scanner = block ? new (block) kwStrategyScanner(file) : nullptr;
    if (!scanner || scanner->InitStatus() != kStatusOk) {
      status = kStatusNoMemory;
    } else {
      kwStrategyParse parse;
      parse.scanner = scanner;
      status = RunStrategyParser(&parse);
      // A failure met while scanning replaces the parser's own status.
      if (scanner->Failure() != kStatusOk) status = scanner->Failure();
    }
    if (scanner) {
      // The scanner was constructed in place, so its destructor is called by hand before the block
      // is freed. The file is closed after that.
      scanner->~kwStrategyScanner();
      PoolFree(block);
    } else {
      PoolFree(block);
    }
  }
  std::fclose(file);
  // A file that parses but defines no procedure 0 counts as missing.
  if (status == kStatusOk && !GetProcedure(0)) status = kStatusMissing;
  return status;
}

Status LoadStrategy(const char* folder, const char* stem) {
  StrategyTableState& t = StrategyTables();
  // The same stem returns at once without reading the file; the folder is not compared.
  if (t.name[0] != '\0' && std::strcmp(t.name, stem ? stem : "") == 0) return kStatusOk;
  if (t.name[0] != '\0') FreeStrategy();
  ResetStrategyTables();
  Status status = ParseStrategyFile(folder, stem);
  if (status == kStatusOk) status = ApplyGlobalParameters();
  // Runs whether or not the load succeeded.
  SetFixedGenericEntries();
  return status;
}

Status CreateStrategyKS() {
  for (kwProcedure* p : StrategyTables().procedures) {
    if (!p) continue;
    // Just nodes with action 1 name a KS in their target. The first one that cannot be set up ends
    // the walk, and its failure is reported as lack of memory.
    for (kwStrategyNode* n = p->First(); n; n = n->next)
      if (n->action == 1 && EnsureStrategyKS(n->target) != kStatusOk) return kStatusNoMemory;
  }
  return kStatusOk;
}
