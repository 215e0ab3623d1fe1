// Tests of file objects, file nodes, the closed-file placeholder and the standard files.
#include "interp/stream/ops/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/stacks.h"
#include "interp/stream/fatalids.h"
#include "interp/stream/ops/fileops.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "interp/vm/vmroot.h"
#include "tests/filetest.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Checks file objects both as a program sees them, through the operators, and from inside, through
// nodes, generations and stream flags. Most cases keep an object or a copy, close or discard the
// file, and then verify that the old object has gone stale while the stream, the standard slots
// and the node list are in the expected state. The fixture supplies the streams and captures
// standard output and error. Expected failures go through Err, which adds one to the error's value
// so that 0 is left to mean success.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

// Status and Read run the real operators and take their results off the operand stack, so a test
// that uses them leaves the stack as it found it.
class FilesTest : public FileTest {
 protected:
  bool Status(const PSObject& f) {
    EXPECT_EQ(Run(StatusOperator, {f}), 0);
    return ObjBool(Pop());
  }
  // read: the byte, or -1 for false.
  int32_t Read(const PSObject& f) {
    EXPECT_EQ(Run(ReadOperator, {f}), 0);
    // The flag lies on top of the byte. On false there is no byte below it, so nothing more may be
    // popped.
    if (!ObjBool(Pop())) return -1;
    return ObjInt(Pop());
  }
  // Looks through one VM's list only; the caller has to know which VM the node was made in.
  bool Listed(Ref node, bool global) {
    VMRootRecord* root = global ? g_globalRoot : g_localRoot;
    for (Ref r = root->fileNodeList; r; r = FileNodeOf(r)->next)
      if (r == node) return true;
    return false;
  }
};

// The copy shares the node but carries its own generation. Closing through f changes the node's
// generation, which makes both objects stale without touching either.
TEST_F(FilesTest, CopyMadeBeforeCloseReadsAsEnd) {
  PSObject f = TextFile("xy");
  PSObject copy = f;
  EXPECT_EQ(Read(copy), 'x');
  EXPECT_EQ(Run(CloseFileOperator, {f}), 0);
  EXPECT_EQ(FileNodeStream(copy), GetClosedStream());
  EXPECT_EQ(Read(copy), -1);
  EXPECT_FALSE(Status(f));
  EXPECT_FALSE(Status(copy));
  // Closing again, through either object, does nothing.
  EXPECT_EQ(Run(CloseFileOperator, {copy}), 0);
  EXPECT_EQ(Run(CloseFileOperator, {f}), 0);
  // Closing a stale object must consume its operand like an ordinary close.
  EXPECT_EQ(OperandDepth(), 0u);
}

TEST_F(FilesTest, ClosedFileObjectIsNeverValid) {
  // Its generation was made one below the node's, so status, read and close all treat it as a
  // closed file.
  PSObject closed = ClosedFileObject();
  ASSERT_TRUE(IsType(closed, PSObjectType::File));
  EXPECT_FALSE(Status(closed));
  EXPECT_EQ(Read(closed), -1);
  EXPECT_EQ(Run(CloseFileOperator, {closed}), 0);
  EXPECT_FALSE(Status(closed));
  // The context's slots start on it.
  EXPECT_EQ(g_contextState->stdIn.value, closed.value);
  EXPECT_EQ(g_contextState->stdOut.value, closed.value);
  // A file object for no stream is the closed-file object.
  PSObject none;
  MakeFileObject(nullptr, true, &none);
  EXPECT_EQ(none.value, closed.value);
  // The caller's executable flag is honoured even on the closed-file object, and the generation
  // still does not match.
  EXPECT_TRUE(IsExecutable(none));
  EXPECT_FALSE(FileGenerationMatches(none.tag, none.value));
}

// The "Invalid" class answers without raising: reads end, writes fail, and Flush alone succeeds.
TEST_F(FilesTest, PlaceholderReadsEndWritesFailFlushes) {
  StreamRecord* p = GetClosedStream();
  EXPECT_STREQ(p->procs->name, "Invalid");
  EXPECT_EQ(p->flags, kStreamEOF | kStreamKeepOpen);
  EXPECT_EQ(StreamGetChar(p), -1);
  EXPECT_LT(StreamPutChar('a', p), 0);
  EXPECT_EQ(p->procs->Flush(p), 0);
  uint8_t b[4];
  // A block read reports zero items rather than a negative result.
  EXPECT_EQ(p->procs->ReadBlock(b, 1, 4, p), 0);
}

