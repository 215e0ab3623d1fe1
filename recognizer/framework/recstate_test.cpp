#include "recognizer/framework/recstate.h"

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/status.h"
#include "recognizer/framework/symbols.h"
#include "recognizer/testks/recenv.h"

namespace {

int32_t g_resets = 0;
void CountReset() { ++g_resets; }

using RecStateTest = RecTest;

TEST_F(RecStateTest, EveryModuleStartsAgain) {
  CreatePools();
  BuildFileTables();
  FillFileKindTable();
  InternSymbol("A");
  ConstructionStatus() = kStatusNoMemory;
  SetErrorStatus(kStatusNoMemory, "x.cpp", 1);
  CountObjectCreated(3);
  StartStageTimers();
  ResetRecognizerState();
  EXPECT_EQ(PoolWalkFirst(), nullptr);
  EXPECT_EQ(PoolGlobals().utilPool, nullptr);
  EXPECT_EQ(GetFileTableCount(kFileKindLog), 0);
  EXPECT_EQ(ConstructionStatus(), kStatusOk);
  EXPECT_EQ(StatusGlobals().errorLine, -1);
  EXPECT_EQ(ObjectGlobals().created[3], 0);
  EXPECT_EQ(StageTimerGlobals().running, -1);
  CreatePools();
  EXPECT_EQ(InternSymbol("B"), 1);
}

TEST_F(RecStateTest, RegisteredResetsRunOnceEach) {
  g_resets = 0;
  RegisterStateReset(CountReset);
  RegisterStateReset(CountReset);
  ResetRecognizerState();
  EXPECT_EQ(g_resets, 1);
}

}  // namespace
