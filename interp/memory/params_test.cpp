// Tests of parameter sets, shadow values and SetParams undo.
#include "interp/memory/params.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/memory/fatalids.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// Storage behind the test descriptors, by selector.
int32_t g_ints[8];
float g_reals[8];
std::string g_texts[8];
// What a read answers for texts. An entry points into g_texts[i], which owns the characters, or is
// null, so a null text stays distinct from a stored one.
const char* g_textPtrs[8];
std::vector<std::string> g_writes;  // "name=value" of every write
const char* g_failOn = nullptr;     // the next write of this name raises rangecheck

// One procedure backs the user and system tables: the selector picks the slot and the type picks
// the array. The simulated failure is tested before anything is stored or logged, so a write that
// raises leaves the slot and g_writes as they were.
void Store(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  int i = static_cast<int>(d->selector);
  if (op == kParamRead) {
    if (d->type == kParamString || d->type == kParamName) {
      v->text = g_textPtrs[i];
    } else if (d->type == kParamReal) {
      v->real = g_reals[i];
    } else {
      // Booleans go through the integer member too; both are int32_t at the same place in the
      // union.
      v->integer = g_ints[i];
    }
    return;
  }
  if (g_failOn && std::string(g_failOn) == d->name) {
    // Disarmed before raising, because the raise does not come back here. Just one write fails, so
    // a following default or undo write of the same name goes through.
    g_failOn = nullptr;
    RaiseRangeCheck();
  }
  if (d->type == kParamString || d->type == kParamName) {
    g_texts[i] = v->text ? v->text : "(null)";
    // Taken after the assignment above, which may move the string's characters.
    g_textPtrs[i] = v->text ? g_texts[i].c_str() : nullptr;
    g_writes.push_back(std::string(d->name) + "=" + g_texts[i]);
  } else if (d->type == kParamReal) {
    g_reals[i] = v->real;
    g_writes.push_back(std::string(d->name) + "=" + std::to_string(v->real));
  } else {
    // MaxLocalVM keeps at least 1000.
    if (std::string(d->name) == "MaxLocalVM" && v->integer < 1000) v->integer = 1000;
    // The adjusted number is stored and also left in *v, which is how the caller learns that 10
    // became 1000 and can pass it on to the shadow.
    g_ints[i] = v->integer;
    g_writes.push_back(std::string(d->name) + "=" + std::to_string(v->integer));
  }
}

// The shadow set keeps its values by name.
std::map<std::string, int32_t> g_shadowInts;
// Keys are the qualified descriptor names, such as "user.MaxLocalVM"; the selector is not used.
// Nothing goes to g_writes, so that log holds writes of the parameters themselves and not of their
// shadows.
void ShadowStore(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead) {
    v->integer = g_shadowInts[d->name];
  } else {
    g_shadowInts[d->name] = v->integer;
  }
}

