// The row-and-column merge.
#include "recognizer/framework/rowmerge.h"

kwRowColNode* MergeByRowColStep(kwRowColNode* a, kwRowColNode* b) {
  kwRowColNode head{0, 0, nullptr};
  kwRowColNode* tail = &head;
  while (a && b) {
    bool aFirst = a->row < b->row || (a->row == b->row && a->col < b->col);
    // A reference to a or b itself, so stepping it below advances the list the node came from.
    kwRowColNode*& taken = aFirst ? a : b;
    tail->next = taken;
    tail = taken;
    taken = taken->next;
  }
  // What remains is sorted and already linked, so one link attaches it whole.
  tail->next = a ? a : b;
  return head.next;
}

kwRowColNode* MergeByRowCol(kwRowColNode* a, kwRowColNode* b) {
  if (!a) return b;
  if (!b) return a;
  return MergeByRowColStep(a, b);
}
