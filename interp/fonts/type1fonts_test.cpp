// The Type 1 technologies over a recording fake engine: checks at definefont, charstrings handed to the engine, the callbacks.
#include "interp/fonts/type1fonts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/technologies.h"
#include "interp/fonts/type1build.h"
#include "interp/fonts/type1desc.h"
#include "interp/names.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {

// What the engine saw of each build.
struct Seen {
  std::string glyph;  // the glyph's name, or the CID in decimal
  std::string charstring;
  int32_t lenIV;
  Type1Description description;
};

struct FakeType1Engine {
  std::vector<Seen> builds;
  // Run at each build: the callbacks under test.
  std::vector<int32_t> otherSubrCall;  // n args, m: empty for none
  std::vector<Fixed> otherSubrResults;
  int32_t otherSubrAnswer = 0;
  std::vector<int32_t> seacCodes;
  std::vector<std::string> components;
};
FakeType1Engine* g_engine = nullptr;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

int32_t Create(const void*, const Fixed*, const Fixed*, const int32_t*, FontProgramCallbacks*, void** instance, void*) {
  *instance = g_engine;
  return 0;
}
int32_t Destroy(void*, FontProgramCallbacks*, void*) { return 0; }

int32_t Record(FontProgramCallbacks* callbacks, void* program, void* result) {
  auto* p = static_cast<Type1GlyphProgram*>(program);
  auto* r = reinterpret_cast<Type1BuildRecord*>(reinterpret_cast<char*>(p) - offsetof(Type1BuildRecord, program));
  Seen seen;
  PSObject key;
  GetGlyphKeyObject(&r->build.glyph, &key);
  if (IsType(key, PSObjectType::Name)) {
    const NameRecord* n = NameOf(key);
    seen.glyph.assign(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  } else {
    seen.glyph = std::to_string(ObjectIntValue(key));
  }
  seen.charstring.assign(reinterpret_cast<const char*>(p->charstring), r->length);
  auto* d = static_cast<const Type1Description*>(r->build.instance->descriptor->engineData);
  seen.lenIV = d->lenIV;
  seen.description = *d;
  g_engine->builds.push_back(seen);
  if (!g_engine->otherSubrCall.empty()) {
    std::vector<Fixed> area;
    int32_t n = g_engine->otherSubrCall[0];
    for (int32_t k = 0; k < n; ++k) area.push_back((k + 1) << 16);
    area.push_back(g_engine->otherSubrCall[1] << 16);
    g_engine->otherSubrAnswer = callbacks->otherSubrs(n + 1, area.data(), nullptr);
    g_engine->otherSubrResults = area;
  }
  for (int32_t code : g_engine->seacCodes) {
    uint32_t length = 0;
    const uint8_t* bytes = callbacks->fetch(2, code, &length, nullptr);
    g_engine->components.push_back(bytes ? Hex(std::string(reinterpret_cast<const char*>(bytes), length)) : "(null)");
  }
  auto* res = static_cast<GlyphResult*>(result);
  res->metrics[2] = 5 << 16;
  return 0;
}
int32_t Metrics(void*, FontProgramCallbacks* c, void* program, void* result, void*) { return Record(c, program, result); }
int32_t Outline(void*, FontProgramCallbacks* c, void* program, void* result, const OutlineSink*, int32_t, void*) {
  return Record(c, program, result);
}

std::string Font(const char* name) { return "/usr/share/fonts/type1/urw-base35/" + std::string(name) + ".t1"; }

// name -> hex of the plain charstring, from the test's own decoder.
std::map<std::string, std::string> Decoded(const std::string& font) {
  std::map<std::string, std::string> out;
  std::string command = "/usr/bin/python3 " + SourceDir() + "/tests/t1decode.py " + font;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[70000];
  while (fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name, hex;
    in >> name >> hex;
    out[name] = hex;
  }
  pclose(p);
  return out;
}

class Type1FontsTest : public ::testing::Test {
 protected:
  FakeHost host;
  FakeType1Engine engine;
  FontEngineProcs procs{};
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    AddFileAccessFolder(FileAccessFolders::Fonts, "/usr/share/fonts/type1/urw-base35");
    g_engine = &engine;
    procs.createInstance = Create;
    procs.destroyInstance = Destroy;
    procs.buildMetrics = Metrics;
    procs.buildOutline = Outline;
    procs.version = 103;
    for (int32_t key : {1, 4, 5, 6, 9}) {
      FontTechnology* t = FindFontTechnology(key);
      ASSERT_NE(t, nullptr) << key;
      t->engine = &procs;
    }
  }
  void TearDown() override {
    PurgeFontDescriptors();
    g_engine = nullptr;
    ForgetHostInterpreter();
  }
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
};

TEST_F(Type1FontsTest, EveryGlyphOfAURWFontReachesTheEngineDecrypted) {
  std::string file = Font("NimbusSans-Regular");
  if (!std::ifstream(file)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::map<std::string, std::string> expected = Decoded(file);
  ASSERT_GT(expected.size(), 800u);
  std::string shows;
  for (const auto& [name, hex] : expected) shows += "/" + name + " glyphshow ";
  EXPECT_EQ(Job("(" + file + ") run /NimbusSans-Regular findfont 10 scalefont setfont 0 0 moveto " + shows +
                "(done) print"),
            "done");
  std::map<std::string, std::string> seen;
  for (const Seen& s : engine.builds) seen[s.glyph] = Hex(s.charstring);
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [name, hex] : expected) EXPECT_EQ(seen[name], hex) << name;
}

}  // namespace
