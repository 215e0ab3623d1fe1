// Tests of the system parameters over a job: jobs started through the host layer, one after another in one run.
#include "interp/jobparams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interp/startup.h"
#include "interp/sysparams.h"
#include "tests/hostinterp.h"

namespace {

class JobParams : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    // A wrong password waits a second; not here.
    SetPasswordWaitProc([](int32_t) {});
  }
  void TearDown() override {
    StopInterpreter();
    ForgetHostInterpreter();
    SetPasswordWaitProc(nullptr);
  }
  // What the job printed; flag 1 makes it a lasting job.
  std::string Run(const std::string& text, int32_t flag = 0) {
    host.output.clear();
    EXPECT_EQ(RunJobString(("/checkpassword { statusdict /checkpassword get exec } def " + text).c_str(), flag), 1) << text << "\n" << host.output;
    return host.output;
  }
};

constexpr const char* kLocked = "{ << /MaxFontCache 300000 >> setsystemparams } stopped = ";
constexpr const char* kLimits = "currentsystemparams dup /MaxFontCache get = /MaxUPathCache get = ";

// Passwords a job sets bind that job only: the next one changes parameters
// without them, and every password matches again.
TEST_F(JobParams, PasswordsAJobSetsEndWithIt) {
  EXPECT_EQ(Run("<< /SystemParamsPassword (secret) /StartJobPassword (job) >> setsystemparams "
                "(x) checkpassword = (job) checkpassword = " + std::string(kLocked) +
                "<< /Password (secret) /MaxFontCache 300000 >> setsystemparams"),
            "false\ntrue\ntrue\n");
  EXPECT_EQ(Run(std::string(kLocked) + "(anything) checkpassword = 0 checkpassword ="), "false\ntrue\ntrue\n");
  // A job that ends with an error puts them back as well.
  host.output.clear();
  EXPECT_EQ(RunJobString("<< /SystemParamsPassword (secret) >> setsystemparams nosuchname", 0), 0);
  EXPECT_EQ(Run(kLocked), "false\n");
}

// Every other system parameter a job changes is back at its value for the
// next job, those the job server itself changes (the page count, a cache's
// use) go on.
TEST_F(JobParams, OtherSystemParametersComeBackToTheirJobStartValues) {
  std::string start = Run(kLimits);
  EXPECT_EQ(Run("<< /MaxFontCache 300000 /MaxUPathCache 250000 >> setsystemparams " + std::string(kLimits)),
            "300000\n250000\n");
  EXPECT_EQ(Run(kLimits), start);
  EXPECT_EQ(Run("currentsystemparams /GenericResourceDir get print"), "%genericresource%");
  Run("<< /GenericResourceDir (/nowhere/) >> setsystemparams");
  EXPECT_EQ(Run("currentsystemparams /GenericResourceDir get print"), "%genericresource%");
}

// A lasting job (run-job flag 1) keeps what it sets: the jobs after it start
// from its values and put back to them.
TEST_F(JobParams, ALastingJobsParametersLast) {
  Run("<< /SystemParamsPassword (secret) /StartJobPassword (job) /MaxUPathCache 250000 >> setsystemparams", 1);
  EXPECT_EQ(Run(std::string(kLocked) + "(x) checkpassword = (secret) checkpassword = currentsystemparams "
                "/MaxUPathCache get ="),
            "true\nfalse\ntrue\n250000\n");
  // An ordinary job that clears the password clears it for itself only.
  EXPECT_EQ(Run("<< /Password (secret) /SystemParamsPassword () >> setsystemparams " + std::string(kLocked)),
            "false\n");
  EXPECT_EQ(Run(kLocked), "true\n");
  Run("<< /Password (secret) /SystemParamsPassword () >> setsystemparams", 1);
  EXPECT_EQ(Run(kLocked), "false\n");
}

}  // namespace
