// Tests of the font-outline device: resolution, its name cache, hooks, enumeration and PFB segment streams.
#include "interp/stream/fontdevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interp/memory/caches.h"
#include "interp/memory/params.h"
#include "interp/stream/devices.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "tests/errorname.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

// A PFB segment header.
std::string Segment(int type, const std::string& data) {
  std::string h = {static_cast<char>(0x80), static_cast<char>(type)};
  uint32_t n = static_cast<uint32_t>(data.size());
  // The length goes out least significant byte first: 2000 is 0x7D0, so its four bytes are D0 07
  // 00 00.
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return h + data;
}

// The end mark is two bytes long and carries no length field, unlike what Segment builds.
const std::string kEnd = {static_cast<char>(0x80), 3};

// Values repeat with a period of 23, so a block delivered at a shifted offset differs from the
// expected text unless the shift is a multiple of 23. Starting from '\x01' the run covers 1 to 23,
// which takes in line feed and carriage return, so newline translation would show too.
std::string Bytes(size_t n, char first) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i % 23));
  return s;
}

struct FontDeviceTest : ::testing::Test {
  TempFolder t;
  std::string fonts, more;
  // Devices and streams are process-wide state, so it is rebuilt before each test. Both folders
  // are made before the font device is given their paths, and "fonts" comes first in the search
  // list.
  void SetUp() override {
    StartTestMemory();
    ResetNamedCaches();
    ResetParamSets();
    ResetStreams();
    ResetFileDevices();
    NewOSDevice();
    t.MakeFolder("fonts");
    t.MakeFolder("more");
    fonts = t.At("fonts");
    more = t.At("more");
    // The array and the list may be locals because the device copies the directories it is given.
    const char* dirs[] = {fonts.c_str(), more.c_str()};
    DirectoryList list{2, dirs};
    NewFontOutlineDevice(&list, "psres.upr");
    // NewFontOutlineDevice clears the lookup and enumerator hooks but not the resolver, so the
    // resolver is reset by hand here and again in TearDown.
    SetFontOutlineResolver(nullptr);
  }
  void TearDown() override { SetFontOutlineResolver(nullptr); }
  // The bytes the device delivers for a name, or "<none>".
  std::string Open(const std::string& name) {
    StreamRecord* s = OpenDeviceFile(name.c_str(), "r");
    if (!s) return "<none>";
    std::string r = ReadToEnd(s).bytes;
    s->procs->Close(s);
    return r;
  }
  std::string Resolve(const char* name, bool* hit = nullptr) {
    bool frees, outline, cached;
    const char* p = ResolveResourceName(name, &frees, &outline, &cached);
    if (hit) *hit = cached;
    std::string r = p ? p : "<none>";
    // The path is already copied into r, so the host text can go back when the callee says that it
    // belongs to the caller.
    if (frees) FreeHostText(const_cast<char*>(p));
    return r;
  }
};

TEST_F(FontDeviceTest, ResourceListNamesResolveToFiles) {
  t.Write("fonts/psres.upr",
          "PS-Resources-1.0\nFontOutline\nEncoding\n.\n"
          "FontOutline\nCourier=files/cour.pfa\n.\n"
          "Encoding\nLatin=files/latin.enc\n.\n");
  t.Write("fonts/files/cour.pfa", "%!PS-AdobeFont-1.0: Courier\n");
  t.Write("fonts/files/latin.enc", "/Latin [ ] def\n");
  struct Row {
    const char* name;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"%genericresource%Font/Courier", "%!PS-AdobeFont-1.0: Courier\n"},
      {"%genericresource%FontOutline/Courier", "%!PS-AdobeFont-1.0: Courier\n"},
      {"%genericresource%Courier", "%!PS-AdobeFont-1.0: Courier\n"},
      {"%genericresource%Encoding/Latin", "/Latin [ ] def\n"},
      {"%genericresource%Font/Times", "<none>"},
      {"%genericresource%Font/", "<none>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string got;
    EXPECT_EQ(ErrorNameOf([&] { got = Open(r.name); }), "");
    EXPECT_EQ(got, r.bytes);
  }
  bool hit = false;
  // The Open calls above used these same three spellings, so each is already cached under its own
  // key when it is resolved here.
  EXPECT_EQ(Resolve("Font/Courier", &hit), t.At("fonts/files/cour.pfa"));
  EXPECT_TRUE(hit);  // served from the cache, keyed by the name as given
  EXPECT_EQ(Resolve("FontOutline/Courier", &hit), t.At("fonts/files/cour.pfa"));
  EXPECT_TRUE(hit);
  EXPECT_EQ(Resolve("Courier", &hit), t.At("fonts/files/cour.pfa"));
  EXPECT_TRUE(hit);
  const char* rest = nullptr;
  EXPECT_EQ(FindDeviceWithFile("%genericresource%Font/Courier", &rest), FontOutlineDevice());
  EXPECT_EQ(FindDeviceWithFile("%genericresource%Font/Times", &rest), nullptr);
  FileStatusRecord st{};
  ASSERT_TRUE(NamedFileStatus("%genericresource%Font/Courier", &st));
  // The Courier line is 27 characters and a line feed, which makes 28 bytes, counted as one page.
  EXPECT_EQ(st.bytes, 28);
  EXPECT_EQ(st.pages, 1);
}

