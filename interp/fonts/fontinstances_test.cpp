// Font descriptors and instances over a table-driven fake engine.
#include "interp/fonts/fontinstances.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/pkgservices.h"
#include "tests/corecontext.h"
#include "tests/hostinterp.h"

namespace {

// Tests the descriptor and instance caches against a scripted engine that answers set-up calls
// from a list and counts what it is asked to do. The fixture starts an interpreter, hangs this
// engine on two font technologies and makes a Type 3 font current, so lookups run through the real
// caches and reach the fake for describing, set-up and destruction. The engine procedures are
// plain function pointers and find the running test's state through g_fake, which SetUp sets and
// TearDown clears. The tests compare use counts, cache counts and the recorded matrices, one per
// set-up call.
struct FakeEngine {
  std::vector<int32_t> answers;  // set-up answers in turn; 0 once they run out
  std::vector<std::vector<Fixed>> matrices;
  int32_t destroyed = 0;
  int32_t described = 0;
  int32_t closed = 0;
  uint32_t allocate = 0;  // bytes the set-up takes from the engine memory
  std::vector<void*> blocks;
};
FakeEngine* g_fake = nullptr;

int32_t FakeCreate(const void*, const Fixed* m, const Fixed*, const int32_t*, FontProgramCallbacks* c,
                   void** instance, void* client) {
  // Copies the six numbers, because the tests read them after the call has returned.
  g_fake->matrices.emplace_back(m, m + 6);
  // The call's own position picks its answer: with answers {-10, 0} the first call gets -10, the
  // second 0, and a third would get 0 as well.
  size_t n = g_fake->matrices.size() - 1;
  if (g_fake->allocate) g_fake->blocks.push_back(c->allocate(g_fake->allocate, client));
  *instance = g_fake;
  return n < g_fake->answers.size() ? g_fake->answers[n] : 0;
}
int32_t FakeDestroy(void*, FontProgramCallbacks* c, void* client) {
  ++g_fake->destroyed;
  for (void* b : g_fake->blocks) c->free(b, client);
  // Emptied so that the next destroy does not free the same blocks again.
  g_fake->blocks.clear();
  return 0;
}
void FakeDescribe(FontTechnology*, void* record) {
  ++g_fake->described;
  static_cast<FontDescriptor*>(record)->dataSize = 40;
}
void FakeClose(FontTechnology*, void*) { ++g_fake->closed; }

class FontInstanceTest : public ::testing::Test {
 protected:
  FakeHost host;
  FakeEngine fake;
  FontEngineProcs procs{};
  FontProgramCallbacks callbacks{};
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    g_fake = &fake;
    procs.createInstance = FakeCreate;
    procs.destroyInstance = FakeDestroy;
    callbacks.allocate = EngineAlloc;
    callbacks.resize = EngineResize;
    callbacks.free = EngineFree;
    // 3.0 in 16.16, an unusual scale that makes a retry at the fallback scale easy to tell from a
    // first attempt.
    callbacks.unit = 3 << 16;
    // Type 3 serves the font /F below; type 10 is the FontType of the CIDFontType 1 font in the
    // FDArray test.
    for (int32_t type : {3, 10}) {
      FontTechnology* t = FindFontTechnology(type);
      ASSERT_NE(t, nullptr);
      t->engine = &procs;
      t->callbacks = &callbacks;
      t->describeFont = FakeDescribe;
      t->releaseDescription = FakeClose;
    }
    Run("/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
        "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont pop /F findfont 12 scalefont setfont");
  }
  void TearDown() override {
    // The purge comes first: it calls FakeDestroy and FakeClose, which need the engine still
    // attached and g_fake still set.
    PurgeFontDescriptors();
    for (int32_t type : {3, 10}) FindFontTechnology(type)->engine = nullptr;
    g_fake = nullptr;
    ForgetHostInterpreter();
  }
  // A failed assertion leaves only this helper; the calling test runs on.
  void Run(const char* text) { ASSERT_EQ(RunString(text), 0) << text; }
  PSObject FontDict() { return g_gstate->madeFont->key.root; }
  // Every successful call adds a use, so each one needs its own ReleaseFontInstance before a purge
  // can drop the instance.
  FontInstance* Find(uint32_t index = 0) {
    return FindFontInstance(g_gstate->madeFont, CurrentReadyFont(), index, FontDict(), nullptr);
  }
};

