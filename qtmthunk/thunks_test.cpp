// The thunk libraries as an outside program sees them: loaded with dlopen,
// every export called, and what reached the type manager read back from it.
#include <gtest/gtest.h>

#include <filesystem>

#include "qtmthunk/qtm16.h"
#include "tests/envscope.h"
#include "tests/loadedmodule.h"
#include "tests/tempdir.h"

namespace {

using Fn0 = int32_t (*)();
using SelectFn = int32_t (*)(int32_t, int32_t, int32_t, uint32_t*);

// Both thunk libraries export the same four names, so one set of pointer types serves either.
struct Exports {
  Fn0 version, loaded, init;
  SelectFn select;
};

Exports ExportsOf(const LoadedModule& m) {
  return {m.Symbol<Fn0>("QTMGetVersion16"), m.Symbol<Fn0>("QTMProperlyLoaded16"), m.Symbol<Fn0>("Init"),
          m.Symbol<SelectFn>("QTMSelectObject16")};
}

// The fixture holds the type manager open for the whole case, so its counters can still be read
// after a thunk library has closed and let go of its own handle.
class Thunks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tm.ok()) << tm.error();
    state = tm.Symbol<QtmState* (*)()>("QtmTestState")();
    tm.Symbol<void (*)()>("QtmResetState")();
    live = tm.Symbol<uint32_t (*)()>("QtmLiveHandles");
    // An inherited "nt" would keep QTM_32 from registering. It has to go before a case loads the
    // library, as the platform is read during the load.
    env.Unset("QTM_PLATFORM");
  }
  static void ExpectAllExports(const Exports& e) {
    ASSERT_NE(e.version, nullptr);
    ASSERT_NE(e.loaded, nullptr);
    ASSERT_NE(e.init, nullptr);
    ASSERT_NE(e.select, nullptr);
  }
  LoadedModule tm{QTM16_PATH};
  QtmState* state = nullptr;
  uint32_t (*live)() = nullptr;
  EnvScope env;
};

TEST_F(Thunks, FlatThunkPassesSixteenBitArgumentsAndAMappedPointer) {
  LoadedModule c32(QTM_C32_PATH);
  ASSERT_TRUE(c32.ok()) << c32.error();
  // The library's constructor connects, so the count is 1 before any export is called.
  EXPECT_EQ(state->connects, 1u);
  Exports e = ExportsOf(c32);
  ExpectAllExports(e);

  // The upper half is filled so that the clearing shows: 0xABCD1234 is stored, and the caller is
  // left with 0x1234.
  state->writeThrough = 0xABCD1234u;
  uint32_t v = 0x55555555u;
  state->results[kQtmFlatSelectObject] = 7;
  // The first and third arguments are wider than 16 bits: 0x12345 must arrive as 0x2345 and
  // 0x10003 as 3.
  EXPECT_EQ(e.select(0x12345, 2, 0x10003, &v), 7);
  EXPECT_EQ(state->last.route, kQtmRouteFlat);
  EXPECT_EQ(state->last.function, kQtmFlatSelectObject);
  EXPECT_EQ(state->last.args[0], 0x2345u);
  EXPECT_EQ(state->last.args[1], 2u);
  EXPECT_EQ(state->last.args[2], 3u);
  EXPECT_NE(state->last.handle, 0u);
  // The handle must be a table entry, not the pointer cut to 32 bits.
  EXPECT_NE(state->last.handle, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&v)));
  // This was resolved during the call; the handle itself is dead by now.
  EXPECT_EQ(state->last.target, &v);
  EXPECT_EQ(v, 0x1234u) << "the type manager's value with its upper half cleared";
  EXPECT_EQ(live(), 0u) << "the handle is dropped after the call";

  // Without d nothing is mapped and nothing is written.
  EXPECT_EQ(e.select(1, 2, 3, nullptr), 7);
  EXPECT_EQ(state->last.handle, 0u);
  EXPECT_EQ(state->last.target, nullptr);

  // A 16-bit 0xFFFF: sign-extended from SelectObject, zero-extended from ProperlyLoaded.
  state->results[kQtmFlatSelectObject] = 0xFFFF;
  state->results[kQtmFlatProperlyLoaded] = 0xFFFF;
  EXPECT_EQ(e.select(0, 0, 0, &v), -1);
  EXPECT_EQ(e.loaded(), 65535);
  EXPECT_EQ(state->last.function, kQtmFlatProperlyLoaded);

  state->results[kQtmFlatGetVersion] = 0x00030001u;
  // The version keeps both halves, unlike the two answers above that are narrowed to 16 bits.
  EXPECT_EQ(e.version(), 0x00030001);
  EXPECT_EQ(state->last.function, kQtmFlatGetVersion);
  state->results[kQtmFlatInit] = 1;
  EXPECT_EQ(e.init(), 1);
  EXPECT_EQ(state->last.function, kQtmFlatInit);
  // Three selects and one call each to loaded, version and init.
  EXPECT_EQ(state->calls, 6u);

  c32.Close();
  EXPECT_EQ(state->disconnects, 1u);
}

