// The server route on a private session bus against a recording stand-in
// of the server (scrivrecorder), and against scrivserve itself when it is
// built with its automation server.
#include "linkmodule/serverroute.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "linkmodule/linkfixture.h"
#include "recognizer/app/program/automationinterface.h"

namespace linktest {
namespace {

// Checks MakeShortTitle by table, then whole sends through a server that the session bus starts
// from a service file written by the test. After a send the tests compare what the server logged,
// what the host was asked and which message boxes came up. Tests with a table call TearDown and
// SetUp for each row, so that rows do not share a log. The last fixture sends a page through
// scrivserve and judges the PDF with outside tools. Tests skip when the bus, the server or the
// pages they need are absent.
TEST(ShortTitleTest, FirstEightCharactersLettersAndDigitsOnly) {
  // The first two rows hold the same letter in Latin-1 and in UTF-8: one byte gives one "_" and
  // leaves room for the 9, two bytes give two and push it out. The literals are split because the
  // hex escape would otherwise swallow the 9.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b c \xe9" "9xyz", "a_b_c__9"}, {"a/b c \xc3\xa9" "9xyz", "a_b_c___"}, {"ab", "ab"}, {"abcdefghij", "abcdefgh"}, {"", ""},
      {"Scan-01.tif", "Scan_01_"}, {"x\x7f\x80y", "x__y"},
  };
  for (const auto& [title, shortTitle] : cases) EXPECT_EQ(shortTitle, quillet::MakeShortTitle(title)) << title;
}

// The log file is how the server process reports back, so the service file has to name the same
// path as log.
class ServerRouteTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (!std::getenv("LINKMODULE_BUS_DATA") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs the private session bus of bus_test.sh";
    // Nothing is opened afterwards: no viewer.
    Setting("Viewer", dir.At("no-viewer"));
    log = dir.At("calls.log");
    std::remove(log.c_str());
    item = dir.At("scan.tif");
    ASSERT_TRUE(WriteTiff(item, {{200, 100, 1, 200}}));
  }
  // The stand-in started by the bus, with its scripted answers.
  void Recorder(const std::string& script = "") {
    WriteServiceFile(std::string(SCRIVRECORDER_PATH) + " " + log + (script.empty() ? "" : " " + script));
  }
  std::vector<std::string> Recorded() { return Lines(dir.Read("calls.log")); }
  // Keeps the Call lines without their argument. The search for a space starts at 5, behind "Call
  // ", so "Call ProcessFile /tmp/a" becomes "Call ProcessFile" and a line without an argument
  // stays whole.
  std::vector<std::string> RecordedCalls() {
    std::vector<std::string> out;
    for (const std::string& l : Recorded())
      if (l.rfind("Call ", 0) == 0) out.push_back(l.substr(0, l.find(' ', 5)));
    return out;
  }
  // The temporary image the host wrote for the item.
  std::string TempImage() {
    // The path is the last word of the last 84 record, so the test folder's path must hold no
    // space. Before the first export the answer is empty.
    std::vector<std::string> copies = paxhost::CallsOf("84 ");
    return copies.empty() ? "" : copies.back().substr(copies.back().rfind(' ') + 1);
  }
  // The log lines of one complete job, in the order RunServerJob makes the calls. The n in n1 and
  // n95 marks the 16-bit properties, and true is written as -1. Build it after the send, because
  // TempImage() reads the host's record.
  std::vector<std::string> Job(const std::string& formats, int32_t orient) {
    const std::string out = "\"" + dir.At("out") + "\"";
    return {"Call ResetJobInfo", "Set languageID 2", "Set totalImageCnt n1", "Set bKeepACD 0",
            "Set bAppendPgs -1", "Set tempPath " + out, "Set sOutBaseName \"scan\"",
            "Set outputFormats \"" + formats + "\"", "Set suspectPrefs 5", "Set suspectConfThreshold n95",
            "Set sOutPath " + out, "Set sInPath " + out, "Set performPref 16",
            "Set orientOpts " + std::to_string(orient), "Call StartJob", "Call StartDoc",
            "Call ProcessFile " + TempImage(), "Call FinishDoc", "Call EndJob"};
  }

