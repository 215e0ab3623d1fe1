// Tests of the ODM data library: texts, dictionaries, arrays, copies and the handle heap.
#include "interp/graphics/odm/odmdata.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/odmheap.h"
#include "interp/memory/arbiter.h"
#include "interp/stream/stream.h"
#include "tests/errorname.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// SetUp makes a fatal system error throw, so FatalIdOf can catch it and compare its id. It also
// clears the handler frame and starts test memory before each test.
class ODMDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallThrowingFatalHook();
    *CurrentHandlerFrame() = nullptr;
    StartTestMemory();
  }
};

ODMHandle Atom(const char* t) { return MakeODMAtom(static_cast<int32_t>(std::strlen(t)), t, 1); }
ODMHandle String(const std::string& t) { return MakeODMString(static_cast<int32_t>(t.size()), t.data()); }

// ODMAtomText writes no terminator, so the string is sized first. The null handle must stay out:
// its length of -1 would become a huge size_t.
std::string TextOf(ODMHandle h) {
  std::string s(static_cast<size_t>(ODMAtomLength(h)), '\0');
  if (!s.empty()) ODMAtomText(h, s.data());
  return s;
}

// Handle pages in use, which the tests take as a coarse leak measure: a forgotten object shows
// only if it keeps a page from being given back.
int32_t Pages() {
  ODMHeapStats s;
  GetODMHeapStats(&s);
  return s.pageCount;
}

// HeapOwner adds one to this for each block it moves, so a rise between two readings proves that a
// compaction ran.
uint32_t Moves() {
  ODMHeapStats s;
  GetODMHeapStats(&s);
  return s.moves;
}

