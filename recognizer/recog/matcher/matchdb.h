// The match database: per character code a chain of prototypes, whose head
// is the character's template from the match file "match.db" (a member of
// the recognizer data archive). A blackboard resource, reloaded at every
// document start, so that learned shapes live for one document.
#pragma once
#include <cstdint>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/status.h"

class kwCharPrototype;
class kwDataArchive;

constexpr int16_t kMatchDBResource = 2;
constexpr int32_t kMatchBuckets = 256;
constexpr int32_t kMatchRecordBytes = 390;
constexpr int32_t kMaxPartners = 4;
constexpr const char* kMatchDBMember = "match.db";

class kwCharMatchDB : public kwBBResource {
 public:
  kwCharMatchDB() : kwBBResource(kMatchDBResource) {}
  ~kwCharMatchDB() override { Free(); }
  kwCharMatchDB(const kwCharMatchDB&) = delete;
  kwCharMatchDB& operator=(const kwCharMatchDB&) = delete;
  // The file beside the program (its data archive's member).
  Status Load();
  // The file at the path's folder's archive (the member named by the path's file name).
  Status LoadFrom(const char* path);
  // Every chain and the bucket table freed, then loaded again.
  Status StartDoc() override;
  // Position id / 256 of bucket id % 256; none past the learned part of the chain.
  kwCharPrototype* FindPrototype(int16_t id) const;
  int16_t BucketOf(int32_t code) const { return bucketOfChar && code >= 0 && code < 256 ? bucketOfChar[code] : -1; }
  // The characters often taken for the code (at most four, zero-ended).
  static const uint8_t* PartnersOf(int32_t code);
  void Free();

  kwCharPrototype* buckets[kMatchBuckets] = {};
  int16_t* bucketOfChar = nullptr;
  int16_t bucketCount = 0;
};

// The match file's record count + 2, then the records (the tools' writer).
struct MatchFileRecord {
  int16_t code = 0;
  uint8_t keptFlags = 0;
  uint8_t kept[16] = {};
  float base[28] = {}, slope1[28] = {}, slope2[28] = {};
  uint8_t tail[32] = {};
};
// The 390 bytes of a record, little-endian.
void EncodeMatchRecord(const MatchFileRecord& record, uint8_t* out);
