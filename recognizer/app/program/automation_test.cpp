// The automation object over a real job controller: what each property
// stores in the job information and reads back, the texts' conversion and
// limits, relative input names, the image-only strategy, and a page that
// raises an exception becoming the fatal error.
#include "recognizer/app/program/automation.h"

#include <memory>
#include <set>
#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/server/jobcontroller.h"
#include "recognizer/app/server/jobfixture.h"
#include "recognizer/app/testview.h"
#include "recognizer/app/w3util.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

// Puts an automation object on the base fixture's controller. The helpers go through InvokeByName
// as a client would, while Job() looks at the stored values directly, so a test can tell a wrong
// store from a wrong read.
class AutomationTest : public JobControllerTest {
 protected:
  void SetUp() override {
    JobControllerTest::SetUp();
    // The base set-up has to come first, because the object keeps the bare pointer to the
    // controller it is given here.
    object_.reset(new kwAutomation(controller_.get()));
  }
  void TearDown() override {
    // Released before the base tears down, so the object does not outlive the controller it points
    // to.
    object_.reset();
    JobControllerTest::TearDown();
  }
  kwJobInfo& Job() { return controller_->Job(); }
  kwInvokeResult Put(const char* name, int32_t number) {
    kwAutoValue in, out;
    in.number = number;
    return object_->InvokeByName(name, kwAutoCall::kPut, in, &out);
  }
  kwInvokeResult Put(const char* name, const std::string& text) {
    kwAutoValue in, out;
    in.text.AssignText(text.c_str());
    return object_->InvokeByName(name, kwAutoCall::kPut, in, &out);
  }
  int32_t GetNumber(const char* name) {
    kwAutoValue in, out;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(object_->InvokeByName(name, kwAutoCall::kGet, in, &out), kwInvokeResult::kOk) << name;
    return out.number;
  }
  std::string GetText(const char* name) {
    kwAutoValue in, out;
    EXPECT_EQ(object_->InvokeByName(name, kwAutoCall::kGet, in, &out), kwInvokeResult::kOk) << name;
    return out.text.GetText();
  }
  // Hands back two results: how the call went, and through status the number the member gave.
  // Members that set no number leave the 0 of a fresh kwAutoValue.
  kwInvokeResult Call(const char* name, const std::string& argument, int32_t* status) {
    kwAutoValue in, out;
    in.text.AssignText(argument.c_str());
    kwInvokeResult r = object_->InvokeByName(name, kwAutoCall::kMethod, in, &out);
    *status = out.number;
    return r;
  }
  // Checks just that the call was accepted; the controller's own status is returned for the test
  // to judge.
  int32_t Step(const char* name) {
    int32_t status = 0;
    EXPECT_EQ(Call(name, "", &status), kwInvokeResult::kOk) << name;
    return status;
  }
  // Like GetText but called as a method, because Invoke refuses a get on a method.
  std::string GetTextOf(const char* method) {
    kwAutoValue in, out;
    EXPECT_EQ(object_->InvokeByName(method, kwAutoCall::kMethod, in, &out), kwInvokeResult::kOk) << method;
    return out.text.GetText();
  }
  // Puts a blank after each code, the last included, so the codes 0, 2 and 3 give "0 2 3 ".
  std::string Codes() {
    std::string s;
    for (int16_t i = 0; i < Job().outputFormatCount; ++i) s += std::to_string(Job().outputFormats[i]) + " ";
    return s;
  }

  std::unique_ptr<kwAutomation> object_;
};