// The first two values differ from the defaults in kUserTable (262144 against 4000), so a test can
// tell which source won. The 10 lies below the minimum of 1000 in Store and forces an adjustment.
const ParamDescriptor kShadows[] = {
    {"user.MaxScreenItem", kParamInteger, 262144, nullptr, ShadowStore, 0},
    {"user.MaxLocalVM", kParamInteger, 10, nullptr, ShadowStore, 0},
    {"system.WaitTimeout", kParamInteger, 40, nullptr, ShadowStore, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// Slots 0 to 2 belong here, 3 to 6 to kSystemTable and 7 to tables made inside tests, so the sets
// do not overwrite each other's storage.
const ParamDescriptor kUserTable[] = {
    {"MaxScreenItem", kParamInteger, 4000, nullptr, Store, 0},
    {"MaxLocalVM", kParamInteger, 2147483647, nullptr, Store, 1},
    {"JobName", kParamString, 0, nullptr, Store, 2},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kSystemTable[] = {
    {"WaitTimeout", kParamInteger, 40, nullptr, Store, 3},
    {"FontResourceDir", kParamString, 0, "fonts/", Store, 4},
    {"Scale", kParamReal, 0, "0.5", Store, 5},
    {"ByteOrder", kParamBoolean, 0, nullptr, Store, 6},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

std::vector<std::string> g_notes;
// Encodes a call as text: "system!:7" means set "system", isLast nonzero, argument 7.
void Notify(const char* setName, void* userData, int32_t isLast, intptr_t argument) {
  g_notes.push_back(std::string(setName) + (isLast ? "!" : "") + ":" + std::to_string(argument));
}

struct ParamTest : ::testing::Test {
  void SetUp() override {
    StartTestMemory();
    ResetParamSets();
    // No default or shadow value is -1, so a slot still holding it was not written.
    for (int i = 0; i < 8; ++i) {
      g_ints[i] = -1;
      g_reals[i] = -1;
      g_textPtrs[i] = nullptr;
    }
    g_writes.clear();
    g_notes.clear();
    g_shadowInts.clear();
    g_failOn = nullptr;
  }
};

// Answers -1 when work ran to its end, else the error raised. A plain function pointer takes no
// captures, so callers build their pairs inside the lambda and steer failures through globals.
int32_t RaisedErrorOf(void (*work)()) {
  HandlerFrame f;
  if (RunProtected(f, work)) return -1;
  return LastPSError();
}

TEST_F(ParamTest, ShadowValuesWinOverDefaults) {
  // Has to precede the next call, since RegisterParams applies values at once and looks for
  // shadows then.
  RegisterShadowParams(kShadows, 1);
  RegisterParams("system", nullptr, kSystemTable, Notify);
  EXPECT_EQ(g_ints[3], 40);
  EXPECT_EQ(g_texts[4], "fonts/");
  EXPECT_EQ(g_reals[5], 0.5f);
  EXPECT_EQ(g_ints[6], 0);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"system:0"}));

  // User parameters wait for a context.
  RegisterParams("user", nullptr, kUserTable, nullptr);
  EXPECT_EQ(g_ints[0], -1);
  ApplyUserParams();
  EXPECT_EQ(g_ints[0], 262144);
  // The procedure raised the shadow value 10 to 1000; the shadow follows.
  EXPECT_EQ(g_ints[1], 1000);
  EXPECT_EQ(g_shadowInts["user.MaxLocalVM"], 1000);
  ParamValue v;
  ASSERT_TRUE(GetParam("user", "MaxScreenItem", &v));
  EXPECT_EQ(v.integer, 262144);
}

TEST_F(ParamTest, AFailingShadowFallsBackToTheDefault) {
  RegisterShadowParams(kShadows, 1);
  RegisterParamTable("user", nullptr, kUserTable, nullptr);
  // The write of the shadow value raises; the default follows and goes to
  // the shadow too.
  g_failOn = "MaxScreenItem";
  // Drops earlier writes so that index 0 below is the first write made by ApplyUserParams.
  g_writes.clear();
  ApplyUserParams();
  EXPECT_EQ(g_ints[0], 4000);
  EXPECT_EQ(g_shadowInts["user.MaxScreenItem"], 4000);
  // The shadow value 262144 never reached the log because Store raised first; the first entry is
  // already the default.
  EXPECT_EQ(g_writes[0], "MaxScreenItem=4000");

  // Every write raises here, the default included, so no value is left to fall back on and
  // registration ends with a fatal id instead of a raised error. Being static, the table can be
  // used in the lambda without a capture.
  static const ParamDescriptor kNever[] = {
      {"Broken", kParamInteger, 1, nullptr,
       [](const ParamDescriptor*, const char*, int32_t op, ParamValue*, intptr_t) {
         if (op == kParamWrite) RaiseRangeCheck();
       },
       0},
      {nullptr, 0, 0, nullptr, nullptr, 0},
  };
  EXPECT_EQ(FatalIdOf([] { RegisterParams("broken", nullptr, kNever, nullptr); }), kFatalParamDefault);
}

TEST_F(ParamTest, SetParamsSkipsUnknownNamesAndWritesShadows) {
  RegisterShadowParams(kShadows, 1);
  RegisterParams("system", nullptr, kSystemTable, Notify);
  g_notes.clear();
  // The unknown name sits in the middle to show that skipping it does not end the loop.
  // FontResourceDir has no entry in kShadows and must still be written.
  ParamPair pairs[] = {{"WaitTimeout", {}}, {"NoSuchThing", {}}, {"FontResourceDir", {}}};
  pairs[0].value.integer = 99;
  pairs[1].value.integer = 5;
  pairs[2].value.text = "other/";
  SetParam("system", pairs, 3, 7);
  EXPECT_EQ(g_ints[3], 99);
  EXPECT_EQ(g_texts[4], "other/");
  EXPECT_EQ(g_shadowInts["system.WaitTimeout"], 99);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"system!:7"}));
}

