/*
 * Checks the root object's contract: what counts as null, what searches of a single object return,
 * how deletion treats pooled objects and the null object, and how library errors and counters are
 * kept. A small probe class with a chosen identity and equality stands in for real objects. The
 * deletion tests read the shared object state and the pool's block count to see what happened.
 */
#include "recognizer/framework/object.h"

#include <sstream>

#include "recognizer/testks/recenv.h"

namespace {

// An object of its own identity with a name and an equality of its own.
class Probe : public kwObject {
 public:
  Probe(uint32_t id, bool equalsAll) : id_(id), equalsAll_(equalsAll) {}
  uint32_t GetClassId() const override { return id_; }
  const char* GetClassName() const override { return "Probe"; }
  uint32_t GetHash() const override { return 7; }
  // Identity and equality are set separately, so each half of the null test can be made to fail
  // alone.
  bool IsEqual(const kwObject& other) const override { return equalsAll_ || &other == this; }
  void PrintOn(std::ostream& out) const override { out << "probe"; }

 private:
  uint32_t id_;
  bool equalsAll_;
};

using ObjectTest = RecTest;

TEST_F(ObjectTest, NullTestNeedsIdentityOneAndEqualityToTheNullObject) {
  struct Case {
    const char* name;
    uint32_t id;
    bool equalsAll;
    bool isNull;
  } cases[] = {
      {"identity 1, equal to everything", 1, true, true},
      {"identity 1, equal only to itself", 1, false, false},
      {"identity 256, equal to everything", 256, true, false},
      {"identity 0", 0, true, false},
  };
  for (const Case& c : cases) {
    Probe p(c.id, c.equalsAll);
    EXPECT_EQ(IsNullObject(p), c.isNull) << c.name;
  }
  EXPECT_TRUE(IsNullObject(NullObject));
  Probe any(300, false);
  // The null object equals every object, so equality asked from its side could not tell null from
  // others.
  EXPECT_TRUE(NullObject.IsEqual(any));
  EXPECT_EQ(NullObject.GetClassId(), 1u);
  EXPECT_STREQ(NullObject.GetClassName(), "Error");
  EXPECT_EQ(NullObject.GetHash(), 0u);
  EXPECT_FALSE(NullObject.IsSortable());
  EXPECT_FALSE(NullObject.IsAssociation());
  EXPECT_FALSE(any.IsAssociation());
  std::ostringstream out;
  NullObject.PrintOn(out);
  EXPECT_EQ(out.str(), "Error\n");
}

TEST_F(ObjectTest, SearchesOfAPlainObjectGiveItOrTheNullObject) {
  Probe p(300, false);
  int32_t calls = 0;
  // The comma expression counts the call and returns 0, which means no match.
  auto reject = [&](kwObject&) { return ++calls, 0; };
  auto accept = [&](kwObject& o) { return &o == &p ? 1 : 0; };
  EXPECT_EQ(&p.FindFirst(reject), &NullObject);
  EXPECT_EQ(&p.FindLast(reject), &NullObject);
  // One call for each search: a plain object offers only itself to the test.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(&p.FindFirst(accept), &p);
  EXPECT_EQ(&p.FindLast(accept), &p);
  // ForEach passes the function's own result back.
  EXPECT_EQ(p.ForEach([](kwObject&) { return 42; }), 42);
}

TEST_F(ObjectTest, DeletingTheNullObjectIsRefusedAndItStaysUsable) {
  kwObject* null = &NullObject;
  delete null;
  EXPECT_EQ(ObjectGlobals().lastLibraryError, kLibErrorDelete);
  // The count of one shows that the refused delete reported exactly once.
  EXPECT_EQ(ObjectGlobals().libraryErrors, 1);
  EXPECT_TRUE(IsNullObject(NullObject));
  EXPECT_STREQ(NullObject.GetClassName(), "Error");
}

TEST_F(ObjectTest, PooledObjectsAreDestroyedAndFreedByDelete) {
  CreatePools();
  Pool* pool = PoolGlobals().utilPool;
  // Counts are compared with this starting value, so blocks already in the pool do not matter.
  int32_t before = PoolBlockCount(pool);
  kwObject* p = new (pool) Probe(300, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PoolOfBlock(p), pool);
  EXPECT_EQ(PoolBlockCount(pool), before + 1);
  delete p;
  EXPECT_EQ(PoolBlockCount(pool), before);
  // With the pool's next allocation failing, new gives null instead of raising.
  PoolFailNthAllocation(pool, 1);
  // The class's operator new is noexcept, so on null the language skips the constructor and the
  // expression yields null.
  EXPECT_EQ(new (pool) Probe(300, false), nullptr);
}

TEST_F(ObjectTest, LibraryErrorsAndCounters) {
  EXPECT_STREQ(LibraryErrorEntry(2), "EXPANDFS: Attempting to expand a fixed size array.");
  EXPECT_STREQ(LibraryErrorEntry(5), "NOTSORT: Object must be sortable.");
  EXPECT_STREQ(LibraryErrorEntry(23), "");
  EXPECT_STREQ(LibraryErrorEntry(24), "");
  EXPECT_EQ(CountObjectCreated(48), 48);
  EXPECT_EQ(CountObjectDestroyed(48), 48);
  EXPECT_EQ(CountObjectCreated(49), 49);  // outside the table: counted nowhere
  EXPECT_EQ(ObjectGlobals().created[48], 1);
  EXPECT_EQ(ObjectGlobals().destroyed[48], 1);
  // Position 0 means the label starts with this text; the padding behind it is left out of the
  // check.
  EXPECT_EQ(std::string(CountedClassLabel(16)).find("\t kwString"), 0u);
}

}  // namespace