  std::string log, item;
};

// The whole job in its order, and the server gone when the send returns.
TEST_F(ServerRouteTest, OneJobPerItemInItsOrder) {
  struct Case {
    int32_t format;
    const char* rotation;  // the setting, or null for none (the dialog shows it ticked)
    const char* formats;
    int32_t orient;
  };
  // Format 0 gives "2", 2 gives "3" and 1 gives "1". Orientation is 15 both without the setting
  // and with "1", and drops to 1 for "0".
  const Case cases[] = {
      {1, nullptr, "1", 15}, {2, nullptr, "3", 15}, {2, "1", "3", 15}, {1, "0", "1", 1}, {0, nullptr, "2", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Gives the row a fresh fixture, the first row too; the framework's own SetUp and TearDown
    // enclose the whole loop.
    TearDown();
    SetUp();
    Recorder();
    Setting("Output_Format", std::to_string(c.format));
    // Left unwritten for null, so that the default passed to ReadSettingInt is what gets tested.
    if (c.rotation) Setting("Rotation_Mode", c.rotation);
    BindAndStart();
    EXPECT_EQ(0, paxhost::CallSend({paxhost::AddItem(item)}));
    std::vector<std::string> want = Job(c.formats, c.orient);
    want.insert(want.begin(), "Start");
    // Exit can be compared right away because the send does not return until the client has waited
    // for the server to leave the bus.
    want.push_back("Exit");
    EXPECT_EQ(want, Recorded());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ("scan", ReadSetting("Output_File"));
    // What the host was asked, in order.
    std::vector<std::string> host;
    for (const std::string& call : paxhost::Calls()) {
      std::string name = call.substr(0, call.find(' '));
      if (name == "78" || name == "12C" || name == "88" || name == "E4" || name == "80" || name == "84" ||
          name == "58" || name == "54" || name == "D8" || name == "90")
        host.push_back(call);
    }
    const std::string temp = TempImage();
    // 58 comes twice, from CountSendPages and again after the export, and D8 twice, after the loop
    // and after the client is deleted. 1938 is the export handle that 78 returned, and 1939 is
    // what 80 returned for it and E4 was given. The 20 in the 12C record is the size of the title
    // buffer.
    EXPECT_EQ((std::vector<std::string>{"78 18", "58 1 0 0", "12C 1 0 20", "88 1 0 1938 0 0", "80 1938",
                                        "E4 1939 1 0", "84 1 0 " + temp, "58 1 0 0", "54 1 0 0",
                                        "D8 16 -1 (null)|(null)|(null)", "D8 16 -1 (null)|(null)|(null)", "90"}),
              host);
  }
}

// Each row scripts the answers of some steps and checks which calls still follow; steps that are
// not scripted let the job go on.
TEST_F(ServerRouteTest, StatusesOfTheJobSteps) {
  struct Case {
    const char* script;
    std::vector<std::string> calls;
    int32_t result;
    std::vector<std::string> boxes;
  };
  const std::vector<std::string> fail = {"Quorinth Link could not send page."};
  // 9026 from StartDoc skips ProcessFile but not FinishDoc, whose answer decides, so the send
  // succeeds. 9012 there skips both. StartJob=9040 leaves just the reset and EndJob around it.
  // EndJob=9012 changes nothing, since RunServerJob drops that status.
  const Case cases[] = {
      {"StartDoc=9026", {"Call ResetJobInfo", "Call StartJob", "Call StartDoc", "Call FinishDoc", "Call EndJob"}, 0, {}},
      {"StartDoc=9012", {"Call ResetJobInfo", "Call StartJob", "Call StartDoc", "Call EndJob"}, 2, fail},
      {"ProcessFile=9026",
       {"Call ResetJobInfo", "Call StartJob", "Call StartDoc", "Call ProcessFile", "Call FinishDoc", "Call EndJob"},
       0, {}},
      {"FinishDoc=9026",
       {"Call ResetJobInfo", "Call StartJob", "Call StartDoc", "Call ProcessFile", "Call FinishDoc", "Call EndJob"},
       0, {}},
      {"StartJob=9040 EndJob=9012", {"Call ResetJobInfo", "Call StartJob", "Call EndJob"}, 2, fail},
      {"EndJob=9012",
       {"Call ResetJobInfo", "Call StartJob", "Call StartDoc", "Call ProcessFile", "Call FinishDoc", "Call EndJob"},
       0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TearDown();
    SetUp();
    Recorder(c.script);
    Setting("Output_Format", "1");
    BindAndStart();
    EXPECT_EQ(c.result, paxhost::CallSend({paxhost::AddItem(item)}));
    EXPECT_EQ(c.calls, RecordedCalls());
    EXPECT_EQ(c.boxes, BoxTexts());
  }
}

// The first job's 9012 ends the loop, so the second item is neither titled nor exported nor given
// a job.
TEST_F(ServerRouteTest, AFailingFirstItemEndsTheSend) {
  Recorder("ProcessFile=9012");
  Setting("Output_Format", "1");
  BindAndStart();
  const std::string second = dir.At("second.tif");
  ASSERT_TRUE(WriteTiff(second, {{100, 100, 1, 100}}));
  EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item), paxhost::AddItem(second)}));
  std::vector<std::string> calls = RecordedCalls();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "Call ResetJobInfo"));
  EXPECT_EQ(1u, paxhost::CallsOf("84 ").size());
  EXPECT_EQ(1u, paxhost::CallsOf("12C ").size());
  EXPECT_EQ(std::vector<std::string>{"Quorinth Link could not send page."}, BoxTexts());

  // Both items go when the first succeeds, in one server.
  std::remove(log.c_str());
  Recorder();
  paxhost::Calls().clear();
  EXPECT_EQ(0, paxhost::CallSend({paxhost::AddItem(item), paxhost::AddItem(second)}));
  calls = RecordedCalls();
  EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "Call ResetJobInfo"));
  std::vector<std::string> recorded = Recorded();
  // Two jobs but one Start: the client lives for the whole send, not for one item.
  EXPECT_EQ(1, std::count(recorded.begin(), recorded.end(), "Start"));
}

