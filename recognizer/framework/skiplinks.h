// The link steps the two skip lists share. Their nodes differ in type, but
// each has an array of forward links, one per level, ending at the list's end
// node; `update` holds, per level, the last node before the place searched.
#pragma once
#include <cstdint>

// Fills update with the last node on each level whose object comes before
// `object` as `before` orders them.
template <class Node, class Object, class Before>
void SkipSearchPath(Node* head, const Node* end, int32_t listLevel, const Object& object, Before before,
                    Node** update) {
  Node* x = head;
  for (int32_t i = listLevel; i >= 0; --i) {
    while (x->forward[i] != end && before(*x->forward[i]->object, object)) x = x->forward[i];
    update[i] = x;
  }
}

// The top level of a new node: the level drawn, at most the list's maximum
// and at most one above the list's present level.
inline int32_t SkipNodeLevel(int32_t drawn, int32_t maxLevel, int32_t listLevel) {
  if (drawn > maxLevel) drawn = maxLevel;
  return drawn > listLevel ? listLevel + 1 : drawn;
}

// Links node on levels level..0 behind the update path; a node above the
// list's present level raises it, linked straight from the head.
template <class Node>
void SkipLinkNode(Node* node, int32_t level, Node* head, Node** update, int32_t* listLevel) {
  if (level > *listLevel) {
    *listLevel = level;
    update[level] = head;
  }
  for (int32_t i = level; i >= 0; --i) {
    node->forward[i] = update[i]->forward[i];
    update[i]->forward[i] = node;
  }
}

// Unlinks node from every level on which the update path leads to it.
template <class Node>
void SkipUnlinkNode(Node* node, Node** update, int32_t listLevel) {
  for (int32_t i = 0; i <= listLevel; ++i) {
    if (update[i]->forward[i] != node) break;
    update[i]->forward[i] = node->forward[i];
  }
}

// Lowers the list's level past the empty levels at its top.
template <class Node>
void SkipDropEmptyLevels(const Node* head, const Node* end, int32_t* listLevel) {
  while (*listLevel > 0 && head->forward[*listLevel] == end) --*listLevel;
}
