// Test helper: a character on the blackboard under a parent, inked by one
// blob of the given runs (per row from the box's top: start and end
// column, end excluded), or filled all over.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/recog/core/character.h"

// A character under the parent inked by one blob of the run records (in row order).
inline KW_CHAR* CharOfRuns(kwBBO* parent, const kwRect& box, std::vector<kwRunRecord>& runs) {
  auto* c = new KW_CHAR(box, 0);
  EXPECT_TRUE(TheBlackboard().AddChild(c, parent));
  for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i].next = &runs[i + 1];
  auto* blob = new kwBlob(BBO_BLOB, box);
  EXPECT_EQ(blob->SetRunsFromRunList(runs.empty() ? nullptr : &runs[0]), kStatusOk);
  EXPECT_TRUE(TheBlackboard().AddChild(blob, c));
  return c;
}

inline KW_CHAR* InkedChar(kwBBO* parent, const kwRect& box, const std::vector<std::pair<int16_t, int16_t>>& rowRuns) {
  std::vector<kwRunRecord> runs;
  for (size_t i = 0; i < rowRuns.size(); ++i)
    runs.push_back(kwRunRecord{{static_cast<int16_t>(box.top + static_cast<int16_t>(i)), rowRuns[i].first, nullptr},
                               rowRuns[i].second});
  return CharOfRuns(parent, box, runs);
}

inline KW_CHAR* FilledChar(kwBBO* parent, const kwRect& box) {
  return InkedChar(parent, box, std::vector<std::pair<int16_t, int16_t>>(static_cast<size_t>(box.bottom - box.top),
                                                                          {box.left, box.right}));
}

// A character inked by a picture: one string per row from the box's top and
// left, '#' for ink; a row may hold several runs.
inline KW_CHAR* PicturedChar(kwBBO* parent, const kwRect& box, const std::vector<std::string>& rows) {
  std::vector<kwRunRecord> runs;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& row = rows[r];
    for (size_t x = 0; x < row.size();) {
      if (row[x] != '#') {
        ++x;
        continue;
      }
      size_t end = x;
      while (end < row.size() && row[end] == '#') ++end;
      runs.push_back(kwRunRecord{{static_cast<int16_t>(box.top + static_cast<int16_t>(r)),
                                  static_cast<int16_t>(box.left + static_cast<int16_t>(x)), nullptr},
                                 static_cast<int16_t>(box.left + static_cast<int16_t>(end))});
      x = end;
    }
  }
  return CharOfRuns(parent, box, runs);
}
