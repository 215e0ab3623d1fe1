/*
 * Checks SortedArray, its iterator, and the searches and printing it inherits. Arrays are filled
 * with Items, whose key decides order and equality while the tag tells equal ones apart, and
 * Members turns the slots into a string to compare. Items can count their destruction, which shows
 * who owns them after a detach or flush. Refusals are provoked with an unsortable object, a fixed
 * array and a pool told to fail.
 */
#include "recognizer/framework/array.h"

#include <sstream>
#include <string>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// A sortable member: ordered by key, equal by key; its tag tells equal ones apart.
class Item : public kwSortable {
 public:
  Item(int32_t key, char tag, uint32_t id = 300, int32_t* destroyed = nullptr)
      : key_(key), tag_(tag), id_(id), destroyed_(destroyed) {}
  ~Item() override {
    if (destroyed_) ++*destroyed_;
  }
  uint32_t GetClassId() const override { return id_; }
  const char* GetClassName() const override { return "Item"; }
  uint32_t GetHash() const override { return static_cast<uint32_t>(key_); }
  // Only the key counts, not tag or id, so a probe with another tag can find a held member.
  bool IsEqual(const kwObject& other) const override {
    const Item* o = dynamic_cast<const Item*>(&other);
    return o && o->key_ == key_;
  }
  bool IsLessThan(const kwObject& other) const override {
    const Item* o = dynamic_cast<const Item*>(&other);
    return o && key_ < o->key_;
  }
  void PrintOn(std::ostream& out) const override { out << key_ << tag_; }
  int32_t key_;
  char tag_;

 private:
  uint32_t id_;
  int32_t* destroyed_;
};

class Plain : public kwObject {
 public:
  uint32_t GetClassId() const override { return 301; }
  const char* GetClassName() const override { return "Plain"; }
  uint32_t GetHash() const override { return 0; }
  bool IsEqual(const kwObject&) const override { return false; }
  void PrintOn(std::ostream&) const override {}
};

// The members in slot order as "key+tag" words.
std::string Members(const kwAbstractArray& a) {
  // An empty slot shows as a dash, so the string also tells how many slots there are and that
  // members sit without gaps.
  std::string s;
  for (int32_t i = a.LowerBound(); i <= a.UpperBound(); ++i) {
    if (IsNullObject(a.At(i))) {
      s += "- ";
      continue;
    }
    std::ostringstream o;
    a.At(i).PrintOn(o);
    s += o.str() + " ";
  }
  return s;
}

using ArrayTest = RecTest;

TEST_F(ArrayTest, KnowledgeSourceTableGrowsToSevenSlotsAtItsSixthMember) {
  SortedArray a(4, 0, 2);
  EXPECT_EQ(a.SlotCount(), 5);
  for (int32_t k = 1; k <= 5; ++k) a.Add(*new Item(k, 'a'));
  EXPECT_EQ(a.SlotCount(), 5);
  // The five slots are full: one more is needed, and delta 2 rounds that up to two, making 7.
  a.Add(*new Item(6, 'a'));
  EXPECT_EQ(a.SlotCount(), 7);
  EXPECT_EQ(a.UpperBound(), 6);
  EXPECT_EQ(a.GetCount(), 6);
  EXPECT_EQ(Members(a), "1a 2a 3a 4a 5a 6a - ");
}

TEST_F(ArrayTest, MembersOfOneClassAscendAndAnEqualOneGoesFirst) {
  SortedArray a(4, 0, 2);
  a.Add(*new Item(5, 'a'));
  a.Add(*new Item(2, 'a'));
  a.Add(*new Item(5, 'b'));
  a.Add(*new Item(9, 'a'));
  a.Add(*new Item(2, 'b'));
  // 5b stops at 5a and 2b at 2a, so each goes in front of its equal.
  EXPECT_EQ(Members(a), "2b 2a 5b 5a 9a ");
  // An object of another class stops the search where it stands.
  SortedArray mixed(4, 0, 2);
  mixed.Add(*new Item(1, 'x', 400));
  mixed.Add(*new Item(0, 'a'));
  EXPECT_EQ(Members(mixed), "0a 1x - - - ");
}

