// Tests of the file operators, hexadecimal reading and the line-feed skip after a carriage return.
#include "interp/stream/ops/fileops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/lineedit.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/eexec.h"
#include "interp/stream/hexread.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/lfskip.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/vmroot.h"
#include "tests/filetest.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

using namespace std::string_literals;

// Handlers answer 0 for success and the error's enum value plus one for a failure, so an error
// whose enum value is 0 can still be told from success.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

// Base fixture of the tests here. Its helpers turn what an operator leaves on the operand stack
// into plain values, so that table rows can state results as numbers or text. The eexec,
// PostScript text, scanner and device fixtures below inherit from it and reuse these helpers.
class FileOpsTest : public FileTest {
 protected:
  // read: the byte, or -1 for false.
  int32_t Read(const PSObject& f) {
    EXPECT_EQ(Run(ReadOperator, {f}), 0);
    // The boolean lies on top and the byte below it. At the end of the file the operator pushes
    // false with no byte, so a second pop would then take something that belongs to the caller.
    if (!ObjBool(Pop())) return -1;
    return ObjInt(Pop());
  }
  // For file objects, where status leaves a single boolean. Given a name string, the same operator
  // leaves five values for an existing file, so named files are tested without this helper.
  bool Status(const PSObject& f) {
    EXPECT_EQ(Run(StatusOperator, {f}), 0);
    return ObjBool(Pop());
  }
  // An operator that leaves a substring and a boolean: "text" then "true"/"false", or the error.
  std::string ReadInto(OperatorHandler op, const PSObject& f, uint32_t size) {
    PSObject str;
    NewString(size, &str);
    int32_t r = Run(op, {f, str});
    // A failed operator leaves its operands on the stack. They are cleared here so that the next
    // call in a row of calls starts from an empty stack. The number in the text is the handler's
    // result, which is the enum value plus one.
    if (r) {
      ClearStack(g_operandStack);
      return "error " + std::to_string(r);
    }
    // The boolean must be popped first because it lies above the substring. True means the
    // operation was completed, a line end found or the string filled. False means the data ended
    // first, and the substring holds what was read until then.
    bool full = ObjBool(Pop());
    return StringText(Pop()) + (full ? " true" : " false");
  }
  // The object comes by value, so the caller's own object keeps its access. Access belongs to the
  // object and not to the open file, which lets a test hold two objects with different rights for
  // one file.
  PSObject WithAccess(PSObject o, uint32_t access) {
    SetAccess(o, access);
    return o;
  }
};

// --- readline -----------------------------------------------------------------------------

