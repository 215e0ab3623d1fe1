// Test fixture of the recognizer: HOME, every XDG folder and TMPDIR in a
// folder of the test's own, the data folder the build's, local time UTC,
// the application's services installed, the recognizer's state reset
// before and after.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/framework/recstate.h"
#include "tests/tempdir.h"

class RecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp ? tmp : "";
    hadTmp_ = tmp != nullptr;
    for (const char* sub : {"config", "state", "cache", "data", "tmp"}) home_.MakeFolder(sub);
    home_.MakeFolder("run");
    chmod(home_.At("run").c_str(), 0700);
    setenv("HOME", home_.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_.At("config").c_str(), 1);
    setenv("XDG_STATE_HOME", home_.At("state").c_str(), 1);
    setenv("XDG_CACHE_HOME", home_.At("cache").c_str(), 1);
    setenv("XDG_DATA_HOME", home_.At("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.At("run").c_str(), 1);
    setenv("TMPDIR", home_.At("tmp").c_str(), 1);
    unsetenv("QUORINTH_DATA");
    setenv("TZ", "UTC0", 1);
    tzset();
    InstallAppServices();
    ResetRecognizerState();
  }
  void TearDown() override {
    ResetRecognizerState();
    if (hadTmp_)
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // A file under the state folder quorinth/.
  std::string State(const std::string& name) const { return home_.Read("state/quorinth/" + name); }

  TempFolder home_;

 private:
  std::string savedTmp_;
  bool hadTmp_ = false;
};

// 5 March 2026, 10:20:30 UTC.
inline int64_t FixedClock() { return 1772706030; }
