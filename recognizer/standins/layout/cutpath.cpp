// Interim path search of the cut-point set, until the layout analysis's
// own: a cost matrix over the collected entries (city-block length plus 1
// between two points, 0 between two points of one contour, which a cut may
// join), the cheapest path from the end point below the character to the
// one above, and a contour segment in the record for every step of the
// path between two contour points. The rating of a cut is always 100.
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/contoursegment.h"
#include "recognizer/layout/lines/cutpointset.h"

Status kwCutPointSet::FindCutPath(kwItemGroup& group, kwItemRec& record) {
  const int16_t n = count_;
  if (n < 2) return kStatusOk;
  int32_t cost[kMaxEntries][kMaxEntries];
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = 0; j < n; ++j) {
      const Entry& a = entries_[i];
      const Entry& b = entries_[j];
      const int32_t dy = a.point->y - b.point->y, dx = a.point->x - b.point->x;
      cost[i][j] = (a.contour && a.contour == b.contour) ? 0 : (dy < 0 ? -dy : dy) + (dx < 0 ? -dx : dx) + 1;
    }
  }
  // Dijkstra from entry 0 to entry 1; ties keep the earlier entry.
  int32_t best[kMaxEntries];
  int16_t from[kMaxEntries];
  bool done[kMaxEntries];
  for (int16_t i = 0; i < n; ++i) {
    best[i] = 0x7fffffff;
    from[i] = -1;
    done[i] = false;
  }
  best[0] = 0;
  for (;;) {
    int16_t u = -1;
    for (int16_t i = 0; i < n; ++i)
      if (!done[i] && best[i] != 0x7fffffff && (u < 0 || best[i] < best[u])) u = i;
    if (u < 0 || u == 1) break;
    done[u] = true;
    for (int16_t v = 0; v < n; ++v) {
      if (done[v] || v == u) continue;
      if (best[u] + cost[u][v] < best[v]) {
        best[v] = best[u] + cost[u][v];
        from[v] = u;
      }
    }
  }
  // The path from below to above, as steps (from[v], v).
  int16_t path[kMaxEntries];
  int16_t length = 0;
  for (int16_t v = 1; v >= 0 && length < kMaxEntries; v = from[v]) path[length++] = v;
  for (int16_t k = length - 1; k > 0; --k) {
    const Entry& a = entries_[path[k]];
    const Entry& b = entries_[path[k - 1]];
    if (!a.contour || !b.contour || a.point == b.point) continue;
    kwContourSegment* segment = kwContourSegment::Make(a.list, a.contour, a.point, b.contour, b.point);
    if (!segment) return RecordError(kStatusNoMemory);
    if (Status s = AddSegmentToRecord(group, record, segment); s != kStatusOk) return s;
  }
  return kStatusOk;
}

int16_t kwCutPointSet::RateCut(const kwItemRec&) { return 100; }