TEST_F(FileOpsTest, ReadLineCases) {
  struct Row {
    const char* name;
    // Each chunk is what one refill of the stream's window delivers, so the split between two
    // chunks decides whether a line feed is already in the window when its carriage return is
    // read.
    std::vector<std::string> chunks;
    uint32_t size;
    std::vector<std::string> lines;  // results of successive readlines
    int32_t next;                    // then read: a byte or -1
    bool open;                       // the file is open at the end
  };
  // The empty-lines row packs three line ends into two windows: a line feed, a CR LF pair, and a
  // CR whose line feed comes with the next refill. The pairs must count once, giving three empty
  // lines and then the end. In the overlong row the two bytes that fit are consumed and 'c' is
  // still unread. A line of exactly the string's length succeeds because its line end needs no
  // room.
  const std::vector<Row> rows = {
      {"CR LF in one window", {"ab\r\ncd"}, 8, {"ab true", "cd false"}, -1, false},
      {"CR ends a window, LF starts the next", {"ab\r", "\ncd"}, 8, {"ab true"}, 'c', true},
      {"CR ends a window, no LF", {"ab\r", "cd"}, 8, {"ab true"}, 'c', true},
      {"CR alone inside a window", {"ab\rcd"}, 8, {"ab true"}, 'c', true},
      {"CR at the very end", {"ab\r"}, 8, {"ab true"}, -1, false},
      {"LF", {"ab\ncd"}, 8, {"ab true", "cd false"}, -1, false},
      {"empty lines", {"\n\r\n\r", "\n"}, 8, {" true", " true", " true"}, -1, false},
      {"line longer than the string", {"abc\n"}, 2, {"error " + std::to_string(Err(PSError::rangecheck))}, 'c',
       true},
      {"line as long as the string", {"ab\n"}, 2, {"ab true"}, -1, false},
      {"no data", {}, 4, {" false"}, -1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ChunkSource src;
    src.chunks = r.chunks;
    PSObject f = ChunkFile(&src);
    for (const std::string& line : r.lines) EXPECT_EQ(ReadInto(ReadLineOperator, f, r.size), line);
    // This read shows whether a line feed was dropped. With the chunks "ab\r" and "\ncd" it must
    // give 'c', not the line feed. It comes before the status test because a read that finds the
    // end of the data closes the file.
    EXPECT_EQ(Read(f), r.next);
    EXPECT_EQ(Status(f), r.open);
  }
}

TEST_F(FileOpsTest, ReadLineKeepsTheBytesOfAnOverlongLine) {
  ChunkSource src;
  src.chunks = {"abc\n"};
  PSObject f = ChunkFile(&src);
  PSObject str;
  NewString(2, &str);
  // The rangecheck comes after the string has been filled, so "ab" is in the caller's string
  // although the call failed. Both operands are still on the stack for the error handler.
  EXPECT_EQ(Run(ReadLineOperator, {f, str}), Err(PSError::rangecheck));
  EXPECT_EQ(StringText(str), "ab");
  EXPECT_EQ(OperandDepth(), 2u);
}

TEST_F(FileOpsTest, ReadLineOnAnEmptyStringIsARangeCheck) {
  PSObject f = TextFile("x\n");
  PSObject empty;
  NewString(0, &empty);
  // A string of length zero is refused by the three reading operators even though the file has
  // data. The failed calls leave their operands behind, and the next call works on the ones pushed
  // above them.
  EXPECT_EQ(Run(ReadLineOperator, {f, empty}), Err(PSError::rangecheck));
  EXPECT_EQ(Run(ReadStringOperator, {f, empty}), Err(PSError::rangecheck));
  EXPECT_EQ(Run(ReadHexStringOperator, {f, empty}), Err(PSError::rangecheck));
}

TEST_F(FileOpsTest, LineFeedLayerSettlesPositionsOfHostFiles) {
  // A 1024-byte window ends with the carriage return; the line feed starts the next.
  std::string text(1023, 'x');
  // The offsets that follow from this text are 1023 for the carriage return, 1024 for the line
  // feed, 1025 for 'y' and 1026 for 'z'. The position checks below rely on them.
  text += "\r\nyz";
  temp.Write("crlf", text);
  PSObject f;
  ASSERT_EQ(OpenFile(temp.At("crlf"), "r", &f), 0);
  EXPECT_EQ(ReadInto(ReadLineOperator, f, 2000), std::string(1023, 'x') + " true");
  StreamRecord* s = FileNodeStream(f);
  EXPECT_STREQ(s->procs->name, "Unix");
  // A non-null hidden marks that the line-feed skip stands in front of the stream's real
  // procedures. The readline could not see the byte after the carriage return without a refill, so
  // the decision was put off to the next access. The name still reads as that of the host file
  // class.
  EXPECT_NE(s->procs->hidden, nullptr);
  EXPECT_EQ(s->procs->BytesAvailable(s), -1);
  EXPECT_NE(s->procs->hidden, nullptr);  // BytesAvailable keeps the layer
  // Asking for the position forces the decision. The layer reads the next byte, drops the line
  // feed and takes itself away, so the answer is 1025 and not 1024, and the stream has its plain
  // host file procedures again.
  ASSERT_EQ(Run(FilePositionOperator, {f}), 0);
  EXPECT_EQ(ObjInt(Pop()), 1025);
  EXPECT_EQ(s->procs, &kHostFileProcs);
  EXPECT_EQ(Read(f), 'y');

  // Seek through the layer: the line feed is settled first.
  ASSERT_EQ(OpenFile(temp.At("crlf"), "r", &f), 0);
  EXPECT_EQ(ReadInto(ReadLineOperator, f, 2000), std::string(1023, 'x') + " true");
  // The position is absolute, so 1026 must land on 'z' whether or not the line feed had been
  // consumed before the seek.
  ASSERT_EQ(Run(SetFilePositionOperator, {f, MakeInteger(1026)}), 0);
  EXPECT_EQ(Read(f), 'z');

  // A block read skips the line feed.
  ASSERT_EQ(OpenFile(temp.At("crlf"), "r", &f), 0);
  EXPECT_EQ(ReadInto(ReadLineOperator, f, 2000), std::string(1023, 'x') + " true");
  // Block reads take another route than single bytes and must pass the layer too. Without the skip
  // the two bytes would be the line feed and 'y'.
  EXPECT_EQ(ReadInto(ReadStringOperator, f, 2), "yz true");
}

TEST_F(FileOpsTest, LineFeedSkipUsesBytesTheStreamHasReady) {
  ChunkSource src;
  src.chunks = {"ab\r", "\nc"};
  PSObject f = ChunkFile(&src);
  // The procedure table is changed below to report a ready byte although the window is used up.
  // That takes the skip down its other path, where it looks at the next byte during the readline
  // itself instead of leaving a layer behind.
  StreamRecord* s = FileNodeStream(f);
  // This stream says bytes are ready even with an empty window.
  const_cast<StreamProcs*>(s->procs)->BytesAvailable = [](StreamRecord*) -> int32_t { return 1; };
  EXPECT_EQ(ReadInto(ReadLineOperator, f, 8), "ab true");
  EXPECT_EQ(s->procs->hidden, nullptr);  // no layer: the byte was looked at now
  // The refill brought two bytes, the line feed and 'c'. The line feed has been dropped, so one
  // byte is left in the window.
  EXPECT_EQ(s->count, 1);
  EXPECT_EQ(Read(f), 'c');
}

TEST_F(FileOpsTest, LineFeedLayerIsRemovedByClose) {
  ChunkSource src;
  src.chunks = {"a\r", "\nb"};
  PSObject f = ChunkFile(&src);
  EXPECT_EQ(ReadInto(ReadLineOperator, f, 8), "a true");
  ASSERT_NE(FileNodeStream(f)->procs->hidden, nullptr);
  EXPECT_EQ(Run(CloseFileOperator, {f}), 0);
  // The close must pass through the layer to the stream's own procedures once. A count of 0 would
  // mean the source was not released, and 2 that it was released twice.
  EXPECT_EQ(src.finalCalls, 1);
  EXPECT_FALSE(Status(f));
}

// --- hexadecimal ------------------------------------------------------------------------------

TEST_F(FileOpsTest, ReadHexStringCases) {
  struct Row {
    const char* name;
    std::string text;
    uint32_t size;
    std::string expected;
    int32_t next;
  };
  // A lone last digit is taken as the high half of a byte: "7" gives 0x70, which fills the third
  // place and makes the result true. Non-digits are skipped even inside a pair, so "4z142" yields
  // the digits 4, 1, 4, 2 and the bytes 0x41 and 0x42. When the string is full, reading stops at
  // once and the next digit is left in the file.
  const std::vector<Row> rows = {
      {"odd last digit counts", "4a 6B z 7", 3, "\x4a\x6b\x70 true", -1},
      {"filled before the end", "4142434445", 2, "AB true", '4'},
      {"short", "41 42", 4, "AB false", -1},
      {"pair split by a non-digit", "4z142\n43", 3, "ABC true", -1},
      {"only junk", "xyz", 2, " false", -1},
      {"long run on the fast path", "414243444546474849", 9, "ABCDEFGHI true", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PSObject f = TextFile(r.text);
    EXPECT_EQ(ReadInto(ReadHexStringOperator, f, r.size), r.expected);
    EXPECT_EQ(Read(f), r.next);
    // The file is expected to be open exactly when the read before it found a byte, since meeting
    // the end of the data closes it.
    EXPECT_EQ(Status(f), r.next >= 0);
  }
}

TEST_F(FileOpsTest, StreamReadHexStopsAtANonDigit) {
  struct Row {
    const char* name;
    std::string text;
    int32_t length;
    std::string stored;
    int32_t next;  // the byte read next
  };
  // Unlike readhexstring, this function skips just white space and ends at any other non-digit,
  // which it leaves for the next read. A digit waiting for its partner is stored with a zero low
  // half, so "4a 6>" gives 0x4a and 0x60. The s suffix in the white space row keeps the NUL in the
  // text, where a plain literal would end at it.
  const std::vector<Row> rows = {
      {"stop byte pushed back", "4a 6b>rest", 8, "\x4a\x6b", '>'},
      {"white space skipped", "\t4\r\na\f6\0b>"s, 8, "\x4a\x6b", '>'},
      {"odd digit before the stop", "4a 6>", 8, "\x4a\x60", '>'},
      {"stop byte inside the fast path", "4a6b7g88", 8, "\x4a\x6b\x70", 'g'},
      {"end of data", "4a6", 8, "\x4a\x60", -1},
      {"length reached", "4a6b7c", 2, "\x4a\x6b", '7'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    buffers.push_back(r.text);
    std::string& b = buffers.back();
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(b.data()), static_cast<int32_t>(b.size()), 1);
    uint8_t out[16] = {};
    int32_t n = StreamReadHex(s, out, r.length, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), r.stored);
    EXPECT_EQ(StreamGetChar(s), r.next);
  }
}

TEST_F(FileOpsTest, WriteHexStringWritesLowerCasePairs) {
  // The buffer has room for eight characters. Two bytes take four of them as "ab01", and the three
  // bytes of the second call need six where four are left, so that call runs into the end. The
  // text appears in b without a flush because the stream writes directly into this memory.
  buffers.push_back(std::string(8, '.'));
  std::string& b = buffers.back();
  PSObject f;
  MakeFileObject(OpenBufferStream(reinterpret_cast<uint8_t*>(b.data()), 8, 0), false, &f);
  PSObject bytes = Str("\xAB\x01");
  EXPECT_EQ(Run(WriteHexStringOperator, {f, bytes}), 0);
  EXPECT_EQ(b, "ab01....");
  // The buffer fills up: the end of the stream is an ioerror.
  EXPECT_EQ(Run(WriteHexStringOperator, {f, Str("\x12\x34\x56")}), Err(PSError::ioerror));
}

// --- reading and writing ------------------------------------------------------------------------

TEST_F(FileOpsTest, ReadStringFillsOrEnds) {
  PSObject f = TextFile("abcde");
  EXPECT_EQ(ReadInto(ReadStringOperator, f, 2), "ab true");
  // Asking for four bytes with three left gives the short string and false, and the file is closed
  // by it. A further readstring on the closed file is no error: it answers an empty string and
  // false.
  EXPECT_EQ(ReadInto(ReadStringOperator, f, 4), "cde false");
  EXPECT_FALSE(Status(f));
  EXPECT_EQ(ReadInto(ReadStringOperator, f, 4), " false");
}

TEST_F(FileOpsTest, WritesReachTheStream) {
  PSObject out;
  ASSERT_EQ(OpenFile("%stdout", "w", &out), 0);
  EXPECT_EQ(Run(WriteOperator, {out, MakeInteger(0x141)}), 0);  // the low byte
  EXPECT_EQ(Run(WriteStringOperator, {out, Str("bc")}), 0);
  // print goes to the same stream as the %stdout file object. The three ways of writing therefore
  // share one window and their text stays in order.
  EXPECT_EQ(Run(PrintOperator, {Str("de")}), 0);
  // Nothing has arrived yet because the bytes wait in the stream's window until a flush. 0x141 is
  // cut to its low byte 0x41, the 'A' that begins the expected text.
  EXPECT_EQ(TestStdout(), "");
  EXPECT_EQ(CallOperator(FlushOperator), 0);
  EXPECT_EQ(TestStdout(), "Abcde");
  EXPECT_EQ(Run(WriteStringOperator, {out, Str("f")}), 0);
  EXPECT_EQ(Run(FlushFileOperator, {out}), 0);
  EXPECT_EQ(TestStdout(), "Abcdef");
  // Flushing an output file leaves it open, in contrast to an input file, which flushfile reads to
  // its end and so closes.
  EXPECT_TRUE(Status(out));
}

TEST_F(FileOpsTest, FailedWritesAreIOErrors) {
  buffers.push_back("..");
  std::string& b = buffers.back();
  StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(b.data()), 2, 0);
  PSObject f;
  MakeFileObject(s, false, &f);
  EXPECT_EQ(Run(WriteStringOperator, {f, Str("abc")}), Err(PSError::ioerror));
  // The operator clears the end and error marks when it reports the failure, so they do not linger
  // in the stream. The next write fails on its own account, because the two-byte buffer is still
  // full.
  EXPECT_EQ(s->flags & (kStreamEOF | kStreamError), 0u);
  EXPECT_EQ(Run(WriteOperator, {f, MakeInteger('x')}), Err(PSError::ioerror));
  ClearStack(g_operandStack);
  // A stale object writes nowhere.
  PSObject t = TextFile("x");
  // w is a second object for the same open file, given write access so that the call passes the
  // access check. Closing through t makes w stale as well, and the write then ends in an ioerror
  // instead of an invalidaccess.
  PSObject w = WithAccess(t, kTagWrite);
  ASSERT_EQ(Run(CloseFileOperator, {t}), 0);
  EXPECT_EQ(Run(WriteOperator, {w, MakeInteger('x')}), Err(PSError::ioerror));
}