TEST_F(FontDeviceTest, OnlyReadingIsAllowed) {
  t.Write("more/Courier", "font");
  // "r+" is in the list because it asks for writing as well as reading.
  for (const char* access : {"w", "a", "r+", "w+"}) {
    SCOPED_TRACE(access);
    EXPECT_EQ(ErrorNameOf([&] { OpenDeviceFile("%genericresource%Font/Courier", access); }), "invalidfileaccess");
  }
  EXPECT_EQ(ErrorNameOf([] { DeleteNamedFile("%genericresource%Font/Courier"); }), "undefined");
  EXPECT_EQ(ErrorNameOf([] { RenameNamedFile("%genericresource%Font/Courier", "%genericresource%Font/X"); }),
            "undefined");
  // The unchanged text proves that the refused "w" did not truncate the file and that the refused
  // delete and rename left it in place.
  EXPECT_EQ(t.Read("more/Courier"), "font");
}

TEST_F(FontDeviceTest, DirectoriesAreSearchedWithOnePathPart) {
  // The file lies in the second directory alone, so finding it shows that the search goes on after
  // a miss in the first.
  t.Write("more/Courier", "from more");
  t.Write("secret", "not a font");
  EXPECT_EQ(Open("%genericresource%Font/Courier"), "from more");
  // "secret" really exists one level above the font folders, so a plain path join would open it;
  // the answer must come from refusing names of more than one part. The bare ".." below has no
  // separator and must fail too.
  EXPECT_EQ(Open("%genericresource%Font/../secret"), "<none>");
  EXPECT_EQ(Open("%genericresource%Font/.."), "<none>");
}

TEST_F(FontDeviceTest, NameCacheReplacesTheOldestEntry) {
  // The loop runs to kFontNameCacheSize inclusive, giving 51 files F0 to F50: fifty to fill the
  // cache and one to push an entry out.
  for (int i = 0; i <= kFontNameCacheSize; ++i) t.Write("fonts/F" + std::to_string(i), "x");
  for (int i = 0; i < kFontNameCacheSize; ++i) {
    bool hit = true;
    EXPECT_NE(Resolve(("F" + std::to_string(i)).c_str(), &hit), "<none>");
    EXPECT_FALSE(hit);
  }
  bool hit = false;
  Resolve("F0", &hit);
  EXPECT_TRUE(hit);  // a hit does not renew the entry
  Resolve(("F" + std::to_string(kFontNameCacheSize)).c_str(), &hit);
  EXPECT_FALSE(hit);
  // F1 is asked before F0 on purpose: resolving the evicted F0 caches it again, and that would
  // replace F1, by then the oldest entry.
  Resolve("F1", &hit);
  EXPECT_TRUE(hit);
  Resolve("F0", &hit);
  EXPECT_FALSE(hit);  // the first one cached was replaced
}

// The text has static storage because the lookup hook and the resolver hand out its address, which
// must stay valid after they return.
char g_staticPath[256];
std::vector<std::string> g_hookCalls;

