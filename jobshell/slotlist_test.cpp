// The slot list codec: the joined form it writes and both forms it reads.
#include "jobshell/slotlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Slots = std::vector<std::string>;

// The padded form earlier versions wrote: every slot `size` bytes, each NUL a "|", the last one left out.
std::string Padded(const Slots& slots, size_t size) {
  std::string v;
  for (const auto& s : slots) v += s + std::string(size - s.size(), '|');
  if (!v.empty()) v.pop_back();
  return v;
}

TEST(SlotList, WritesTheSlotsJoinedWithoutPadding) {
  const struct {
    const char* what;
    Slots slots;
    const char* text;
  } cases[] = {
      {"two folders", {"/a", "/b b"}, "/a|/b b"},
      {"an empty end slot", {"/a", "/b", ""}, "/a|/b|"},
      {"an empty slot between", {"/a", "", "/c"}, "/a||/c"},
      {"one empty slot", {""}, ""},
      {"a text cut to its slot", {"abcdefghij"}, "abcdefg"},
      {"a text ends at its NUL", {std::string("ab\0cd", 5)}, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeSlotList(c.slots, 8), c.text) << c.what;
}

TEST(SlotList, ReadsTheJoinedAndThePaddedForm) {
  const std::string full(4095, 'f');  // a slot's text that fills it
  const struct {
    const char* what;
    std::string text;
    int32_t count;
    Slots slots;
  } cases[] = {
      {"joined", "/a|/b b", 2, {"/a", "/b b"}},
      {"joined with its empty end slot", "/a|/b|", 3, {"/a", "/b", ""}},
      {"joined, count below the slots", "/a|/b|/c", 2, {"/a", "/b"}},
      {"joined, count beyond the text", "/a|/b", 1000000, {"/a", "/b"}},
      {"padded", Padded({"/a", "/b b"}, 4096), 2, {"/a", "/b b"}},
      {"padded with its empty end slot", Padded({"/a", "/b", ""}, 4096), 3, {"/a", "/b", ""}},
      {"padded, an empty slot between", Padded({"/a", "", "/c"}, 4096), 3, {"/a", "", "/c"}},
      {"padded, a slot filled to its end", Padded({full, "/b"}, 4096), 2, {full, "/b"}},
      {"padded, count beyond the slots", Padded({"/a"}, 4096), 50, {"/a"}},
      // As long as one padded slot but not shaped like one: the joined form.
      {"joined text of a slot's length", std::string(2000, 'x') + "|" + std::string(2094, 'y'), 2,
       {std::string(2000, 'x'), std::string(2094, 'y')}},
      {"nothing stored", "", 3, {""}},
      {"no count", "/a|/b", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeSlotList(c.text, c.count, 4096), c.slots) << c.what;
  // The font-name lists' 42-byte slots.
  EXPECT_EQ(DecodeSlotList(Padded({"Times-Roman", "Courier", ""}, 42), 3, 42), (Slots{"Times-Roman", "Courier", ""}));
  EXPECT_EQ(DecodeSlotList(std::string(100, 'x'), 5, 42), (Slots{std::string(41, 'x')}));
}

TEST(SlotList, WhatIsWrittenReadsBack) {
  const Slots lists[] = {{"/home/u/watched", "/srv/print in"}, {"/a", "", "/c", ""}, {""}};
  for (const auto& slots : lists) {
    EXPECT_EQ(DecodeSlotList(EncodeSlotList(slots, 4096), static_cast<int32_t>(slots.size()), 4096), slots);
  }
}

}  // namespace
