// Tests of the file devices, the host device "os" and the job file-access policy.
#include "interp/stream/devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interp/memory/caches.h"
#include "interp/memory/params.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "tests/errorname.h"
#include "tests/filetest.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/tempdir.h"

namespace {

// Each test starts from fresh memory, caches, parameter sets and streams before the "os" device is
// started on the temp folder, because the device list and access policy are shared by the whole
// process. Both folders are members, so they exist before SetUp runs and outlast TearDown.
struct DeviceTest : ::testing::Test {
  TempFolder temp;     // the job's temporary folder
  TempFolder outside;  // a folder the job may not reach
  void SetUp() override {
    StartTestMemory();
    ResetNamedCaches();
    ResetParamSets();
    ResetStreams();
    StartOSDevice(temp.path);
  }
  // Runs even when a fatal assertion leaves the test body early, so a test that stopped with the
  // switch on cannot open up the policy for the next one.
  void TearDown() override { SetUnrestrictedFileAccess(false); }
};

// The cast keeps bytes above 127 from reaching the stream as negative values where char is signed.
// Callers close the stream before they look at the file.
void Put(StreamRecord* s, const std::string& text) {
  for (char c : text) StreamPutChar(static_cast<uint8_t>(c), s);
}

TEST_F(DeviceTest, DeviceNamesResolve) {
  // The name begins with "os" and the device borrows the procs of "os", so only a comparison of
  // the whole name tells the two apart.
  FileDevice other{nullptr, kDeviceMounted, 5, "osx", OSDevice()->procs};
  AddFileDevice(&other);
  struct Row {
    const char* name;
    FileDevice* device;
    const char* rest;  // null: none
  };
  // "%o%a" is a shortened "os" and "%osx%a" a lengthened one; neither may resolve to "os". "%os"
  // shows that the second "%" may be missing, which leaves an empty rest rather than a null one.
  const std::vector<Row> rows = {
      {"%os%/tmp/x", OSDevice(), "/tmp/x"},
      {"%os%", OSDevice(), ""},
      {"%os", OSDevice(), ""},
      {"%osx%a", &other, "a"},
      {"%o%a", nullptr, nullptr},
      {"%xyz%a", nullptr, nullptr},
      {"plain/name", nullptr, "plain/name"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A marker that no row expects: if the call leaves rest unwritten, both branches below fail,
    // so null has to be stored explicitly for an unknown device.
    const char* rest = "unset";
    EXPECT_EQ(FindDeviceForName(r.name, &rest), r.device);
    if (r.rest) {
      ASSERT_NE(rest, nullptr);
      EXPECT_STREQ(rest, r.rest);
    } else {
      EXPECT_EQ(rest, nullptr);
    }
  }
  // Opening on an unknown device answers null and raises nothing, unlike deletefile, which raises
  // undefinedfilename for such a name.
  EXPECT_EQ(OpenDeviceFile("%xyz%a", "r"), nullptr);
}

TEST_F(DeviceTest, HostFilesThroughTheOSDevice) {
  std::string name = "%os%" + temp.At("job.txt");
  StreamRecord* s = OpenDeviceFile(name.c_str(), "w");
  ASSERT_NE(s, nullptr);
  Put(s, "hello world");
  EXPECT_EQ(s->procs->Close(s), 0);

  s = OpenDeviceFile(name.c_str(), "r");
  ASSERT_NE(s, nullptr);
  // Offset 6 lies just past "hello ", so what remains to be read is "world".
  EXPECT_EQ(s->procs->Seek(s, 6, 0), 0);
  EXPECT_EQ(ReadToEnd(s).bytes, "world");
  s->procs->Close(s);

  s = OpenDeviceFile(temp.At("job.txt").c_str(), "a");  // a plain name reaches "os" too
  ASSERT_NE(s, nullptr);
  Put(s, "!");
  s->procs->Close(s);
  EXPECT_EQ(temp.Read("job.txt"), "hello world!");

  FileStatusRecord st{};
  ASSERT_TRUE(NamedFileStatus(name.c_str(), &st));
  // The 11 bytes of "hello world" and the appended "!" make 12. A file smaller than a page still
  // counts as one page.
  EXPECT_EQ(st.bytes, 12);
  EXPECT_EQ(st.pages, 1);
  EXPECT_GT(st.created, 0);

  std::string renamed = "%os%" + temp.At("renamed.txt");
  EXPECT_EQ(ErrorNameOf([&] { RenameNamedFile(name.c_str(), renamed.c_str()); }), "");
  EXPECT_FALSE(temp.Exists("job.txt"));
  EXPECT_EQ(temp.Read("renamed.txt"), "hello world!");
  EXPECT_EQ(ErrorNameOf([&] { DeleteNamedFile(renamed.c_str()); }), "");
  EXPECT_FALSE(temp.Exists("renamed.txt"));
  // A missing file is an ordinary answer here: status gives false and the open below gives null,
  // where delete and rename would raise undefinedfilename.
  EXPECT_FALSE(NamedFileStatus(renamed.c_str(), &st));
  EXPECT_EQ(OpenDeviceFile(renamed.c_str(), "r"), nullptr);
}

TEST_F(DeviceTest, FileSystemOperationErrors) {
  temp.Write("a", "x");
  // Shares the procs of "os", so in the last row only the identity of the device differs, not what
  // it can do.
  FileDevice other{nullptr, kDeviceMounted | kDeviceHasNames, 5, "other", OSDevice()->procs};
  AddFileDevice(&other);
  std::string a = "%os%" + temp.At("a");
  struct Row {
    const char* name;
    std::string oldName, newName;  // empty new name: deletefile
    const char* error;
  };
  // The rows that rename onto another device or none start from the existing file a, so the error
  // must come from the new name and not from a missing old one. A plain new name, as in the third
  // row, is accepted beside a "%os%" old name.
  const std::vector<Row> rows = {
      {"delete a missing file", "%os%" + temp.At("none"), "", "undefinedfilename"},
      {"delete on no device", "%xyz%" + temp.At("a"), "", "undefinedfilename"},
      {"rename a missing file", "%os%" + temp.At("none"), temp.At("b"), "undefinedfilename"},
      {"rename onto no device", a, "%xyz%" + temp.At("b"), "undefinedfilename"},
      {"rename onto another device", a, "%other%" + temp.At("b"), "invalidfileaccess"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ErrorNameOf([&] {
                if (r.newName.empty()) {
                  DeleteNamedFile(r.oldName.c_str());
                } else {
                  RenameNamedFile(r.oldName.c_str(), r.newName.c_str());
                }
              }),
              r.error);
  }
  // None of the refused renames may have moved or removed the source.
  EXPECT_TRUE(temp.Exists("a"));
}

TEST_F(DeviceTest, HostErrorsMapToPostScriptErrors) {
  struct Row {
    int32_t host;
    int32_t code;
  };
  // Of these codes only 2 becomes undefinedfilename. Code 0 counts as a refusal, not as an
  // ioerror, so a failure that carries no host code still raises invalidfileaccess.
  const std::vector<Row> rows = {
      {2, kErrUndefinedFilename}, {13, kErrInvalidFileAccess}, {17, kErrInvalidFileAccess},
      {0, kErrInvalidFileAccess}, {5, kErrIOError},            {28, kErrIOError},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    EXPECT_EQ(HostErrorCode(r.host), r.code);
  }
  // An access text the host layer refuses.
  EXPECT_EQ(ErrorNameOf([&] { OpenDeviceFile(("%os%" + temp.At("f")).c_str(), "x"); }), "invalidfileaccess");
}

TEST_F(DeviceTest, JobFileAccessPolicy) {
  TempFolder fonts, input;
  temp.Write("in-temp", "t");
  outside.Write("out", "o");
  fonts.Write("Courier", "f");
  input.Write("job.ps", "j");
  input.Write("near.ps", "n");
  const char* fontList[] = {fonts.path.c_str()};
  DirectoryList fontDirs{1, fontList};
  // Folders are resolved at this call, so they must exist by now; one created later would have
  // been left out of the list.
  SetFileAccessFolders(FileAccessFolders::Fonts, &fontDirs);
  SetJobInputFile(input.At("job.ps").c_str());
  // The link's own name lies in the temporary folder but its target does not, so a check on the
  // text of the path alone would let it through.
  ASSERT_EQ(symlink(outside.At("out").c_str(), temp.At("link-out").c_str()), 0);

  enum Op { Read, Write, Append, Update, Delete, Rename, Status };
  struct Row {
    const char* name;
    Op op;
    std::string path;
    bool allowed;
  };
  // The last row builds a path that starts with the temporary folder and climbs out again: for an
  // outside folder ending in "/abc" it is "<temp>/../abc/x". Its file does not exist on the first
  // pass, so the check must also judge a path whose last part is missing.
  const std::vector<Row> rows = {
      {"read in temp", Read, temp.At("in-temp"), true},
      {"write in temp", Write, temp.At("new"), true},
      {"delete in temp", Delete, temp.At("in-temp"), true},
      {"rename in temp", Rename, temp.At("new"), true},
      {"read a font", Read, fonts.At("Courier"), true},
      {"read beside the job", Read, input.At("near.ps"), true},
      {"status beside the job", Status, input.At("near.ps"), true},
      {"write a font", Write, fonts.At("Courier"), false},
      {"append beside the job", Append, input.At("near.ps"), false},
      {"update beside the job", Update, input.At("near.ps"), false},
      {"delete a font", Delete, fonts.At("Courier"), false},
      {"read outside", Read, outside.At("out"), false},
      {"status outside", Status, outside.At("out"), false},
      {"write outside", Write, outside.At("new"), false},
      {"delete outside", Delete, outside.At("out"), false},
      {"rename outside", Rename, outside.At("out"), false},
      {"write through a link leading out", Write, temp.At("link-out"), false},
      {"dots leading out", Write, temp.At("../" + outside.path.substr(outside.path.rfind('/') + 1) + "/x"), false},
  };
  // The second pass repeats every row with the switch on, where all must succeed. That shows the
  // refusals of the first pass came from the policy and not from a bad path.
  for (bool unrestricted : {false, true}) {
    SetUnrestrictedFileAccess(unrestricted);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (unrestricted ? " (unrestricted)" : ""));
      // Rows delete, rename or truncate these files, so they are written anew for each row;
      // otherwise the outcome would depend on the order of the rows.
      temp.Write("in-temp", "t");
      outside.Write("out", "o");
      fonts.Write("Courier", "f");
      std::string name = "%os%" + r.path;
      bool statusFound = false;
      std::string error = ErrorNameOf([&] {
        StreamRecord* s = nullptr;
        switch (r.op) {
          case Read:
            s = OpenDeviceFile(name.c_str(), "r");
            break;
          case Write:
            s = OpenDeviceFile(name.c_str(), "w");
            break;
          case Append:
            s = OpenDeviceFile(name.c_str(), "a");
            break;
          case Update:
            s = OpenDeviceFile(name.c_str(), "r+");
            break;
          case Delete:
            DeleteNamedFile(name.c_str());
            break;
          case Rename:
            temp.Write("new", "n");
            outside.Write("new", "n");
            // The suffix keeps the new name in the folder of the old one, so both names checked by
            // the rename fall on the same side of the policy.
            RenameNamedFile(name.c_str(), (name + ".moved").c_str());
            break;
          case Status: {
            FileStatusRecord st;
            statusFound = NamedFileStatus(name.c_str(), &st);
            break;
          }
        }
        if (s) s->procs->Close(s);
      });
      bool allowed = r.allowed || unrestricted;
      // A refused status is not raised to the caller; it looks the same as a missing file, so the
      // found flag is compared instead of the error.
      if (r.op == Status) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(statusFound, allowed);
      } else {
        EXPECT_EQ(error, allowed ? "" : "invalidfileaccess");
      }
    }
  }
  SetUnrestrictedFileAccess(false);
  EXPECT_EQ(outside.Read("out"), "o");
}