// The hook has three answers: borrowed text with *owned set to 0, a fresh copy with *owned left at
// its initial 1 so that the caller frees it, and null for an unknown name.
char* TestLookup(const char* name, const char* category, int32_t* owned) {
  g_hookCalls.push_back(std::string(category) + "/" + name);
  if (std::string(name) == "Static") {
    *owned = 0;
    return g_staticPath;
  }
  if (std::string(name) == "Owned") return CopyHostText(g_staticPath);
  return nullptr;
}

const char* TestResolver(const char* name) {
  g_hookCalls.push_back(std::string("resolver ") + name);
  return g_staticPath;
}

TEST_F(FontDeviceTest, LookupHookAndResolverAreAskedInTurn) {
  // The file sits outside both font folders, so it can be reached through the hooks but not
  // through the directory search.
  t.Write("hooked.pfa", "hooked");
  std::snprintf(g_staticPath, sizeof g_staticPath, "%s", t.At("hooked.pfa").c_str());
  g_hookCalls.clear();
  SetFontFileLookup(TestLookup);
  EXPECT_EQ(Open("%genericresource%Font/Static"), "hooked");
  EXPECT_EQ(Open("%genericresource%CIDFont/Owned"), "hooked");
  EXPECT_EQ(Open("%genericresource%Font/Missing"), "<none>");
  // The category "Font" arrives at the hook as "FontOutline", while "CIDFont" is passed on
  // unchanged.
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"FontOutline/Static", "CIDFont/Owned", "FontOutline/Missing"}));
  SetFontOutlineResolver(TestResolver);
  g_hookCalls.clear();
  bool hit = true;
  EXPECT_EQ(Resolve("Font/Substituted", &hit), t.At("hooked.pfa"));
  EXPECT_FALSE(hit);
  EXPECT_EQ(Resolve("Font/Substituted", &hit), t.At("hooked.pfa"));
  EXPECT_FALSE(hit);  // substitutes are not cached
  EXPECT_EQ(Resolve("Encoding/Substituted", &hit), "<none>");  // only for font outlines
  // The first pair of calls appears twice because the second Resolve asked both hooks again, which
  // confirms that the substitute was not cached. The Encoding request stops after the lookup hook.
  EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"FontOutline/Substituted", "resolver Substituted",
                                                   "FontOutline/Substituted", "resolver Substituted",
                                                   "Encoding/Substituted"}));
  // Status finds the substitute as Open does, so that a resource status
  // check before loading sees it; other categories never reach the resolver.
  FileStatusRecord st{};
  ASSERT_TRUE(NamedFileStatus("%genericresource%Font/Substituted", &st));
  EXPECT_EQ(st.bytes, 6);
  EXPECT_EQ(Open("%genericresource%Font/Substituted"), "hooked");
  g_hookCalls.clear();
  FileStatusRecord none{};
  EXPECT_FALSE(NamedFileStatus("%genericresource%Encoding/Substituted", &none));
  EXPECT_EQ(g_hookCalls, std::vector<std::string>{"Encoding/Substituted"});  // the lookup hook, not the resolver
  SetFontFileLookup(nullptr);
}

struct Collected {
  std::vector<std::string> names;
};

// Answering 0 keeps the enumeration going. The name is copied into a string, so the pointer need
// not outlive the call.
int32_t Collect(const char* name, void* data) {
  static_cast<Collected*>(data)->names.push_back(name);
  return 0;
}

std::vector<std::string> g_enumeratorCalls;

int32_t TestEnumerator(const char* pattern, const char* category, const char* devicePrefix, const char* reported,
                       ResourceNameVisitProc visit, void* data) {
  g_enumeratorCalls.push_back(std::string(pattern) + "|" + category + "|" + (devicePrefix ? devicePrefix : "null") +
                              "|" + reported);
  // The hook itself must put the reported prefix before its name. It does not filter by pattern,
  // so "FromShell" turns up even for "T*".
  std::string name = std::string(reported) + "FromShell";
  visit(name.c_str(), data);
  return 0;
}

