// CIDFont and CMap resources through psrun: poppler-data's CMaps found in a default install, by name, status and listing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

std::string Output(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The fixture: three predefined CMaps by resourcestatus, the count that
// resourceforall lists; then findresource of the two the text names, a
// usecmap chain (90ms-RKSJ-V uses 90ms-RKSJ-H) and a name nowhere.
TEST(PsrunCIDResources, ThePredefinedCMapsOfADefaultInstall) {
  if (!std::ifstream("/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-H").good()) GTEST_SKIP() << "poppler-data";
  TempFolder t;
  const std::string env = "env XDG_CONFIG_HOME=" + t.At("config") + " XDG_CACHE_HOME=" + t.At("cache") +
                          " XDG_DATA_HOME=" + t.At("data") + " XDG_STATE_HOME=" + t.At("state") +
                          " HOME=" + t.path + " TMPDIR=" + t.path + " ";
  const std::string psrun = env + BuildDir() + "/bin/psrun ";
  int status = -1;
  std::string out = Output(psrun + SourceDir() + "/tests/repro/cmap-resources.ps 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {"90ms-RKSJ-H found\n", "UniGB-UCS2-H found\n", "Identity-H found\n"})
    EXPECT_TRUE(Has(out, line)) << line << out;
  EXPECT_FALSE(Has(out, "count of CMaps by resourceforall: 0\n")) << out;

  t.Write("job.ps",
          "/Identity-H /CMap findresource /CMapName get ==\n"
          "/90ms-RKSJ-V /CMap findresource dup /CMapName get == /WMode get ==\n"
          "{ /Quor-Nowhere-H /CMap findresource } stopped { $error /errorname get == } if\n"
          "{ /Identity-H /CIDFont findresource } stopped { $error /errorname get == } if\n");
  out = Output(psrun + t.At("job.ps") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "/Identity-H\n/90ms-RKSJ-V\n1\n/undefinedresource\n/undefinedresource\n");
}

// The fixture's job through the PDF output gives a valid PDF.
TEST(PsrunCIDResources, TheFixtureMakesAPDF) {
  if (!std::ifstream("/usr/share/poppler/cMap/Identity-H").good()) GTEST_SKIP() << "poppler-data";
  TempFolder t;
  int status = -1;
  std::string out = Output("env TMPDIR=" + t.path + " " + BuildDir() + "/bin/psrun --pdf " + t.At("out.pdf") + " " +
                               SourceDir() + "/tests/repro/cmap-resources.ps 2>&1",
                           &status);
  ASSERT_EQ(status, 0) << out;
  std::string check = Output("qpdf --check " + t.At("out.pdf") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
}

}  // namespace QUOR_UNITY_ID
}  // namespace