TEST_F(AutomationTest, TheTableHasEveryMemberOnceWithItsNumber) {
  int32_t count = 0;
  const kwAutomationMember* members = AutomationMembers(&count);
  std::set<std::string> names;
  std::set<int32_t> ids;
  for (int32_t i = 0; i < count; ++i) {
    names.insert(members[i].name);
    ids.insert(members[i].dispid);
    // One null here may mean a table of the wrong length, as the lookup then fails for all members
    // and not just for the one named.
    EXPECT_NE(AutomationMemberProc(members[i]), nullptr) << members[i].name;
  }
  EXPECT_EQ(count, 38);
  // Sets drop duplicates, so sizes equal to the count prove that no name and no number occurs
  // twice.
  EXPECT_EQ(names.size(), 38u);
  EXPECT_EQ(ids.size(), 38u);
  EXPECT_EQ(FindAutomationMember("ProcessFile")->dispid, 0x6002002F);
  EXPECT_EQ(FindAutomationMember("Quit")->dispid, 0x6002003C);
  EXPECT_EQ(FindAutomationMember("suspectConfThreshold")->dispid, 14);
  EXPECT_EQ(AutomationTypeLetter(FindAutomationMember("suspectConfThreshold")->type), 'n');
  EXPECT_EQ(AutomationTypeLetter(FindAutomationMember("bKeepACD")->type), 'i');
  // Read-only properties take no put; methods take no get.
  kwAutoValue in, out;
  EXPECT_EQ(object_->InvokeByName("Name", kwAutoCall::kPut, in, &out), kwInvokeResult::kInvalidArgs);
  EXPECT_EQ(object_->InvokeByName("StartJob", kwAutoCall::kGet, in, &out), kwInvokeResult::kInvalidArgs);
  EXPECT_EQ(object_->InvokeByName("NoSuchMember", kwAutoCall::kMethod, in, &out), kwInvokeResult::kInvalidArgs);
  EXPECT_EQ(GetText("Name"), "ScrivServe");
}

TEST_F(AutomationTest, OutputFormatsGiveAscendingCodesOnceEachAndReadBackAsWritten) {
  struct Row {
    const char* text;
    const char* codes;
  };
  // The rows cover order, duplicates, both kinds of separator, blanks at the ends and numbers
  // outside 1 to 15. "3abc" counts as 3 and gives code 2, while "x" matches no number.
  for (const Row& row : {Row{"4,1,17,x,3", "0 2 3 "}, Row{"", ""}, Row{"2,2", "1 "}, Row{"2;", "1 "},
                         Row{"  2  ", "1 "}, Row{"1 2", "0 1 "}, Row{"15,0,-1,16", "14 "}, Row{"3abc", "2 "}}) {
    ASSERT_EQ(Put("outputFormats", std::string(row.text)), kwInvokeResult::kOk);
    EXPECT_EQ(Codes(), row.codes) << row.text;
    // The text comes back as written, with the tokens that gave no code still in it.
    EXPECT_EQ(GetText("outputFormats"), row.text);
  }
  // A reset drops the codes but not the text.
  Put("outputFormats", std::string("3"));
  kwAutoValue in, out;
  object_->InvokeByName("ResetJobInfo", kwAutoCall::kMethod, in, &out);
  EXPECT_EQ(Codes(), "");
  EXPECT_EQ(GetText("outputFormats"), "3");
}

