/*
 * Checks the name table from the hash up: first the hash against worked values, then interning,
 * identifiers, limits, conversion to and from strings, and the cache generation. The fixture's
 * table already holds a few hundred names, so the tests compare with what is there rather than
 * with an empty table. Several of them use texts with equal hashes to force names into one bucket.
 */
#include "interp/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/testsupport.h"

namespace {

using NamesTest = CoreTest;

uint32_t Hash(const std::string& t) { return NameHash(reinterpret_cast<const uint8_t*>(t.data()), t.size()); }

TEST(NameHash, FollowsTheRule) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 8 * 97 + 1},
      {"\xff", 8 * 255 + 1},
      {"ab", 97 * 31 + 98},
      {"abc", (97 * 31 + 98) * 31 + 99},
  };
  // "abc" goes through 97 * 31 + 98 = 3105 to 3105 * 31 + 99 = 96354.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Hash(c.text), c.hash);
  }
  // The bytes are unsigned and the arithmetic wraps at 32 bits.
  std::string longText(60, '\xfe');
  uint32_t h = 0xfe;
  for (int i = 1; i < 60; ++i) h = 31u * h + 0xfe;
  EXPECT_EQ(Hash(longText), h);
}

TEST_F(NamesTest, NamesInternOnce) {
  PSObject a, b, missing;
  LookupNameText(reinterpret_cast<const uint8_t*>("fred"), 4, &a, true);
  LookupNameText(reinterpret_cast<const uint8_t*>("fred"), 4, &b, true);
  EXPECT_EQ(a.value, b.value);
  EXPECT_TRUE(IsExecutable(a));
  LookupNameText(reinterpret_cast<const uint8_t*>("freddy"), 6, &missing, false);
  EXPECT_TRUE(IsType(missing, PSObjectType::Null));
  // Still missing, since the lookup above did not create it.
  EXPECT_FALSE(NameExists("freddy", &missing));
  EXPECT_TRUE(NameExists("fred", &missing));
  // The empty name and one-byte names are names like any other.
  PSObject empty, one;
  NameFromTerminatedText("", &empty);
  NameFromTerminatedText("x", &one);
  EXPECT_EQ(NameLength(NameOf(empty)), 0u);
  // The empty text hashes to 0, and the low bits of an identifier are the bucket.
  EXPECT_EQ(NameIdentifier(NameOf(empty)) & g_globalRoot->nameMask, 0u);
  EXPECT_EQ(NameIdentifier(NameOf(one)) & g_globalRoot->nameMask, (8u * 'x' + 1) & g_globalRoot->nameMask);
  EXPECT_EQ(NameText(one), "x");
}

TEST_F(NamesTest, SharedBucketGivesHigherIdentifierToTheLaterName) {
  // "Aa" and "BB" hash alike.
  ASSERT_EQ(Hash("AaAaXq"), Hash("BBBBXq"));
  // 65 * 31 + 97 and 66 * 31 + 66 are both 2112, so the two names share a bucket, and the one made
  // first takes the lower number in it.
  PSObject first = Name("AaAaXq"), second = Name("BBBBXq");
  uint16_t a = NameIdentifier(NameOf(first)), b = NameIdentifier(NameOf(second));
  uint32_t shift = g_globalRoot->nameShift;
  EXPECT_EQ(a & g_globalRoot->nameMask, b & g_globalRoot->nameMask);
  // Shifting the bucket bits out leaves the number within the bucket.
  EXPECT_LT(a >> shift, b >> shift);
  PSObject back;
  FindNameByIdentifier(a, &back);
  EXPECT_EQ(back.value, first.value);
  FindNameByIdentifier(b, &back);
  EXPECT_EQ(back.value, second.value);
}

TEST_F(NamesTest, EveryIdentifierFindsItsNameAndNoBucketExceeds64) {
  std::vector<uint32_t> perBucket(g_globalRoot->nameMask + 1u, 0);
  std::set<uint16_t> ids;
  struct Data {
    std::vector<uint32_t>* perBucket;
    std::set<uint16_t>* ids;
    uint32_t mask;
    int mismatches;
  } data{&perBucket, &ids, g_globalRoot->nameMask, 0};
  ForEachName(
      [](NameRecord* n, void* p) {
        auto* d = static_cast<Data*>(p);
        ++(*d->perBucket)[NameIdentifier(n) & d->mask];
        d->ids->insert(NameIdentifier(n));
        PSObject back;
        FindNameByIdentifier(NameIdentifier(n), &back);
        // Two names with one identifier would show here, since the search stops at the first
        // match.
        if (back.value != PtrToRef(n)) ++d->mismatches;
      },
      &data);
  // Keeps the test from passing on a nearly empty table.
  EXPECT_GT(ids.size(), 200u);
  EXPECT_EQ(data.mismatches, 0);
  for (uint32_t c : perBucket) EXPECT_LE(c, kNameBucketLimit);
}

