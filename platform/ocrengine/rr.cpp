// RR's two calls over the process's one set of input areas and its model.
#include "platform/ocrengine/rr.h"

#include <cstring>

#include "platform/datafolder.h"
#include "platform/ocrengine/rrmodel.h"

namespace {

struct RRState {
  int16_t first[kRRPlanes * kRRRows] = {};
  int16_t last[kRRPlanes * kRRRows] = {};
  int16_t runs[kRRRows] = {};
  int16_t firstRow = 0;
  int16_t endRow = 0;
  int16_t width = 0;
  std::string path;
  bool tried = false;
  bool loaded = false;
  RRModel model;
};

RRState& State() {
  static RRState state;
  return state;
}

bool EnsureModel() {
  RRState& s = State();
  if (s.tried) return s.loaded;
  s.tried = true;
  std::string path = s.path;
  if (path.empty()) {
    const DataFolderSearch search = FindDataFolder();
    if (search.folder.empty()) return false;
    path = search.folder + "/rr_scr.db";
  }
  std::string why;
  s.loaded = RRReadModel(path, &s.model, &why);
  return s.loaded;
}

}  // namespace

int32_t rrGetInputDataPtrs(int16_t** areas) {
  RRState& s = State();
  areas[0] = s.first;
  areas[1] = s.last;
  areas[2] = s.runs;
  areas[3] = &s.firstRow;
  areas[4] = &s.endRow;
  areas[5] = &s.width;
  return 0;
}

int32_t rrProcessChar(const int16_t* context, RRAnswer* answer) {
  answer->count = 0;
  if (!EnsureModel()) return 1;
  RRState& s = State();
  const RRInputView in{s.first, s.last, s.runs, s.firstRow, s.endRow, s.width};
  float features[kRRFeatureCount];
  if (!RRFeatures(in, context[0], features)) return 2;
  static float distances[400];
  RRClassDistances(s.model, features, context[1], context[2], s.endRow - s.firstRow, s.width, distances);
  RRAnswerFromDistances(s.model, distances, answer);
  return answer->count > 0 ? 0 : 3;
}

void rrSetModelPath(const std::string& path) {
  RRState& s = State();
  s.path = path;
  s.tried = false;
  s.loaded = false;
  s.model = RRModel();
}

bool rrModelReady() { return EnsureModel(); }
