/*
 * Stores the pair as first, then second, through the stream's 16-bit calls; reading collects both
 * in locals and assigns them only once both have arrived.
 */
#include "recognizer/framework/shortpair.h"

Status WriteShortPair(kwDataStream& stream, const kwShortPair& pair) {
  Status s = WriteInt16(stream, pair.first);
  if (s != kStatusOk) return s;
  return WriteInt16(stream, pair.second);
}

Status ReadShortPair(kwDataStream& stream, kwShortPair* pair) {
  int16_t first = 0, second = 0;
  Status s = ReadInt16(stream, &first);
  if (s != kStatusOk) return s;
  s = ReadInt16(stream, &second);
  if (s != kStatusOk) return s;
  pair->first = first;
  pair->second = second;
  return kStatusOk;
}
