/*
 * Checks the failure record, the log file written from it and the construction status word. SetUp
 * fixes the clock, which fixes the log's file name, and fills the file tables, without which
 * logging is off. The tests then record a failure, call WriteFailureLog and compare the file's
 * text, or provoke the cases where nothing is written.
 */
#include "recognizer/framework/status.h"

#include <string>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

class StatusTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
    // The tables have to be built before the kinds are filled in; the log kind among them turns
    // logging on.
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
};

TEST_F(StatusTest, AFailureIsAppendedToTheLogOfItsDay) {
  EXPECT_EQ(SetErrorStatus(kStatusNoMemory, "recognizer/framework/x.cpp", 77), kStatusNoMemory);
  EXPECT_EQ(WriteFailureLog(), kStatusOk);
  EXPECT_EQ(SetErrorStatus(kStatusMissing, "y.cpp", 5), kStatusMissing);
  EXPECT_EQ(WriteFailureLog(), kStatusOk);
  EXPECT_EQ(State("log/030526.log"),
            "Failure [recognizer/framework/x.cpp-77 (9011)]\n"
            "Failure [y.cpp-5 (9015)]\n");
  // The macro takes the line it stands on, and the check below subtracts 2 from its own line, so
  // these three lines must stay together. The 15 is the length of "status_test.cpp", which must
  // end the recorded path.
  EXPECT_EQ(RecordError(kStatusBadArgument), kStatusBadArgument);
  EXPECT_EQ(std::string(StatusGlobals().errorPath).find("status_test.cpp"), std::string(StatusGlobals().errorPath).size() - 15);
  EXPECT_EQ(StatusGlobals().errorLine, __LINE__ - 2);
}

TEST_F(StatusTest, SuccessClearsTheRecordSoNothingIsLogged) {
  SetErrorStatus(kStatusNoMemory, "x.cpp", 1);
  EXPECT_EQ(SetErrorStatus(kStatusOk, "any.cpp", 99), kStatusOk);
  EXPECT_STREQ(StatusGlobals().errorPath, "");
  EXPECT_EQ(StatusGlobals().errorLine, -1);
  EXPECT_EQ(StatusGlobals().errorCode, 0);
  EXPECT_EQ(WriteFailureLog(), kStatusOk);
  // No file appears, since the empty record returns before the log is opened.
  EXPECT_EQ(State("log/030526.log"), "<missing>");
}

TEST_F(StatusTest, LongPathsAreCut) {
  std::string path(300, 'p');
  SetErrorStatus(kStatusNoMemory, path.c_str(), 3);
  // The record holds 254 of the 300 characters, and the log line below still has room for the line
  // number and code.
  EXPECT_EQ(std::string(StatusGlobals().errorPath), path.substr(0, 254));
  EXPECT_EQ(WriteFailureLog(), kStatusOk);
  EXPECT_EQ(State("log/030526.log"), "Failure [" + path.substr(0, 254) + "-3 (9011)]\n");
}

TEST_F(StatusTest, ALogThatDoesNotOpenIs9016) {
  // A folder under the log's own name makes opening it for append fail.
  home_.MakeFolder("state/quorinth/log/030526.log");
  SetErrorStatus(kStatusNoMemory, "a.cpp", 1);
  EXPECT_EQ(WriteFailureLog(), kStatusFileFailed);
}

TEST_F(StatusTest, LoggingIsOffWithoutTheLogKind) {
  // The reset drops the file tables built in SetUp, so the log kind has no entries. The clock is
  // set again after it.
  ResetRecognizerState();
  SetRecognizerClock(FixedClock);
  SetErrorStatus(kStatusNoMemory, "x.cpp", 1);
  EXPECT_EQ(WriteFailureLog(), kStatusOk);
  EXPECT_EQ(State("log/030526.log"), "<missing>");
}

TEST_F(StatusTest, ConstructionStatusIsReadAndReset) {
  ConstructionStatus() = kStatusNoMemory;
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(ConstructionStatus(), kStatusOk);
}

}  // namespace