TEST_F(ArrayTest, QueuedTodosComeOutFirstInFirstOut) {
  SortedArray queue(4, 0, 2);
  kwObject* work[3] = {new Item(1, 'a'), new Item(2, 'a'), new Item(3, 'a')};
  for (kwObject* w : work) queue.Add(*new kwTodo(w, nullptr, nullptr));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<kwTodo&>(queue.At(i)).GetObject(), work[i]);
  for (kwObject* w : work) delete w;
}

TEST_F(ArrayTest, RefusedAdditionsLeaveTheArrayAsItWas) {
  SortedArray a(1, 0, 2);
  // On the stack, since a refused object stays with the caller; had the array taken it, the
  // array's destructor would delete it.
  Plain plain;
  a.Add(plain);
  EXPECT_EQ(ObjectGlobals().lastLibraryError, kLibErrorNotSortable);
  EXPECT_EQ(a.GetCount(), 0);

  // A fixed array that is full reports error 2 and takes nothing.
  SortedArray fixed(1, 0, 0);
  fixed.Add(*new Item(1, 'a'));
  fixed.Add(*new Item(2, 'a'));
  Item third(3, 'a');
  fixed.Add(third);
  EXPECT_EQ(ObjectGlobals().lastLibraryError, kLibErrorExpandFixed);
  EXPECT_EQ(fixed.GetCount(), 2);
  EXPECT_EQ(Members(fixed), "1a 2a ");

  // No memory for the grown slots: error 4 and nothing taken.
  CreatePools();
  // The array takes its pool from lastPool when built, so this must come first for the failure
  // below to hit its slots.
  PoolGlobals().lastPool = PoolGlobals().utilPool;
  SortedArray full(0, 0, 2);
  full.Add(*new Item(1, 'a'));
  // Armed once the single slot is full, so the next allocation from this pool is that of the grown
  // slots.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  Item second(2, 'a');
  full.Add(second);
  EXPECT_EQ(ObjectGlobals().lastLibraryError, kLibErrorNoMemory);
  EXPECT_EQ(full.GetCount(), 1);
  EXPECT_EQ(Members(full), "1a ");

  // An array whose slots could not be had has none and grows later.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  SortedArray empty(4, 0, 2);
  EXPECT_EQ(empty.SlotCount(), 0);
  kwArrayIterator it(empty);
  EXPECT_FALSE(it.HasMore());
  // With no slots, last_ and upper_ are both -1, which counts as full: the array grows from 0 to 2
  // slots and takes the member.
  empty.Add(*new Item(1, 'a'));
  EXPECT_EQ(empty.GetCount(), 1);
}

TEST_F(ArrayTest, DetachAndFlushFollowTheDeleteTypeAndMode) {
  int32_t destroyed = 0;
  SortedArray a(4, 0, 2);
  Item* one = new Item(1, 'a', 300, &destroyed);
  Item* two = new Item(2, 'a', 300, &destroyed);
  Item* three = new Item(3, 'a', 300, &destroyed);
  a.Add(*one);
  a.Add(*two);
  a.Add(*three);
  // Equal to two by key, so two is taken out; kept alive, it is added again below.
  Item probe(2, 'z');
  a.Detach(probe, kDeleteTypeKeep);
  EXPECT_EQ(Members(a), "1a 3a - - - ");
  EXPECT_EQ(destroyed, 0);
  a.Detach(NullObject, kDeleteTypeAlways);
  a.DetachAt(3, kDeleteTypeAlways);  // a slot holding the null object
  EXPECT_EQ(a.GetCount(), 2);
  a.DetachAt(0, kDeleteTypeByMode);  // mode 2: destroyed
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Members(a), "3a - - - - ");
  EXPECT_EQ(a.LastIndex(), 0);
  a.SetDeleteMode(kDeleteModeKeep);
  a.Add(*two);
  // By mode, and the mode is keep: two and three survive and can be added again.
  a.Flush(kDeleteTypeByMode);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.LastIndex(), -1);
  a.Add(*two);
  a.Add(*three);
  // This type overrides the keep mode: two and three bring the count from 1 to 3.
  a.Flush(kDeleteTypeAlways);
  EXPECT_EQ(destroyed, 3);
  {
    SortedArray owner(4, 0, 2);
    owner.Add(*new Item(1, 'a', 300, &destroyed));
    owner.Add(*new Item(2, 'a', 300, &destroyed));
  }
  // The destructor of owner destroyed both members, as a new array has the owning mode: 3 + 2 = 5.
  EXPECT_EQ(destroyed, 5);
}