// A hundred font folders of long paths (far more text than a page of
// memory holds) are all readable, the last as the first; a folder beside
// them that is not listed stays closed.
TEST_F(DeviceTest, EveryFontFolderOfALongListIsReadable) {
  TempFolder fonts;
  std::vector<std::string> folders;
  for (int i = 0; i < 100; ++i) {
    // The letters repeat after 26 folders, so the number keeps the names apart: 1 and 27 both use
    // "b" but end in "-1" and "-27". A hundred names of over 200 characters make more than 20,000
    // characters.
    std::string name = std::string(200, static_cast<char>('a' + i % 26)) + "-" + std::to_string(i);
    fonts.Write(name + "/Font" + std::to_string(i), "f" + std::to_string(i));
    folders.push_back(fonts.At(name));
  }
  fonts.Write("unlisted/Font", "u");
  std::vector<const char*> texts;
  // The pointers refer to the strings in folders, which must not be changed or grown from here
  // until the list has been set.
  for (const auto& f : folders) texts.push_back(f.c_str());
  DirectoryList list{static_cast<int32_t>(texts.size()), texts.data()};
  SetFileAccessFolders(FileAccessFolders::Fonts, &list);
  // With no input file, the font list alone can make these folders readable.
  SetJobInputFile(nullptr);
  for (int i : {0, 40, 41, 99}) {
    SCOPED_TRACE(i);
    std::string name = "%os%" + folders[static_cast<size_t>(i)] + "/Font" + std::to_string(i);
    std::string got;
    EXPECT_EQ(ErrorNameOf([&] {
                StreamRecord* s = OpenDeviceFile(name.c_str(), "r");
                // A negative value ends the stream. A null stream skips the loop and leaves got
                // empty, so a file that was not found fails the comparison below.
                for (int32_t c; s && (c = StreamGetChar(s)) >= 0;) got.push_back(static_cast<char>(c));
                if (s) s->procs->Close(s);
              }),
              "");
    EXPECT_EQ(got, "f" + std::to_string(i));
  }
  EXPECT_EQ(ErrorNameOf([&] { OpenDeviceFile(("%os%" + fonts.At("unlisted/Font")).c_str(), "r"); }),
            "invalidfileaccess");
  // One more folder added later is readable too.
  fonts.Write("later/Font", "l");
  // The file was written first because adding a folder that does not exist has no effect. This
  // call extends the list, where SetFileAccessFolders would replace it.
  AddFileAccessFolder(FileAccessFolders::Fonts, fonts.At("later").c_str());
  EXPECT_EQ(ErrorNameOf([&] {
              StreamRecord* s = OpenDeviceFile(("%os%" + fonts.At("later/Font")).c_str(), "r");
              if (s) s->procs->Close(s);
            }),
            "");
  SetFileAccessFolders(FileAccessFolders::Fonts, nullptr);
}