// The connection is cut during ProcessFile. The pending call fails, Call throws, and
// SendItemsToServer turns that into the fatal box followed by the general one.
TEST_F(ServerRouteTest, ACutConnectionIsTheFatalError) {
  Recorder("cut=ProcessFile");
  Setting("Output_Format", "2");
  BindAndStart();
  EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item)}));
  EXPECT_EQ((std::vector<std::string>{"Fatal error occurred in Scrivan Server.", "Quorinth Link could not send page."}),
            BoxTexts());
  // Nothing is logged after the cut, because the exception skips FinishDoc and EndJob.
  EXPECT_EQ("Cut", Recorded().back());
  // The route cleaned up after it.
  EXPECT_EQ(2u, paxhost::CallsOf("D8 16").size() + 1);
  // D8 was counted once above, not twice, because the exception jumps over the call behind the
  // loop; the D8 and 90 calls at the end of the send still run.
  EXPECT_EQ(1u, paxhost::CallsOf("90").size());
}

// A job method answered without its status is a failed call, not a success.
TEST_F(ServerRouteTest, AnAnswerWithoutItsStatusIsTheFatalError) {
  // The reply has no status where Call asks for type "(i)", which fails the call. EndJob is the
  // telling row: its status number is dropped, yet a missing one still makes the send fail.
  for (const char* method : {"StartDoc", "EndJob"}) {
    SCOPED_TRACE(method);
    TearDown();
    SetUp();
    Recorder(std::string("mute=") + method);
    Setting("Output_Format", "1");
    BindAndStart();
    EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item)}));
    EXPECT_EQ((std::vector<std::string>{"Fatal error occurred in Scrivan Server.", "Quorinth Link could not send page."}),
              BoxTexts());
    EXPECT_EQ("Call " + std::string(method), RecordedCalls().back());
  }
}