TEST_F(FontDeviceTest, EnumerationReportsResourceNames) {
  t.Write("fonts/psres.upr",
          "PS-Resources-1.0\nFontOutline\n.\nFontOutline\nTimes-Roman=tr\nTimes-Bold=tb\nCourier=c\n.\n");
  SetFontFileEnumerator(TestEnumerator);
  g_enumeratorCalls.clear();
  Collected c;
  EXPECT_EQ(EnumerateNamedFiles("%genericresource%FontOutline/T*", Collect, &c), 0);
  // Names come in the order of the list file, with the shell's after them, and a query for
  // "FontOutline/" is reported back as "Font/". No file tr, tb or c is written, so the names come
  // from the list without a check that the files exist.
  EXPECT_EQ(c.names, (std::vector<std::string>{"%genericresource%Font/Times-Roman", "%genericresource%Font/Times-Bold",
                                               "%genericresource%Font/FromShell"}));
  Collected all;
  EXPECT_EQ(EnumerateNamedFiles("%genericresource%Font/", Collect, &all), 0);
  // Three names from the list and one from the shell; the empty name part was passed to the hook
  // as "*".
  EXPECT_EQ(all.names.size(), 4u);
  EXPECT_EQ(g_enumeratorCalls,
            (std::vector<std::string>{"T*|FontOutline|%genericresource%|%genericresource%Font/",
                                      "*|FontOutline|%genericresource%|%genericresource%Font/"}));
  SetFontFileEnumerator(nullptr);
}

TEST_F(FontDeviceTest, PfbFilesReadAsTheirSegmentData) {
  std::string ascii1 = Bytes(100, 'a'), binary = Bytes(2000, '\x01'), ascii2 = Bytes(532, 'A');
  t.Write("fonts/Segmented", Segment(1, ascii1) + Segment(2, binary) + Segment(1, ascii2) + kEnd);
  std::string plain = "%!PS-AdobeFont-1.0: Plain\n";
  t.Write("fonts/Plain", plain);
  // This starts with the 0x80 mark, but its type is 2 and not 1, so the file must be delivered
  // raw. The explicit length keeps the literal to its two bytes.
  std::string notWrapped = std::string("\x80\x02", 2) + "rest";
  t.Write("fonts/Binary", notWrapped);
  // A lone mark byte ends the file before a segment type can be read, and that byte must still be
  // delivered.
  t.Write("fonts/Short", std::string("\x80", 1));
  struct Row {
    const char* name;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"%genericresource%Font/Segmented", ascii1 + binary + ascii2},
      {"%genericresource%Font/Plain", plain},
      {"%genericresource%Font/Binary", notWrapped},
      {"%genericresource%Font/Short", std::string("\x80", 1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Open(r.name), r.bytes);
  }
  // 100 + 2000 + 532 data bytes; the three six-byte headers and the end mark are not counted.
  EXPECT_EQ(Open("%genericresource%Font/Segmented").size(), 2632u);
  // Other categories are delivered as they are.
  t.Write("fonts/Other", Segment(1, "x"));
  EXPECT_EQ(Open("%genericresource%Encoding/Other"), Segment(1, "x"));
}

TEST_F(FontDeviceTest, PfbBlocksCrossSegmentBoundaries) {
  std::string ascii1 = Bytes(100, 'a'), binary = Bytes(2000, '\x01'), ascii2 = Bytes(532, 'A');
  std::string data = ascii1 + binary + ascii2;
  t.Write("fonts/Segmented", Segment(1, ascii1) + Segment(2, binary) + Segment(1, ascii2) + kEnd);
  StreamRecord* s = OpenDeviceFile("%genericresource%Font/Segmented", "r");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->procs->name, "Pfb");
  std::string block(1000, '\0');
  // Reading a byte and pushing it back must leave the position at 0, so the first block below
  // starts with that same 'a'.
  EXPECT_EQ(StreamGetChar(s), 'a');
  EXPECT_EQ(s->procs->UngetChar('a', s), 'a');
  // This block takes all 100 bytes of the first segment and 900 of the second. The next one stays
  // inside the second segment, and the last takes its remaining 100 bytes and the 532 of the
  // third, hence 632.
  EXPECT_EQ(s->procs->ReadBlock(block.data(), 1, 1000, s), 1000);
  EXPECT_EQ(block, data.substr(0, 1000));
  EXPECT_EQ(s->procs->ReadBlock(block.data(), 1, 1000, s), 1000);
  EXPECT_EQ(block, data.substr(1000, 1000));
  EXPECT_EQ(s->procs->ReadBlock(block.data(), 1, 1000, s), 632);
  // Bytes after the first 632 still hold the previous block, so they are left out of the
  // comparison.
  EXPECT_EQ(block.substr(0, 632), data.substr(2000));
  EXPECT_TRUE(s->flags & kStreamEOF);
  // Seeking to the start must also reset the segment state and end-of-file condition, or the
  // second pass would not repeat the data.
  EXPECT_EQ(s->procs->Seek(s, 0, 0), 0);
  EXPECT_EQ(ReadToEnd(s).bytes, data);
  EXPECT_EQ(s->procs->Close(s), 0);
}