// Reading 'b' takes the last byte but does not look past it, so the file stays open. The third
// read meets the end and closes the file.
TEST_F(FilesTest, ReadingTheLastByteLeavesTheFileOpen) {
  PSObject f = TextFile("ab");
  EXPECT_EQ(Read(f), 'a');
  EXPECT_EQ(Read(f), 'b');
  EXPECT_TRUE(Status(f));
  EXPECT_EQ(Read(f), -1);
  EXPECT_FALSE(Status(f));
}

TEST_F(FilesTest, SpecialFilesNeedTheirAccessText) {
  struct Row {
    const char* name;
    const char* access;
    int32_t result;
  };
  // The last two names start with '%' but match no special file as a whole, so they fail in the
  // devices with undefinedfilename, not with invalidfileaccess.
  const std::vector<Row> rows = {
      {"%stdin", "r", 0},
      {"%stdin", "r+", Err(PSError::invalidfileaccess)},
      {"%stdin", "w", Err(PSError::invalidfileaccess)},
      {"%stdout", "w", 0},
      {"%stdout", "a", Err(PSError::invalidfileaccess)},
      {"%stdout", "r", Err(PSError::invalidfileaccess)},
      {"%stderr", "w", 0},
      {"%stderr", "w+", Err(PSError::invalidfileaccess)},
      {"%stdinx", "r", Err(PSError::undefinedfilename)},
      {"%xyz%a", "r", Err(PSError::undefinedfilename)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.access);
    PSObject f;
    EXPECT_EQ(OpenFile(r.name, r.access, &f), r.result);
    if (r.result == 0) {
      EXPECT_TRUE(Status(f));
    } else {
      // The operands are back.
      EXPECT_EQ(OperandDepth(), 2u);
      // Without this the name and access text of a failed row would stay, and the next failing row
      // would count four operands instead of two.
      ClearStack(g_operandStack);
    }
  }
}

TEST_F(FilesTest, StdinWithoutAStreamIsUndefined) {
  // The name still matches the table, but with no stream behind it the search goes on to the
  // devices, which do not know it.
  SetStdStream(StdStream::Input, nullptr);
  PSObject f;
  EXPECT_EQ(OpenFile("%stdin", "r", &f), Err(PSError::undefinedfilename));
}

// The second open finds a valid object for the same stream in the context's slot and returns it
// unchanged.
TEST_F(FilesTest, StdoutOpenedTwiceIsOneObject) {
  PSObject a, b;
  ASSERT_EQ(OpenFile("%stdout", "w", &a), 0);
  ASSERT_EQ(OpenFile("%stdout", "w", &b), 0);
  // Equal tags mean equal generations as well as equal access, so closing one object closes the
  // other.
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(g_contextState->stdOut.value, a.value);
  EXPECT_TRUE(HasWriteAccess(a));
  EXPECT_FALSE(HasReadAccess(a));
  ASSERT_EQ(Run(WriteStringOperator, {b, Str("out")}), 0);
  // The test's standard output is not kept open: closing closes the stream.
  ASSERT_EQ(Run(CloseFileOperator, {a}), 0);
  EXPECT_FALSE(Status(b));
  EXPECT_EQ(TestStdout(), "out");
  // A stream that is really closed must not stay behind as the interpreter's standard output; the
  // placeholder takes its place.
  EXPECT_EQ(GetStdStream(StdStream::Output), GetClosedStream());
  EXPECT_EQ(g_contextState->stdOut.value, ClosedFileObject().value);
}

// Standard error is kept open here, so an ordinary close frees the node and delivers the output
// but leaves the stream alone.
TEST_F(FilesTest, ClosingStderrDetachesAndDelivers) {
  StreamRecord* err = GetStdStream(StdStream::Error);
  PSObject e;
  ASSERT_EQ(OpenFile("%stderr", "w", &e), 0);
  EXPECT_TRUE(IsGlobalObj(e));
  EXPECT_EQ(StdErrorFileObject().value, e.value);
  ASSERT_EQ(Run(WriteStringOperator, {e, Str("one")}), 0);
  // The text is still in the stream's buffer; the close below is what brings it out.
  EXPECT_EQ(TestStderr(), "");
  ASSERT_EQ(Run(CloseFileOperator, {e}), 0);
  EXPECT_EQ(TestStderr(), "one");
  EXPECT_FALSE(Status(e));
  // The stream stays the interpreter's standard error and opens again.
  EXPECT_EQ(GetStdStream(StdStream::Error), err);
  PSObject again;
  ASSERT_EQ(OpenFile("%stderr", "w", &again), 0);
  EXPECT_TRUE(Status(again));
  // Opening again must not bring the first object back to life, even if the same node is used.
  EXPECT_FALSE(Status(e));
  ASSERT_EQ(Run(WriteStringOperator, {again, Str("two")}), 0);
  ASSERT_EQ(Run(CloseFileOperator, {again}), 0);
  // Both parts arrive in order through the one stream, each at its own close.
  EXPECT_EQ(TestStderr(), "onetwo");
}

