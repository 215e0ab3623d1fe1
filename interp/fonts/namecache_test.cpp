/*
 * Checks the glyph-name cache through its public calls, then the encoding entries that store its
 * indexes. A text goes in through GetNameIndex, comes back as a 16-bit index, and the index is
 * read, counted, unpinned and purged. Uses are the shared state to watch: a lookup that finds a
 * name adds one even when it may not create, so a test that wants a name purged must unpin once
 * for each lookup. The last two tests go from PostScript arrays to entries and back from a name to
 * its code.
 */
#include "interp/fonts/namecache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interp/access.h"
#include "interp/fonts/cacheparams.h"
#include "interp/fonts/encodingcache.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {

using NameCacheTest = CoreTest;

// Adds a use whenever it yields a name, also with create false; the checks that follow must count
// it.
uint16_t Index(const char* text, bool create = true) {
  return GetNameIndex(uint32_t(std::strlen(text)), reinterpret_cast<const uint8_t*>(text), create);
}
std::string Text(uint16_t index) {
  uint32_t n = 0;
  const uint8_t* t = NameText(index, &n);
  return std::string(reinterpret_cast<const char*>(t), n);
}

// A size of 0 must still leave room for .notdef, which is found here without being created.
TEST_F(NameCacheTest, NotdefIsIndexZeroInEveryCacheSize) {
  for (uint32_t n : {0u, 450u, 900u, 1500u, 4000u}) {
    ASSERT_EQ(SetNameCacheLimits(n), 0) << n;
    EXPECT_EQ(Index(".notdef", false), kNotdefIndex) << n;
    // The high byte of an index is its bucket. With at most 255 buckets the highest is 254, so no
    // index can reach 0xFFFF, which is kNoNameIndex.
    EXPECT_LT(NameCacheForTest()->bucketCount, 256) << n;
    EXPECT_EQ(Index("never seen", false), kNoNameIndex) << n;
  }
}

// Here the cache already exists at 450 names when far larger sizes are asked for, so the bucket
// limit has to hold on resizing too.
TEST_F(NameCacheTest, ALargeSizeOverAnExistingPoolKeepsTheBucketsBelow256) {
  ASSERT_EQ(SetNameCacheLimits(450), 0);
  SetFontCacheParam(FontParam::MaxNameCacheSize, 1500);
  for (uint32_t n : {13107u, 20000u}) {
    ASSERT_EQ(SetNameCacheLimits(n), 0) << n;
    EXPECT_LT(NameCacheForTest()->bucketCount, 256) << n;
    EXPECT_EQ(Index(".notdef", false), kNotdefIndex) << n;
  }
  SetFontCacheParam(FontParam::MaxNameCacheSize, 60000);
  ASSERT_EQ(SetNameCacheLimits(60000), 0);
  EXPECT_LT(NameCacheForTest()->bucketCount, 256);
  SetFontCacheParam(FontParam::MaxNameCacheSize, 1500);
}

TEST_F(NameCacheTest, HashesOfOneAndTwoLetters) {
  uint32_t seed = NameHashSeed();
  // One letter has its own formula: "A" gives seed + 521, while "AB" gives seed + 2081. An empty
  // name is the bare seed, and its text may be null.
  EXPECT_EQ(NameHash(1, reinterpret_cast<const uint8_t*>("A")), seed + 8 * 65 + 1);
  EXPECT_EQ(NameHash(2, reinterpret_cast<const uint8_t*>("AB")), seed + 65 * 31 + 66);
  EXPECT_EQ(NameHash(0, nullptr), seed);
  // The seed puts .notdef into bucket 0.
  EXPECT_EQ(NameHash(7, reinterpret_cast<const uint8_t*>(".notdef")) % NameCacheForTest()->bucketCount, 0u);
}

TEST_F(NameCacheTest, IndexesNameTheirBucketAndUsesAreCounted) {
  uint16_t a = Index("alpha");
  EXPECT_EQ(Index("alpha"), a);
  EXPECT_EQ(NameUseCount(a), 2);
  EXPECT_EQ(a >> 8, NameHash(5, reinterpret_cast<const uint8_t*>("alpha")) % NameCacheForTest()->bucketCount);
  EXPECT_EQ(Text(a), "alpha");
  // Two lookups made two uses, so two unpins bring the count to 0 and only the suspension keeps
  // the record.
  UnpinName(a);
  UnpinName(a);
  SuspendNamePurge();
  PurgeNameCache();
  EXPECT_EQ(Index("alpha", false), a);  // kept while purging is suspended
  // Gives back the use that the lookup during the suspension added; with it the purge below would
  // have to keep the name.
  UnpinName(a);
  ResumeNamePurge();
  PurgeNameCache();
  EXPECT_EQ(Index("alpha", false), kNoNameIndex);
}