TEST_F(AutomationTest, NumbersAreMappedStoredOrIgnoredAsEachPropertyTakesThem) {
  EXPECT_EQ(GetNumber("performPref"), 16);  // the fresh job type 5
  struct Row {
    const char* name;
    int32_t written;
    int32_t read;
  };
  // The first number is written, the second read back. Writing 3 to performPref matches no flag
  // and reads 16; 0x25 keeps its low four bits, 5; 70000 wraps to 4464; Visible reads 1 after
  // either put.
  for (const Row& row : {Row{"performPref", 3, 16}, Row{"performPref", 1, 1}, Row{"performPref", 8, 8},
                         Row{"performPref", 16, 16}, Row{"languageID", 7, 7}, Row{"languageID", 9, 2},
                         Row{"languageID", 0, 2}, Row{"languageID", 1, 1}, Row{"Visible", 0, 1},
                         Row{"Visible", -1, 1}, Row{"bKeepACD", -1, -1}, Row{"bKeepACD", 0, 0},
                         Row{"bAppendPgs", 1, -1}, Row{"orientOpts", 15, 15}, Row{"orientOpts", 0x25, 5},
                         Row{"suspectPrefs", 70000, 4464}, Row{"totalImageCnt", 3, 3}}) {
    // Numbers outside a property's range are expected to be accepted too; the effect shows in the
    // value read back.
    ASSERT_EQ(Put(row.name, row.written), kwInvokeResult::kOk);
    EXPECT_EQ(GetNumber(row.name), row.read) << row.name << " " << row.written;
  }
  Put("performPref", 3);
  // Looks at the field itself, because a read of 16 would be the same for job type 0 and for one
  // outside the table, such as the fresh 5.
  EXPECT_EQ(Job().jobType, 0);
  Put("languageID", 7);
  // The stored index is one below the client's number.
  EXPECT_EQ(Job().languageId, 6);
  // The threshold takes 1 to 99 only.
  for (int32_t t : {0, 100}) {
    // Sets a known good value before each refused one, so the 40 read afterwards shows that the
    // second put changed nothing.
    Put("suspectConfThreshold", 40);
    Put("suspectConfThreshold", t);
    EXPECT_EQ(GetNumber("suspectConfThreshold"), 40) << t;
  }
  // 99 is the upper edge and still belongs to the range.
  Put("suspectConfThreshold", 99);
  EXPECT_EQ(Job().suspectThreshold, 99);
}

TEST_F(AutomationTest, ZonesComeInGroupsOfFourAndReadAsError) {
  // Seven numbers make one full group and three left over; the test expects the first as a zone
  // and the rest dropped.
  ASSERT_EQ(Put("sZoneList", std::string("10,20,300,400;5,5,50")), kwInvokeResult::kOk);
  ASSERT_NE(Job().zoneList, nullptr);
  ASSERT_EQ(Job().zoneList->Count(), 1);
  const kwRect* r = static_cast<const kwRect*>(Job().zoneList->ItemAt(0));
  ASSERT_NE(r, nullptr);
  // The four sides differ, so a mix-up in the order passed to AddZone would show up here.
  EXPECT_EQ(r->left, 10);
  EXPECT_EQ(r->top, 20);
  EXPECT_EQ(r->right, 300);
  EXPECT_EQ(r->bottom, 400);
  EXPECT_EQ(GetText("sZoneList"), "ERROR");
  // A new list replaces the old one.
  ASSERT_EQ(Put("sZoneList", std::string("1,2,3")), kwInvokeResult::kOk);
  // Accepts a missing list as well as an empty one, as both mean that the job has no zones.
  EXPECT_TRUE(Job().zoneList == nullptr || Job().zoneList->Count() == 0);
}

