// Test helper: every font place below a test folder, and small .pfb files made in the test.
#pragma once
#include <string>
#include <vector>

#include "platform/ui.h"
#include "tests/tempdir.h"

// Records what the shell shows and answers questions as told.
struct FontTestView : ShellView {
  std::vector<std::string> infos, questions;
  bool answer = false;
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool Ask(const std::string& text, bool) override {
    questions.push_back(text);
    return answer;
  }
};

// Points the settings, the maps, the data file and the resource folder into t;
// empties the table and the maps. The default folder is t/system unless changed.
struct FontPlaces {
  explicit FontPlaces(const TempFolder& t);
  ~FontPlaces();
  FontTestView view;
};

// A .pfb file: the ASCII segment holding `text`, a binary segment and the end mark.
std::string MakePfb(const std::string& text);
// A URW .pfb file of the test host's X11 Type 1 folder, or "<missing>".
std::string URWPfb(const std::string& name);
extern const char* const kX11Type1;
