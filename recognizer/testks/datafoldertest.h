// Test fixture: the recognizer's data folder (QUORINTH_DATA) is the test's
// folder data/, with the pools and the file tables made.
#pragma once
#include <cstdlib>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

class DataFolderTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    setenv("QUORINTH_DATA", home_.At("data").c_str(), 1);
    ResetRecognizerState();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
  void TearDown() override {
    unsetenv("QUORINTH_DATA");
    RecTest::TearDown();
  }
};