// Texts made of "Aa" and "BB" blocks all share one hash: the bucket fills.
TEST_F(NamesTest, AFullBucketRefusesFurtherNames) {
  int made = 0;
  int32_t err = Raised([&] {
    for (int i = 0; i < 128; ++i) {
      std::string t;
      // The seven low bits of i choose the blocks, giving 128 different texts of 14 bytes with the
      // same hash.
      for (int bit = 0; bit < 7; ++bit) t += (i >> bit) & 1 ? "BB" : "Aa";
      PSObject n;
      LookupNameText(reinterpret_cast<const uint8_t*>(t.data()), t.size(), &n, true);
      // Not reached when the lookup raises, so it counts only names that were made.
      ++made;
    }
  });
  EXPECT_EQ(err, static_cast<int32_t>(PSError::limitcheck) + 1);
  EXPECT_LE(made, 64);
  // Leaves room for up to four names that were in the bucket before.
  EXPECT_GE(made, 60);
}

TEST_F(NamesTest, LongNamesAreLimitchecks) {
  // 127 bytes is the longest name allowed and 128 the first length refused.
  std::string ok(127, 'n'), bad(128, 'n');
  PSObject n;
  EXPECT_EQ(Raised([&] { LookupNameText(reinterpret_cast<const uint8_t*>(ok.data()), 127, &n, true); }), 0);
  EXPECT_EQ(Raised([&] { LookupNameText(reinterpret_cast<const uint8_t*>(bad.data()), 128, &n, true); }),
            static_cast<int32_t>(PSError::limitcheck) + 1);
}

TEST_F(NamesTest, StringsAndNamesConvert) {
  PSObject s = Str("cvn");
  SetExecutable(s, true);
  PSObject n;
  StringToName(s.tag, s.value, &n);
  EXPECT_EQ(NameText(n), "cvn");
  EXPECT_TRUE(IsExecutable(n));
  // Takes away the read bit, without which the text may not be turned into a name.
  SetAccess(s, 0);
  EXPECT_EQ(Raised([&] { StringToName(s.tag, s.value, &n); }), static_cast<int32_t>(PSError::invalidaccess) + 1);

  PSObject back;
  // The executable bit comes from the tag alone; both calls to Name give the same record.
  NameToStringObject(Name("fred", true).tag, Name("fred").value, &back);
  EXPECT_TRUE(IsType(back, PSObjectType::String));
  EXPECT_EQ(ObjAccess(back), kTagRead);
  EXPECT_EQ(ObjSaveLevel(back), 0u);
  EXPECT_TRUE(IsExecutable(back));
  EXPECT_EQ(StringText(back), "fred");
}

TEST_F(NamesTest, CacheGenerationKeepsTheContextBits) {
  SetNameCacheContext(5);
  EXPECT_EQ(g_nameCacheGeneration, 1024u + 5);
  uint32_t prev = BumpNameCacheGeneration();
  // The returned value lacks the context's 5.
  EXPECT_EQ(prev, 1024u);
  EXPECT_EQ(g_nameCacheGeneration, 2048u + 5);
  // Near the top the counter starts again and this context's caches are cleared.
  NameRecord* n = NameOf(Name("fred"));
  g_nameCacheGeneration = 0xFFFFFC00u + 5;
  // Gives the name a cache that looks valid, so that the 0 below can only come from the reset.
  n->cacheGen = g_nameCacheGeneration;
  BumpNameCacheGeneration();
  EXPECT_EQ(g_nameCacheGeneration, 1024u + 5);
  EXPECT_EQ(n->cacheGen, 0u);
  // 1024 is the first id that does not fit in the 10 context bits.
  EXPECT_NE(FatalIdOf([] { SetNameCacheContext(1024); }), -1);
}

}  // namespace