// A job whose input reach is its file alone reads that file, through any
// spelling of its path, and nothing else of its folder.
TEST_F(DeviceTest, AFileOnlyJobInputReachesThatFileAlone) {
  TempFolder input;
  input.Write("in/job.ps", "j");
  input.Write("in/near.ps", "n");
  input.Write("in/job.ps.bak", "b");
  input.Write("in/sub/deeper.ps", "d");
  // The alias lies beside the input but names its neighbour, while the second link lies in the
  // temporary folder and names the input. Both are judged by their target.
  ASSERT_EQ(symlink(input.At("in/near.ps").c_str(), input.At("in/alias.ps").c_str()), 0);
  ASSERT_EQ(symlink(input.At("in/job.ps").c_str(), temp.At("to-job").c_str()), 0);
  // Tells an allowed open from a refused one and fails the test on any other error. A file that is
  // missing would give null without an error and count as readable, so pass only paths that exist.
  auto readable = [](const std::string& path) {
    std::string error = ErrorNameOf([&] {
      if (StreamRecord* s = OpenDeviceFile(("%os%" + path).c_str(), "r")) s->procs->Close(s);
    });
    EXPECT_TRUE(error == "" || error == "invalidfileaccess") << path << ": " << error;
    return error.empty();
  };
  // "job.ps.bak" begins with the full path of the input, so comparing only the start of the path
  // would wrongly admit it under FileOnly. "sub/../job.ps" is the input spelled differently and
  // must be admitted. "sub/deeper.ps" shows that Folder reaches below the folder at any depth.
  const struct {
    std::string path;
    bool folder, fileOnly;
  } rows[] = {
      {input.At("in/job.ps"), true, true},
      {input.At("in/sub/../job.ps"), true, true},
      {input.At("in/near.ps"), true, false},
      {input.At("in/job.ps.bak"), true, false},
      {input.At("in/alias.ps"), true, false},
      {input.At("in/sub/deeper.ps"), true, false},
  };
  // Each call replaces the previous input and reach, so FileOnly, the stricter one, is still in
  // force for the checks after the loop.
  for (JobInputReach reach : {JobInputReach::Folder, JobInputReach::FileOnly}) {
    SetJobInputFile(input.At("in/job.ps").c_str(), reach);
    for (const auto& r : rows)
      EXPECT_EQ(readable(r.path), reach == JobInputReach::Folder ? r.folder : r.fileOnly) << r.path;
  }
  // A link in the temporary folder leads to what it names: the input, readable either way.
  EXPECT_TRUE(readable(temp.At("to-job")));
  // Writing the input itself stays refused.
  EXPECT_EQ(ErrorNameOf([&] { OpenDeviceFile(("%os%" + input.At("in/job.ps")).c_str(), "a"); }),
            "invalidfileaccess");
  // A folder given as the one file reaches nothing.
  SetJobInputFile(input.At("in").c_str(), JobInputReach::FileOnly);
  EXPECT_FALSE(readable(input.At("in/job.ps")));
  SetJobInputFile(nullptr);
  EXPECT_EQ(input.Read("in/job.ps"), "j");
}

