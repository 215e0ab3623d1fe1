// Test helpers for file objects: a core context with the host device, and streams with controlled windows.
#include "tests/filetest.h"

#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "interp/stream/ops/fileops.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/vm.h"

namespace {

// Gives file tests a context with one device and streams whose window sizes they choose. ChunkProc
// hands out one chunk per call, and ChunkFile wraps such a stream in a file object. Operators go
// through Run, which leaves its results on the operand stack for OpenFile or Pop to take.
int32_t ChunkProc(uint8_t** base, int32_t, int32_t final, void* data) {
  auto* src = static_cast<ChunkSource*>(data);
  if (final) {
    ++src->finalCalls;
    return 0;
  }
  if (src->next >= src->chunks.size()) return src->failAtEnd ? -1 : 0;
  // The window keeps the chunk's bytes until the next call, so the source must outlive its stream.
  // An empty chunk answers 0, just like the end of the data.
  src->window = src->chunks[src->next++];
  *base = reinterpret_cast<uint8_t*>(src->window.data());
  return static_cast<int32_t>(src->window.size());
}

}  // namespace

StreamRecord* OpenChunkStream(ChunkSource* source) { return OpenClientProcStream(ChunkProc, 0, source); }

std::string InTemp(std::string text, const std::string& folder) {
  // Only the "T" is replaced: with the folder "/x", "T/a" becomes "/x/a" and the search resumes at
  // index 2, on the slash.
  for (size_t at = 0; (at = text.find("T/", at)) != std::string::npos; at += folder.size()) text.replace(at, 1, folder);
  return text;
}

void StartOSDevice(const std::string& tempFolder) {
  ResetFileDevices();
  NewOSDevice();
  const char* tempList[] = {tempFolder.c_str()};
  DirectoryList temps{1, tempList};
  SetFileAccessFolders(FileAccessFolders::Temporary, &temps);
  SetFileAccessFolders(FileAccessFolders::Fonts, nullptr);
  SetFileAccessFolders(FileAccessFolders::Resources, nullptr);
  SetJobInputFile(nullptr);
  SetUnrestrictedFileAccess(false);
}

void FileTest::SetUp() {
  CoreTest::SetUp();
  StartOSDevice(temp.path);
}

PSObject FileTest::TextFile(const std::string& text) {
  // A deque leaves its earlier strings in place when it grows, so streams already open over them
  // keep valid bytes.
  buffers.push_back(text);
  std::string& b = buffers.back();
  PSObject f;
  MakeFileObject(OpenBufferStream(reinterpret_cast<uint8_t*>(b.data()), static_cast<int32_t>(b.size()), 1), false,
                 &f);
  return f;
}

PSObject FileTest::ChunkFile(ChunkSource* source) {
  PSObject f;
  MakeFileObject(OpenChunkStream(source), false, &f);
  return f;
}

int32_t FileTest::OpenFile(const std::string& name, const char* access, PSObject* out) {
  int32_t r = Run(FileOperator, {Str(name.c_str()), Str(access)});
  // On an error out is untouched and the two operand strings are still on the stack.
  if (r == 0) *out = PopOperand();
  return r;
}

int32_t FileTest::Run(OperatorHandler op, std::initializer_list<PSObject> operands) {
  for (const PSObject& o : operands) PushOperand(o);
  return CallOperator(op);
}

PSObject FileTest::Pop() { return PopOperand(); }