TEST_F(FilesTest, KeptOpenStdinReopensOnAFreshGeneration) {
  // With this flag the close detaches the stream, so the second open still finds it as standard
  // input.
  GetStdStream(StdStream::Input)->flags |= kStreamKeepOpen;
  PSObject first, second;
  ASSERT_EQ(OpenFile("%stdin", "r", &first), 0);
  EXPECT_TRUE(HasReadAccess(first));
  ASSERT_EQ(Run(CloseFileOperator, {first}), 0);
  ASSERT_EQ(OpenFile("%stdin", "r", &second), 0);
  EXPECT_TRUE(Status(second));
  EXPECT_FALSE(Status(first));
  // The freed node may be handed out again, in which case the generation is all that tells the two
  // objects apart.
  EXPECT_NE(LengthOrIndex(first.tag), LengthOrIndex(second.tag));
}

// The second call finds the node through its stream. The executable flag lives in the object, so
// the two may differ in it while sharing node and generation.
TEST_F(FilesTest, KeptOpenStreamSharesItsNode) {
  buffers.push_back("k");
  StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(buffers.back().data()), 1, 1);
  s->flags |= kStreamKeepOpen;
  PSObject a, b;
  MakeFileObject(s, false, &a);
  MakeFileObject(s, true, &b);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(LengthOrIndex(a.tag), LengthOrIndex(b.tag));
  EXPECT_TRUE(IsExecutable(b));
}

TEST_F(FilesTest, FreeNodesAreReusedAtTheirOwnLevelOnly) {
  PSObject a = TextFile("a");
  ASSERT_EQ(Run(CloseFileOperator, {a}), 0);
  PSObject b = TextFile("b");
  EXPECT_EQ(b.value, a.value);
  // One close between the two objects means one step: generation 0 is followed by 1, and 65535 by
  // 0, hence the mask.
  EXPECT_EQ(LengthOrIndex(b.tag), (LengthOrIndex(a.tag) + 1) & 0xFFFF);
  // The old object points at a node that now holds the other file. It must read as ended and not
  // take that file's data, which the next check and b's status confirm.
  EXPECT_EQ(Read(a), -1);
  EXPECT_TRUE(Status(b));
  ASSERT_EQ(Run(CloseFileOperator, {b}), 0);

  // A node made at level 0 is not handed out at level 1.
  Raised([] { OpenSaveLevel(); });
  PSObject c = TextFile("c");
  EXPECT_NE(c.value, a.value);
  EXPECT_EQ(ObjSaveLevel(c), 1u);
  // The object and the node store the level separately, and both must show the level at which the
  // node was made.
  EXPECT_EQ(FileNodeLevel(FileNodeOf(c.value)), 1u);
  EXPECT_EQ(Read(c), 'c');
}

TEST_F(FilesTest, AccessFollowsTheStreamDirection) {
  struct Row {
    const char* name;
    const char* access;
    uint32_t expected;
  };
  // Needed by the two rows that read; the "w" and "a" rows name files that do not exist yet.
  temp.Write("f", "data");
  const std::vector<Row> rows = {
      {"f", "r", kTagRead | kTagExecAccess},
      {"g", "w", kTagWrite},
      {"f", "r+", kTagRead | kTagExecAccess | kTagWrite},
      {"h", "a", kTagWrite},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.access);
    PSObject f;
    ASSERT_EQ(OpenFile(temp.At(r.name), r.access, &f), 0);
    // Compares the whole access value, so a right too many fails as well as one missing.
    EXPECT_EQ(ObjAccess(f), r.expected);
    EXPECT_FALSE(IsExecutable(f));
    EXPECT_EQ(Run(CloseFileOperator, {f}), 0);
  }
}