// The stand-in serves the server's interface, and so does the server: every
// member of the table described, a property reading back what was written
// in its own type, a value of another type and a put of a read-only
// property refused, each method answering in its table's type.
TEST_F(ServerRouteTest, TheStandInAndTheServerServeOneInterface) {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  std::vector<std::string> servers = {std::string(SCRIVRECORDER_PATH) + " " + log};
  if (build && access((std::string(build) + "/bin/scrivserve").c_str(), X_OK) == 0)
    servers.push_back(std::string(build) + "/bin/scrivserve --automation");
  for (const std::string& server : servers) {
    SCOPED_TRACE(server);
    WriteServiceFile(server);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(nullptr, address);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    ASSERT_NE(nullptr, c);
    // Returns the reply as text, or an empty string for a failed call. error then gets the D-Bus
    // error name if the other side sent one, else the local message; success leaves it unchanged.
    auto call = [&](const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                    std::string* error) -> std::string {
      GError* e = nullptr;
      GVariant* r = g_dbus_connection_call_sync(c, dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                20000, nullptr, &e);
      if (!r) {
        if (error) *error = g_dbus_error_get_remote_error(e) ? g_dbus_error_get_remote_error(e) : e->message;
        g_error_free(e);
        return "";
      }
      // TRUE prints the types as well, so a 16-bit 3 reads <int16 3> and the comparisons below
      // check the type along with the value.
      gchar* text = g_variant_print(r, TRUE);
      std::string out = text;
      g_free(text);
      g_variant_unref(r);
      return out;
    };
    std::string owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "StartServiceByName", g_variant_new("(su)", "org.quorinth.QuorScrivan", 0u), nullptr);
    // 1 is the bus's answer for a server it has just started; one that was already running would
    // give 2 and fail here.
    ASSERT_EQ("(uint32 1,)", owner);
    owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                 g_variant_new("(s)", "org.quorinth.QuorScrivan"), nullptr);
    // A failed call gives an empty string, on which substr(2) would throw, so the length is
    // checked first. From a reply such as (':1.5',) the cut from index 2 to the next quote leaves
    // :1.5.
    ASSERT_GT(owner.size(), 4u);
    const std::string unique = owner.substr(2, owner.find('\'', 2) - 2);
    const char* obj = "/org/quorinth/QuorScrivan/Server";
    const char* props = "org.freedesktop.DBus.Properties";
    const char* iface = "org.quorinth.IScrivanAutomation";
    auto on = [&](const char* i, const char* method, GVariant* args, std::string* error = nullptr) {
      return call(unique.c_str(), obj, i, method, args, error);
    };
    std::string description = on("org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
    int32_t count = 0;
    const kwAutomationMember* members = AutomationMembers(&count);
    // Checks one direction: each member of the table must be described, while extra names in the
    // description pass.
    for (int32_t i = 0; i < count; ++i)
      EXPECT_NE(std::string::npos, description.find("name=\"" + std::string(members[i].name) + "\""))
          << members[i].name;
    std::string error;
    EXPECT_EQ("()", on(props, "Set", g_variant_new("(ssv)", iface, "totalImageCnt", g_variant_new_int16(3))));
    EXPECT_EQ("(<int16 3>,)", on(props, "Get", g_variant_new("(ss)", iface, "totalImageCnt")));
    // A 32-bit value for the 16-bit property must be refused, and the read after it shows that the
    // old 3 is kept. The client therefore has to send totalImageCnt through PutShort.
    EXPECT_EQ("", on(props, "Set", g_variant_new("(ssv)", iface, "totalImageCnt", g_variant_new_int32(4)), &error));
    EXPECT_EQ("org.freedesktop.DBus.Error.InvalidArgs", error);
    EXPECT_EQ("(<int16 3>,)", on(props, "Get", g_variant_new("(ss)", iface, "totalImageCnt")));
    // Without this the error of the refused put above would satisfy the check below.
    error.clear();
    EXPECT_EQ("", on(props, "Set", g_variant_new("(ssv)", iface, "Name", g_variant_new_string("x")), &error));
    EXPECT_NE("", error);
    // The comma operator runs the Set first, throws its answer away and compares what the Get
    // returns.
    EXPECT_EQ("(<'/a/b'>,)", (on(props, "Set", g_variant_new("(ssv)", iface, "sOutPath", g_variant_new_string("/a/b"))),
                              on(props, "Get", g_variant_new("(ss)", iface, "sOutPath"))));
    EXPECT_EQ("()", on(iface, "ResetJobInfo", nullptr));
    const std::string size = on(iface, "GetQueueSize", g_variant_new("(i)", 1), &error);
    EXPECT_EQ(0u, size.rfind("(", 0)) << size << error;
    EXPECT_NE(std::string::npos, size.find(",)")) << size;
    EXPECT_EQ(0u, on(iface, "GetScrivServerDocFormats", nullptr).rfind("('", 0));
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
}