TEST_F(AutomationTest, TextsAreTheServersCp1252WithinTheirLimitsAndPathsStayAsGiven) {
  ASSERT_EQ(Put("sInputFbk", std::string("caf\xC3\xA9")), kwInvokeResult::kOk);  // "café" in UTF-8
  // The two UTF-8 bytes C3 A9 become the single cp1252 byte E9, and reading the property turns
  // them back.
  EXPECT_STREQ(Job().inputFeedback.GetText(), "caf\xE9");
  EXPECT_EQ(GetText("sInputFbk"), "caf\xC3\xA9");
  // 1,999 characters is the longest text that passes; the next line goes one over.
  EXPECT_EQ(Put("sInputFbk", std::string(1999, 'a')), kwInvokeResult::kOk);
  EXPECT_EQ(Put("sInputFbk", std::string(2000, 'a')), kwInvokeResult::kInvalidArgs);
  EXPECT_EQ(Put("outputFormats", std::string(2000, '3')), kwInvokeResult::kInvalidArgs);
  EXPECT_EQ(Put("sInputFbk", std::string("\xFF")), kwInvokeResult::kInvalidArgs);  // not UTF-8
  // A path keeps its bytes, up to 4,095 of them.
  const std::string folder = "/tmp/caf\xC3\xA9/" + std::string(3000, 'b');
  // The folder is longer than a converted text may be and holds a two-byte character, so it
  // arrives unchanged only if no conversion takes place.
  ASSERT_EQ(Put("sOutPath", folder), kwInvokeResult::kOk);
  EXPECT_EQ(std::string(Job().outPath.GetText()), folder);
  // The slash and 4,095 letters make 4,096 bytes, one over the limit.
  EXPECT_EQ(Put("sOutPath", "/" + std::string(4095, 'c')), kwInvokeResult::kInvalidArgs);
  // Where the test program lies is not known here, so the check is just that the path is absolute.
  EXPECT_EQ(GetText("FullName").front(), '/');
  // A strategy is named by its stem among the data folder's strategies.
  ASSERT_EQ(Put("scriptName", std::string("lines")), kwInvokeResult::kOk);
  // A get returns the full path with folder and extension, although just the stem was put.
  EXPECT_EQ(GetText("scriptName"), std::string(GetModuleFolderText()) + "/strategies/lines.kwx");
}

TEST_F(AutomationTest, ARelativeNameIsTakenInTheInputFolderWithOneSlash) {
  // Pages need an open job and document; the end of this test shows the status a page gives once
  // the job has ended.
  ASSERT_EQ(Step("StartJob"), kStatusOk);
  ASSERT_EQ(Step("StartDoc"), kStatusOk);
  int32_t status = 0;
  // The folder is given without and with a closing slash, and both must lead to the same file
  // path.
  for (const std::string& inPath : {home_.At("in"), home_.At("in") + "/"}) {
    Put("sInPath", inPath);
    // Emptied before each page, so that entries found afterwards come from this run and not from
    // the one before.
    FakeTrace().clear();
    ASSERT_EQ(Call("ProcessFile", "one.tif", &status), kwInvokeResult::kOk);
    EXPECT_EQ(status, kStatusOk) << inPath;
    EXPECT_STREQ(Job().inputPage.fileSpec.GetPath(), home_.At("in/one.tif").c_str()) << inPath;
    EXPECT_FALSE(FakeTrace().empty());
  }
  // An absolute name is used as it is.
  Put("sInPath", home_.At("out"));
  // The input folder now points elsewhere, so the page can be found only if the folder is left out
  // of the path.
  ASSERT_EQ(Call("ProcessFile", home_.At("in/one.tif"), &status), kwInvokeResult::kOk);
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(Step("EndJob"), kStatusOk);
  // Outside a job a page cannot run.
  ASSERT_EQ(Call("ProcessFile", home_.At("in/one.tif"), &status), kwInvokeResult::kOk);
  // The call itself succeeds; the refusal is in the status.
  EXPECT_EQ(status, kStatusWrongObject);
}

TEST_F(AutomationTest, TheImageOnlyFormatAloneWithoutTheDocumentTakesTheImageOnlyStrategy) {
  struct Row {
    const char* formats;
    int32_t keep;
    bool imageOnly;
  };
  // Format 2 is stored as code 1, the image-only one. "2,2" shrinks to that one code, "1 2" leaves
  // two, -1 keeps the document and "3" gives code 2, so the last three rows keep their strategy.
  for (const Row& row : {Row{"2", 0, true}, Row{"2,2", 0, true}, Row{"1 2", 0, false}, Row{"2", -1, false},
                         Row{"3", 0, false}}) {
    // Set again for each row, because ProcessFile changes the stem in the job and the next row
    // would otherwise start from "pd_only".
    Job().strategyFile.Set("test", kStrategyFileKind, 0, home_.At("strategies").c_str());
    Put("outputFormats", std::string(row.formats));
    Put("bKeepACD", row.keep);
    ASSERT_EQ(Step("StartJob"), kStatusOk);
    int32_t status = 0;
    // The status is not looked at: the stem is chosen before the controller gets the page, so the
    // check holds however the page ends.
    Call("ProcessFile", home_.At("in/one.tif"), &status);
    EXPECT_EQ(std::string(Job().strategyFile.GetStem()), row.imageOnly ? "pd_only" : "test") << row.formats;
    // The strategy folder stays.
    EXPECT_EQ(std::string(Job().strategyFile.GetFolder()), home_.At("strategies")) << row.formats;
    Step("EndJob");
  }
}

