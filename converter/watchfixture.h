// Tests of the watched folders: private settings and state folders, an empty
// folder table and shell state, and the given view.
#pragma once
#include <gtest/gtest.h>

#include "converter/shell.h"
#include "converter/watchfolders.h"
#include "tests/tempdir.h"

template <class View>
struct WatchedFoldersFixture : ::testing::Test {
  TempFolder t;
  View view;
  void SetUp() override {
    Paths().settingsFile = t.At("config/quorvapr.conf");
    Paths().stateFolder = t.At("state");
    t.MakeFolder("config");
    WatchedFolders() = WatchedFolderSettings{};
    Shell() = ShellState{};
    SetView(&view);
  }
  void TearDown() override {
    SetView(nullptr);
    WatchedFolders() = WatchedFolderSettings{};
  }
};
