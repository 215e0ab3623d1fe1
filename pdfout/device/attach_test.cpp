// Tests of attaching the output: what the shell hands over, the message stream, the 1252 table, and a start-up through the host layer.
#include "pdfout/device/attach.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/base/errors.h"
#include "interp/startup.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/testing/outputtest.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"

namespace {

// Tests attaching from two sides: direct calls to AttachPDFOutput with invented shell data, and a
// whole interpreter start through a fake host whose configuration names it as the attach callback.
// Message text from both gathers in this one string, which outlives a single test, so it is
// cleared before text is expected in it. Further tests check the code page table, file access in
// the temporary folder and the names reported for raised errors.
std::string g_messages;
void Keep(const uint8_t* b, int32_t n, void* user) {
  g_messages.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  // The user pointer, when given, must point to an int32_t; it counts deliveries, not bytes.
  if (user) *static_cast<int32_t*>(user) += 1;
}

// The host layer hands the shell's user data to the attach procedure.
void KeepText(const uint8_t* b, int32_t n, void*) { g_messages.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n)); }

class Attach : public OutputTest {};

TEST_F(Attach, WhatTheShellHandsOver) {
  // Two entries, so that the check below shows the first one being taken and the second ignored.
  const char* folders[] = {"/var/spool/out", "/second"};
  DirectoryList list{2, folders};
  const char* folder = "/usr/share/quorinth";
  FontDatabaseRecord db{"vaprsadb.dos", &folder};
  int32_t calls = 0;
  AttachResult* hooks = AttachPDFOutput(&list, Keep, &db, const_cast<char*>("Producer text"), &calls);
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->runtimeInit, RunOutputRuntimeInit);
  EXPECT_EQ(hooks->registerPackages, RegisterOutputPackage);
  EXPECT_EQ(PDFAttachState(), kPDFAttached);
  EXPECT_STREQ(PDFTempFolder(), "/var/spool/out");
  EXPECT_STREQ(PDFProducerText(), "Producer text");
  EXPECT_STREQ(PDFFontDatabasePath(), "/usr/share/quorinth/vaprsadb.dos");
  EXPECT_STREQ(PDFCreationDateText(), FormatCreationDate());
  g_messages.clear();
  // Each doubled percent sign comes out single. The text is shorter than the 100-byte buffer, so
  // the flush delivers it in one call and the counter reads 1.
  PDFMessage("%%%%[ Warning: Empty job. No PDF file produced. ] %%%%\n");
  EXPECT_EQ(g_messages, "%%[ Warning: Empty job. No PDF file produced. ] %%\n");
  EXPECT_EQ(calls, 1) << "the user value reaches the message procedure";
  // A long message goes out in chunks of 100 bytes.
  g_messages.clear();
  // 250 bytes overrun the buffer twice, as 100, 100 and 50, so a lost or repeated piece would
  // change the joined text.
  std::string longText(250, 'm');
  PDFMessage("%s", longText.c_str());
  EXPECT_EQ(g_messages, longText);

  const char* slashed = "/fonts/";
  FontDatabaseRecord db2{"db", &slashed};
  // Attaches again without a reset between; the empty temporary folder expected below proves that
  // the earlier one was forgotten.
  AttachPDFOutput(nullptr, nullptr, &db2, nullptr, nullptr);
  EXPECT_STREQ(PDFFontDatabasePath(), "/fonts/db");
  EXPECT_STREQ(PDFTempFolder(), "");
  // With a null procedure the stream still takes the text and MessageChunk drops it; the check is
  // that nothing fails.
  PDFMessage("nobody listens\n");
  // A file name without a folder gives no path at all, and "/fonts/db" from the attach before must
  // not linger.
  FontDatabaseRecord noFolder{"db", nullptr};
  AttachPDFOutput(nullptr, nullptr, &noFolder, nullptr, nullptr);
  EXPECT_EQ(PDFFontDatabasePath(), nullptr);
  ResetPDFAttach();
  EXPECT_EQ(PDFAttachState(), 0);
  EXPECT_EQ(PDFMessageStream(), nullptr);
}

TEST_F(Attach, CodePage1252ToPDFDocEncoding) {
  const uint8_t* t = CP1252ToPDFDocTable();
  struct Row {
    int in, out;
  } rows[] = {
      {0x00, 0x20}, {0x09, 0x20}, {0x0A, 0x0A}, {0x0D, 0x0D}, {0x1F, 0x20}, {'A', 'A'},   {0x7E, 0x7E},
      {0x7F, 0x80}, {0x80, 0x80}, {0x81, 0x80}, {0x8D, 0x80}, {0x8E, 0x80}, {0x8F, 0x80}, {0x90, 0x80},
      {0x9D, 0x80}, {0x9E, 0x80}, {0xA0, 0x20}, {0xAD, 0x2D}, {0x88, 0x1A}, {0x98, 0x1F},
      {0x85, 0x83},  // ellipsis
      {0x93, 0x8D},  // quotedblleft
      {0x96, 0x85},  // endash
      {0x99, 0x92},  // trademark
      {0x8C, 0x96},  // OE
      {0x9F, 0x98},  // Ydieresis
      {0xE9, 0xE9}, {0xFF, 0xFF},
  };
  for (const Row& r : rows) EXPECT_EQ(t[r.in], r.out) << std::hex << r.in;
}

