// Tests that run the window copy (QuorvaprMain with the GTK hooks) in the
// gtk_tests process. The shell's state is process-wide, and a run leaves it
// as a program's end does (quitting, a close still pending, options): each
// test starts from it fresh, as a new process does. The sources a test adds
// to the default context for its run (its script, its checks) go with the
// test: one still pending when a run ended early would fire in a later
// test's run, on that test's script or on a frame no longer there.
#pragma once
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "converter/joboptions.h"
#include "converter/shell.h"
#include "converter/writerparams.h"
#include "tests/envscope.h"
#include "tests/tempdir.h"

// The sources added for the running test's run.
inline std::vector<guint>& RunSources() {
  static std::vector<guint> sources;
  return sources;
}

// Notes a source added for this test's run (the id g_timeout_add or
// g_idle_add gave): the test's end removes it if it is still pending.
inline guint ForThisRun(guint source) {
  RunSources().push_back(source);
  return source;
}

// Gives the copy folders of its own in t: configuration, state, cache, a
// private runtime folder and the temporary folder.
inline void UseOwnFolders(TempFolder& t, EnvScope& env) {
  env.Set("XDG_CONFIG_HOME", t.At("config"));
  env.Set("XDG_STATE_HOME", t.At("state"));
  env.Set("XDG_CACHE_HOME", t.At("cache"));
  env.Set("XDG_RUNTIME_DIR", t.At("run"));
  env.Set("TMPDIR", t.At("tmp"));
  t.MakeFolder("tmp");
  t.MakeFolder("run");
  ::chmod(t.At("run").c_str(), 0700);
}

struct WindowRunFixture : ::testing::Test {
  static void Fresh() {
    Shell() = ShellState{};
    Prefs() = Preferences{};
    JobOptionsRecord fresh;
    CopyJobOptionsRecord(&fresh, &DefaultJobOptions());
    CopyJobOptionsRecord(&fresh, &PendingJobOptions());
  }
  static void RemoveRunSources() {
    for (guint id : RunSources())
      if (GSource* s = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(s);
    RunSources().clear();
  }
  void SetUp() override {
    RemoveRunSources();
    Fresh();
  }
  void TearDown() override {
    RemoveRunSources();
    Fresh();
  }
};