TEST_F(Thunks, UniversalThunkPassesTheBufferWithCCut) {
  LoadedModule u32(QTM_32_PATH);
  ASSERT_TRUE(u32.ok()) << u32.error();
  EXPECT_EQ(state->registrations, 1u);
  EXPECT_EQ(state->initOrdinal, 2u);
  EXPECT_EQ(state->dispatchOrdinal, 3u);
  Exports e = ExportsOf(u32);
  ExpectAllExports(e);

  state->writeThrough = 0xABCD1234u;
  state->results[kQtmFlatSelectObject] = 0xFFFF;
  uint32_t v = 0;
  // The same 0xFFFF gives -1 through QTM_C32, which sign-extends; here the 32-bit result is passed
  // on.
  EXPECT_EQ(e.select(0x12345, 2, 0x10003, &v), 65535) << "the answer crosses unextended";
  EXPECT_EQ(state->last.route, kQtmRouteUniversal);
  EXPECT_EQ(state->last.function, kQtmIdSelectObject);
  // Only c is cut on this route: a keeps its full 0x12345, while 0x10003 becomes 3.
  EXPECT_EQ(state->last.args[0], 0x12345u);
  EXPECT_EQ(state->last.args[1], 2u);
  EXPECT_EQ(state->last.args[2], 3u);
  EXPECT_NE(state->last.handle, 0u);
  EXPECT_EQ(state->last.target, &v);
  EXPECT_EQ(v, 0xABCD1234u) << "this bridge leaves the value whole";
  EXPECT_EQ(live(), 0u);

  state->results[kQtmFlatProperlyLoaded] = 0xFFFF;
  EXPECT_EQ(e.loaded(), 65535);
  EXPECT_EQ(state->last.function, kQtmIdProperlyLoaded);
  state->results[kQtmFlatGetVersion] = 0x00030001u;
  EXPECT_EQ(e.version(), 0x00030001);
  // The record holds the dispatch id, 0 for GetVersion, although its result was set at flat index
  // 3.
  EXPECT_EQ(state->last.function, kQtmIdGetVersion);
  state->results[kQtmFlatInit] = 9;
  EXPECT_EQ(e.init(), 9);
  EXPECT_EQ(state->last.function, kQtmIdInit);

  u32.Close();
  EXPECT_EQ(state->unregistrations, 1u);
}

