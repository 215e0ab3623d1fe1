// Test helpers for file objects: a core context with the host device, and streams with controlled windows.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "interp/base/objects.h"
#include "tests/corecontext.h"
#include "tests/tempdir.h"

struct StreamRecord;

// A read stream that delivers its text in the given chunks, one window each.
struct ChunkSource {
  std::vector<std::string> chunks;
  size_t next = 0;
  bool failAtEnd = false;  // the host procedure fails instead of ending
  int32_t finalCalls = 0;  // calls with the final flag (the stream closed)
  std::string window;
};
StreamRecord* OpenChunkStream(ChunkSource* source);

// Text with each "T/" standing for the folder. The search goes on after
// each replacement, since the folder's own name may hold "T/".
std::string InTemp(std::string text, const std::string& folder);

// Makes the host device "os" the only device; the job may reach the
// temporary folder only (no font or resource folders, no job input file).
void StartOSDevice(const std::string& tempFolder);

// A core context whose host device "os" lets the job read and write in
// the temporary folder `temp`.
class FileTest : public CoreTest {
 protected:
  TempFolder temp;
  std::deque<std::string> buffers;  // texts behind buffer streams

  void SetUp() override;
  // A file object over a read buffer stream of the text.
  PSObject TextFile(const std::string& text);
  // A file object over a chunk stream.
  PSObject ChunkFile(ChunkSource* source);
  // Runs the file operator; answers as CallOperator, the object in out.
  int32_t OpenFile(const std::string& name, const char* access, PSObject* out);
  // Runs an operator on the given operands; answers as CallOperator.
  int32_t Run(OperatorHandler op, std::initializer_list<PSObject> operands);
  PSObject Pop();
};