TEST_F(Attach, TheOutputsFolderIsATemporaryFolderForTheJobPolicy) {
  TempFolder other;
  SetTempStreamFolder(other.path.c_str());
  int32_t t = CreateTempStream('P');
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
  // what follows the dot is left open.
  EXPECT_EQ(std::string(TempStreamName(t)).rfind(other.path + "/Px000001.", 0), 0u);
  RemoveTempFile(t);
  // Empty output means that the job opened, wrote and closed a file in that folder without an
  // error report.
  EXPECT_EQ(RunOutputText("(" + other.path + "/job.txt) (w) file closefile"), "");
}

TEST_F(Attach, JobEndErrorNames) {
  struct Row {
    const char* raise;
    const char* name;
  } rows[] = {{"limitcheck", "limitcheck"},      {"undefinedfilename", "undeffilename"},
              {"undefinedresult", "undefresult"}, {"stackunderflow", "undefined"},
              {"invalidfileaccess", "invalidfileaccess"}};
  for (const Row& r : rows) {
    PSError e = PSError::limitcheck;
    // Finds the code by its text, relying on the name table being in the order of the enum. A name
    // that is not found leaves limitcheck, which fails every row but the first.
    for (int i = 0; i < kErrorNameCount; ++i)
      if (std::string(kErrorNameTexts[i]) == r.raise) e = static_cast<PSError>(i);
    RaisedErrorName([&] { RaisePSErrorCode(e); });
    EXPECT_STREQ(CurrentErrorName(), r.name) << r.raise;
  }
}

// --- through the host layer -------------------------------------------------------------------

class AttachedInterpreter : public ::testing::Test {
 protected:
  FakeHost host;
  TempFolder folder;
  // A member, not a local, because list keeps a pointer to this array; the test fills in the
  // folder before start-up.
  const char* folders[1] = {nullptr};
  DirectoryList list{1, folders};
  void TearDown() override { ForgetHostInterpreter(); }
};

TEST_F(AttachedInterpreter, StartUpRegistersPackageSixAndRunsTheRuntimeInit) {
  InitHostInterpreterConfig(&host);
  folders[0] = folder.path.c_str();
  host.config.directoryList = &list;
  host.config.attachArgument = const_cast<char*>("Quorinth Vapriller 3.0 for Linux");
  host.config.callbacks.attach = AttachPDFOutput;
  // Keep would not do here: it would treat the user pointer as an int32_t counter and write
  // through it.
  host.config.callbacks.errorOutput = KeepText;
  g_messages.clear();
  ASSERT_TRUE(StartHostInterpreter(&host));
  EXPECT_EQ(host.output, "") << "vaprruntimeinit ran as a job without an error";
  EXPECT_EQ(g_pdfJob.initialised, 1);
  EXPECT_STREQ(PDFTempFolder(), folder.path.c_str());
  // The count of 0 shows that pdfmark took everything down to the mark. Running vaprruntimeinit a
  // second time must also pass without an error, so "done" is printed.
  HostJob job = RunHostJob(&host, "mark /Title (x) /DOCINFO pdfmark count = "
                                  "3009292024 internaldict /vaprillerdict get /vaprruntimeinit get exec (done) =");
  EXPECT_EQ(job.result, 1);
  EXPECT_EQ(job.output, "0\ndone\n");
  PDFMessage("to the shell\n");
  // The string was cleared before start-up, so an exact match also shows that neither the start
  // nor the job sent a message.
  EXPECT_EQ(g_messages, "to the shell\n");
}

TEST_F(AttachedInterpreter, WithoutTheOutputPdfmarkIsUnregistered) {
  // No attach callback is set, so the hook that adds the output's package is not supplied and the
  // job fails at pdfmark with result 0.
  InitHostInterpreterConfig(&host);
  ASSERT_TRUE(StartHostInterpreter(&host));
  HostJob job = RunHostJob(&host, "mark /Title (x) /DOCINFO pdfmark");
  EXPECT_EQ(job.result, 0);
  EXPECT_EQ(job.output, "%%[ Error: unregistered; OffendingCommand: pdfmark ]%%\n");
}

}  // namespace