TEST_F(FilesTest, HostFilesOpenThroughTheDevices) {
  temp.Write("in.ps", "hi");
  PSObject f;
  ASSERT_EQ(OpenFile(temp.At("in.ps"), "r", &f), 0);
  EXPECT_EQ(Read(f), 'h');
  // The same file, this time with the device named in front of the path.
  ASSERT_EQ(OpenFile("%os%" + temp.At("in.ps"), "r", &f), 0);
  EXPECT_EQ(Read(f), 'h');
  EXPECT_EQ(OpenFile(temp.At("missing"), "r", &f), Err(PSError::undefinedfilename));
  // Outside the job's folders.
  EXPECT_EQ(OpenFile("/etc/hostname-not-there", "w", &f), Err(PSError::invalidfileaccess));
}

TEST_F(FilesTest, CurrentFileIsTheTopmostFileOnTheExecutionStack) {
  PSObject none;
  // With no file on the execution stack the search finds nothing and the closed-file object is the
  // answer.
  CurrentFileObject(&none);
  EXPECT_EQ(none.value, ClosedFileObject().value);

  PSObject lower = TextFile("1");
  PSObject upper = TextFile("2");
  PushExec(lower);
  PushExec(upper);
  PushExec(MakeInteger(7));
  // Enough objects above to span stack segments.
  for (int i = 0; i < 100; ++i) PushExec(MakeInteger(i));
  PSObject found;
  CurrentFileObject(&found);
  EXPECT_EQ(found.value, upper.value);
  EXPECT_TRUE(IsCurrentFile(upper));
  EXPECT_FALSE(IsCurrentFile(lower));
  PSObject stale = upper;
  // Tag bits 16 to 31 hold the generation, so adding 1 << 16 moves it by one, for instance from 3
  // to 4, and leaves the other tag bits alone.
  stale.tag += 1u << 16;
  EXPECT_FALSE(IsCurrentFile(stale));
  PSObject other = upper;
  other.tag ^= kTagExec | kTagWrite;  // attributes do not matter
  EXPECT_TRUE(IsCurrentFile(other));
}

TEST_F(FilesTest, StreamErrorsRaiseIOErrorAndClearFlags) {
  ChunkSource src;
  src.chunks = {"a"};
  // The source fails where it would otherwise end, so the second read meets an error and not the
  // end of data.
  src.failAtEnd = true;
  PSObject f = ChunkFile(&src);
  StreamRecord* s = FileNodeStream(f);
  EXPECT_EQ(Read(f), 'a');
  EXPECT_EQ(Run(ReadOperator, {f}), Err(PSError::ioerror));
  // The flags are cleared before the error is raised, which is why the file still has a good
  // status afterwards.
  EXPECT_EQ(s->flags & (kStreamEOF | kStreamError), 0u);
  EXPECT_TRUE(Status(f));
}

TEST_F(FilesTest, CheckStreamEndOrErrorClosesAtTheEnd) {
  ChunkSource src;
  src.chunks = {"a"};
  PSObject f = ChunkFile(&src);
  StreamRecord* s = FileNodeStream(f);
  // Reads straight from the stream, past the read operator, so that the explicit
  // CheckStreamEndOrError calls are the ones that close the file.
  EXPECT_EQ(StreamGetChar(s), 'a');
  // The byte was delivered and the end not yet met, so this check must change nothing.
  CheckStreamEndOrError(f.tag, f.value);
  EXPECT_TRUE(Status(f));
  EXPECT_EQ(StreamGetChar(s), -1);
  CheckStreamEndOrError(f.tag, f.value);
  EXPECT_FALSE(Status(f));
  // Nothing happens for the stale object.
  CheckStreamEndOrError(f.tag, f.value);
  EXPECT_FALSE(Status(f));
}

TEST_F(FilesTest, RestoreHandlerClosesOrdinaryStreamsAndUnlinks) {
  ChunkSource src;
  src.chunks = {"abc"};
  PSObject f = ChunkFile(&src);
  ASSERT_TRUE(Listed(f.value, false));
  // Called directly, in place of the VM that would call it when a save level is dropped.
  FileNodeRestoreHandler(f.tag, f.value, VMEventReason::LevelDropped);
  // The source's final call came exactly once, so the stream was closed and not merely detached.
  EXPECT_EQ(src.finalCalls, 1);
  EXPECT_FALSE(Listed(f.value, false));
  EXPECT_FALSE(Status(f));
  EXPECT_EQ(PendingInterrupt(), 0);
  // The node has no stream the second time, so the close is skipped and the handler goes on to the
  // list, where the node is missing.
  EXPECT_EQ(FatalIdOf([&] { FileNodeRestoreHandler(f.tag, f.value, VMEventReason::LevelDropped); }),
            kFatalNodeNotListed);
}

