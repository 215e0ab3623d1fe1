// The word cutter's statistics tables, read once from the member "merge.db"
// of the data archive: per-class vectors and triangular matrices and six
// byte tables of 184 x 184, little-endian values one after another. No
// behaviour depends on the values; a database of zeros serves.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

constexpr int32_t kMergeClasses = 16;
constexpr int32_t kMergeBlockBytes = 184 * 184;
constexpr int32_t kMergeBlocks = 6;
constexpr int32_t kMergeDatabaseBytes = 334160;

struct MergeTables {
  int32_t means[28];
  int32_t classMeans[kMergeClasses][28];
  int32_t classDeviations[kMergeClasses][28];
  int32_t covariances[kMergeClasses][378];
  int32_t inverseCovariances[kMergeClasses][378];
  int32_t pairMeans[kMergeClasses][24];
  int32_t pairCovariances[kMergeClasses][300];
  int32_t pairInverses[kMergeClasses][300];
  int32_t shapePairs[92][2][53];
  // The six byte tables: blocks of kMergeBlockBytes that the reader's caller
  // allocates before the read and owns (a missing block is passed over).
  uint8_t* blocks[kMergeBlocks];
};
MergeTables& MergeGlobals();
void ResetMergeState();

// Reads "merge.db" of the archive beside the program into the tables:
// -100 (also for a short member, the tables filled as far as it goes; the
// archive path becomes the message argument), 9040 without archive, 9065
// without the member, 9011 out of memory. On failure the tables keep what
// they held.
Status ReadMergeDatabase();
// The same into the caller's six byte blocks (the word cutter's).
Status ReadMergeDatabaseInto(uint8_t* const* blocks);