// Looks the descriptor up from deeper in the stack, over bytes of its own
// where the first lookup kept its key.
__attribute__((noinline)) FontDescriptor* FindFromDeeper(int32_t depth, MadeFont* made, const PSObject& dict) {
  // Volatile, so the writes really reach the stack; from depth 3 four frames of 256 bytes each are
  // overwritten before the lookup. A cache that kept a pointer to the first caller's key would
  // then miss.
  volatile uint8_t scribble[256];
  for (auto& b : scribble) b = uint8_t(depth);
  if (depth > 0) return FindFromDeeper(depth - 1, made, dict);
  return FindFontDesc(made, 0, 5, dict, nullptr, 0);
}

TEST_F(FontInstanceTest, ADescriptorIsFoundAgainByItsKeyFromAnyCaller) {
  MadeFont* made = g_gstate->madeFont;
  FontDescriptor* first = FindFontDesc(made, 0, 5, FontDict(), nullptr, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(fake.described, 1);
  EXPECT_EQ(FindFromDeeper(3, made, FontDict()), first);
  EXPECT_EQ(FindFromDeeper(0, made, FontDict()), first);
  EXPECT_EQ(fake.described, 1);
  EXPECT_EQ(FontDescriptorCount(), 1u);
  // Instances likewise: slot 1 does not keep the first one, the cache does.
  FontInstance* i = Find(1);
  ReleaseFontInstance(i);
  // Set-ups so far; an unchanged number after the second lookup shows that the unused instance was
  // reused, not built again.
  uint32_t made0 = uint32_t(fake.matrices.size());
  FontInstance* again = Find(1);
  EXPECT_EQ(again, i);
  EXPECT_EQ(fake.matrices.size(), made0);
  ReleaseFontInstance(again);
}

// Walks the engine's set-up answers, one row each. For example {-3, 0} is refused once and then
// succeeds, so it expects two calls, no error and both the fallback and the retried flag.
TEST_F(FontInstanceTest, SetUpAnswersMapToFlagsRetriesAndErrors) {
  struct Row {
    const char* name;
    std::vector<int32_t> answers;
    int32_t error;  // 0, or the PostScript error + 1
    uint32_t flags;
    size_t calls;
  } rows[] = {
      {"done", {0}, 0, 0, 1},
      {"done on the fallback path", {-9}, 0, kInstanceFallback, 1},
      {"too large, then done at the fallback scale", {-10, 0}, 0, kInstanceFallback | kInstanceRetried, 2},
      {"refused, then done", {-3, 0}, 0, kInstanceFallback | kInstanceRetried, 2},
      {"too large twice", {-10, -10}, int32_t(PSError::invalidfont) + 1, 0, 2},
      {"too large, then refused", {-10, -3}, int32_t(PSError::invalidfont) + 1, 0, 2},
      {"too large, then out of memory", {-10, -4}, int32_t(PSError::limitcheck) + 1, 0, 2},
      {"out of memory", {-4}, int32_t(PSError::limitcheck) + 1, 0, 1},
      {"a bad argument", {-1}, int32_t(PSError::invalidfont) + 1, 0, 1},
      {"a fault", {-2}, int32_t(PSError::invalidfont) + 1, 0, 1},
  };
  for (const Row& r : rows) {
    // Without the purge the previous row's instance would be found again and the engine not
    // called.
    PurgeFontDescriptors();
    fake.answers = r.answers;
    // Also restarts the answers, since FakeCreate takes its index from the number of recorded
    // matrices.
    fake.matrices.clear();
    FontInstance* i = nullptr;
    EXPECT_EQ(Raised([&] { i = Find(); }), r.error) << r.name;
    ASSERT_EQ(fake.matrices.size(), r.calls) << r.name;
    // The ready font's matrix in 16.16 first: 12/1000 x the default scaling.
    EXPECT_EQ(fake.matrices[0][0], FloatToFixed(CurrentReadyFont()->matrix.a)) << r.name;
    if (r.calls == 2) {
      // The second attempt drops the font's own matrix for a plain scale by callbacks.unit, with
      // no skew or translation.
      EXPECT_EQ(fake.matrices[1], (std::vector<Fixed>{3 << 16, 0, 0, 3 << 16, 0, 0})) << r.name;
    }
    if (r.error) {
      // A failed set-up leaves nothing in the cache, and i is still null, so the row ends here.
      EXPECT_EQ(FontInstanceCount(), 0u) << r.name;
      continue;
    }
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->flags, r.flags) << r.name;
    EXPECT_EQ(i->fallbackScale, r.calls == 2 ? Fixed(3 << 16) : 0) << r.name;
    EXPECT_EQ(i->uses, 1u);
    EXPECT_EQ(i->descriptor->uses, 1u);
    ReleaseFontInstance(i);
  }
}