TEST_F(FileOpsTest, AccessChecks) {
  struct Row {
    const char* name;
    OperatorHandler op;
    uint32_t fileAccess;
    // Zero means that the operator takes no string, and no string operand is pushed for that row.
    uint32_t stringAccess;
    int32_t result;
  };
  const int32_t denied = Err(PSError::invalidaccess);
  const std::vector<Row> rows = {
      {"read, execute-only", ReadOperator, kTagExecAccess, 0, denied},
      {"read, readable", ReadOperator, kTagRead, 0, 0},
      {"readstring, execute-only file", ReadStringOperator, kTagExecAccess, kTagUnlimited, denied},
      {"readstring, read-only string", ReadStringOperator, kTagRead, kTagRead, denied},
      {"readline, execute-only file", ReadLineOperator, kTagExecAccess, kTagUnlimited, denied},
      {"readhexstring, execute-only file", ReadHexStringOperator, kTagExecAccess, kTagUnlimited, denied},
      {"bytesavailable, execute-only", BytesAvailableOperator, kTagExecAccess, 0, denied},
      {"write, read-only file", WriteOperator, kTagRead, 0, denied},
      {"writestring, unreadable string", WriteStringOperator, kTagWrite, kTagWrite, denied},
      {"writehexstring, read-only file", WriteHexStringOperator, kTagRead, kTagRead, denied},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PSObject f = WithAccess(TextFile("abc\n"), r.fileAccess);
    std::vector<PSObject> operands = {f};
    if (r.op == WriteOperator) operands.push_back(MakeInteger('x'));
    if (r.stringAccess) {
      PSObject str;
      NewString(4, &str);
      operands.push_back(WithAccess(str, r.stringAccess));
    }
    for (const PSObject& o : operands) PushOperand(o);
    EXPECT_EQ(CallOperator(r.op), r.result);
    ClearStack(g_operandStack);
    if (r.result == 0) continue;
    // Superexec lifts the check.
    g_contextState->superexecDepth = 1;
    for (const PSObject& o : operands) PushOperand(o);
    int32_t lifted = CallOperator(r.op);
    // With the check lifted the call may still fail for another reason, such as writing to an
    // input stream. The test therefore asks just that the result is no longer invalidaccess.
    EXPECT_NE(lifted, denied);
    // The depth has to go back to zero before the next row, whose first call expects the access
    // check to be in force.
    g_contextState->superexecDepth = 0;
    ClearStack(g_operandStack);
  }
}

TEST_F(FileOpsTest, TheCurrentFileIsReadWhateverItsAccess) {
  PSObject f = WithAccess(TextFile("ab"), kTagExecAccess);
  SetExecutable(f, true);
  EXPECT_EQ(Run(ReadOperator, {f}), Err(PSError::invalidaccess));
  ClearStack(g_operandStack);
  // The same object was refused a moment ago. What changes the answer is that the file is now the
  // current file on the execution stack, which read and readstring accept without looking at the
  // access.
  PushExec(f);
  EXPECT_EQ(Read(f), 'a');
  EXPECT_EQ(ReadInto(ReadStringOperator, f, 1), "b true");
  // bytesavailable makes no exception.
  EXPECT_EQ(Run(BytesAvailableOperator, {f}), Err(PSError::invalidaccess));
}

TEST_F(FileOpsTest, OperandTypes) {
  struct Row {
    const char* name;
    OperatorHandler op;
    std::vector<PSObject> operands;
    int32_t result;
  };
  const int32_t type = Err(PSError::typecheck);
  const std::vector<Row> rows = {
      {"read on an integer", ReadOperator, {MakeInteger(1)}, type},
      {"status on an integer", StatusOperator, {MakeInteger(1)}, type},
      {"write of a real", WriteOperator, {TextFile("a"), MakeReal(1)}, type},
      {"file with a name", FileOperator, {Name("x"), Str("r")}, type},
      {"closefile on a string", CloseFileOperator, {Str("x")}, type},
      {"read on nothing", ReadOperator, {}, Err(PSError::stackunderflow)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const PSObject& o : r.operands) PushOperand(o);
    EXPECT_EQ(CallOperator(r.op), r.result);
    // Handlers check their operands before taking them off, so a failed call leaves the stack as
    // deep as it was. The error handling depends on this to show the operands to the program.
    EXPECT_EQ(OperandDepth(), r.operands.size());
    ClearStack(g_operandStack);
  }
}

