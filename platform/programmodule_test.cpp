// Finding a program's module: only beside the program, the first file of
// the candidates taken, and a missing, broken or foreign module named with
// why it cannot be loaded.
#include "platform/programmodule.h"

#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

// A shared object of the system's that this program has loaded: GLib's.
std::string SystemLibrary() {
  Dl_info info = {};
  if (!::dladdr(reinterpret_cast<void*>(&g_malloc), &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

TEST(ProgramModule, CandidatesLieBesideTheProgramOnly) {
  for (const std::string folder : {"/opt/q/bin", "/opt/q/bin/", "/opt/q/./bin"}) {
    std::vector<std::string> c = ProgramModuleCandidates(folder, "m.so");
    ASSERT_FALSE(c.empty()) << folder;
    EXPECT_EQ(c.back(), "/opt/q/lib/quorinth/m.so") << folder;
    for (const auto& path : c) EXPECT_EQ(path[0], '/') << folder << ": " << path;
  }
}

TEST(ProgramModule, AMissingBrokenOrForeignModuleSaysWhy) {
  TempFolder t;
  t.Write("broken/m.so", "not a shared object\n");
  t.MakeFolder("folder/m.so");  // a folder is no module
  std::string why = "unchanged";
  EXPECT_EQ(LoadProgramModuleEntry({t.At("none/m.so"), t.At("folder/m.so")}, "test", "Entry", &why), nullptr);
  EXPECT_EQ(why, "the test module m.so cannot be loaded: not found; looked for " + t.At("none/m.so") + ", " +
                     t.At("folder/m.so"));
  // The first that exists is taken, broken or not.
  why.clear();
  EXPECT_EQ(LoadProgramModuleEntry({t.At("none/m.so"), t.At("broken/m.so"), SystemLibrary()},
                                   "test", "Entry", &why),
            nullptr);
  const std::string head = "the test module " + t.At("broken/m.so") + " cannot be loaded: ";
  EXPECT_EQ(why.rfind(head, 0), 0u) << why;
  EXPECT_GT(why.size(), head.size()) << why;
  // A shared object without the entry is no module of ours.
  const std::string other = SystemLibrary();
  ASSERT_EQ(other[0], '/') << other;
  why.clear();
  EXPECT_EQ(LoadProgramModuleEntry({other}, "test", "QuorNoSuchEntry", &why), nullptr);
  EXPECT_EQ(why, "the test module " + other + " cannot be loaded: it has no entry QuorNoSuchEntry");
  EXPECT_NE(LoadProgramModuleEntry({other}, "test", "g_malloc", &why), nullptr);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