TEST_F(ParamTest, AnErrorUndoesEveryValueWritten) {
  RegisterShadowParams(kShadows, 1);
  RegisterParams("system", nullptr, kSystemTable, nullptr);
  g_writes.clear();
  EXPECT_EQ(RaisedErrorOf([] {
              ParamPair pairs[] = {{"WaitTimeout", {}}, {"Scale", {}}, {"FontResourceDir", {}}};
              pairs[0].value.integer = 99;
              pairs[1].value.real = 2.0f;
              pairs[2].value.text = "other/";
              // Armed after registration, otherwise the write of the default 0.5 would use up the
              // failure.
              g_failOn = "Scale";
              SetParam("system", pairs, 3, 0);
            }),
            static_cast<int32_t>(PSError::rangecheck));
  // WaitTimeout was written and restored, in its slot and in its shadow. Scale raised, and
  // FontResourceDir after it still has its default.
  EXPECT_EQ(g_ints[3], 40);
  EXPECT_EQ(g_shadowInts["system.WaitTimeout"], 40);
  EXPECT_EQ(g_texts[4], "fonts/");
  // The first pair was written, then the old values went back.
  ASSERT_GE(g_writes.size(), 2u);
  EXPECT_EQ(g_writes[0], "WaitTimeout=99");
  EXPECT_EQ(g_writes[1], "WaitTimeout=40");
}

TEST_F(ParamTest, NotifyMarksTheLastSetThatIsNotified) {
  RegisterParams("system", nullptr, kSystemTable, Notify);
  RegisterParamTable("user", nullptr, kUserTable, Notify);
  static const ParamDescriptor kDevice[] = {
      {"Mounted", kParamBoolean, 1, nullptr, Store, 7},
      {nullptr, 0, 0, nullptr, nullptr, 0},
  };
  RegisterParams("os", nullptr, kDevice, Notify);
  g_notes.clear();
  ParamPair wait{"WaitTimeout", {}};
  wait.value.integer = 5;
  ParamPair screen{"MaxScreenItem", {}};
  screen.value.integer = 6;
  // The last request has no pairs, so "os" gets no notification and the mark for the last set
  // falls on "user".
  ParamSetRequest sets[] = {{"system", 1, &wait}, {"user", 1, &screen}, {"os", 0, nullptr}};
  SetParams(sets, 3, 1);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"system:1", "user!:1"}));
}