TEST_F(ODMDataTest, AtomsAndStringsAreInternedByKindAndText) {
  // The makers are functions so that a row's two handles are made one after the other inside the
  // loop, under that row's trace. Equal handles mean that one record serves both.
  struct Row {
    const char* name;
    std::function<ODMHandle()> a, b;
    bool same;
  } rows[] = {
      {"the same atom twice", [] { return Atom("PageSize"); }, [] { return Atom("PageSize"); }, true},
      {"an atom and its hold", [] { return Atom("Duplex"); }, [] { return HoldODMAtom("Duplex", 6); }, true},
      {"an atom and a string of one text", [] { return Atom("Plain"); }, [] { return String("Plain"); }, false},
      {"the same string twice", [] { return String("x y"); }, [] { return String("x y"); }, true},
      {"texts that differ", [] { return Atom("ab"); }, [] { return Atom("abc"); }, false},
      {"the empty text", [] { return Atom(""); }, [] { return HoldODMAtom(nullptr, 0); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ODMHandle a = r.a(), b = r.b();
    EXPECT_EQ(a == b, r.same);
  }
  EXPECT_EQ(TextOf(Atom("PageSize")), "PageSize");
  EXPECT_EQ(ODMAtomLength(kODMNullHandle), -1);
  // The lookup must not create the atom, so an unknown text answers the null handle.
  EXPECT_EQ(FindODMAtom("NotMade", 7), kODMNullHandle);
}

TEST_F(ODMDataTest, AStringMadeTwiceSurvivesOneRelease) {
  ODMHandle s = String("twice");
  // Making the same string again returns the same handle with a second use. The first release
  // therefore leaves it alive, and the second frees it, after which reading its length through the
  // old handle is fatal.
  EXPECT_EQ(String("twice"), s);
  ReleaseODMValue(ODMStringValue(s));
  EXPECT_TRUE(ODMHandleLive(s));
  EXPECT_EQ(TextOf(s), "twice");
  ReleaseODMValue(ODMStringValue(s));
  EXPECT_FALSE(ODMHandleLive(s));
  EXPECT_EQ(FatalIdOf([&] { ODMStringLength(s); }), kODMFatalBad);
}

TEST_F(ODMDataTest, UseCountsDoNotStopAt16Bits) {
  ODMHandle s = String("shared");
  // The first make and 39999 more give 40000 uses, past 32767, the largest signed 16-bit number.
  // After 39999 releases one use is left, and the string must still be live.
  for (int i = 1; i < 40000; ++i) ASSERT_EQ(String("shared"), s);
  for (int i = 0; i < 39999; ++i) ReleaseODMValue(ODMStringValue(s));
  EXPECT_TRUE(ODMHandleLive(s));
  ReleaseODMValue(ODMStringValue(s));
  EXPECT_FALSE(ODMHandleLive(s));
}

TEST_F(ODMDataTest, HeldAtomsGoWhenTheLastHoldAndUseGo) {
  // Holds and uses are counted side by side. The atom starts with one hold, the dictionary adds a
  // use, and dropping the hold leaves that use. Removing the entry turns the use back into a hold
  // that the caller must release.
  ODMHandle a = HoldODMAtom("Temp", 4);
  ODMHandle d = NewODMDictionary();
  ODMDictPut(d, Atom("k"), ODMAtomValue(a));
  ReleaseODMAtomHold(a);
  EXPECT_TRUE(ODMHandleLive(a)) << "the dictionary's use keeps it";
  ODMValue out;
  ODMDictRemove(d, Atom("k"), &out);
  EXPECT_EQ(out.kind, kODMAtom);
  EXPECT_TRUE(ODMHandleLive(a)) << "the removed use became a hold";
  ReleaseODMAtomHold(a);
  EXPECT_FALSE(ODMHandleLive(a));
  ODMHandle p = Atom("Permanent");
  // A permanent atom gets no hold, so the release that pairs with this call must leave it alive.
  ReleaseODMAtomHold(HoldODMAtom("Permanent", 9));
  EXPECT_TRUE(ODMHandleLive(p));
  FreeODMDict(d);
}

TEST_F(ODMDataTest, TextLengthsAndMisuseAreFatal) {
  // One byte more than kODMMaxTextLength (65534). The last check passes the same buffer with
  // length 65534 to show that the limit itself is still allowed.
  std::string big(65535, 'x');
  EXPECT_EQ(FatalIdOf([&] { MakeODMString(65535, big.data()); }), kODMFatalBad);
  EXPECT_EQ(FatalIdOf([&] { MakeODMString(-1, "x"); }), kODMFatalNegative);
  EXPECT_EQ(FatalIdOf([&] { MakeODMAtom(3, nullptr, 1); }), kODMFatalNoText);
  EXPECT_NE(MakeODMString(65534, big.data()), kODMNullHandle);
}

TEST_F(ODMDataTest, DictionaryEntriesKeepTheirOrderAndOwnership) {
  ODMHandle d = NewODMDictionary();
  ODMHandle s = String("value");
  ODMDictPut(d, Atom("a"), ODMIntegerValue(1));
  ODMDictPut(d, Atom("b"), ODMStringValue(s));
  ODMDictPut(d, Atom("c"), ODMRealValue(2.5f));
  EXPECT_EQ(ODMDictCount(d), 3);
  // ODMDictPut only appends, so a key that is already there is fatal even with a null value.
  // ODMDictReplace is the call for a key that may exist.
  EXPECT_EQ(FatalIdOf([&] { ODMDictPut(d, Atom("a"), ODMNullValue()); }), kODMFatalDuplicate);
  // Replacing releases the old value: the string had only the dictionary's use.
  ODMDictReplace(d, Atom("b"), ODMBooleanValue(true));
  EXPECT_FALSE(ODMHandleLive(s));
  // The key is absent, so this replace appends. The walk below must give a, b, c, d: b kept its
  // place when its value was replaced, and d went to the end.
  ODMDictReplace(d, Atom("d"), ODMNullValue());
  std::vector<std::string> keys;
  ODMDictWalk walk(d);
  ODMHandle k;
  ODMValue v;
  while (walk.Next(&k, &v)) keys.push_back(TextOf(k));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "d"}));
  ODMValue b;
  ASSERT_TRUE(ODMDictLookupText(d, "b", 1, &b));
  EXPECT_TRUE(ODMIsTrue(b));
  EXPECT_FALSE(ODMDictLookupText(d, "zz", 2, &b));
  // Removing an absent key is no error; the out value just gets kind null.
  ODMDictRemove(d, Atom("zz"), &b);
  EXPECT_EQ(b.kind, kODMNull);
  FreeODMDict(d);
}