TEST_F(FontInstanceTest, TheReadyFontSlotKeepsTheInstanceAndPurgesGoInstancesFirst) {
  fake.allocate = 500;
  FontInstance* i = Find();
  // Here the field holds the instance itself; for the CID font with two slots it points to an
  // array of them.
  EXPECT_EQ(CurrentReadyFont()->instances, i);
  EXPECT_EQ(Find(), i);  // from the slot: no second set-up
  EXPECT_EQ(fake.matrices.size(), 1u);
  EXPECT_EQ(i->uses, 2u);
  // A hit in the slot counts on the descriptor too, while its instances field counts the instances
  // built on it and stays at 1.
  EXPECT_EQ(i->descriptor->uses, 2u);
  EXPECT_EQ(i->descriptor->instances, 1u);
  EXPECT_EQ(fake.described, 1);
  // In use: a purge keeps both.
  PurgeFontDescriptors();
  EXPECT_EQ(FontInstanceCount(), 1u);
  EXPECT_EQ(FontDescriptorCount(), 1u);
  // Two lookups, two releases; the instance stays cached with no uses, so i can still be read
  // below.
  ReleaseFontInstance(i);
  ReleaseFontInstance(i);
  // Another size: another instance on the same descriptor.
  Run("/F findfont 20 scalefont setfont");
  FontInstance* other = Find();
  EXPECT_NE(other, i);
  EXPECT_EQ(other->descriptor, i->descriptor);
  EXPECT_EQ(fake.described, 1);
  // The matrix is part of the instance key but not of the descriptor key, so both sizes share one
  // description.
  EXPECT_EQ(i->descriptor->instances, 2u);
  ReleaseFontInstance(other);
  PurgeFontDescriptors();
  EXPECT_EQ(FontInstanceCount(), 0u);
  EXPECT_EQ(FontDescriptorCount(), 0u);
  // Two instances destroyed but one description closed, as they shared it; i and other are
  // dangling from here on.
  EXPECT_EQ(fake.destroyed, 2);
  EXPECT_EQ(fake.closed, 1);
  EXPECT_EQ(CurrentReadyFont()->instances, nullptr);  // the slot was cleared
}

TEST_F(FontInstanceTest, MemoryPressureDropsTheUnusedInstancesAndDescriptors) {
  FontInstance* held = Find();
  Run("/F findfont 20 scalefont setfont");
  // Released at once, so the 20-unit instance is cached but unused, while the 12-unit one stays in
  // use.
  ReleaseFontInstance(Find());
  EXPECT_EQ(FontInstanceCount(), 2u);
  PageArbiterOps* a = PageArbiter();
  a->EnableReclaim(a);
  a->PurgeAndCompact(a);
  EXPECT_EQ(FontInstanceCount(), 1u);
  EXPECT_EQ(FontDescriptorCount(), 1u);  // the held instance's
  EXPECT_EQ(fake.destroyed, 1);
  // With the last use gone, the next pass can take the instance and then its descriptor.
  ReleaseFontInstance(held);
  a->PurgeAndCompact(a);
  EXPECT_EQ(FontInstanceCount(), 0u);
  EXPECT_EQ(FontDescriptorCount(), 0u);
}