TEST_F(ParamTest, HiddenParametersComeBackOnReRegistration) {
  RegisterParams("system", nullptr, kSystemTable, nullptr);
  EXPECT_EQ(CountParams("system"), 4);
  EXPECT_EQ(CountParams("nothing"), -1);
  EXPECT_EQ(ParamType("system", "Scale"), kParamReal);
  EXPECT_TRUE(UnregisterParams("system", kSystemTable));
  ParamValue v;
  EXPECT_FALSE(GetParam("system", "WaitTimeout", &v));
  EXPECT_EQ(ParamType("system", "Scale"), 0);
  // Hiding leaves the set in place: the count is 0, not the -1 of an unknown set.
  EXPECT_EQ(CountParams("system"), 0);
  // Changed behind the set's back: reading 77 below proves that RegisterParamTable made the names
  // visible without writing the default 40 again.
  g_ints[3] = 77;
  RegisterParamTable("system", nullptr, kSystemTable, nullptr);
  ASSERT_TRUE(GetParam("system", "WaitTimeout", &v));
  EXPECT_EQ(v.integer, 77);
  EXPECT_EQ(CountParams("system"), 4);
  // One name that is found is not enough; the absent one makes the answer false.
  static const ParamDescriptor kMissing[] = {
      {"WaitTimeout", kParamInteger, 0, nullptr, Store, 3},
      {"NotThere", kParamInteger, 0, nullptr, Store, 3},
      {nullptr, 0, 0, nullptr, nullptr, 0},
  };
  EXPECT_FALSE(UnregisterParams("system", kMissing));
}

TEST_F(ParamTest, VisitsNewestTableFirstInTableOrder) {
  RegisterParams("system", nullptr, kSystemTable, nullptr);
  static const ParamDescriptor kMore[] = {
      {"PageCount", kParamInteger, 0, nullptr, Store, 7},
      {nullptr, 0, 0, nullptr, nullptr, 0},
  };
  RegisterParams("system", nullptr, kMore, nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(ForEachParam(
                "system",
                [](const ParamDescriptor* d, void* data) {
                  static_cast<std::vector<std::string>*>(data)->push_back(d->name);
                  return 0;
                },
                &names),
            1);
  EXPECT_EQ(names, (std::vector<std::string>{"PageCount", "WaitTimeout", "FontResourceDir", "Scale", "ByteOrder"}));
  names.clear();
  EXPECT_EQ(ForEachParam(
                "system",
                [](const ParamDescriptor* d, void* data) {
                  static_cast<std::vector<std::string>*>(data)->push_back(d->name);
                  return d->type == kParamString ? 1 : 0;
                },
                &names),
            0);
  // The visit stops at FontResourceDir, the first string, after PageCount and WaitTimeout. The
  // descriptor that asks to stop has been visited itself, hence 3.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(ForEachParam("nothing", [](const ParamDescriptor*, void*) { return 0; }, nullptr), 0);
  int32_t sets = 0;
  EXPECT_EQ(ForEachParamSet([](const char*, void*, void* data) { return ++*static_cast<int32_t*>(data), 0; }, &sets),
            1);
  // Two tables were registered under "system", yet they form one set.
  EXPECT_EQ(sets, 1);
}

TEST_F(ParamTest, RegistrationMisuseIsFatal) {
  RegisterParams("system", nullptr, kSystemTable, nullptr);
  // The same table may come back only after UnregisterParams has hidden its names; here they are
  // still visible.
  EXPECT_EQ(FatalIdOf([] { RegisterParamTable("system", nullptr, kSystemTable, nullptr); }),
            kFatalParamVisibleTwice);
  static const ParamDescriptor kTwice[] = {
      {"A", kParamInteger, 0, nullptr, Store, 7},
      {"A", kParamInteger, 0, nullptr, Store, 7},
      {nullptr, 0, 0, nullptr, nullptr, 0},
  };
  EXPECT_EQ(FatalIdOf([] { RegisterParamTable("other", nullptr, kTwice, nullptr); }), kFatalParamDuplicate);
  static const ParamDescriptor kEmpty[] = {{nullptr, 0, 0, nullptr, nullptr, 0}};
  EXPECT_EQ(FatalIdOf([] { RegisterParamTable("other", nullptr, kEmpty, nullptr); }), kFatalParamEmptyTable);
}

}  // namespace