// A test device that refuses every name, and one that opens only "x".
StreamRecord* RefusingOpen(FileDevice*, const char*, const char*) { RaiseError(kErrInvalidFileAccess); }
// Compares the whole name, so "xy" is not found. Null means no such file and lets a search go on
// without an error to remember. The byte is static so that it outlives the call for as long as the
// stream is read.
StreamRecord* OpenOnlyX(FileDevice*, const char* name, const char*) {
  static uint8_t bytes[] = {'X'};
  return name[0] == 'x' && name[1] == 0 ? OpenBufferStream(bytes, 1, 1) : nullptr;
}
// The slots are positional and Open is the third. Leaving ValidateName null means that a refusal
// can only come from Open itself.
const FileDeviceProcs kRefusingProcs = {nullptr, nullptr, RefusingOpen, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr,      nullptr, nullptr};
const FileDeviceProcs kOnlyXProcs = {nullptr, nullptr, OpenOnlyX, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr,   nullptr, nullptr};

TEST_F(DeviceTest, APlainNameSearchesPastARefusingDevice) {
  // Takes "os" off the list as well, so the three devices below are the only ones searched.
  ResetFileDevices();
  FileDevice refusing{nullptr, kDeviceMounted | kDeviceSearchable, 1, "refusing", &kRefusingProcs};
  FileDevice onlyX{nullptr, kDeviceMounted | kDeviceSearchable, 3, "onlyx", &kOnlyXProcs};
  FileDevice hidden{nullptr, kDeviceMounted, 2, "hidden", &kOnlyXProcs};  // not searchable
  // Added out of order on purpose: the list must become refusing (1), hidden (2), onlyx (3).
  AddFileDevice(&onlyX);
  AddFileDevice(&refusing);
  AddFileDevice(&hidden);
  StreamRecord* s = nullptr;
  // The refusing device comes first and raises, but the search goes on, skips hidden and opens "x"
  // on onlyx. The earlier error is then dropped.
  EXPECT_EQ(ErrorNameOf([&] { s = OpenDeviceFile("x", "r"); }), "");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadToEnd(s).bytes, "X");
  s->procs->Close(s);
  // Nobody opens "y", so the first error raised on the way, that of the refusing device, comes
  // back instead of null.
  EXPECT_EQ(ErrorNameOf([&] { OpenDeviceFile("y", "r"); }), "invalidfileaccess");
  // The searchable flag matters to plain names only; a name with the device in it still reaches a
  // hidden device.
  EXPECT_EQ(ErrorNameOf([&] { s = OpenDeviceFile("%hidden%x", "r"); }), "");
  ASSERT_NE(s, nullptr);
  s->procs->Close(s);
  // Only the named device is asked, so the refusing device raises nothing and the result is a
  // plain null.
  EXPECT_EQ(ErrorNameOf([&] { s = OpenDeviceFile("%onlyx%y", "r"); }), "");
  EXPECT_EQ(s, nullptr);
}

