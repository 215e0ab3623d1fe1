// Circular doubly linked lists: an empty list is a node that points to itself.
#pragma once

struct ListNode {
  ListNode* previous;
  ListNode* next;
};

inline void ListInit(ListNode* node) {
  node->previous = node;
  node->next = node;
}

inline bool ListIsEmpty(const ListNode* head) { return head->next == head; }

// Links node right after position.
inline void ListInsertAfter(ListNode* position, ListNode* node) {
  node->previous = position;
  node->next = position->next;
  position->next->previous = node;
  position->next = node;
}

// Takes the node out and clears its links.
inline void ListUnlink(ListNode* node) {
  node->previous->next = node->next;
  node->next->previous = node->previous;
  node->previous = nullptr;
  node->next = nullptr;
}
