// Test fixture for strategy files: the recognizer's fixture with pools made,
// the loader's diagnostics collected, and strategies written into the data
// folder and loaded from there.
#pragma once
#include <string>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/strategyscanner.h"
#include "recognizer/testks/recenv.h"

inline std::string& StrategyDiagnostics() {
  static std::string text;
  return text;
}

class StrategyFileTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    StrategyDiagnostics().clear();
    SetStrategyDiagnosticSink([](const char* text) { StrategyDiagnostics() += text; });
    folder_ = home_.At("data") + "/";
  }
  void TearDown() override {
    SetStrategyDiagnosticSink(nullptr);
    RecTest::TearDown();
  }
  // Writes the text as data/STEM.kwx and loads it in place of the last one.
  Status Load(const std::string& text, const char* stem = "t") {
    home_.Write(std::string("data/") + stem + ".kwx", text);
    FreeStrategy();
    return LoadStrategy(folder_.c_str(), stem);
  }
  std::string folder_;
};