// A kept-open stream survives the handler only if a standard slot refers to it; each row varies
// that or the reason and looks at what is left.
TEST_F(FilesTest, RestoreHandlerOnlyDetachesKeptOpenStandardStreams) {
  struct Row {
    const char* name;
    VMEventReason reason;
    bool standard;  // the stream is the context's standard output
    bool closed;    // else only detached: the slot is emptied, the stream stays
  };
  // When the VM is destroyed no context's slots count.
  const std::vector<Row> rows = {
      {"standard, restore", VMEventReason::LevelDropped, true, false},
      {"standard, collection", VMEventReason::LocalCollection, true, false},
      {"standard, VM destroyed", VMEventReason::Destroyed, true, true},
      {"not standard", VMEventReason::LevelDropped, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The captured text is shared by the rows, and each one expects exactly "pending".
    TestStdout().clear();
    StreamRecord* out = OpenClientProcStream(
        [](uint8_t** base, int32_t bytes, int32_t, void*) -> int32_t {
          // Static because the stream goes on writing into this buffer after the callback has
          // returned.
          static uint8_t room[64];
          if (*base && bytes > 0) TestStdout().append(reinterpret_cast<char*>(*base), bytes);
          *base = room;
          return 64;
        },
        1, nullptr);
    out->flags |= kStreamKeepOpen;
    PSObject f;
    MakeFileObject(out, false, &f);
    if (r.standard) {
      SetStdStream(StdStream::Output, out);
      g_contextState->stdOut = f;
    }
    // Seven bytes fit in the 64-byte buffer, so they reach the capture only when the handler
    // closes or detaches the stream.
    StreamPutString("pending", out);
    FileNodeRestoreHandler(f.tag, f.value, r.reason);
    EXPECT_EQ(TestStdout(), "pending");
    EXPECT_FALSE(Listed(f.value, false));
    // Holds for both outcomes, since closing and detaching free the node alike.
    EXPECT_FALSE(FileGenerationMatches(f.tag, f.value));
    if (r.closed) {
      // A closed stream is nobody's standard stream any more.
      EXPECT_NE(GetStdStream(StdStream::Output), out);
      if (r.standard) {
        EXPECT_EQ(GetStdStream(StdStream::Output), GetClosedStream());
      }
    } else {
      EXPECT_EQ(g_contextState->stdOut.value, ClosedFileObject().value);
      // Still the interpreter's standard output, and still writable.
      EXPECT_EQ(GetStdStream(StdStream::Output), out);
      EXPECT_GE(StreamPutChar('x', out), 0);
    }
  }
}

TEST_F(FilesTest, CloseStdFilesClosesKeptOpenSlotsToo) {
  GetStdStream(StdStream::Input)->flags |= kStreamKeepOpen;
  MakeStdFileObjects();
  // Copies are kept because closing turns the context's slots into the closed-file object.
  PSObject in = g_contextState->stdIn;
  PSObject out = g_contextState->stdOut;
  EXPECT_TRUE(Status(in));
  EXPECT_TRUE(Status(out));
  EXPECT_EQ(FileNodeStream(in), GetStdStream(StdStream::Input));
  CloseStdFiles();
  EXPECT_FALSE(Status(in));
  EXPECT_FALSE(Status(out));
  // An unforced close would have left the kept-open input in place; the placeholder here shows
  // that CloseStdFiles forces it.
  EXPECT_EQ(GetStdStream(StdStream::Input), GetClosedStream());
  EXPECT_EQ(GetStdStream(StdStream::Output), GetClosedStream());
}

TEST_F(FilesTest, StartWithoutStandardErrorIsFatal) {
  // The second start phase needs this stream for the standard-error object and stops before making
  // any object.
  SetStdStream(StdStream::Error, nullptr);
  EXPECT_EQ(FatalIdOf([] { InitFileOps(InitReason::RegisterOperators); }), kFatalNoStdError);
}

TEST_F(FilesTest, StandardFileRootsAreVisited) {
  std::vector<Ref> seen;
  auto visit = [](PSObject* slot, void* data) { static_cast<std::vector<Ref>*>(data)->push_back(slot->value); };
  MarkStdFileRoots(visit, &seen);
  MarkContextStdFiles(visit, &seen);
  // Counts slots, not different nodes: the context's two slots start on the closed-file object, so
  // its node can turn up more than once.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], StdErrorFileObject().value);
  EXPECT_EQ(seen[1], ClosedFileObject().value);
  EXPECT_EQ(seen[2], g_contextState->stdIn.value);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