// A viewer that can be run does not replace the server here. Without a service file CreateDispatch
// fails, and that comes before any export, so no 84 call is recorded.
TEST_F(ServerRouteTest, ViewerWithoutServerStillTriesTheServer) {
  RemoveServiceFile();
  Setting("Viewer", "/bin/true");
  Setting("Output_Format", "1");
  BindAndStart();
  EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item)}));
  EXPECT_EQ((std::vector<std::string>{"Could not connect to Scrivan Server.", "Quorinth Link could not send page."}),
            BoxTexts());
  EXPECT_TRUE(paxhost::CallsOf("84").empty());
}

TEST_F(ServerRouteTest, TemporaryImageNotWritten) {
  Recorder();
  Setting("Output_Format", "1");
  BindAndStart();
  paxhost::Options().failTempCopy = true;
  EXPECT_EQ(2, paxhost::CallSend({paxhost::AddItem(item)}));
  EXPECT_EQ((std::vector<std::string>{"Could not create temporary file.", "Quorinth Link could not send page."}),
            BoxTexts());
  EXPECT_EQ("Quorinth Quillet - 32|Could not create temporary file.", Boxes()[0]);
  // The server was started, but the loop is left before RunServerJob, so not even ResetJobInfo is
  // logged.
  EXPECT_TRUE(RecordedCalls().empty());
}

