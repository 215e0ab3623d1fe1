// The font tests' places and fixtures.
#include "converter/fontfixture.h"

#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/shell.h"

// Gives the font tests their own places and small font files. The FontPlaces constructor points
// the paths into the test folder, resets the shell state and installs its view, so it has to come
// before the code under test and outlive it.
const char* const kX11Type1 = "/usr/share/fonts/X11/Type1";

FontPlaces::FontPlaces(const TempFolder& t) {
  ProgramPaths& p = Paths();
  p.settingsFile = t.At("config/quorvapr.conf");
  p.configFolder = t.At("config");
  p.dataFolder = t.At("data");
  Shell() = ShellState{};
  Prefs() = Preferences{};
  FontPathSet& f = FontPaths();
  f.fontMapsFile = t.At("cache/fontmaps.conf");
  f.dataFile = t.At("config/qtmdata.dat");
  f.resourceListFolder = t.At("data/fonts");
  f.cidFontFolders = {t.At("data/fonts/CIDFont")};
  f.cmapFolders = {t.At("data/fonts/CMap")};
  f.programFontFolder = t.At("data/fonts");
  f.defaultFontFolder = t.At("system");
  f.chooserFolder = t.path;
  SetFontFolderTable({});
  SetView(&view);
}

FontPlaces::~FontPlaces() {
  // The view is a member of this object, so the shell must let go of it before it is destroyed.
  SetView(nullptr);
  SetFontFolderTable({});
}

std::string MakePfb(const std::string& text) {
  auto header = [](int type, size_t length) {
    std::string h = {'\x80', static_cast<char>(type)};
    // The length goes out as four bytes, lowest first: 16 becomes 10 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return h;
  };
  std::string binary(16, '\x5A');
  return header(1, text.size()) + text + header(2, binary.size()) + binary + std::string("\x80\x03", 2);
}

std::string URWPfb(const std::string& name) { return ReadHostFile(std::string(kX11Type1) + "/" + name); }
