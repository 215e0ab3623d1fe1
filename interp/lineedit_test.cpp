// Tests of the line-editing devices and echo, from PostScript text with a fake console.
#include "interp/lineedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/exec.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {

class LineEditTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InstallStoppingErrorHandlers();
  }
  // Types the keys on the console, runs the text and answers what the
  // console showed followed by "|" and the operand stack.
  std::string Type(const std::string& keys, const char* text) {
    SetTestStdin(keys);
    // The context's standard files for the console's streams (one object
    // per stream: a second one would close it when collected).
    RefreshStdFileObject(GetStdStream(StdStream::Input), &g_contextState->stdIn);
    RefreshStdFileObject(GetStdStream(StdStream::Output), &g_contextState->stdOut);
    TestStdout().clear();
    EXPECT_EQ(RunText(text), 0) << text;
    SetPendingInterrupt(0);
    if (StreamRecord* out = GetStdStream(StdStream::Output)) out->procs->Flush(out);
    std::string stack = TakeOperandText();
    return TestStdout() + "|" + stack;
  }
};

// Reads the whole line as a string and prints it after a bar.
constexpr const char* kReadLine = "true echo (%lineedit) (r) file dup 200 string readstring pop (|) print print closefile";
constexpr const char* kReadStatement =
    "true echo (%statementedit) (r) file dup 200 string readstring pop (|) print print closefile";

TEST_F(LineEditTest, EditingKeys) {
  struct Row {
    const char* name;
    std::string keys;
    std::string shown;  // the echo, a bar, the text of the line
  };
  const std::vector<Row> rows = {
      {"plain", "ab\n", "ab\n|ab\n"},
      {"return ends the line as a newline", "ab\rcd\n", "ab\n|ab\n"},
      {"backspace", "ab\bc\n", "ab\b \bc\n|ac\n"},
      {"delete", "ab\x7f" "c\n", "ab\b \bc\n|ac\n"},
      {"backspace on an empty line rings", "\bx\n", "\ax\n|x\n"},
      {"a control character shows as ^X and erases as two", "x\x01\by\n", "x^A\b \b\b \by\n|xy\n"},
      {"kill line", "abc\x15" "d\n", "abc\b \b\b \b\b \bd\n|d\n"},
      {"reprint", "ab\x12" "c\n", "ab\nabc\n|abc\n"},
      {"a line longer than one chunk", "0123456789abcdefghij\n", "0123456789abcdefghij\n|0123456789abcdefghij\n"},
      {"erasing back over a chunk border", "0123456789abcd\b\b\bxyz\n",
       "0123456789abcd\b \b\b \b\b \bxyz\n|0123456789axyz\n"},
      {"the input ends without a newline", "abc", "abc|abc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Type(r.keys, kReadLine), r.shown + "|");
  }
}

TEST_F(LineEditTest, StatementsRunOverLines) {
  struct Row {
    const char* name;
    std::string keys;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"one line", "1 2\n3\n", "1 2\n|1 2\n"},
      {"an open brace reads on", "{ 1\n2 }\n3\n", "{ 1\n2 }\n|{ 1\n2 }\n"},
      {"an open string reads on", "(a\nb)\n", "(a\nb)\n|(a\nb)\n"},
      {"erasing a newline reprints the line before", "{\n\b}\n", "{\n\n{}\n|{}\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Type(r.keys, kReadStatement), r.shown + "|");
  }
}

TEST_F(LineEditTest, TheStatementRunsFromTheEditStream) {
  // The scanner reads the stream and gives delimiters back to it.
  EXPECT_EQ(Type("{ 1\n(x) } 5\n", "false echo (%statementedit) (r) file cvx exec"), "|{1 (x)} 5");
  EXPECT_EQ(Type("abc\n", "false echo (%lineedit) (r) file dup bytesavailable exch dup read pop exch bytesavailable"),
            "|4 97 3");
}

TEST_F(LineEditTest, EchoOffShowsNothingAndIsRestored) {
  EXPECT_EQ(Type("ab\bc\n", "false echo (%lineedit) (r) file 10 string readstring pop"), "|(ac\n)");
  EXPECT_EQ(Type("x\n", "false echo save true echo restore (%lineedit) (r) file 10 string readstring pop"),
            "|(x\n)");
}

TEST_F(LineEditTest, Errors) {
  EXPECT_EQ(Type("", "{ (%lineedit) (r) file } stopped"), "|(%lineedit) (r) --file-- /undefinedfilename true");
  EXPECT_EQ(Type("abc\n", "{ (%lineedit) (w) file } stopped"), "|(%lineedit) (w) --file-- /invalidfileaccess true");
  EXPECT_EQ(Type("", "{ (%statementedit) deletefile } stopped"), "|(%statementedit) --deletefile-- /undefinedfilename true");
  EXPECT_EQ(Type("", "(%lineedit) status"), "|false");
  EXPECT_EQ(Type("", "{ 1 echo } stopped"), "|1 --echo-- /typecheck true");
}

}  // namespace