// The sent text-300 page through scrivserve's automation server.
class ScrivserveRouteTest : public ServerRouteTest {
 protected:
  void SetUp() override {
    ServerRouteTest::SetUp();
    // A skip in the base SetUp merely returns from that function, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    const char* b = std::getenv("QUOR_BUILD_DIR");
    ASSERT_NE(nullptr, b);
    build = b;
    server = build + "/bin/scrivserve";
    if (access(server.c_str(), X_OK) != 0) GTEST_SKIP() << "scrivserve is not built";
    page = build + "/pages/text-300.tif";
    truth = build + "/pages/text-300.truth.txt";
    if (access(page.c_str(), R_OK) != 0) GTEST_SKIP() << "the graded pages are not built (target pages)";
    if (access((build + "/bin/kwtool").c_str(), X_OK) != 0) GTEST_SKIP() << "kwtool is not built";
    // Whether the default strategy can be made here: it names knowledge
    // sources that may not exist yet.
    const std::string probe = RunText("'" + build + "/bin/kwtool' run --strategy default --text '" +
                                      dir.At("probe.txt") + "' '" + build + "/pages/blank.tif' 2>&1");
    const size_t at = probe.find(" cannot be made");
    if (at != std::string::npos) {
      // Takes the name between the last ": " and the phrase: "a: b cannot be made" gives b.
      // Without a ": " the name starts at the beginning of the output.
      const size_t from = probe.rfind(": ", at);
      missing = probe.substr(from == std::string::npos ? 0 : from + 2, at - (from == std::string::npos ? 0 : from + 2));
    }
  }
  // Sends the page through a server the bus starts; the PDF it wrote.
  // dataFolder: the server's data folder, empty for the build's own.
  std::string SendPage(const std::string& dataFolder) {
    // The bus starts the server, so a variable set in the test process would not reach it; env on
    // the command line sets QUORINTH_DATA for it.
    WriteServiceFile((dataFolder.empty() ? "" : "/usr/bin/env QUORINTH_DATA=" + dataFolder + " ") + server +
                     " --automation");
    Setting("Output_Format", "1");
    BindAndStart();
    EXPECT_EQ(0, paxhost::CallSend({paxhost::AddItem(page)})) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    // Output_File is read after the send, which sets it to the short title: text-300 gives
    // text_300.pdf.
    return dir.At("out/" + ReadSetting("Output_File") + ".pdf");
  }
  // The build's data folder with the lines strategy as the default one.
  std::string DataWithLinesDefault() {
    const std::string data = dir.At("data");
    // Links the build's folder entry by entry, and strategies file by file, so that a single link
    // can differ. The last ln -sf replaces the link default.kwx in the new folder and leaves the
    // build's own file alone.
    const std::string script = "mkdir -p '" + data + "/strategies' && for f in '" + build + "'/*; do " +
                               "[ \"$(basename \"$f\")\" = strategies ] || ln -s \"$f\" '" + data + "/'; done && " +
                               "for f in '" + build + "'/strategies/*; do ln -s \"$f\" '" + data +
                               "/strategies/'; done && ln -sf '" + build + "/strategies/lines.kwx' '" + data +
                               "/strategies/default.kwx'";
    EXPECT_EQ(0, std::system(script.c_str()));
    return data;
  }

  std::string build, server, page, truth, missing;
};

// The route itself: the page sent, one PDF page written that qpdf and
// pdftotext read. While the default strategy cannot be made the server
// runs the lines strategy as its default.
TEST_F(ScrivserveRouteTest, ScrivserveWritesThePdfOfTheSentPage) {
  const std::string pdf = SendPage(missing.empty() ? "" : DataWithLinesDefault());
  ASSERT_EQ(0, access(pdf.c_str(), R_OK)) << RunText("ls '" + dir.At("out") + "'");
  // qpdf exits with 3 for mere warnings, so those fail the test as well.
  EXPECT_EQ("exit 0\n", RunText("qpdf --check '" + pdf + "' > /dev/null 2>&1; echo exit $?"));
  EXPECT_NE(std::string::npos, RunText("pdfinfo '" + pdf + "'").find("Pages:           1\n"));
  EXPECT_EQ(0, std::system(("pdftotext -enc Latin1 '" + pdf + "' '" + dir.At("text-300.txt") + "'").c_str()));
  // Only the PDF is left in the output folder.
  EXPECT_EQ(ReadSetting("Output_File") + ".pdf\n", RunText("ls '" + dir.At("out") + "'"));
}

// The PDF's text meets the page's final grade.
TEST_F(ScrivserveRouteTest, ScrivserveMakesTheSearchablePdf) {
  // There is no change to the lines strategy here: the grade is for the default one, so the test
  // skips instead.
  if (!missing.empty()) GTEST_SKIP() << "default.kwx runs " << missing << ", which cannot be made yet";
  const std::string pdf = SendPage("");
  ASSERT_EQ(0, access(pdf.c_str(), R_OK)) << RunText("ls '" + dir.At("out") + "'");
  const std::string text = dir.At("text-300.txt");
  ASSERT_EQ(0, std::system(("pdftotext -enc Latin1 '" + pdf + "' '" + text + "'").c_str()));
  // The script's exit status is the verdict, and the echo puts it into the output that RunText
  // returns. The relative path needs the test to run from the folder that holds tools.
  std::string score = RunText("/usr/bin/python3 tools/ocrscore.py text '" + truth + "' '" + text + "' --max 0.3; echo exit $?");
  EXPECT_NE(std::string::npos, score.find("exit 0")) << score;
}

}  // namespace
}  // namespace linktest