TEST_F(DeviceTest, DeviceListKeepsSearchOrder) {
  FileDevice font{nullptr, kDeviceMounted | kDeviceHasNames, 0, "genericresource", OSDevice()->procs};
  // Has the same search order as "os", 2, and is added later, so it must follow "os" in the list.
  FileDevice late{nullptr, kDeviceMounted, 2, "late", OSDevice()->procs};
  AddFileDevice(&font);
  AddFileDevice(&late);
  auto order = [] {
    std::string r;
    for (FileDevice* d = NextFileDevice(nullptr); d; d = NextFileDevice(d)) r += std::string(d->name) + " ";
    return r;
  };
  EXPECT_EQ(order(), "genericresource os late ");
  ParamPair far{"SearchOrder", {}};
  // Above 32767, the largest search order. The value must be refused before anything changes,
  // which the unchanged order below confirms.
  far.value.integer = 40000;
  EXPECT_EQ(ErrorNameOf([&] { SetParam("os", &far, 1, 0); }), "rangecheck");
  EXPECT_EQ(order(), "genericresource os late ");
  ParamPair first{"SearchOrder", {}};
  // Order 0 equals that of genericresource, and a device goes after others of its order, so "os"
  // stays second. The text is the same as before; GetParam below proves that the value was stored.
  first.value.integer = 0;
  EXPECT_EQ(ErrorNameOf([&] { SetParam("os", &first, 1, 0); }), "");
  EXPECT_EQ(order(), "genericresource os late ");
  ParamValue v;
  ASSERT_TRUE(GetParam("os", "SearchOrder", &v));
  EXPECT_EQ(v.integer, 0);
  // 7 is larger than the 2 of late, so setting the parameter must also move "os" within the list
  // and not just change its field.
  first.value.integer = 7;
  SetParam("os", &first, 1, 0);
  EXPECT_EQ(order(), "genericresource late os ");
  ASSERT_TRUE(GetParam("os", "Type", &v));
  EXPECT_STREQ(v.text, "FileSystem");
  ASSERT_TRUE(GetParam("os", "Writeable", &v));
  EXPECT_TRUE(v.boolean);
  ASSERT_TRUE(GetParam("os", "Removable", &v));
  EXPECT_FALSE(v.boolean);
  RemoveFileDevice(&late);
  EXPECT_EQ(order(), "genericresource os ");
}

