// Test helper: a bound module in folders of its own. The host library is
// found through paxhost.conf, the settings live in paxhost.ini there, the
// boxes the module showed are read back from its log, and TIFF items are
// written with libtiff.
#pragma once
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "linkmodule/binding.h"
#include "linkmodule/callbacks.h"
#include "linkmodule/paxhost/hostlib.h"
#include "linkmodule/printerroute.h"
#include "platform/settings.h"
#include "tests/envscope.h"
#include "tests/tempdir.h"

namespace linktest {

// Pixel (x, y) of a test page: 0 or 1 for 1 bit, a byte per sample else.
using Pattern = std::function<uint8_t(int32_t x, int32_t y, int32_t sample)>;

struct PageForm {
  int32_t width = 0, height = 0, bits = 1, dpi = 300;
};

inline uint8_t Stripes(int32_t x, int32_t y, int32_t s) { return static_cast<uint8_t>((x / 7 + y / 5 + s) % 3 == 0); }

// A TIFF of the pages (1 bit: min-is-white, 1 is black; 8 bits grey; 24 bits RGB).
inline bool WriteTiff(const std::string& path, const std::vector<PageForm>& pages, const Pattern& pattern = Stripes) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  for (const PageForm& p : pages) {
    int32_t samples = p.bits == 24 ? 3 : 1;
    int32_t bps = p.bits == 24 ? 8 : p.bits;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 p.bits == 1 ? PHOTOMETRIC_MINISWHITE : p.bits == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    if (p.dpi > 0) {  // 0: the page states no resolution
      TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(p.dpi));
      TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(p.dpi));
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    for (int32_t y = 0; y < p.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int32_t x = 0; x < p.width; ++x) {
        if (p.bits == 1) {
          if (pattern(x, y, 0)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          for (int32_t s = 0; s < samples; ++s) row[x * samples + s] = pattern(x, y, s);
        }
      }
      if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
        TIFFClose(t);
        return false;
      }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return true;
}

inline std::string RunText(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The module bound to the host library, with its own folders.
class LinkTest : public ::testing::Test {
 public:
  void SetUp() override {
    env.Set("XDG_CONFIG_HOME", dir.At("config"));
    env.Set("XDG_STATE_HOME", dir.At("state"));
    env.Set("XDG_DATA_DIRS", dir.At("nodata"));
    env.Set("TMPDIR", dir.At("tmp"));
    if (const char* busData = std::getenv("LINKMODULE_BUS_DATA"))
      env.Set("XDG_DATA_HOME", busData);
    else
      env.Set("XDG_DATA_HOME", dir.At("data"));
    dir.MakeFolder("tmp");
    dir.MakeFolder("out");
    dir.MakeFolder("state");
    // A case that runs again in the same folders starts afresh.
    std::remove(dir.At("state/quorinth/quillet.log").c_str());
    std::remove(dir.At("config/quorinth/paxhost.ini").c_str());
    paxhost::ResetHost();
    quillet::ResetSystemForTest();
    WriteHostConfig(std::string("[Directories]\nMaxUtilities=") + PAXHOST_FOLDER +
                    "\n[MaxLink32DllName]\nMaxLink32DllName=libpaxhost.so\n");
    Setting("Viewer", "/bin/true");
    Setting("Output_Path", dir.At("out"));
  }
  void TearDown() override {
    if (initialised) {
      if (started) paxhost::CallTerm();
      PAXLINK_Uninitialize();
    }
    paxhost::ResetHost();
    quillet::ResetSystemForTest();
    RemoveServiceFile();
  }

  void WriteHostConfig(const std::string& text) { dir.Write("config/quorinth/paxhost.conf", text); }
  void Setting(const std::string& key, const std::string& value) {
    SettingsFile s(dir.At("config/quorinth/paxhost.ini"));
    s.Refresh();
    s.Set(quillet::kSection, key, value);
    s.Save();
  }
  void RemoveSetting(const std::string& key) {
    SettingsFile s(dir.At("config/quorinth/paxhost.ini"));
    s.Refresh();
    s.Remove(quillet::kSection, key);
    s.Save();
  }
  std::string ReadSetting(const std::string& key) {
    SettingsFile s(dir.At("config/quorinth/paxhost.ini"));
    s.Refresh();
    std::string v = "<absent>";
    s.Get(quillet::kSection, key, &v);
    return v;
  }
  std::string ServiceFile() {
    return std::string(std::getenv("XDG_DATA_HOME")) + "/dbus-1/services/org.quorinth.QuorScrivan.service";
  }
  // The server's service file naming the program with its arguments.
  void WriteServiceFile(const std::string& exec) {
    std::string text = "[D-BUS Service]\nName=org.quorinth.QuorScrivan\nExec=" + exec + "\n";
    std::string path = ServiceFile();
    std::string folder = path.substr(0, path.rfind('/'));
    ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "'").c_str()));
    std::ofstream(path) << text;
  }
  void RemoveServiceFile() { std::remove(ServiceFile().c_str()); }

  // Initialises and starts the module as the host does.
  int32_t Bind() {
    int32_t code = PAXLINK_Initialize();
    initialised = code == 0;
    return code;
  }
  int32_t Start() {
    int32_t code = paxhost::CallInit();
    started = code == 0;
    return code;
  }
  void BindAndStart() {
    ASSERT_EQ(0, Bind());
    ASSERT_EQ(0, Start());
  }
  // The boxes the module showed: "CAPTION|TEXT".
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const std::string& line : Lines(dir.Read("state/quorinth/quillet.log")))
      if (line.rfind("Box ", 0) == 0) out.push_back(line.substr(4));
    return out;
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const std::string& b : Boxes()) out.push_back(b.substr(b.find('|') + 1));
    return out;
  }

  TempFolder dir;
  EnvScope env;
  bool initialised = false, started = false;
};

}  // namespace linktest
