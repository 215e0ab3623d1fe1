// RR's two calls over the process's one set of input areas and its model.
#include "platform/ocrengine/rr.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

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
  RRScorer scorer;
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
  std::string why;
  if (path.empty()) {
    // The data folder's model; without one there, the first folder of the
    // search that holds one.
    const DataFolderSearch search = FindDataFolder();
    std::vector<std::string> folders;
    if (!search.folder.empty()) folders.push_back(search.folder);
    folders.insert(folders.end(), search.tried.begin(), search.tried.end());
    for (const std::string& folder : folders)
      if (access((folder + "/rr_scr.db").c_str(), R_OK) == 0) {
        path = folder + "/rr_scr.db";
        break;
      }
    if (path.empty()) {
      why = "no rr_scr.db in";
      for (const std::string& folder : folders) why += " " + folder;
    }
  }
  if (!path.empty()) s.loaded = RRReadModel(path, &s.model, &why);
  // The scorer holds the units from here on.
  if (s.loaded) {
    s.scorer = RRMakeScorer(s.model);
    std::vector<float>().swap(s.model.units);
  }
  // Without its model RR reads nothing: say so once rather than let every
  // character go unread in silence.
  if (!s.loaded) std::fprintf(stderr, "RR: no character model, characters are not read by RR (%s%s%s)\n", path.c_str(),
                 path.empty() ? "" : ": ", why.c_str());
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
  RRClassDistances(s.scorer, features, context[1], context[2], s.endRow - s.firstRow, s.width, distances);
  RRAnswerFromDistances(s.model, distances, answer);
  return answer->count > 0 ? 0 : 3;
}

void rrSetModelPath(const std::string& path) {
  RRState& s = State();
  s.path = path;
  s.tried = false;
  s.loaded = false;
  s.model = RRModel();
  s.scorer = RRScorer();
}

bool rrModelReady() { return EnsureModel(); }
