// The symbol table: names of a strategy file turned into numbers 1, 2, 3...
// in order of first sight; the numbering goes on after FreeSymbols.
#pragma once
#include <cstdint>

struct kwSymbolNode;
struct SymbolState {
  kwSymbolNode* head = nullptr;
  int32_t count = 0;
};
SymbolState& SymbolGlobals();
void ResetSymbolState();

// The number of the name; 0 (nothing added) when no node can be had.
int32_t InternSymbol(const char* name);
// Deletes every node; the count stays.
void FreeSymbols();