TEST_F(FileOpsTest, FileOperatorChecksItsOperands) {
  PSObject f;
  // An access string far longer than a real mode gives the ordinary invalidfileaccess and not some
  // error about its length.
  EXPECT_EQ(OpenFile(temp.At("x"), "wwwwwwwwwwwwwwwwwwwwwwwwww", &f), Err(PSError::invalidfileaccess));
  ClearStack(g_operandStack);
  // The file name is a string operand that must be readable. Write access alone does not let the
  // operator look at the name.
  PSObject name = WithAccess(Str(temp.At("x").c_str()), kTagWrite);
  EXPECT_EQ(Run(FileOperator, {name, Str("w")}), Err(PSError::invalidaccess));
  ClearStack(g_operandStack);
  ASSERT_EQ(OpenFile(temp.At("x"), "w", &f), 0);
  EXPECT_EQ(Run(WriteStringOperator, {f, Str("saved")}), 0);
  // The close sends the buffered bytes to the disk, so the content is compared after it.
  EXPECT_EQ(Run(CloseFileOperator, {f}), 0);
  EXPECT_EQ(temp.Read("x"), "saved");
}

TEST_F(FileOpsTest, BytesAvailableAndFlushFile) {
  ChunkSource src;
  src.chunks = {"abc", "def"};
  PSObject f = ChunkFile(&src);
  EXPECT_EQ(Read(f), 'a');
  ASSERT_EQ(Run(BytesAvailableOperator, {f}), 0);
  // The count covers the window and nothing behind it: the read took 'a' from "abc" and left two
  // bytes, while "def" has not been fetched.
  EXPECT_EQ(ObjInt(Pop()), 2);
  // Flushing an input file discards it to the end, which closes it.
  EXPECT_EQ(Run(FlushFileOperator, {f}), 0);
  EXPECT_FALSE(Status(f));
  EXPECT_EQ(src.next, 2u);
}

TEST_F(FileOpsTest, ResetFileIgnoresTheResult) {
  PSObject f = TextFile("ab");
  EXPECT_EQ(Run(ResetFileOperator, {f}), 0);
  // For a memory file the reset succeeds and drops none of the text, so the first byte is still
  // there to read.
  EXPECT_EQ(Read(f), 'a');
}

TEST_F(FileOpsTest, Positions) {
  temp.Write("p", "0123456789");
  PSObject f;
  ASSERT_EQ(OpenFile(temp.At("p"), "r", &f), 0);
  ASSERT_EQ(Run(SetFilePositionOperator, {f, MakeInteger(4)}), 0);
  EXPECT_EQ(Read(f), '4');
  ASSERT_EQ(Run(FilePositionOperator, {f}), 0);
  // The position counts the bytes handed out, not those fetched into the window. After the seek to
  // 4 and one read it is 5, although the ten bytes of the file fit into one window.
  EXPECT_EQ(ObjInt(Pop()), 5);
  EXPECT_EQ(Run(SetFilePositionOperator, {f, MakeInteger(-3)}), Err(PSError::ioerror));
  ClearStack(g_operandStack);
  // A memory stream has no positions.
  PSObject t = TextFile("ab");
  EXPECT_EQ(Run(FilePositionOperator, {t}), Err(PSError::ioerror));
  ClearStack(g_operandStack);
  EXPECT_EQ(Run(SetFilePositionOperator, {t, MakeInteger(0)}), Err(PSError::ioerror));
}

TEST_F(FileOpsTest, StatusOfNamedFiles) {
  temp.Write("s", std::string(1500, 'x'));
  ASSERT_EQ(Run(StatusOperator, {Str(temp.At("s").c_str())}), 0);
  ASSERT_EQ(OperandDepth(), 5u);
  // The values come off in the reverse of the order pushed, which is pages, bytes, referenced,
  // created and true. The page count is rounded up, so 1500 bytes make 2 pages. For a missing file
  // a single false is left, and a caller must test the boolean before popping more.
  EXPECT_TRUE(ObjBool(Pop()));
  int32_t created = ObjInt(Pop());
  int32_t referenced = ObjInt(Pop());
  EXPECT_EQ(ObjInt(Pop()), 1500);
  EXPECT_EQ(ObjInt(Pop()), 2);
  EXPECT_GT(created, 0);
  EXPECT_GT(referenced, 0);
  ASSERT_EQ(Run(StatusOperator, {Str(temp.At("none").c_str())}), 0);
  EXPECT_EQ(OperandDepth(), 1u);
  EXPECT_FALSE(ObjBool(Pop()));
}

TEST_F(FileOpsTest, DeleteAndRenameGoThroughTheDevices) {
  temp.Write("a", "1");
  EXPECT_EQ(Run(RenameFileOperator, {Str(temp.At("a").c_str()), Str(temp.At("b").c_str())}), 0);
  EXPECT_FALSE(temp.Exists("a"));
  EXPECT_EQ(temp.Read("b"), "1");
  EXPECT_EQ(Run(DeleteFileOperator, {Str(temp.At("b").c_str())}), 0);
  EXPECT_FALSE(temp.Exists("b"));
  EXPECT_EQ(Run(DeleteFileOperator, {Str(temp.At("b").c_str())}), Err(PSError::undefinedfilename));
  ClearStack(g_operandStack);
  // A second temporary folder that is not among those in which file changes are allowed. Names in
  // it must be refused with invalidfileaccess even though the host itself would permit the change.
  TempFolder outside;
  outside.Write("keep", "k");
  EXPECT_EQ(Run(DeleteFileOperator, {Str(outside.At("keep").c_str())}), Err(PSError::invalidfileaccess));
  EXPECT_TRUE(outside.Exists("keep"));
  ClearStack(g_operandStack);
  temp.Write("c", "2");
  // Both names of a rename are checked. The old name lies in the permitted folder here, so the
  // refusal comes from the new one, and the file must still be in its old place.
  EXPECT_EQ(Run(RenameFileOperator, {Str(temp.At("c").c_str()), Str(outside.At("c").c_str())}),
            Err(PSError::invalidfileaccess));
  EXPECT_TRUE(temp.Exists("c"));
}

TEST_F(FileOpsTest, CurrentFileIsLiteral) {
  // With no file on the execution stack currentfile succeeds and leaves a file object that counts
  // as closed, so a program can ask for its status without an error.
  ASSERT_EQ(CallOperator(CurrentFileOperator), 0);
  PSObject none = Pop();
  EXPECT_FALSE(Status(none));
  PSObject f = TextFile("x");
  SetExecutable(f, true);
  PushExec(f);
  ASSERT_EQ(CallOperator(CurrentFileOperator), 0);
  PSObject cur = Pop();
  // The answer refers to the same file as f, yet it is literal although f is executable. A program
  // that names currentfile thus gets an object to read from and does not set off its execution.
  EXPECT_EQ(cur.value, f.value);
  EXPECT_FALSE(IsExecutable(cur));
  EXPECT_TRUE(Status(cur));
}