TEST_F(FontDeviceTest, DamagedPfbDataStaysInBounds) {
  std::string head = Segment(1, "abc");
  struct Row {
    const char* name;
    std::string file;
    std::string bytes;
  };
  const std::string huge = std::string("\x80\x02", 2) + std::string("\xff\xff\xff\xff", 4) + "zz";
  // The header announces 16 bytes but two follow. Lengths are passed explicitly because the
  // literal contains zero bytes.
  const std::string longer = std::string("\x80\x02", 2) + std::string("\x10\x00\x00\x00", 4) + "zz";
  // A header that cannot be accepted is delivered with all that follows it as plain data, whereas
  // the end mark stops the stream and hides the rest of the file.
  const std::vector<Row> rows = {
      {"length with the top bit: the rest as it is", head + huge, "abc" + huge},
      {"segment longer than the file", head + longer, "abczz"},
      {"header cut short", head + std::string("\x80\x01\x05", 3), "abc" + std::string("\x80\x01\x05", 3)},
      {"unknown segment type", head + std::string("\x80\x07", 2) + "q", "abc" + std::string("\x80\x07", 2) + "q"},
      {"no end segment", head, "abc"},
      {"data after the end segment", head + kEnd + "junk", "abc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    t.Write("fonts/Damaged", r.file);
    StreamRecord* s = OpenDeviceFile("%genericresource%Font/Damaged", "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadToEnd(s).bytes, r.bytes);
    EXPECT_EQ(StreamGetChar(s), -1);
    // The same bytes are read again with ReadBlock, since reading by character and by block must
    // agree on damaged input. 64 bytes exceed the longest row, which delivers 11.
    s->procs->Seek(s, 0, 0);
    std::string block(64, '\0');
    int32_t n = s->procs->ReadBlock(block.data(), 1, 64, s);
    EXPECT_EQ(block.substr(0, static_cast<size_t>(n)), r.bytes);
    s->procs->Close(s);
  }
}

TEST_F(FontDeviceTest, FontFoldersAreReadableToJobs) {
  t.Write("fonts/Courier", "font");
  // A separate temporary folder, no resource folders and no job input leave the font device's own
  // grant as the reason why the reads below succeed.
  TempFolder temp;
  const char* temps[] = {temp.path.c_str()};
  DirectoryList tempList{1, temps};
  SetFileAccessFolders(FileAccessFolders::Temporary, &tempList);
  SetFileAccessFolders(FileAccessFolders::Resources, nullptr);
  SetJobInputFile(nullptr);
  std::string got;
  EXPECT_EQ(ErrorNameOf([&] { got = Open("%os%" + t.At("fonts/Courier")); }), "");
  EXPECT_EQ(got, "font");
  // This test writes no list file, so what counts is that no access error is raised, not what Open
  // returns.
  EXPECT_EQ(ErrorNameOf([&] { Open("%os%" + t.At("fonts/psres.upr")); }), "");
  EXPECT_EQ(ErrorNameOf([&] { OpenDeviceFile(("%os%" + t.At("fonts/Courier")).c_str(), "w"); }),
            "invalidfileaccess");
}

}  // namespace QUOR_UNITY_ID
}  // namespace
