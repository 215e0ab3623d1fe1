// The printers of printers.conf and the device contexts made for them.
#include "pdfprinter/printers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/xdg.h"
#include "tests/jpegtools.h"

namespace pdfprinter {
namespace {

// Checks the parser on a literal text, then CreateDC against real files in a temporary
// configuration folder. The second test points XDG_CONFIG_HOME at that folder and rewrites
// printers.conf between steps, relying on each call to read it again. Its last lines put the
// variable back, since the environment belongs to the whole process.
TEST(Printers, FileOrderCommentsAndGroupsWithoutDriver) {
  auto found = ParsePrinters(
      "# printers\n[Office Laser]\nDriver=Laser 5\n\n[No driver]\nPort=LPT1:\n"
      "[Quorinth Scribex PDF]\n ; its port\n Driver = Quorinth Scribex \nPort=FILE:\n[]\nDriver=x\n");
  // Two of the four groups remain: [No driver] lacks a driver and [] lacks a name.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Office Laser");
  EXPECT_EQ(found[0].driver, "Laser 5");
  EXPECT_EQ(found[1].name, "Quorinth Scribex PDF");
  EXPECT_EQ(found[1].driver, "Quorinth Scribex");
  EXPECT_EQ(found[1].port, "FILE:");
}

TEST(Printers, TheFileDecidesWhichContextsExist) {
  const std::string config = TestTempDir() + "/printers-config";
  RunShell("rm -rf '" + config + "' && mkdir -p '" + config + "'");
  const char* saved = getenv("XDG_CONFIG_HOME");
  // Copied at once, because the pointer from getenv may not survive the setenv below.
  const std::string old = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  // No file: the default printer alone.
  auto listed = ListPrinters();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, kDefaultPrinterName);
  EXPECT_NE(CreateDC(kDriverName, kDefaultPrinterName, "FILE:", nullptr), nullptr);
  // This request fails on the driver prefix; the next passes it but finds no printer of that name.
  EXPECT_EQ(CreateDC("Laser 5", kDefaultPrinterName, "FILE:", nullptr), nullptr);
  EXPECT_EQ(CreateDC(kDriverName, "Another", "FILE:", nullptr), nullptr);

  // A file without our driver: none; with it under another name: that one.
  ASSERT_TRUE(MakeFolders(config + "/quorinth"));
  { std::ofstream(config + "/quorinth/printers.conf") << "[Office Laser]\nDriver=Laser 5\n"; }
  // Once the file exists the default printer is no longer supplied, so only listed printers count.
  EXPECT_EQ(CreateDC(kDriverName, kDefaultPrinterName, "FILE:", nullptr), nullptr);
  { std::ofstream(config + "/quorinth/printers.conf") << "[Scans]\nDriver=Quorinth Scribex v2\n"; }
  auto dc = CreateDC("Quorinth Scribex v2", "Scans", "", nullptr);
  ASSERT_NE(dc, nullptr);
  dc::DevMode a4;
  a4.fields = dc::kDmPaperSize;
  a4.paperSize = 9;
  EXPECT_NE(CreateDC("Quorinth Scribex v2", "Scans", "", &a4), nullptr);
  EXPECT_TRUE(dc->ResetDC(a4));
  // 2100 tenths of a millimetre at 300 dots per inch, with 254 tenths to the inch: 630000 / 254 is
  // 2480 in whole numbers.
  EXPECT_EQ(dc->GetDeviceCaps(dc::kPhysicalWidth), 2100 * 300 / 254);
  EXPECT_EQ(dc->GetDeviceCaps(dc::kLogPixelsX), 300);
  EXPECT_EQ(dc->GetDeviceCaps(dc::kTechnology) & 1, 0) << "a printer, not a display";

  if (saved) setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace pdfprinter