TEST_F(ODMDataTest, AppendedEntriesAreWalkedOnce) {
  ODMHandle empty = NewODMDictionary();
  ODMHandle it = NewODMDictIterator(empty);
  // Null out pointers will do here because there is no entry to store.
  EXPECT_EQ(ODMDictNext(it, nullptr, nullptr), 0) << "an empty dictionary finishes at once";
  FreeODMDictIterator(it);

  ODMHandle d = NewODMDictionary();
  ODMDictPut(d, Atom("one"), ODMIntegerValue(1));
  ODMDictPut(d, Atom("two"), ODMIntegerValue(2));
  std::vector<int32_t> seen;
  {
    ODMDictWalk walk(d);
    ODMHandle k;
    ODMValue v;
    while (walk.Next(&k, &v)) {
      seen.push_back(ODMInteger(v));
      // Each append happens while the walk stands on the last entry: three is added at two, four
      // at three. The iterator must therefore look for a successor when Next is called, not when
      // it hands out the entry.
      if (ODMInteger(v) == 2) ODMDictPut(d, Atom("three"), ODMIntegerValue(3));
      if (ODMInteger(v) == 3) ODMDictPut(d, Atom("four"), ODMIntegerValue(4));
    }
    EXPECT_FALSE(walk.Next(&k, &v)) << "finished stays finished";
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
  FreeODMDict(d);
  FreeODMDict(empty);
}

TEST_F(ODMDataTest, ArraysHaveEmptySlotsAndAPrivateSlot) {
  ODMHandle a = NewODMArray(3);
  EXPECT_EQ(ODMArrayLength(a), 3);
  ODMValue v;
  ODMArrayGet(a, 1, &v);
  EXPECT_EQ(v.kind, kODMNull) << "an empty slot reads as null";
  ODMArrayPut(a, 0, ODMIntegerValue(7));
  // ODMArrayPut fills empty slots only, and slot 0 already holds 7. Index 3 is refused next, being
  // one past the last of three elements, so the private slot cannot be reached by index.
  EXPECT_EQ(FatalIdOf([&] { ODMArrayPut(a, 0, ODMIntegerValue(8)); }), kODMFatalFilled);
  EXPECT_EQ(FatalIdOf([&] { ODMArrayPut(a, 3, ODMIntegerValue(8)); }), kODMFatalBad);
  ODMArraySetPrivate(a, ODMStringValue(String("private")));
  ODMHandle copy = CopyODMArray(a);
  EXPECT_EQ(ODMArrayLength(copy), 3) << "the private slot is no element";
  ODMArrayGetPrivate(copy, &v);
  ASSERT_EQ(v.kind, kODMString);
  EXPECT_EQ(TextOf(v.payload), "private");
  ODMArrayGet(copy, 0, &v);
  EXPECT_EQ(ODMInteger(v), 7);
  // The string was made with one use, which the first array took over. If the copy had shared it
  // without adding its own, this free would take the string away from the copy.
  FreeODMArray(a);
  ODMArrayGetPrivate(copy, &v);
  EXPECT_TRUE(ODMHandleLive(v.payload)) << "the copy holds its own use of the string";
  FreeODMArray(copy);
  // v still carries the old handle after the free. ODMHandleLive may be asked about a dead handle,
  // where reading its text would be fatal.
  EXPECT_FALSE(ODMHandleLive(v.payload));
}

TEST_F(ODMDataTest, ContainersBelongToOneParentAndNeverToThemselves) {
  ODMHandle outer = NewODMDictionary(), inner = NewODMDictionary();
  ODMDictPut(outer, Atom("inner"), ODMDictValue(inner));
  ODMHandle other = NewODMDictionary();
  // A container has one parent at most, and inner already belongs to outer. Freeing inner directly
  // is refused for the same reason, since outer would keep a dead handle.
  EXPECT_EQ(FatalIdOf([&] { ODMDictPut(other, Atom("again"), ODMDictValue(inner)); }), kODMFatalOwned);
  EXPECT_EQ(FatalIdOf([&] { FreeODMDict(inner); }), kODMFatalDuplicate) << "a dictionary with a parent";
  ODMHandle arr = NewODMArray(1);
  ODMDictPut(inner, Atom("arr"), ODMArrayValue(arr));
  // By now outer holds inner and inner holds arr, so putting outer into arr would close a ring,
  // which a recursive copy or free could not finish.
  EXPECT_EQ(FatalIdOf([&] { ODMArrayPut(arr, 0, ODMDictValue(outer)); }), kODMFatalCycle);
  // The refused value stays free-standing.
  FreeODMDict(outer);
  FreeODMDict(other);
  EXPECT_EQ(Pages(), 1) << "only the atoms are left";
}

TEST_F(ODMDataTest, CopyAndFreeWalkDeepStructuresWithoutLeaks) {
  // Atoms made here are permanent and would survive the frees, so this one is made before the
  // pages are counted.
  Atom("k");
  int32_t pages = Pages();
  ODMHandle top = NewODMArray(1);
  ODMHandle cur = top;
  // Each round hangs a dictionary in the current array and a new array in that dictionary. The
  // result has 1201 arrays and 1200 dictionaries, at least 56 handle pages (2401 / 43), so objects
  // left behind would show in the page count. The strings are ten shared texts.
  for (int i = 0; i < 1200; ++i) {
    ODMHandle d = NewODMDictionary();
    ODMDictPut(d, Atom("k"), ODMStringValue(String("leaf " + std::to_string(i % 10))));
    ODMHandle next = NewODMArray(1);
    ODMDictPut(d, Atom("next"), ODMArrayValue(next));
    ODMArrayPut(cur, 0, ODMDictValue(d));
    cur = next;
  }
  ODMHandle copy = CopyODMArray(top);
  // Walk the copy down to the bottom.
  int depth = 0;
  ODMValue v;
  // The bottom array was never filled, so its slot reads as null and ends the loop. Depth then
  // equals the 1200 rounds, and depth % 10 picks the same leaf text as i % 10 did.
  for (ODMHandle a = copy;; ++depth) {
    ODMArrayGet(a, 0, &v);
    if (v.kind != kODMDict) break;
    ODMValue s, n;
    ASSERT_TRUE(ODMDictLookup(v.payload, Atom("k"), &s));
    ASSERT_EQ(TextOf(s.payload), "leaf " + std::to_string(depth % 10));
    ASSERT_TRUE(ODMDictLookup(v.payload, Atom("next"), &n));
    a = n.payload;
  }
  EXPECT_EQ(depth, 1200);
  FreeODMArray(top);
  FreeODMArray(copy);
  EXPECT_EQ(Pages(), pages);
}

TEST_F(ODMDataTest, TheHandlePageTableShrinksAndStopsAt256Pages) {
  // This starts the heap, so that the page count taken next already includes what the library
  // keeps for itself.
  Atom("started");
  int32_t start = Pages();
  std::vector<ODMHandle> made;
  for (int i = 0; i < 100; ++i) made.push_back(NewODMDictionary());
  // A page has 43 slots. The 100 dictionaries first use up the free slots already there, and the
  // rest need two more pages.
  EXPECT_EQ(Pages(), start + 2);
  for (ODMHandle d : made) FreeODMDict(d);
  EXPECT_EQ(Pages(), start);

  made.clear();
  std::string error;
  // 256 pages of 43 slots give 11008 handles, so 12000 tries are sure to run out. The failing call
  // raises before push_back, which leaves only real handles in made. An array of no elements still
  // counts as an object because of its private slot.
  for (int i = 0; i < 12000 && error.empty(); ++i) {
    error = ErrorNameOf([&] { made.push_back(NewODMArray(0)); });
  }
  EXPECT_EQ(error, "limitcheck");
  EXPECT_EQ(Pages(), 256);
  // Every handle still names its own object: none aliases another.
  for (ODMHandle h : made) ASSERT_EQ(ODMArrayLength(h), 0);
  for (ODMHandle h : made) FreeODMArray(h);
  EXPECT_EQ(Pages(), start);
}

TEST_F(ODMDataTest, ACompactionInsideADeepCopyLeavesEveryHandleValid) {
  ODMHandle source = NewODMDictionary();
  for (int i = 0; i < 20; ++i) {
    ODMDictPut(source, Atom(("s" + std::to_string(i)).c_str()), ODMStringValue(String("text " + std::to_string(i))));
  }
  ODMHandle nested = NewODMDictionary();
  ODMDictPut(nested, Atom("n"), ODMIntegerValue(5));
  ODMDictPut(source, Atom("nested"), ODMDictValue(nested));
  ODMHandle big = NewODMArray(1500);
  // With the private slot this array has 1501 values of 8 bytes, at least 12008 bytes in one
  // block. Entries before and after it let the test see damage on both sides of the large
  // allocation.
  for (int i = 0; i < 1500; ++i) ODMArrayPut(big, i, ODMIntegerValue(i));
  ODMDictPut(source, Atom("big"), ODMArrayValue(big));
  ODMDictPut(source, Atom("after"), ODMStringValue(String("after the array")));
  // Fragment the heap: fillers of which only every fourth stays.
  std::vector<ODMHandle> fillers;
  for (int i = 0; i < 600; ++i) fillers.push_back(String("filler number " + std::to_string(i) + std::string(40, '.')));
  for (size_t i = 0; i < fillers.size(); ++i) {
    // This releases 450 of the 600 strings and keeps those at 3, 7, 11 and so on, leaving free
    // space scattered among live blocks.
    if (i % 4 != 3) ReleaseODMValue(ODMStringValue(fillers[i]));
  }

  uint32_t before = Moves();
  ODMHandle copy = CopyODMDict(source);
  EXPECT_GT(Moves(), before) << "the copy's large array made the heap compact";

  // The source is checked as well as the copy, since a compaction may move blocks of either while
  // the copy is being built.
  for (ODMHandle d : {source, copy}) {
    ODMValue v;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(ODMDictLookup(d, Atom(("s" + std::to_string(i)).c_str()), &v));
      ASSERT_EQ(TextOf(v.payload), "text " + std::to_string(i));
    }
    ASSERT_TRUE(ODMDictLookup(d, Atom("big"), &v));
    // Steps of 97 sample 16 elements, from 0 to 1455, instead of reading all 1500.
    for (int i = 0; i < 1500; i += 97) {
      ODMValue e;
      ODMArrayGet(v.payload, i, &e);
      ASSERT_EQ(ODMInteger(e), i);
    }
    ASSERT_TRUE(ODMDictLookup(d, Atom("nested"), &v));
    ODMValue n;
    ASSERT_TRUE(ODMDictLookup(v.payload, Atom("n"), &n));
    EXPECT_EQ(ODMInteger(n), 5);
    ASSERT_TRUE(ODMDictLookup(d, Atom("after"), &v));
    EXPECT_EQ(TextOf(v.payload), "after the array");
  }
  // These are the strings that were kept; they had to survive the moves too.
  for (size_t i = 3; i < fillers.size(); i += 4) {
    ASSERT_EQ(TextOf(fillers[i]), "filler number " + std::to_string(i) + std::string(40, '.'));
  }
  FreeODMDict(source);
  FreeODMDict(copy);
}

