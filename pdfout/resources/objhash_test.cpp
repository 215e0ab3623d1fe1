// Tests of the object hash table: growth, replacement, key identity by type and value word, the cache and the walks.
#include "pdfout/resources/objhash.h"

#include <gtest/gtest.h>

#include <set>

#include "pdfout/testing/outputtest.h"
#include "tests/corecontext.h"

namespace {

// Drives the table through its public functions and also reads the capacity field, to pin down
// when it grows. The tests cover growth from the smallest size, which parts of an object make up a
// key, lookups after many growths, and the two walks. Each test creates and frees its own tables.
class ObjHash : public OutputTest {};

TEST_F(ObjHash, ACapacityOfOneGrowsAtTheSecondInsert) {
  ObjHashTable* t = ObjHashCreate(0, sizeof(int32_t));
  EXPECT_EQ(t->capacity, 1u);
  int32_t one = 1, two = 2;
  ObjHashInsert(t, MakeInteger(10), &one);
  EXPECT_EQ(t->capacity, 1u);
  // The single entry is taken, so the probe finds no free one; 1 x 3 / 2 is still 1 and is raised
  // to 2.
  ObjHashInsert(t, MakeInteger(11), &two);
  EXPECT_EQ(t->capacity, 2u);
  EXPECT_EQ(ObjHashCount(t), 2u);
  EXPECT_EQ(*static_cast<int32_t*>(ObjHashGet(t, MakeInteger(10))), 1);
  EXPECT_EQ(*static_cast<int32_t*>(ObjHashGet(t, MakeInteger(11))), 2);
  ObjHashFree(t);
  ObjHashTable* sized = ObjHashCreate(10, 4);
  // 10 x 3 / 2.
  EXPECT_EQ(sized->capacity, 15u);
  ObjHashFree(sized);
}

TEST_F(ObjHash, KeysAreTypeAndValueWord) {
  ObjHashTable* t = ObjHashCreate(4, sizeof(int32_t));
  PSObject name = Name("Helvetica");
  PSObject string{MakeTag(PSObjectType::String, kTagUnlimited, 9), name.value};  // the same value word
  PSObject executable = name;
  SetExecutable(executable, true);
  int32_t a = 1, b = 2, c = 3;
  ObjHashInsert(t, name, &a);
  ObjHashInsert(t, string, &b);
  EXPECT_EQ(ObjHashCount(t), 2u);
  EXPECT_EQ(*static_cast<int32_t*>(ObjHashGet(t, name)), 1);
  EXPECT_EQ(*static_cast<int32_t*>(ObjHashGet(t, string)), 2);
  // Access and executable bits do not count; replacing keeps the count.
  ObjHashInsert(t, executable, &c);
  EXPECT_EQ(ObjHashCount(t), 2u);
  EXPECT_EQ(*static_cast<int32_t*>(ObjHashGet(t, name)), 3);
  void* value = nullptr;
  // A third type with the same value word: the type alone makes it miss.
  EXPECT_FALSE(ObjHashLookup(t, MakeInteger(static_cast<int32_t>(name.value)), &value));
  EXPECT_FALSE(ObjHashContains(t, Name("Times-Roman")));
  EXPECT_EQ(RaisedErrorName([&] { ObjHashGet(t, Name("Times-Roman")); }), "undefined");
  EXPECT_EQ(RaisedErrorName([&] { ObjHashInsert(t, MakeNull(), &a); }), "typecheck");
  ObjHashFree(t);
}

TEST_F(ObjHash, EveryKeyIsFoundAfterGrowth) {
  // Starts at capacity 3 and grows 14 times, to 711, on the way to 500 keys. The keys are spaced
  // by 1000003; the largest, 499001497, still fits an int32_t.
  ObjHashTable* t = ObjHashCreate(2, sizeof(int32_t));
  for (int32_t i = 0; i < 500; ++i) {
    int32_t v = i * 7;
    ASSERT_EQ(*static_cast<int32_t*>(ObjHashInsert(t, MakeInteger(i * 1000003), &v)), v);
    // A miss cached before the insert does not hide the new key.
    EXPECT_TRUE(ObjHashContains(t, MakeInteger(i * 1000003)));
  }
  EXPECT_EQ(ObjHashCount(t), 500u);
  for (int32_t i = 0; i < 500; ++i) {
    void* value;
    ASSERT_TRUE(ObjHashLookup(t, MakeInteger(i * 1000003), &value)) << i;
    EXPECT_EQ(*static_cast<int32_t*>(value), i * 7);
  }
  int32_t visited = 0;
  // The callback counts first and then compares, so it answers 0 on its tenth call and the walk
  // reports that it was stopped.
  EXPECT_EQ(ObjHashForEach(t, [](const PSObject&, void*, void* d) { return ++*static_cast<int32_t*>(d) < 10 ? 1 : 0; },
                           &visited),
            0);
  EXPECT_EQ(visited, 10);
  ObjHashClear(t);
  EXPECT_EQ(ObjHashCount(t), 0u);
  // Integer 0 was the first key stored.
  EXPECT_FALSE(ObjHashContains(t, MakeInteger(0)));
  ObjHashFree(t);
}

TEST_F(ObjHash, ReferencesForTheCollector) {
  ObjHashTable* t = ObjHashCreate(4, 1);
  uint8_t v = 0;
  ObjHashInsert(t, Name("a"), &v);
  ObjHashInsert(t, MakeInteger(3), &v);
  ObjHashInsert(t, MakeBool(true), &v);
  ObjHashInsert(t, Str("s"), &v);
  std::set<int32_t> types;
  // Collecting types in a set hides repeats: the last inserted key can come both from its entry
  // and from the cache.
  ObjHashEnumRefs(
      t, [](const PSObject& o, void* d) { static_cast<std::set<int32_t>*>(d)->insert(static_cast<int32_t>(ObjType(o))); },
      &types);
  // Four keys of four types go in and two types come out.
  EXPECT_EQ(types, (std::set<int32_t>{3, 5}));
  ObjHashFree(t);
}

}  // namespace