TEST_F(FileOpsTest, SetStdFilesInstallsStreams) {
  PSObject in = TextFile("in");
  PSObject out;
  ASSERT_EQ(OpenFile("%stderr", "w", &out), 0);
  ASSERT_EQ(Run(SetStdFilesOperator, {in, out}), 0);
  // Two places have to change together: the file objects kept in the context and the standard
  // streams the interpreter itself uses. The checks on GetStdStream cover the second.
  EXPECT_EQ(g_contextState->stdIn.value, in.value);
  EXPECT_EQ(g_contextState->stdOut.value, out.value);
  EXPECT_EQ(GetStdStream(StdStream::Input), FileNodeStream(in));
  ASSERT_EQ(Run(PrintOperator, {Str("to err")}), 0);
  // print has written into the stream's window, and closing the file flushes it, which is when the
  // text reaches the error output.
  EXPECT_EQ(Run(CloseFileOperator, {out}), 0);
  EXPECT_EQ(TestStderr(), "to err");
  // Stale objects give the placeholder.
  ASSERT_EQ(Run(CloseFileOperator, {in}), 0);
  ASSERT_EQ(Run(SetStdFilesOperator, {in, out}), 0);
  EXPECT_EQ(GetStdStream(StdStream::Input), GetClosedStream());
  EXPECT_EQ(GetStdStream(StdStream::Output), GetClosedStream());
  EXPECT_EQ(Run(SetStdFilesOperator, {in, MakeInteger(1)}), Err(PSError::typecheck));
}

}  // namespace

// --- eexec files --------------------------------------------------------------------------------