TEST_F(ArrayTest, IteratorsSearchesAndPrinting) {
  SortedArray a(4, 0, 2);
  kwArrayIterator none(a);
  EXPECT_FALSE(none.HasMore());
  EXPECT_EQ(&none.Current(), &NullObject);
  EXPECT_EQ(&none.Next(), &NullObject);
  a.Add(*new Item(1, 'a'));
  a.Add(*new Item(2, 'b'));
  a.Add(*new Item(2, 'c'));
  auto isTwo = [](kwObject& o) { return static_cast<Item&>(o).key_ == 2 ? 1 : 0; };
  // 2c was added after 2b and so stands before it.
  EXPECT_EQ(static_cast<Item&>(a.FindFirst(isTwo)).tag_, 'c');
  EXPECT_EQ(static_cast<Item&>(a.FindLast(isTwo)).tag_, 'b');
  EXPECT_EQ(&a.FindFirst([](kwObject&) { return 0; }), &NullObject);
  int32_t visits = 0;
  a.ForEach([&](kwObject&) { return ++visits; });
  EXPECT_EQ(visits, 3);
  // 1 + 2 + 2, the keys being the hashes.
  EXPECT_EQ(a.GetHash(), 5u);
  Item two(2, 'q');
  EXPECT_TRUE(a.HasMember(two));
  EXPECT_EQ(static_cast<Item&>(a.FindMember(two)).tag_, 'c');
  Item four(4, 'q');
  EXPECT_EQ(&a.FindMember(four), &NullObject);

  kwArrayIterator it(a);
  EXPECT_EQ(static_cast<Item&>(it.Next()).key_, 1);
  // Next has already moved on to the second member.
  EXPECT_EQ(static_cast<Item&>(it.Current()).tag_, 'c');
  EXPECT_EQ(static_cast<Item&>(it.Advance()).tag_, 'b');
  EXPECT_EQ(&it.Advance(), &NullObject);
  EXPECT_FALSE(it.HasMore());
  it.Restart();
  EXPECT_EQ(static_cast<Item&>(it.Current()).key_, 1);

  std::ostringstream out;
  a.PrintOn(out);
  EXPECT_EQ(out.str(), "SortedArray {\n    1a,\n    2c,\n    2b }\n");
  std::ostringstream contents;
  a.PrintContents(contents);
  EXPECT_EQ(contents.str(), out.str());
}

TEST_F(ArrayTest, ArraysAreEqualSlotBySlot) {
  SortedArray a(4, 0, 2), b(4, 0, 2), c(5, 0, 2);
  EXPECT_TRUE(a.IsEqual(b));
  // Both are empty, but 5 slots against 6 make them unequal.
  EXPECT_FALSE(a.IsEqual(c));
  a.Add(*new Item(1, 'a'));
  EXPECT_FALSE(a.IsEqual(b));
  b.Add(*new Item(1, 'z'));
  EXPECT_TRUE(a.IsEqual(b));
  b.Add(*new Item(3, 'z'));
  a.Add(*new Item(2, 'z'));
  EXPECT_FALSE(a.IsEqual(b));
  Plain plain;
  EXPECT_FALSE(a.IsEqual(plain));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