TEST_F(ODMDataTest, RegisteredKindsCopyFreeAndPrintThroughTheirProcedures) {
  // The procedures are plain function pointers, so their lambdas cannot capture locals and count
  // in statics. The counts are reset in case the test runs again in the same process.
  static int32_t copies = 0, frees = 0;
  copies = frees = 0;
  uint32_t kind = RegisterODMKind([](const ODMValue* s, ODMValue* d) { *d = *s; ++copies; },
                                  [](ODMValue) { ++frees; }, nullptr);
  EXPECT_GE(kind, kODMFirstRegisteredKind);
  ODMHandle d = NewODMDictionary();
  ODMDictPut(d, Atom("r"), ODMValue{kind, 42});
  // The next kind number is not registered, so the put is fatal. The refused value must not reach
  // the free procedure: the two frees counted below belong to the original and its copy.
  EXPECT_EQ(FatalIdOf([&] { ODMDictPut(d, Atom("bad"), ODMValue{kind + 1, 0}); }), kODMFatalBad);
  ODMHandle c = CopyODMDict(d);
  FreeODMDict(d);
  FreeODMDict(c);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(frees, 2);
}

TEST_F(ODMDataTest, TheDebugPrinterShowsEveryKind) {
  ODMHandle d = NewODMDictionary();
  ODMHandle a = NewODMArray(2);
  ODMArrayPut(a, 0, ODMStringValue(String("a\tb")));
  ODMDictPut(d, Atom("list"), ODMArrayValue(a));
  ODMDictPut(d, Atom("flag"), ODMBooleanValue(true));
  uint8_t buffer[2048] = {};
  // The stream gets one byte less than the zeroed buffer, so the text stays terminated however
  // much is printed.
  StreamRecord* s = OpenBufferStream(buffer, sizeof buffer - 1, 0);
  PrintODMValue(ODMDictValue(d), s, 0);
  s->procs->Flush(s);
  std::string text(reinterpret_cast<char*>(buffer));
  EXPECT_NE(text.find("Atom text = |list|"), std::string::npos) << text;
  EXPECT_NE(text.find("with 2 slots:"), std::string::npos) << text;
  // The tab inside the string is printed as a caret.
  EXPECT_NE(text.find("String text = |a^b|"), std::string::npos) << text;
  EXPECT_NE(text.find("Slot 1:  **Empty slot.**"), std::string::npos) << text;
  EXPECT_NE(text.find("Boolean value = TRUE"), std::string::npos) << text;
  s->procs->Close(s);
  FreeODMDict(d);
}

}  // namespace