TEST_F(DeviceTest, DeviceStatusOfOS) {
  DeviceStatusRecord st{};
  ASSERT_TRUE(NamedDeviceStatus("%os%", &st));
  EXPECT_TRUE(st.searchable);
  EXPECT_TRUE(st.writeable);
  EXPECT_TRUE(st.hasNames);
  EXPECT_TRUE(st.mounted);
  EXPECT_FALSE(st.removable);
  EXPECT_EQ(st.searchOrder, 2);
  EXPECT_EQ(st.freePages, 0);
  EXPECT_EQ(st.size, 0);
  // An unknown device is reported by false, not by an error.
  EXPECT_FALSE(NamedDeviceStatus("%none%", &st));
  EXPECT_EQ(ErrorNameOf([] { FormatNamedDevice("%os%", 0, 0); }), "invalidaccess");  // no privilege
}

struct Collected {
  std::vector<std::string> names;
  size_t stopAt = 0;  // 0: never
};

// Copies the name, so nothing depends on the pointer after the visit. The size is compared after
// adding and is then at least 1, so a stopAt of 0 never matches. The 7 is just a nonzero value
// that can be recognised when the enumeration hands it back.
int32_t Collect(const char* name, void* data) {
  Collected* c = static_cast<Collected*>(data);
  c->names.push_back(name);
  return c->names.size() == c->stopAt ? 7 : 0;
}