TEST_F(NameCacheTest, LongNamesLiveInTheArenaAndSurviveCompaction) {
  uint32_t arena = NameArenaBytesInUse();
  uint16_t seven = Index("abcdefg");
  EXPECT_EQ(NameArenaBytesInUse(), arena);  // inline
  uint16_t eight = Index("abcdefgh");
  // Seven letters fit in the record; the eighth moves the text to the arena, at length + 1 bytes.
  EXPECT_EQ(NameArenaBytesInUse(), arena + 9);
  uint16_t one = Index("longname-one"), two = Index("longname-two"), three = Index("longname-three");
  uint32_t full = NameArenaBytesInUse();
  UnpinName(eight);
  UnpinName(two);
  PurgeNameCache();
  // Only the two unpinned names leave: 8 + 1 bytes and 12 + 1 bytes.
  EXPECT_EQ(NameArenaBytesInUse(), full - 9 - 13);
  EXPECT_EQ(Text(seven), "abcdefg");
  EXPECT_EQ(Text(one), "longname-one");
  EXPECT_EQ(Text(three), "longname-three");
  EXPECT_EQ(Index("longname-three", false), three);
  EXPECT_EQ(Index("abcdefgh", false), kNoNameIndex);
  // Enough long names to need further blocks, then most of them released.
  std::vector<uint16_t> many;
  for (int i = 0; i < 150; ++i) many.push_back(Index(("a-long-glyph-name-" + std::to_string(i)).c_str()));
  // Keeps indexes 0, 3, 6 and so on, 50 of 150, so survivors lie between released entries and have
  // to be moved without losing their texts.
  for (int i = 0; i < 150; ++i)
    if (i % 3) UnpinName(many[i]);
  PurgeNameCache();
  for (int i = 0; i < 150; i += 3) EXPECT_EQ(Text(many[i]), "a-long-glyph-name-" + std::to_string(i));
  EXPECT_EQ(Text(three), "longname-three");
}

PSObject NameArray(std::initializer_list<const char*> names) {
  PSObject a;
  NewArray(uint32_t(names.size()), &a);
  uint32_t i = 0;
  for (const char* n : names) {
    // A null pointer in the list becomes a null element, which an encoding entry reads as .notdef.
    PSObject o = n ? Name(n) : MakeNull();
    StoreIntoComposite(a.tag, a.value, i++, &o);
  }
  return a;
}

TEST_F(NameCacheTest, EncodingEntriesHoldNameIndexes) {
  PSObject enc = NameArray({"a", nullptr, "b", ".notdef"});
  EncodingEntry* e = GetEncodingEntry(enc, true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetEncodingEntry(enc, true), e);
  EXPECT_EQ(e->table[0], Index("a", false));
  EXPECT_EQ(e->table[1], kNotdefIndex);
  EXPECT_EQ(e->table[2], Index("b", false));
  EXPECT_EQ(e->table[3], kNotdefIndex);
  EXPECT_EQ(FindCodeOfName(Index("b", false), e), 2);
  struct Case {
    const char* name;
    PSObject array;
    bool names;
    // The error's number plus 1, so that 0 can mean that nothing was raised.
    int32_t error;
  };
  PSObject big;
  NewArray(1, &big);
  PSObject v = MakeInteger(70000);
  StoreIntoComposite(big.tag, big.value, 0, &v);
  const Case cases[] = {
      {"integers in a name encoding", IntArray({1, 2}), true, int32_t(PSError::typecheck) + 1},
      {"names in a code encoding", NameArray({"a"}), false, int32_t(PSError::typecheck) + 1},
      {"a code above 65535", big, false, int32_t(PSError::rangecheck) + 1},
      {"a string element", [] {
         PSObject a;
         NewArray(1, &a);
         PSObject s = Str("x");
         StoreIntoComposite(a.tag, a.value, 0, &s);
         return a;
       }(), true, int32_t(PSError::typecheck) + 1},
      {"codes 0-65535", IntArray({0, 65535}), false, 0},
  };
  uint32_t records = EncodingCacheForTest()->recordCount;
  for (const Case& c : cases) {
    uint32_t before = EncodingCacheForTest()->recordCount;
    EXPECT_EQ(Raised([&] { GetEncodingEntry(c.array, c.names); }), c.error) << c.name;
    // A refused array must leave no half-made record behind; only the last case adds one.
    EXPECT_EQ(EncodingCacheForTest()->recordCount, before + (c.error ? 0 : 1)) << c.name;
  }
  EXPECT_EQ(EncodingCacheForTest()->recordCount, records + 1);
}

TEST_F(NameCacheTest, AChangedElementIsSeenOnlyWhereTheEntryWasNotdef) {
  PSObject enc;
  NewArray(256, &enc);
  PSObject b = Name("B");
  StoreIntoComposite(enc.tag, enc.value, 66, &b);
  EncodingEntry* e = GetEncodingEntry(enc, true);
  EXPECT_EQ(e->table[65], kNotdefIndex);
  PSObject a = Name("A"), c = Name("C");
  StoreIntoComposite(enc.tag, enc.value, 65, &a);
  StoreIntoComposite(enc.tag, enc.value, 66, &c);
  uint16_t ia = Index("A"), ic = Index("C");
  // The entry was built while 65 was empty and 66 held B. A search rereads only slots that are
  // .notdef, so A is found at 65, but C, which replaced B in the array, is not.
  EXPECT_EQ(FindCodeOfName(ia, e), 65);  // refreshed from .notdef
  EXPECT_EQ(e->table[65], ia);
  EXPECT_EQ(FindCodeOfName(ic, e), -1);  // 66 still holds B
}

}  // namespace
