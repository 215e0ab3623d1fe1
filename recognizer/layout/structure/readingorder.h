// The reading order of a page's text blocks: every pair is compared (which
// is read first, and whether the two belong together and are joined), the
// answers fill a precedence matrix, which is closed transitively, cleared
// of cycles where it can be, reduced and walked.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;

// One text block (or obstacle block) of the order; joined items are read
// after it in chain order.
struct OrderItem {
  kwLayoutBlock* block = nullptr;
  OrderItem* joined = nullptr;
  kwRect box;
};

// Orders the text blocks of the engine's done list (mode 0 or 1 chooses the
// result array and two tie rules). 3 when the call completed, 6 when a
// table could not be had. count = the number of text blocks ordered, 0
// without an order (none or more than 200 text blocks, more than 30 left
// after joining, a relation that is not total or keeps a cycle, a walk
// that misses a block). With an order, the mode's result array
// (LayoutRoutines().orderResult[mode], also relationOrder) holds for each
// text block in list order its position in the reading order; it stays
// until FreeRelationStorage.
int32_t ResolveBlockRelations(int32_t mode, int16_t* count);
// Frees both result arrays.
void FreeRelationStorage();
// The optional order buffer of the module: nothing allocates it, so there
// is nothing to free.
void FreeOrderBuffer();

// Which of two items is read first: 1 the first, -1 the second; join set
// when the two belong together. Exposed for the tests with the items the
// scan looks at.
int32_t CompareOrderItems(const OrderItem* p, const OrderItem* q, int32_t mode, OrderItem* const* text,
                          int16_t textCount, const OrderItem* obstacles, int16_t obstacleCount, bool* join);
// The transitive closure of an n x n relation (bytes, row-major) into
// closure, using two n x n work matrices; total = every two different
// items related one way or the other; cycle = some item related to itself.
void CloseRelation(int16_t n, const uint8_t* matrix, uint8_t* closure, uint8_t* power, uint8_t* product, bool* total,
                   bool* cycle);