TEST_F(DeviceTest, EnumerationMatchesWithoutCaseAndReportsNamesAsOnDisk) {
  temp.Write("a.ps", "");
  temp.Write("B.PS", "");
  temp.Write("c.txt", "");
  temp.Write(".hidden.ps", "");
  temp.Write("sub/d.ps", "");
  std::string t = temp.path;
  struct Row {
    const char* name;
    std::string pattern;
    std::vector<std::string> expected;
  };
  // Expected names are in byte order, where capitals come first: "B.PS" before "a.ps". A "*"
  // passes over names that start with a dot and does not descend into sub. Results carry "%os%"
  // only if the pattern named a device, and then with the real name even when the pattern had a
  // wildcard there.
  const std::vector<Row> rows = {
      {"suffix in a folder", t + "/*.PS", {t + "/B.PS", t + "/a.ps"}},
      {"with the device prefix", "%os%" + t + "/*.ps", {"%os%" + t + "/B.PS", "%os%" + t + "/a.ps"}},
      {"device by a wildcard", "%o*%" + t + "/c*", {"%os%" + t + "/c.txt"}},
      {"a device that is not os", "%osx%" + t + "/*", {}},
      {"hidden only when asked", t + "/.*", {t + "/.hidden.ps"}},
      {"one character", t + "/?.txt", {t + "/c.txt"}},
      {"a folder below", t + "/sub/*", {t + "/sub/d.ps"}},
      {"no match", t + "/*.eps", {}},
      {"missing folder", t + "/none/*", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Collected c;
    // Starts at a value no row expects, so a call that raised an error cannot pass for one that
    // returned 0.
    int32_t result = -1;
    EXPECT_EQ(ErrorNameOf([&] { result = EnumerateNamedFiles(r.pattern.c_str(), Collect, &c); }), "");
    EXPECT_EQ(result, 0);
    // A directory may list its entries in any order, so the names are sorted before they are
    // compared.
    std::sort(c.names.begin(), c.names.end());
    EXPECT_EQ(c.names, r.expected);
  }
  Collected stop;
  stop.stopAt = 1;
  // The visit result comes back unchanged, and the single collected name shows that no visit
  // followed it.
  EXPECT_EQ(EnumerateNamedFiles((t + "/*").c_str(), Collect, &stop), 7);
  EXPECT_EQ(stop.names.size(), 1u);

  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.c_str()), 0);
  Collected here;
  // Any error is caught as text and checked only after the old working directory is back; a
  // failure in between would leave later tests running in a folder that is about to be removed.
  std::string error = ErrorNameOf([&] { EnumerateNamedFiles("*.PS", Collect, &here); });
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(error, "");
  std::sort(here.names.begin(), here.names.end());
  // A pattern without a folder searches the working directory and reports bare names, with no
  // folder put before them.
  EXPECT_EQ(here.names, (std::vector<std::string>{"B.PS", "a.ps"}));

  // With a file present, an empty result can only come from the refusal. A folder out of reach
  // raises an error, whereas the missing folder inside temp above simply matched nothing.
  outside.Write("secret", "");
  Collected none;
  EXPECT_EQ(ErrorNameOf([&] { EnumerateNamedFiles((outside.path + "/*").c_str(), Collect, &none); }),
            "invalidfileaccess");
  EXPECT_TRUE(none.names.empty());
}

}  // namespace