namespace {

// Binary eexec encryption with four zero lead bytes.
std::string EexecEncrypt(const std::string& plain) {
  std::string lead(4, '\0');
  std::string text = lead + plain;
  uint16_t r = kEexecInitialKey;
  std::string out;
  for (char ch : text) {
    // The high byte of the 16-bit key masks the plain byte. The cipher byte then enters the next
    // key, so a byte's encryption depends on those before it, and the lead bytes have to be
    // encrypted with the rest and not simply put in front.
    uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    // The u suffixes matter. The product can reach (255 + 65535) * 52845, about 3.48 billion,
    // which overflows a signed 32-bit int but fits an unsigned one. The cast keeps the low 16 bits
    // as the new key.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

class EexecFileTest : public FileOpsTest {
 protected:
  // The encrypted file below the decrypting one. It is kept in the fixture so that a test can ask
  // whether closing the upper file also closed this one.
  PSObject source;
  PSObject Decrypting(const std::string& plain) {
    source = TextFile(EexecEncrypt(plain));
    StreamRecord* e = OpenEexecStream(source.tag, source.value, 1);
    // Decryption has to be started before the first read. The four lead bytes do not show up in
    // what the tests read: the first byte delivered is the first of the plain text.
    StartEexecDecryption(e, kEexecInitialKey);
    PSObject f;
    MakeFileObject(e, true, &f);
    // Execute-only access keeps a program from reading the decrypted text through the object. The
    // tests that read from it push it on the execution stack first, where the current file
    // exception applies.
    SetAccess(f, kTagExecAccess);
    return f;
  }
};

TEST_F(EexecFileTest, ReadLineThroughTheLayerKeepsTheClassVisible) {
  PSObject f = Decrypting("ab\r\ncd");
  StreamRecord* s = FileNodeStream(f);
  PushExec(f);  // the current file, read whatever its access
  EXPECT_EQ(ReadInto(ReadLineOperator, f, 8), "ab true");
  EXPECT_NE(s->procs, &kCryptBinProcs);  // the line-feed skip stands in front
  // Code that compares the procedures directly would take the layered stream for another class.
  // StreamClassProcs looks through the layer, and the eexec queries below must likewise go on
  // recognising the stream.
  EXPECT_EQ(StreamClassProcs(s), &kCryptBinProcs);
  EXPECT_STREQ(s->procs->name, kCryptBinProcs.name);
  EXPECT_EQ(EexecStreamMode(s), 1);
  EXPECT_EQ(FileIsEexecStream(f.tag, f.value), 1);
  // The read drops the pending line feed and delivers 'c'. It also removes the layer, so
  // afterwards the stream's procedures are the class's own again.
  EXPECT_EQ(Read(f), 'c');
  EXPECT_EQ(StreamClassProcs(s), &kCryptBinProcs);
  EXPECT_EQ(s->procs, &kCryptBinProcs);
}

TEST_F(EexecFileTest, ReadingToTheEndClosesTheSourceAndEndsSystemDict) {
  PSObject f = Decrypting("x");
  uint32_t depth = StackDepth(g_dictStack);
  BeginDict(g_globalRoot->systemDict);
  // The fixture does by hand what the eexec operator does for a program: systemdict is put on the
  // dictionary stack, and this flag makes the closing of the stream take it off again.
  static_cast<EexecStreamData*>(StreamPrivate(FileNodeStream(f)))->endFlag = 1;
  PushExec(f);
  EXPECT_EQ(Read(f), 'x');
  EXPECT_TRUE(Status(source));
  // The end is noticed by the read after the last byte, not by the one that delivers it. This read
  // closes the decrypting file and its source and takes systemdict off the stack.
  EXPECT_EQ(Read(f), -1);
  EXPECT_FALSE(Status(f));
  EXPECT_FALSE(Status(source));
  EXPECT_EQ(StackDepth(g_dictStack), depth);
}

TEST_F(EexecFileTest, ClosefileLeavesAnUnfinishedSourceOpen) {
  PSObject f = Decrypting("abc");
  uint32_t depth = StackDepth(g_dictStack);
  BeginDict(g_globalRoot->systemDict);
  static_cast<EexecStreamData*>(StreamPrivate(FileNodeStream(f)))->endFlag = 1;
  PushExec(f);
  EXPECT_EQ(Read(f), 'a');
  ASSERT_EQ(CallOperator(CurrentFileOperator), 0);
  // The object that currentfile left on the stack is the operand of closefile. Encrypted bytes are
  // still unread, so the source stays open for whoever reads on after the encrypted part, while
  // systemdict is ended as usual.
  EXPECT_EQ(CallOperator(CloseFileOperator), 0);
  EXPECT_FALSE(Status(f));
  EXPECT_TRUE(Status(source));
  EXPECT_EQ(StackDepth(g_dictStack), depth);
  // With systemdict no longer on top, nothing is ended.
  PSObject g = Decrypting("z");
  static_cast<EexecStreamData*>(StreamPrivate(FileNodeStream(g)))->endFlag = 1;
  EXPECT_EQ(Run(CloseFileOperator, {g}), 0);
  EXPECT_EQ(StackDepth(g_dictStack), depth);
}

}  // namespace

// --- PostScript text ------------------------------------------------------------------------------

namespace {

class FileOpsPostScriptTest : public FileOpsTest {
 protected:
  void SetUp() override {
    FileOpsTest::SetUp();
    // With these handlers an error leaves the operands, the failing operator and the error's name
    // on the stack, and stopped adds true. The expected stacks below are to be read in that order.
    InstallStoppingErrorHandlers();
  }
  // Runs the text with T standing for the temporary folder; answers the
  // operand stack as text. The execution stack ends where it began.
  std::string Ps(std::string text) {
    text = InTemp(text, temp.path);
    uint32_t exec = StackDepth(g_execStack);
    EXPECT_EQ(RunText(text.c_str()), 0) << text;
    EXPECT_EQ(StackDepth(g_execStack), exec) << text;
    // A run may leave an interrupt request behind. It is cleared so that the next run in the same
    // test does not start with it.
    SetPendingInterrupt(0);
    return TakeOperandText();
  }
};

// The order in which a host folder lists its names is not fixed, so lists are sorted before they
// are compared. An item ends with a semicolon, and the last one yields no extra empty item: "b;a;"
// becomes "a;b;".
std::string Sorted(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ';');) items.push_back(item);
  std::sort(items.begin(), items.end());
  std::string out;
  for (const std::string& i : items) out += i + ";";
  return out;
}

TEST_F(FileOpsPostScriptTest, WritesAndReadsBack) {
  struct Row {
    const char* text;
    const char* stack;
    const char* output;
  };
  // In the first row the byte 10 ends the line, so readline gives (hello) true and the readstring
  // after it finds nothing. In the status row, 5 1 roll moves the boolean below the four numbers,
  // which the four pops then remove. Byte 7 of the digits is '7', code 55, and the position after
  // it is 8.
  const std::vector<Row> rows = {
      {"(T/a) (w) file dup (hello) writestring dup 10 write closefile (T/a) (r) file dup (xxxxxxxx) readline "
       "3 -1 roll dup (xxxx) readstring 3 -1 roll status",
       "(hello) true () false false", ""},
      {"(T/h) (w) file dup (AB) writehexstring closefile (T/h) (r) file dup (xxx) readhexstring 3 -1 roll status",
       "(AB) false false", ""},
      {"(T/b) (w) file dup 65 write closefile (T/b) (r) file dup read 3 -1 roll dup read exch status",
       "65 true false false", ""},
      {"(T/p) (w) file dup (0123456789) writestring closefile (T/p) (r) file dup 7 setfileposition dup read pop "
       "exch fileposition",
       "55 8", ""},
      {"(%stdout) (w) file dup (to out) writestring flushfile (!) print flush", "", "to out!"},
      {"(T/none) status (T/a) (w) file closefile (T/a) status 5 1 roll pop pop pop pop", "false true", ""},
      {"currentfile status", "false", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    TestStdout().clear();
    EXPECT_EQ(Ps(r.text), r.stack);
    EXPECT_EQ(TestStdout(), r.output);
  }
}

TEST_F(FileOpsPostScriptTest, ReadsTheStandardInput) {
  SetTestStdin("ab\r\ncd");
  EXPECT_EQ(Ps("(%stdin) (r) file dup (xxxxxxxx) readline 3 -1 roll dup (xxxxxxxx) readline 3 -1 roll status"),
            "(ab) true (cd) false false");
}

TEST_F(FileOpsPostScriptTest, ErrorsReachErrordict) {
  struct Row {
    const char* text;
    const char* stack;
  };
  // In the write row the file is empty, so read leaves false, pop removes it, and the file has
  // been closed by reaching its end. The write still gives invalidaccess and not ioerror, which
  // shows that access is checked before the file's state.
  const std::vector<Row> rows = {
      {"{ (%stdin) (r+) file } stopped", "(%stdin) (r+) --file-- /invalidfileaccess true"},
      {"{ (T/missing) (r) file } stopped", "(T/missing) (r) --file-- /undefinedfilename true"},
      {"{ (T/missing) deletefile } stopped", "(T/missing) --deletefile-- /undefinedfilename true"},
      {"{ (T/a) (w) file (xx) readline } stopped", "-file- (xx) --readline-- /invalidaccess true"},
      {"{ (T/a) (w) file closefile (T/a) (r) file dup read pop 2 write } stopped",
       "-file- 2 --write-- /invalidaccess true"},
      {"{ 1 status } stopped", "1 --status-- /typecheck true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::string expected = r.stack;
    expected = InTemp(expected, temp.path);
    EXPECT_EQ(Ps(r.text), expected);
  }
}

TEST_F(FileOpsPostScriptTest, FileNameForAllVisitsMatchingNames) {
  temp.Write("a.ps", "1");
  temp.Write("b.ps", "2");
  temp.Write("c.txt", "3");
  TestStdout().clear();
  // The scratch string has to hold a whole path, since the procedure gets the names in it. The
  // procedure must consume the name it is given, or the names would pile up on the operand stack.
  EXPECT_EQ(Ps("(T/*.ps) { print (;) print } (" + std::string(200, 'x') + ") filenameforall flush"), "");
  EXPECT_EQ(Sorted(TestStdout()), temp.At("a.ps") + ";" + temp.At("b.ps") + ";");

  // exit ends the enumeration without an error.
  TestStdout().clear();
  EXPECT_EQ(Ps("(T/*) { print exit } (" + std::string(200, 'x') + ") filenameforall (;after) print flush"), "");
  EXPECT_EQ(std::count(TestStdout().begin(), TestStdout().end(), ';'), 1);
  EXPECT_NE(TestStdout().find(";after"), std::string::npos);

  // A scratch string too short for a name.
  std::string stack = Ps("{ (T/*.ps) { print } (x) filenameforall } stopped");
  EXPECT_NE(stack.find("/rangecheck true"), std::string::npos) << stack;
}

TEST_F(FileOpsPostScriptTest, FileNameForAllNeedsAWritableScratchString) {
  // The operator stores the names in the scratch string, so read access is not enough. The second
  // call fails on its type because a string stands where the procedure belongs.
  EXPECT_EQ(Run(FileNameForAllOperator, {Str("*"), ProcFromText("pop"), WithAccess(Str("xxxx"), kTagRead)}),
            Err(PSError::invalidaccess));
  ClearStack(g_operandStack);
  EXPECT_EQ(Run(FileNameForAllOperator, {Str("*"), Str("pop"), Str("xxxx")}), Err(PSError::typecheck));
}

}  // namespace

// --- through the scanner ------------------------------------------------------------------------

namespace {

class FileOpsScannerTest : public FileOpsPostScriptTest {
 protected:
  // Runs real PostScript text, T standing for the temporary folder.
  // Runs the text with each "T/" standing for the temporary folder.
  std::string Exec(const std::string& text) { return ExecAsIs(InTemp(text, temp.path)); }
  // Copies the text into a string of the interpreter's memory, makes it executable and runs it
  // through the scanner. The run itself must answer 0, so a text that provokes an error has to
  // catch it with its own stopped.
  std::string ExecAsIs(const std::string& text) {
    PSObject str;
    NewString(static_cast<uint32_t>(text.size()), &str);
    MoveBytes(text.data(), RefTo<uint8_t>(str.value), static_cast<int32_t>(text.size()));
    SetExecutable(str, true);
    uint32_t exec = StackDepth(g_execStack);
    EXPECT_EQ(ExecuteObject(str), 0) << text;
    EXPECT_EQ(StackDepth(g_execStack), exec) << text;
    SetPendingInterrupt(0);
    return TakeOperandText();
  }
};

TEST_F(FileOpsScannerTest, TokenReadsFiles) {
  struct Row {
    const char* name;
    std::string content;
    const char* text;
    const char* stack;
  };
  // In the first row five tokens are read, the sixth call answers a lone false, and the status
  // shows that meeting the end closed the file. The syntax error leaves the file and the offending
  // text as a string. A stale file counts as one at its end, not as an error.
  const std::vector<Row> rows = {
      {"tokens to the end", "12 /ab (s t) {1 2} x",
       "(T/t) (r) file /F exch def F token F token F token F token F token F token F status",
       "12 true /ab true (s t) true {1 2} true x true false false"},
      {"empty file", "", "(T/t) (r) file dup token exch status", "false false"},
      {"syntax error", ")", "{ (T/t) (r) file token } stopped", "-file- ()) /syntaxerror true"},
      {"stale file", "1 2", "(T/t) (r) file dup closefile token", "false"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    temp.Write("t", r.content);
    EXPECT_EQ(Exec(r.text), r.stack);
  }
}

TEST_F(FileOpsScannerTest, TokenReadsTheCurrentFileWhateverItsAccess) {
  temp.Write("t", "7 8");
  PSObject f;
  ASSERT_EQ(OpenFile(temp.At("t"), "r", &f), 0);
  SetAccess(f, kTagExecAccess);
  EXPECT_EQ(Run(TokenOperator, {f}), Err(PSError::invalidaccess));
  ClearStack(g_operandStack);
  // token follows the same rule as read: the access that was refused above does not matter once
  // the file is the current file.
  PushExec(f);
  ASSERT_EQ(Run(TokenOperator, {f}), 0);
  EXPECT_EQ(TakeOperandText(), "7 true");
}

TEST_F(FileOpsScannerTest, RunExecutesAFileAndTheFileReadsItself) {
  struct Row {
    const char* name;
    std::string content;
    const char* stack;
  };
  // The scanner and the operators take bytes from one stream. In the token row, 99 is read by
  // token and is therefore not executed again by the scanner. In the readline rows, the line end
  // after the word readline must be gone before the operator runs, both bytes of it for CR LF, or
  // the result would be an empty line instead of the next one.
  const std::vector<Row> rows = {
      {"plain", "1 2 (three)", "1 2 (three)"},
      {"token from the current file", "currentfile token 99", "99 true"},
      {"readline of the rest of the line", "currentfile (xxxxxxxxxxxx) readline\nhello there\n4",
       "(hello there) true 4"},
      {"readline after CR LF", "currentfile (xxxx) readline\r\nab\r\n5", "(ab) true 5"},
      {"currentfile is the running file", "currentfile status", "true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    temp.Write("r.ps", r.content);
    EXPECT_EQ(Exec("(T/r.ps) run"), r.stack);
  }
}

TEST_F(FileOpsScannerTest, AnErrorInARunFileClosesIt) {
  temp.Write("r.ps", "currentfile /F exch def 1 nosuchname 2");
  // F keeps a file object beyond the error, so its status can be asked after run has been left.
  // The expected false shows that the file was closed on the way out.
  std::string stack = Exec("{ (T/r.ps) run } stopped F status");
  EXPECT_NE(stack.find("/undefined true false"), std::string::npos) << stack;
  EXPECT_EQ(Exec("{ (T/missing.ps) run } stopped"), "(" + temp.At("missing.ps") + ") --run-- /undefinedfilename true");
}

}  // namespace

// --- device operators, eexec and a job's files ------------------------------------------------------

namespace {

// Stands behind the privilege query installed by the device fixture. Rows switch it to see the
// same operator with and without the privilege.
bool g_privileged = false;
bool Privileged(int32_t) { return g_privileged; }

class DeviceOpsTest : public FileOpsScannerTest {
 protected:
  void SetUp() override {
    FileOpsScannerTest::SetUp();
    // Makes the line and statement editing devices known, which the enumeration test expects ahead
    // of %os%.
    InitLineEditDevices(InitReason::ResetStatics);
    g_privileged = false;
    SetPrivilegeQuery(Privileged);
  }
  void TearDown() override { SetPrivilegeQuery(nullptr); }
};

TEST_F(DeviceOpsTest, DevForAllVisitsTheDevicesInOrder) {
  struct Row {
    const char* text;
    const char* stack;
  };
  // The scratch string is reused from one device to the next, so the first row copies a name
  // before collecting it. Otherwise the array would hold parts of one string. Five characters
  // would be enough for %os%, but %lineedit% comes first and does not fit.
  const std::vector<Row> rows = {
      {"[ { dup length string copy } 20 string devforall ]", "[(%lineedit%) (%statementedit%) (%os%)]"},
      {"0 { pop 1 add exit } 20 string devforall", "1"},
      {"{ { pop } (xxxxx) devforall } stopped", "{pop} (xxxxx) --devforall-- /rangecheck true"},
      {"{ { pop } (xxxxxxxxxxxxxxxxxxxx) readonly devforall } stopped",
       "{pop} (xxxxxxxxxxxxxxxxxxxx) --devforall-- /invalidaccess true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Exec(r.text), r.stack);
  }
}

TEST_F(DeviceOpsTest, DevStatusAndThePrivilegedOperators) {
  struct Row {
    bool privileged;
    const char* text;
    const char* stack;
  };
  // devstatus needs no privilege and answers a lone false for an unknown device, or for a name
  // without its percent signs. The mount row leaves one value because devmount pushes a boolean
  // and devdismount nothing. Of the format rows, 70000 fails with a rangecheck before the device
  // is asked, while 0 0 gets as far as the device and ends in undefined.
  const std::vector<Row> rows = {
      {false, "(%os%) devstatus", "true true true true false 2 0 0 true"},
      {false, "(%lineedit%) devstatus", "false false false true false 1 0 0 true"},
      {false, "(%nosuch%) devstatus (os) devstatus", "false false"},
      {false, "{ (%os%) devmount } stopped", "(%os%) --devmount-- /invalidaccess true"},
      {false, "{ (%os%) 0 0 devformat } stopped", "(%os%) 0 0 --devformat-- /invalidaccess true"},
      {true, "(%os%) devmount (%os%) devdismount", "true"},
      {true, "{ (%nosuch%) devmount } stopped", "(%nosuch%) --devmount-- /undefinedfilename true"},
      {true, "{ (%os%) 0 70000 devformat } stopped", "(%os%) 0 70000 --devformat-- /rangecheck true"},
      {true, "{ (%os%) 0 0 devformat } stopped", "(%os%) 0 0 --devformat-- /undefined true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    g_privileged = r.privileged;
    EXPECT_EQ(Exec(r.text), r.stack);
  }
}

// Encrypts the plain text with the independent tool; empty without python3.
std::string Encrypted(const TempFolder& temp, const char* mode, const std::string& plain) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return "";
  temp.Write("plain", plain);
  std::string command = PythonCommand() + " " + SourceDir() + "/tests/eexectool.py " + mode + " " + temp.At("plain") + " " +
                        temp.At("cipher");
  // A failing tool gives the same empty string as a missing python3, and the calling test then
  // skips itself.
  if (std::system(command.c_str()) != 0) return "";
  return temp.Read("cipher");
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  // The unsigned type keeps both indexes between 0 and 15. A negative plain char would index in
  // front of the table after the shift.
  for (unsigned char c : bytes) {
    h.push_back(digits[c >> 4]);
    h.push_back(digits[c & 15]);
  }
  return h;
}

TEST_F(DeviceOpsTest, EexecRunsEncryptedPrograms) {
  // The line feed after closefile is part of the encrypted text. It ends that word, so the scanner
  // need not fetch a byte beyond the cipher to find its end, and the job file goes on right behind
  // the encrypted part.
  const std::string program =
      "(inside) print currentdict systemdict eq { (-sys) print } if countdictstack currentfile closefile\n";
  std::string bin = Encrypted(temp, "bin", program);
  std::string hex = Encrypted(temp, "hex", program);
  if (bin.empty() || hex.empty()) GTEST_SKIP() << "python3 missing";
  struct Row {
    const char* name;
    std::string job;  // run as T/job.ps
  };
  const std::vector<Row> rows = {
      {"binary, from the file", "(before;) print currentfile eexec " + bin + "\n(;after) print\n"},
      {"hexadecimal lines, from the file", "(before;) print currentfile eexec\n" + hex + "(;after) print\n"},
      {"binary, from a string", "(before;) print <" + Hex(bin) + "> eexec (;after) print\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    temp.Write("job.ps", r.job);
    TestStdout().clear();
    // systemdict is on top while the program runs, and gone after closefile.
    EXPECT_EQ(Exec("countdictstack (T/job.ps) run countdictstack flush"), "3 4 3");
    // "-sys" is printed just when systemdict is the current dictionary inside the program, and
    // ";after" shows that the job went on in plain text behind the encrypted part.
    EXPECT_EQ(TestStdout(), "before;inside-sys;after");
  }
  // An error in the program closes the decrypting file, which ends systemdict.
  temp.Write("bad", Encrypted(temp, "bin", "(in) print nosuchoperator (not reached) print\n"));
  TestStdout().clear();
  // The three pops remove what the failed program left, with the true from stopped on top. The
  // depth of 3 equals that outside an eexec, so the error has ended systemdict as well.
  EXPECT_EQ(Exec("{ (T/bad) (r) file eexec } stopped pop pop pop countdictstack flush"), "3");
  EXPECT_EQ(TestStdout(), "in");
}

TEST_F(DeviceOpsTest, EexecChecksItsOperand) {
  // The file has to exist beforehand, since opening with r+ does not create one.
  temp.Write("w", "");
  struct Row {
    const char* text;
    const char* stack;
  };
  // A file opened for writing lacks read access and fails on that. One opened for both reading and
  // writing passes the access check and is refused for its mode, hence the different error.
  const std::vector<Row> rows = {
      {"{ 1 eexec } stopped", "1 --eexec-- /typecheck true"},
      {"{ (T/w) (w) file eexec } stopped", "-file- --eexec-- /invalidaccess true"},
      {"{ (T/w) (r+) file eexec } stopped", "-file- --eexec-- /invalidfileaccess true"},
      {"{ (abc) noaccess eexec } stopped", "(abc) --eexec-- /invalidaccess true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Exec(r.text), r.stack);
  }
}

TEST_F(DeviceOpsTest, AJobWorksWithFilesInItsTemporaryFolder) {
  TestStdout().clear();
  // The file's text is 14 bytes long, which is the second value, after a page count of 1. Reading
  // three bytes from position 1 gives (ran) and position 4. The old name's status is false after
  // the rename, running the moved file pushes 7, the enumeration finds the moved name, and the
  // last false follows the deletion.
  EXPECT_EQ(Exec("(%os%T/job.ps) (w) file dup ((ran) print 7 ) writestring closefile "
                 "(%os%T/job.ps) status pop pop pop "
                 "(%os%T/job.ps) (r) file dup 1 setfileposition dup 3 string readstring pop exch "
                 "dup fileposition exch closefile "
                 "(%os%T/job.ps) (%os%T/moved.ps) renamefile (%os%T/job.ps) status "
                 "(%os%T/moved.ps) run "
                 "(%os%T/*.ps) { dup length string copy } 200 string filenameforall "
                 "(%os%T/moved.ps) deletefile (%os%T/moved.ps) status flush"),
            InTemp("1 14 (ran) 4 false 7 (%os%T/moved.ps) false", temp.path));
  EXPECT_EQ(TestStdout(), "ran");
}

TEST_F(DeviceOpsTest, OutsideTheTemporaryFoldersAJobMayNotChangeFiles) {
  TempFolder outside;
  outside.Write("kept", "data");
  const std::string o = outside.path;
  struct Row {
    std::string text;
    std::string refused;  // the stack while access is restricted
    std::string allowed;  // the stack with unrestricted access
  };
  const std::vector<Row> rows = {
      {"{ (" + o + "/new) (w) file closefile } stopped", "(" + o + "/new) (w) --file-- /invalidfileaccess true",
       "false"},
      {"{ (" + o + "/kept) (r) file closefile } stopped", "(" + o + "/kept) (r) --file-- /invalidfileaccess true",
       "false"},
      {"{ (" + o + "/kept) (" + o + "/renamed) renamefile } stopped",
       "(" + o + "/kept) (" + o + "/renamed) --renamefile-- /invalidfileaccess true", "false"},
      {"{ (" + o + "/renamed) deletefile } stopped", "", "false"},
  };
  // The order matters. The restricted pass must leave the folder untouched, because the
  // unrestricted pass then creates new, reads kept, renames it to renamed and deletes that. The
  // checks after the loop look at the outcome.
  for (bool unrestricted : {false, true}) {
    SetUnrestrictedFileAccess(unrestricted);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.text + (unrestricted ? " unrestricted" : ""));
      std::string expected = unrestricted ? r.allowed : r.refused;
      // The delete row has no expectation for the restricted pass, as the file it names comes into
      // being through the rename of the unrestricted one. A refused delete is tested separately at
      // the end.
      if (expected.empty()) continue;
      // The outside folder's own name may hold "T/": no temporary-folder markers here.
      EXPECT_EQ(ExecAsIs(r.text), expected);
    }
  }
  // The setting outlives the loop, so it is put back before the last delete, which has to be
  // refused, and before other tests run.
  SetUnrestrictedFileAccess(false);
  EXPECT_TRUE(outside.Exists("new"));
  EXPECT_FALSE(outside.Exists("kept"));
  EXPECT_FALSE(outside.Exists("renamed"));
  // Deleting outside is refused as well.
  outside.Write("other", "x");
  EXPECT_EQ(ExecAsIs("{ (" + o + "/other) deletefile } stopped"),
            "(" + o + "/other) --deletefile-- /invalidfileaccess true");
  EXPECT_TRUE(outside.Exists("other"));
}

}  // namespace