TEST_F(AutomationTest, AnExceptionInAPageIsTheFatalErrorWithItsCodeAndTheBoardIsReset) {
  BoxRecordingView view;
  // With a main window set, ShowExceptionInfo can put its text in a box, which the view records
  // for the checks below.
  SetMainWindowHandle(&view);
  for (bool logged : {false, true}) {
    ASSERT_EQ(WriteIniString("Tessaly", "ScrivanExceptionLog", logged ? "1" : "0"), kStatusOk);
    view.boxes.clear();
    UseStrategy("throw");
    ASSERT_EQ(Step("StartJob"), kStatusOk);
    ASSERT_EQ(Step("StartDoc"), kStatusOk);
    // An unlikely start value, so the 0 below must have come from the call.
    int32_t status = -100;
    EXPECT_EQ(Call("ProcessFile", home_.At("in/one.tif"), &status), kwInvokeResult::kFatal);
    EXPECT_EQ(status, 0);
    // The code is the value the exception carried; 0 would mean an exception of some other type.
    EXPECT_EQ(object_->FatalCode(), 1);
    // The interrupted page is gone from the board.
    kwBBOList* roots = TheBlackboard().GetRootList();
    EXPECT_TRUE(!roots || roots->Count() == 0) << roots->Count();
    // The setting governs the box alone; result, status and fatal code are the same in both
    // rounds.
    ASSERT_EQ(view.boxes.size(), logged ? 1u : 0u);
    if (logged) {
      // rfind with position 0 can match only at the start, so this tests how the text begins.
      EXPECT_EQ(view.boxes[0].rfind("Exception Name: Blackboard Exception\nBBO Name: ", 0), 0u) << view.boxes[0];
      EXPECT_NE(view.boxes[0].find("KS Name: PREPARE_PAGE"), std::string::npos) << view.boxes[0];
    }
    // The next page runs on a clean board.
    UseStrategy("trace");
    // Runs in the same job and document as the page that failed, which shows that the reset is
    // enough to go on without a new StartJob.
    EXPECT_EQ(Call("ProcessFile", home_.At("in/one.tif"), &status), kwInvokeResult::kOk);
    EXPECT_EQ(status, kStatusOk);
    Step("EndJob");
  }
  // The view is local to this test, so the global pointer to it must be cleared before it goes out
  // of scope.
  SetMainWindowHandle(nullptr);
}

TEST_F(AutomationTest, TheQueueMembersAnswerZeroAndTheFormatListsEndEachEntryWithAComma) {
  int32_t status = -1;
  for (const char* name : {"GetQueuePosition", "GetQueueSize", "ChangeQueuePosition"}) {
    status = -1;
    EXPECT_EQ(Call(name, "", &status), kwInvokeResult::kOk);
    EXPECT_EQ(status, 0) << name;
  }
  EXPECT_EQ(Step("ShowBBSpy"), kStatusOk);
  const std::string docs = GetTextOf("GetScrivServerDocFormats");
  EXPECT_FALSE(docs.empty());
  // The closing comma belongs to the list format, so a client that splits at commas meets an empty
  // last piece.
  EXPECT_EQ(docs.back(), ',');
  EXPECT_EQ(Call("Quit", "", &status), kwInvokeResult::kOk);
  // The call returns normally and leaves the object usable; the request shows just in the flag.
  EXPECT_TRUE(object_->QuitRequested());
}

}  // namespace
