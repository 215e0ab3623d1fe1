// The merge database reader.
#include "recognizer/app/mergedb.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/dataarchive.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/messageargs.h"

MergeTables& MergeGlobals() {
  static MergeTables tables{};
  // The initialiser runs once, at the first call, so the reset is registered a single time however
  // often the tables are asked for.
  static bool registered = (RegisterStateReset(ResetMergeState), true);
  (void)registered;
  return tables;
}

// Also sets the block pointers to null without freeing them, as their memory is the caller's; they
// must be set again before the next read.
void ResetMergeState() { MergeGlobals() = MergeTables{}; }

namespace {

// count elements of size bytes, as many as the member still holds; false when
// it held fewer. After a short read the data has ended: the bytes left over
// belong to the value that was cut, not to a later table.
bool ReadSome(kwDataArchive& archive, void* destination, size_t size, size_t count, bool* ended) {
  if (*ended) return false;
  const int32_t left = archive.MemberSize() - archive.Position();
  // Only whole elements count. In a member of 1002 bytes, classMeans[7] starts at 896, which
  // leaves 106 bytes: 26 of its 28 values are read and 2 bytes stay over.
  const size_t fit = left > 0 ? static_cast<size_t>(left) / size : 0;
  size_t n = fit < count ? fit : count;
  // A failed read counts as no elements and ends the reading just as a short member does.
  if (n > 0 && archive.Read(destination, size, n) != kStatusOk) n = 0;
  if (n < count) *ended = true;
  return n == count;
}

}  // namespace

Status ReadMergeDatabase() {
  char path[kHostPathChars];
  const int n = std::snprintf(path, sizeof path, "%s/merge.db", GetModuleFolderText());
  // snprintf returns the length it needed, so a value of the buffer size or more means the path
  // was cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return kStatusWrongObject;
  kwDataArchive* archive = new (PoolGlobals().ksPool ? PoolGlobals().ksPool : GetDefaultPool()) kwDataArchive;
  if (!archive) return kStatusNoMemory;
  archive->Open(path);
  // A failed open is reported here, before a table is touched.
  if (const Status s = TakeConstructionStatus(); s != kStatusOk) {
    PoolDelete(archive);
    return s;
  }
  MergeTables& t = MergeGlobals();
  bool ended = false;
  // The order of these reads is the layout of the member. Moving one would shift the tables after
  // it.
  bool whole = ReadSome(*archive, t.means, 4, 28, &ended);
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.classMeans[c], 4, 28, &ended) && whole;
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.classDeviations[c], 4, 28, &ended) && whole;
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.covariances[c], 4, 378, &ended) && whole;
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.inverseCovariances[c], 4, 378, &ended) && whole;
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.pairMeans[c], 4, 24, &ended) && whole;
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.pairCovariances[c], 4, 300, &ended) && whole;
  for (int32_t c = 0; c < kMergeClasses; ++c) whole = ReadSome(*archive, t.pairInverses[c], 4, 300, &ended) && whole;
  for (int32_t i = 0; i < 92; ++i)
    for (int32_t j = 0; j < 2; ++j) whole = ReadSome(*archive, t.shapePairs[i][j], 4, 53, &ended) && whole;
  for (uint8_t* block : t.blocks) {
    if (block) {
      whole = ReadSome(*archive, block, 1, kMergeBlockBytes, &ended) && whole;
    } else if (!ended) {
      // Skipping keeps later blocks at their offsets: with block 0 missing, block 1 still starts
      // at 131024 + 33856 = 164880.
      const int32_t to = archive->Position() + kMergeBlockBytes;
      // Passed over; at the member's very end there is nothing left to read anyway.
      if (to > archive->MemberSize() || (to < archive->MemberSize() && archive->Seek(to) != kStatusOk)) ended = true;
    }
  }
  // Must come before the archive is deleted, as the path is asked from it.
  if (!whole || ended) SetErrorMessageArgs(archive->ArchivePath(), nullptr, nullptr);
  PoolDelete(archive);
  return kStatusOk;
}

Status ReadMergeDatabaseInto(uint8_t* const* blocks) {
  // All six pointers are replaced, and they stay in the tables after the read, so the caller's
  // memory must last as long as they are used.
  for (int32_t b = 0; b < kMergeBlocks; ++b) MergeGlobals().blocks[b] = blocks ? blocks[b] : nullptr;
  return ReadMergeDatabase();
}