TEST_F(Thunks, UniversalThunkIsInertOnNt) {
  // This must come before the load, since the constructor decides once whether to register.
  env.Set("QTM_PLATFORM", "nt");
  LoadedModule u32(QTM_32_PATH);
  ASSERT_TRUE(u32.ok()) << u32.error();
  Exports e = ExportsOf(u32);
  ExpectAllExports(e);
  // With nonzero results in place, a 0 from an export can only mean that the call never reached
  // the type manager.
  for (uint32_t& r : state->results) r = 5;
  uint32_t v = 0x10001u;
  EXPECT_EQ(e.version(), 0);
  EXPECT_EQ(e.loaded(), 0);
  EXPECT_EQ(e.init(), 0);
  EXPECT_EQ(e.select(1, 2, 3, &v), 0);
  EXPECT_EQ(v, 0x10001u);
  EXPECT_EQ(state->registerAttempts, 0u);
  EXPECT_EQ(state->calls, 0u);
  u32.Close();
  EXPECT_EQ(state->unregistrations, 0u);
}

TEST_F(Thunks, UniversalThunkRegistersOnceAndUnregistersAtTheLastClose) {
  LoadedModule first(QTM_32_PATH);
  // Opening a loaded library again only raises its count; the constructor does not run a second
  // time.
  LoadedModule second(QTM_32_PATH);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(state->registrations, 1u);
  first.Close();
  EXPECT_EQ(state->unregistrations, 0u);
  state->results[kQtmFlatGetVersion] = 4;
  // The thunk must still work after the first close, as the library stays loaded for the second
  // handle.
  EXPECT_EQ(second.Symbol<Fn0>("QTMGetVersion16")(), 4);
  second.Close();
  EXPECT_EQ(state->unregistrations, 1u);
  EXPECT_EQ(state->registrations, 1u);
}

TEST_F(Thunks, RefusedRegistrationIsTriedOnceMore) {
  // The first attempt uses up this refusal, so the retry within the same load succeeds.
  state->registerFailures = 1;
  {
    // The inner block unloads the library, so the load further down runs the constructor afresh.
    LoadedModule u32(QTM_32_PATH);
    EXPECT_EQ(state->registerAttempts, 2u);
    EXPECT_EQ(state->registrations, 1u);
    state->results[kQtmFlatInit] = 3;
    EXPECT_EQ(u32.Symbol<Fn0>("Init")(), 3);
  }
  // Cleared so that the next count covers the second load alone.
  state->registerAttempts = 0;
  state->registerFailures = 2;
  LoadedModule u32(QTM_32_PATH);
  EXPECT_EQ(state->registerAttempts, 2u);
  EXPECT_EQ(u32.Symbol<Fn0>("Init")(), 0) << "both refused: no thunk";
}

// A thunk library without the type manager beside it, or beside a library
// that lacks the entries, loads and answers 0 from every export.
TEST_F(Thunks, MissingTypeManagerOrEntryAnswersZero) {
  // QTM_32 copied under the type manager's name can be opened but has neither QtmThunkConnect nor
  // QtmRegister, which tests the missing entry apart from the missing library.
  for (const char* beside : {"", QTM_32_PATH}) {
    for (const char* lib : {QTM_C32_PATH, QTM_32_PATH}) {
      // The type manager is looked for in the thunk's own folder, so a copy in a fresh folder sees
      // only what is put beside it.
      TempFolder dir;
      std::filesystem::copy_file(lib, dir.At("thunk.so"));
      if (*beside) std::filesystem::copy_file(beside, dir.At("libqtm16.so"));
      LoadedModule m(dir.At("thunk.so"));
      ASSERT_TRUE(m.ok()) << m.error();
      Exports e = ExportsOf(m);
      ExpectAllExports(e);
      uint32_t v = 0x10001u;
      SCOPED_TRACE(std::string(lib) + " beside " + (*beside ? beside : "nothing"));
      EXPECT_EQ(e.version(), 0);
      EXPECT_EQ(e.loaded(), 0);
      EXPECT_EQ(e.init(), 0);
      EXPECT_EQ(e.select(1, 2, 3, &v), 0);
      EXPECT_EQ(v, 0x10001u);
    }
  }
  // The fixture's type manager is loaded all along, yet nothing may reach it: being in the process
  // is not enough.
  EXPECT_EQ(state->calls, 0u);
}

}  // namespace