TEST_F(FontInstanceTest, ARestoreDropsTheDescriptorsOfTheFontsItDiscards) {
  // Left cached without a use, so the count after the restore shows whether F's entries were
  // spared.
  ReleaseFontInstance(Find());
  // L is defined after the save, so the restore discards its dictionary and the cache must not
  // keep entries for it.
  Run("/S save def /L << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
      "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont 12 scalefont setfont");
  ReleaseFontInstance(Find());
  EXPECT_EQ(FontDescriptorCount(), 2u);
  EXPECT_EQ(FontInstanceCount(), 2u);
  Run("S restore");
  // F's stays; L's went with its instance.
  EXPECT_EQ(FontDescriptorCount(), 1u);
  EXPECT_EQ(FontInstanceCount(), 1u);
  EXPECT_EQ(fake.destroyed, 1);
}

TEST_F(FontInstanceTest, ASingularMatrixIsUndefinedResultBeforeTheEngineIsAsked) {
  Run("/F findfont [0 0 0 0 0 0] makefont setfont");
  // Raised reports the PostScript error plus 1, so that 0 can mean that nothing was raised.
  EXPECT_EQ(Raised([&] { Find(); }), int32_t(PSError::undefinedresult) + 1);
  EXPECT_TRUE(fake.matrices.empty());
  EXPECT_EQ(FontInstanceCount(), 0u);
  // The descriptor stays, unused.
  EXPECT_EQ(FontDescriptorCount(), 1u);
  // A purge keeps what is in use, so this works only if the failed lookup gave back its use of the
  // descriptor.
  PurgeFontDescriptors();
  EXPECT_EQ(FontDescriptorCount(), 0u);
}

TEST_F(FontInstanceTest, TwoFDArrayElementsGiveTwoInstancesInTwoSlots) {
  Run("/C << /CIDFontType 1 /CIDFontName /C "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
      "/FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /BuildGlyph {pop pop} "
      "/FDArray [<< /FontName /A /FontMatrix [1 0 0 1 0 0] >> << /FontName /B /FontMatrix [1 0 0 1 0 0] >>] "
      ">> /CIDFont defineresource 12 scalefont setfont");
  ReadyFont* r = CurrentReadyFont();
  // One slot for each FDArray element.
  ASSERT_EQ(r->instanceCount, 2);
  PSObject fda;
  ASSERT_TRUE(DictFindNoCheck(FontDict(), Name("FDArray"), &fda));
  PSObject e0, e1;
  ArrayGetElement(fda, 0, &e0);
  ArrayGetElement(fda, 1, &e1);
  FontInstance* a = FindFontInstance(g_gstate->madeFont, r, 0, e0, nullptr);
  FontInstance* b = FindFontInstance(g_gstate->madeFont, r, 1, e1, nullptr);
  EXPECT_NE(a, b);
  // The two elements are different dictionaries, so each gets a description of its own, although
  // their matrices are equal.
  EXPECT_NE(a->descriptor, b->descriptor);
  auto** slots = static_cast<FontInstance**>(r->instances);
  EXPECT_EQ(slots[0], a);
  EXPECT_EQ(slots[1], b);
  EXPECT_EQ(FindFontInstance(g_gstate->madeFont, r, 1, e1, nullptr), b);
  // The repeated lookup of slot 1 was answered without a third set-up; it still added a use, hence
  // the two releases of b.
  EXPECT_EQ(fake.matrices.size(), 2u);
  ReleaseFontInstance(a);
  ReleaseFontInstance(b);
  ReleaseFontInstance(b);
}

}  // namespace
