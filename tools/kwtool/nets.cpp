// kwtool nets train|smoke|eval: the recognizer's nets trained on glyph sets
// of kwtool glyphs cut, every glyph going the runtime's way (kwCharImage,
// RunsToGlyph, PrepareNetFeatures, the registered features), and judged by
// the runtime's own set-up and evaluation.
//   kwtool nets train CONF OUTDIR GLYPHS... [-j N]: the configuration's nets
//     on threads of their own, their members and MANIFEST written to OUTDIR.
//   kwtool nets train all CONF OUTDIR [-j N]: the same on the glyph sheets
//     the configuration names, made into OUTDIR/sheets first.
//   kwtool nets smoke OUTDIR GLYPHS...: a tiny built-in configuration, in seconds.
//   kwtool nets eval CONF DIR GLYPHS...: the nets of DIR on the glyphs, per
//     net its accuracy, per class its accuracy and its confusions.
//   kwtool nets check CONF|smoke GLYPHS...: the engine over the data folder's nets
//     (kwNNEngine::ClassifyImage) on the glyphs: per glyph set and per
//     character the share whose first answer reads as the glyph.
//   kwtool nets manifest CONF DIR [FILE...]: DIR's MANIFEST written anew for
//     the nets' members, the configuration's further members and the FILEs.
//   kwtool nets verify DIR: whether DIR's members match its MANIFEST.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/featurecontext.h"
#include "recognizer/recog/features.h"
#include "recognizer/recog/glyphprep.h"
#include "recognizer/recog/netcontext.h"
#include "recognizer/recog/netengine.h"
#include "recognizer/recog/neteval.h"
#include "recognizer/recog/serverfeatures.h"
#include "tools/kwtool/glyphset.h"
#include "tools/kwtool/kwtool.h"
#include "tools/kwtool/netmanifest.h"
#include "tools/kwtool/nettrain.h"

extern char** environ;

namespace {

constexpr const char* kNetsGroup = "nets";
constexpr int32_t kMaxPairValues = 32000;

// The smoke configuration: every net small and short-trained on all faces.
constexpr const char* kSmokeConfig =
    "epochs 40\nrate 0.5\nvalidation 5\n"
    "net 0 all 86 2 5 11 0-79/3\n"
    "net 1 all 86 2 5 12 80-259/6\n"
    "net 2 all 86 2 5 13 0-259/9\n"
    "net 3 all 86 2 5 14 1-79/3\n"
    "net 4 all 86 2 5 15 81-259/6\n"
    "net 5 all 86 2 5 16 2-79/3\n"
    "net 6 all 86 2 5 17 82-259/6\n"
    "net 7 all 86 2 5 18 1-259/9\n"
    "net 8 all 86 2 5 19 0-79/4\n"
    "net 9 all 86 2 5 20 83-259/6\n"
    "net 10 all 86 2 5 21 3-79/4\n"
    "net 11 all 86 2 5 22 84-259/6\n"
    "net 12 all 86 2 5 23 2-259/9\n"
    "net 13 all 86 2 5 24 1-79/4\n"
    "net 14 all 86 2 5 25 85-259/6\n"
    "net 15 all 86 2 5 26 2-79/4\n"
    "net 16 all 86 2 5 27 86-259/6\n"
    "net 17 all 6 2 3 28 0-259/5\n"
    "mark 14 0 low\nmark 12 1 low\nmark 311 1 high\nmark 310 2 high\nmark 168 3 high\nmark 7 3 high\n"
    "mark 307 4 low\nmark 313 4 high\nmark 312 5 high\nunambiguous 17\n";

struct Sample {
  NetSample values;
  uint32_t glyph[32];
};

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string Dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// form -> package of the fonts table; false when it cannot be read.
bool ReadFontsTable(const std::string& path, std::map<std::string, std::string>* packages) {
  std::string text;
  if (!ReadText(path, &text)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    (*packages)[line.substr(tab + 1)] = line.substr(0, tab);
  }
  return true;
}

// Each single-shape reading's recognizer class: the lowest of 0-85 that reads as it.
std::vector<int16_t> ShapeClasses() {
  std::vector<int16_t> out(404, -1);
  if (EnsureBuiltinTableResource() != kStatusOk) return out;
  const auto* table = dynamic_cast<const kwCharClassTable*>(TheBlackboard().GetResource(0));
  if (!table) return out;
  for (int32_t rc = 85; rc >= 0; --rc) {
    const kwCharClassEntry& e = table->GetEntry(rc);
    for (int16_t t = 0; t < e.GetCount(); ++t) {
      const kwNumberTuple& r = e.GetCodes()[t];
      if (r.GetCount() == 1 && r.values[0] >= 0 && r.values[0] < 404) out[static_cast<size_t>(r.values[0])] = static_cast<int16_t>(rc);
    }
  }
  return out;
}

// An italic or oblique form by its name (C059-BdIta among them).
bool ItalicForm(const std::string& form) {
  return form.find("Ita") != std::string::npos || form.find("Oblique") != std::string::npos;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The glyphs of the sets that the configuration takes, labelled, prepared
// and with their 260 features; false with a message on stderr.
bool LoadSamples(const NetConfig& config, const std::string& configDir, const std::vector<std::string>& sets,
                 std::vector<Sample>* samples) {
  std::map<std::string, std::string> packages;
  if (!config.fontsTable.empty()) {
    const std::string path = config.fontsTable[0] == '/' ? config.fontsTable : configDir + "/" + config.fontsTable;
    if (!ReadFontsTable(path, &packages)) {
      std::fprintf(stderr, "kwtool: %s: cannot be read\n", path.c_str());
      return false;
    }
  }
  const std::vector<int16_t> shapes = ShapeClasses();
  FeatureContext& ctx = ServerFeatureContext();
  int64_t outside = 0, unlabelled = 0, unprepared = 0, partial = 0;
  const bool read = ForEachGlyph(sets, [&](const GlyphSample& g) {
    if (!config.trainPackages.empty() || !config.holdoutPackages.empty()) {
      const auto p = packages.find(g.font);
      if (p == packages.end() || Contains(config.holdoutPackages, p->second) ||
          (!config.trainPackages.empty() && !Contains(config.trainPackages, p->second))) {
        ++outside;
        return true;
      }
    }
    Sample s;
    s.values.recognizerClass = g.cls >= 1 && g.cls <= 404 ? shapes[static_cast<size_t>(g.cls - 1)] : -1;
    s.values.recognizerClass = static_cast<int16_t>(LabelFor(config, g.font, g.cls, s.values.recognizerClass));
    const auto m = config.marks.find(g.cls);
    s.values.mark = m == config.marks.end() ? -1 : static_cast<int16_t>(m->second);
    if (s.values.recognizerClass < 0 && s.values.mark < 0) {
      ++unlabelled;
      return true;
    }
    s.values.italic = ItalicForm(g.font);
    s.values.degraded = g.degradation != "none";
    if (SampleNetGlyph(g, s.glyph) != kStatusOk || PrepareNetFeatures(ctx, s.glyph) != kStatusOk) {
      ++unprepared;
      return true;
    }
    // A feature the glyph has none of keeps it from the nets that read that feature.
    for (int16_t f = 0; f < kNetFeatures; ++f)
      if (GetNetFeature(ctx, f, &s.values.values[f]) != kStatusOk) {
        s.values.values[f] = 0;
        s.values.missing.set(static_cast<size_t>(f));
      }
    if (s.values.missing.any()) ++partial;
    s.values.validation = config.validationEvery > 0 &&
                          static_cast<int32_t>(samples->size() % static_cast<size_t>(config.validationEvery)) ==
                              config.validationEvery - 1;
    samples->push_back(s);
    return true;
  });
  if (!read) return false;
  std::printf("glyphs: %zu taken (%lld without some features), %lld of other fonts, %lld without a class, %lld not prepared\n",
              samples->size(), static_cast<long long>(partial), static_cast<long long>(outside),
              static_cast<long long>(unlabelled), static_cast<long long>(unprepared));
  std::fflush(stdout);
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Each member as a file of the folder, and all of them as its data archive.
bool WriteMembers(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& members) {
  for (const auto& [name, bytes] : members)
    if (!WriteFile(dir + "/" + name, bytes)) {
      std::fprintf(stderr, "kwtool: %s/%s: cannot be written\n", dir.c_str(), name.c_str());
      return false;
    }
  if (!WriteFile(dir + "/scrivserve.db", MakeArchive(members))) {
    std::fprintf(stderr, "kwtool: %s/scrivserve.db: cannot be written\n", dir.c_str());
    return false;
  }
  return true;
}

// A net of DIR (its archive) set up by the runtime; null (with a message) when it cannot be.
struct LoadedNet {
  kwNetContext context{};
  bool ready = false;
  ~LoadedNet() {
    if (ready) FreeNetContext(&context);
  }
};

bool LoadNet(const std::string& dir, int32_t index, bool withConfidence, LoadedNet* net) {
  const kwNetMembers& m = kNetMembers[index];
  const std::string d = dir + "/" + m.description, w = dir + "/" + m.weights;
  const std::string c = m.confidence ? dir + "/" + m.confidence : "";
  Status s = kStatusOk;
  net->context = kwNetContext{};
  if (!InitNetContext(d.c_str(), w.c_str(), withConfidence && m.confidence ? c.c_str() : nullptr, &net->context, &s)) {
    std::fprintf(stderr, "kwtool: net %d: the runtime cannot set it up (status %d)\n", index, static_cast<int>(s));
    return false;
  }
  net->ready = true;
  return true;
}

// The net's two best classes and their score margin on a prepared glyph; false when it gives fewer.
bool TopTwo(kwNetContext* c, int16_t nClasses, int16_t* first, int16_t* second, int32_t* margin) {
  kwNetRequest request{};
  for (int16_t k = 0; k < nClasses && k < kNetCandidates; ++k) request.candidates[k] = k;
  request.count = nClasses < kNetCandidates ? nClasses : kNetCandidates;
  request.wanted = 2;
  int16_t classes[8] = {}, conf[8] = {}, overall = 0, answered = 0;
  if (ClassifyWithNet(classes, conf, &overall, request, c, &answered) != kStatusOk || answered < 1) return false;
  *first = classes[0];
  *second = answered > 1 ? classes[1] : -1;
  const int16_t* top = static_cast<const int16_t*>(c->top);
  const int16_t* scores = static_cast<const int16_t*>(c->scores);
  *margin = answered > 1 ? scores[top[0]] - scores[top[1]] : 0;
  return true;
}

// Pair scales from the validation glyphs' margins: for each pair of best and
// second class seen, the largest margin at which the second was the true
// one, or (never so) half the median margin.
void PairScales(const NetPlan& plan, LoadedNet* loaded, const std::vector<Sample>& samples, TestNet* net) {
  std::map<std::pair<int16_t, int16_t>, std::vector<int32_t>> right;
  std::map<std::pair<int16_t, int16_t>, int32_t> wrong;
  kwContextFeatureSource source(ServerFeatureContext());
  SetNetFeatureSource(&source);
  for (const Sample& s : samples) {
    const int32_t target = NetTarget(plan, s.values);
    if (!s.values.validation || target < 0) continue;
    if (source.Prepare(s.glyph) != kStatusOk) continue;
    int16_t a = 0, b = 0;
    int32_t d = 0;
    if (!TopTwo(&loaded->context, plan.classes, &a, &b, &d) || b < 0) continue;
    if (target == a) right[{a, b}].push_back(d);
    if (target == b) {
      int32_t& w = wrong[{a, b}];
      w = std::max(w, std::max(d, 1));
    }
  }
  RegisterServerFeatureSource();
  std::map<std::pair<int16_t, int16_t>, int32_t> scale = wrong;
  for (auto& [pair, margins] : right) {
    if (scale.count(pair)) continue;
    std::sort(margins.begin(), margins.end());
    scale[pair] = std::max(1, margins[margins.size() / 2] / 2);
  }
  net->rowStarts.assign(static_cast<size_t>(plan.classes), -1);
  net->pairs.clear();
  for (const auto& [pair, value] : scale) {
    if (net->pairs.size() + 4 > static_cast<size_t>(kMaxPairValues)) break;
    if (net->rowStarts[static_cast<size_t>(pair.first)] < 0)
      net->rowStarts[static_cast<size_t>(pair.first)] = static_cast<int16_t>(net->pairs.size());
    const int16_t count = static_cast<int16_t>(std::min<size_t>(right[pair].size(), 32767));
    net->pairs.insert(net->pairs.end(), {pair.second, static_cast<int16_t>(std::min(value, 32767)), count, 0});
  }
}

// DIR's MANIFEST for the given members, the configuration's further members
// (files of DIR) and the files named by path; false with a message.
bool WriteManifest(const NetConfig& config, const std::string& configText, const std::string& dir,
                   std::vector<std::pair<std::string, std::string>> members, const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  for (const std::string& name : config.members) paths.push_back(dir + "/" + name);
  paths.insert(paths.end(), files.begin(), files.end());
  for (const std::string& path : paths) {
    std::string bytes;
    if (!ReadText(path, &bytes)) {
      std::fprintf(stderr, "kwtool: %s: cannot be read\n", path.c_str());
      return false;
    }
    members.push_back({ManifestMemberName(dir, path), bytes});
  }
  if (!WriteFile(dir + "/" + kManifestName, ManifestText(configText, config.trainPackages, members))) {
    std::fprintf(stderr, "kwtool: %s/%s: cannot be written\n", dir.c_str(), kManifestName);
    return false;
  }
  return true;
}

// The path of a file named by the configuration: as it stands when absolute,
// else from the configuration's folder.
std::string ConfigPath(const std::string& configDir, const std::string& name) {
  return name[0] == '/' ? name : configDir + "/" + name;
}

// Runs a program with its arguments as they stand (no shell between), its
// standard output thrown away; true when it exits 0.
bool RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The glyph sets of the configuration's sheets for every form that trains,
// in the configuration's order, made in DIR (a set already there is taken
// as it is); jobs sheets at a time. False with a message.
bool MakeSheets(const NetConfig& config, const std::string& configDir, const std::string& dir, int32_t jobs,
                std::vector<std::string>* sets) {
  std::map<std::string, std::string> packages;
  if (config.fontsTable.empty() || config.generator.empty() || config.ems.empty() || config.sheets.empty()) {
    std::fprintf(stderr, "kwtool: the configuration names no fonts, generator, ems or sheets\n");
    return false;
  }
  const std::string table = ConfigPath(configDir, config.fontsTable);
  std::vector<std::string> forms;
  {
    std::string text;
    if (!ReadText(table, &text)) {
      std::fprintf(stderr, "kwtool: %s: cannot be read\n", table.c_str());
      return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
      const std::string package = line.substr(0, tab), form = line.substr(tab + 1);
      if (Contains(config.holdoutPackages, package)) continue;
      if (!config.trainPackages.empty() && !Contains(config.trainPackages, package)) continue;
      // The form goes to the generator as an argument and names files: a font file stem only.
      if (form.empty() || form[0] == '-' || form.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos) {
        std::fprintf(stderr, "kwtool: %s: not a font form: %s\n", table.c_str(), form.c_str());
        return false;
      }
      forms.push_back(form);
    }
  }
  mkdir(dir.c_str(), 0755);
  const std::string generator = ConfigPath(configDir, config.generator), self = SelfPath();
  struct Job {
    std::vector<std::string> make, cut;
    std::string set;
  };
  std::vector<Job> work;
  for (const std::string& form : forms)
    for (size_t e = 0; e < config.ems.size(); ++e)
      for (size_t k = 0; k < config.sheets.size(); ++k) {
        const int32_t em = config.ems[e];
        const SheetPlan& sheet = config.sheets[k];
        const std::string degrade = SheetDegradations(config, e, k);
        const std::string stem = dir + "/" + form + "-" + std::to_string(em) + "-" + std::to_string(sheet.seed) + "-" +
                                 degrade + (config.ligatures ? "-lig" : "");
        Job j;
        j.make = {"/usr/bin/python3", generator, "--sheet", "--em", std::to_string(em), "--font", form, "--classes"};
        if (config.ligatures) j.make.push_back("--ligatures");
        if (degrade != "none") j.make.insert(j.make.end(), {"--degrade", degrade});
        j.make.insert(j.make.end(), {"--seed", std::to_string(sheet.seed), stem + ".tif"});
        j.cut = {self, "glyphs", "cut", stem + ".tif"};
        j.set = stem + ".glyphs";
        work.push_back(j);
        sets->push_back(j.set);
      }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&]() {
    for (size_t k; !failed && (k = next++) < work.size();) {
      struct stat st{};
      if (stat(work[k].set.c_str(), &st) == 0) continue;
      if (!RunProgram(work[k].make) || !RunProgram(work[k].cut)) {
        std::fprintf(stderr, "kwtool: %s: the sheet could not be made\n", work[k].set.c_str());
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int32_t j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  if (!failed) std::printf("sheets: %zu glyph sets of %zu forms\n", work.size(), forms.size());
  return !failed;
}

int Train(const std::string& configText, const std::string& configDir, const std::string& outDir,
          const std::vector<std::string>& sets, int32_t jobs) {
  NetConfig config;
  std::string why;
  if (!ParseNetConfig(configText, &config, &why)) {
    std::fprintf(stderr, "kwtool: the configuration: %s\n", why.c_str());
    return kExitNoStart;
  }
  struct stat st{};
  if (stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "kwtool: %s: not a folder\n", outDir.c_str());
    return kExitNoStart;
  }
  std::vector<Sample> samples;
  if (!LoadSamples(config, configDir, sets, &samples)) return kExitNoStart;
  std::vector<NetSample> values;
  values.reserve(samples.size());
  for (const Sample& s : samples) values.push_back(s.values);
  std::vector<TrainedNet> trained(config.nets.size());
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (size_t k; (k = next++) < config.nets.size();) trained[k] = TrainNet(config, config.nets[k], values);
  };
  std::vector<std::thread> threads;
  for (int32_t j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  int code = kExitOk;
  std::vector<std::pair<std::string, std::string>> members;
  for (size_t k = 0; k < config.nets.size(); ++k) {
    const NetPlan& plan = config.nets[k];
    TrainedNet& t = trained[k];
    if (!t.ok) {
      std::fprintf(stderr, "kwtool: net %d: %s\n", plan.index, t.error.c_str());
      code = kExitStatus;
      continue;
    }
    const kwNetMembers& m = kNetMembers[plan.index];
    members.push_back({m.description, t.net.Description()});
    members.push_back({m.weights, t.net.Weights()});
    if (m.confidence) {
      // The runtime sets the net up from the folder's archive to measure its margins.
      if (!WriteMembers(outDir, members)) return kExitStatus;
      LoadedNet loaded;
      if (!LoadNet(outDir, plan.index, false, &loaded)) return kExitStatus;
      PairScales(plan, &loaded, samples, &t.net);
      members.push_back({m.confidence, t.net.Confidences()});
    }
    std::printf("net %d: %d glyphs (%d left out as ambiguous), scale %.3f, largest sum %d, %zu pairs\n", plan.index,
                t.samples, t.ambiguous, t.scale, t.largestSum, t.net.pairs.size() / 4);
  }
  if (!WriteMembers(outDir, members)) return kExitStatus;
  if (code == kExitOk && !WriteManifest(config, configText, outDir, members, {})) return kExitStatus;
  return std::fflush(stdout) == 0 ? code : ReportStatus(kStatusFileFailed, "stdout");
}

int Eval(const std::string& configText, const std::string& configDir, const std::string& dir,
         const std::vector<std::string>& sets) {
  NetConfig config;
  std::string why;
  if (!ParseNetConfig(configText, &config, &why)) {
    std::fprintf(stderr, "kwtool: the configuration: %s\n", why.c_str());
    return kExitNoStart;
  }
  // Every glyph given is judged, held-out fonts' above all.
  config.validationEvery = 0;
  config.trainPackages.clear();
  config.holdoutPackages.clear();
  std::vector<Sample> samples;
  if (!LoadSamples(config, configDir, sets, &samples)) return kExitNoStart;
  std::vector<std::unique_ptr<LoadedNet>> nets;
  for (const NetPlan& plan : config.nets) {
    nets.push_back(std::make_unique<LoadedNet>());
    if (!LoadNet(dir, plan.index, true, nets.back().get())) return kExitStatus;
  }
  kwContextFeatureSource source(ServerFeatureContext());
  SetNetFeatureSource(&source);
  for (size_t k = 0; k < config.nets.size(); ++k) {
    const NetPlan& plan = config.nets[k];
    std::map<int32_t, std::pair<int32_t, int32_t>> perClass;  // right, total
    std::map<std::pair<int32_t, int32_t>, int32_t> confusions;
    int32_t right = 0, total = 0;
    for (const Sample& s : samples) {
      const int32_t target = NetTarget(plan, s.values);
      if (target < 0 || source.Prepare(s.glyph) != kStatusOk) continue;
      int16_t a = -1, b = -1;
      int32_t d = 0;
      if (!TopTwo(&nets[k]->context, plan.classes, &a, &b, &d)) a = -1;
      ++total;
      ++perClass[target].second;
      if (a == target) {
        ++right;
        ++perClass[target].first;
      } else {
        ++confusions[{target, a}];
      }
    }
    std::printf("net %d: %d of %d right (%.1f %%)\n", plan.index, right, total, total ? 100.0 * right / total : 0.0);
    for (const auto& [cls, rt] : perClass) {
      std::printf("  class %d: %d of %d (%.1f %%)", cls, rt.first, rt.second, 100.0 * rt.first / rt.second);
      for (const auto& [pair, n] : confusions)
        if (pair.first == cls) std::printf(" %d:%d", pair.second, n);
      std::printf("\n");
    }
  }
  RegisterServerFeatureSource();
  return std::fflush(stdout) == 0 ? kExitOk : ReportStatus(kStatusFileFailed, "stdout");
}

// The characters a shape class stands for; empty for none.
std::string ShapeText(int32_t shape) {
  kwCharClass c;
  return shape >= 0 && shape < kClassIndexCount && c.SetClass(shape) == kStatusOk ? std::string(1, static_cast<char>(c.character))
                                                                                 : std::string();
}

// The readings of a recognizer class as texts.
std::vector<std::string> ClassReadings(const kwCharClassTable& table, int32_t recognizerClass) {
  std::vector<std::string> out;
  if (recognizerClass < 0 || recognizerClass >= kRecClassCount) return out;
  const kwCharClassEntry& e = table.GetEntry(recognizerClass);
  for (int16_t t = 0; t < e.GetCount(); ++t) {
    std::string text;
    for (int16_t k = 0; k < e.GetCodes()[t].GetCount(); ++k) text += ShapeText(e.GetCodes()[t].values[k]);
    out.push_back(text);
  }
  return out;
}

// Every glyph with a class of the nets goes through kwNNEngine::ClassifyImage
// as CHAR_REC_NN would send it: marks to the punctuation net as engine type 5
// or 6 by where they sit in the line, the rest to the italic or upright group
// by its form. A letter is right when the first answer's class reads as it
// (o, O and 0 share one), a mark when the first answer stands, in the mark's
// place, for the recognizer class its own punctuation class stands for there
// (a full stop answered as a turned comma reads as a full stop all the same);
// how often the answer is the mark's own class is counted too.
int Check(const std::string& configText, const std::vector<std::string>& sets) {
  NetConfig config;
  std::string why;
  if (!ParseNetConfig(configText, &config, &why)) {
    std::fprintf(stderr, "kwtool: the configuration: %s\n", why.c_str());
    return kExitNoStart;
  }
  const std::vector<int16_t> shapes = ShapeClasses();
  const auto* table = dynamic_cast<const kwCharClassTable*>(TheBlackboard().GetResource(0));
  TakeConstructionStatus();
  kwNNEngine engine;
  const Status made = TakeConstructionStatus();
  if (!table || made != kStatusOk) {
    std::fprintf(stderr, "kwtool: the nets cannot be set up (status %d)\n", static_cast<int>(made));
    return kExitStatus;
  }
  std::map<std::string, std::pair<int32_t, int32_t>> perText;  // right, total
  std::pair<int32_t, int32_t> marks{0, 0};
  int32_t ownClass = 0;
  for (const std::string& set : sets) {
    std::vector<GlyphSample> glyphs;
    if (!ReadGlyphSet(set, &glyphs, &why)) {
      std::fprintf(stderr, "kwtool: %s: %s\n", set.c_str(), why.c_str());
      return kExitNoStart;
    }
    int32_t right = 0, total = 0, index = -1;
    for (const GlyphSample& g : glyphs) {
      ++index;
      const auto m = config.marks.find(g.cls);
      const int32_t mark = m == config.marks.end() ? -1 : m->second;
      const int32_t fallback = g.cls >= 1 && g.cls <= kClassIndexCount ? shapes[static_cast<size_t>(g.cls - 1)] : -1;
      const int32_t cls = LabelFor(config, g.font, g.cls, fallback);
      if (mark < 0 && cls < 0) continue;
      // The glyph's text: its shape's character, or a ligature's letters.
      const std::string text = g.cls <= kClassRowCount ? ShapeText(g.cls - 1) : ClassReadings(*table, cls).front();
      const bool italic = ItalicForm(g.font);
      const int32_t type = mark < 0 ? (italic ? 2 : 3) : config.lowMarks.count(g.cls) ? 5 : 6;
      engine.SelectNetGroup(type);
      kwCharImage image;
      kwRect box(0, static_cast<int16_t>(g.height), 0, static_cast<int16_t>(g.width));
      bool ok = SampleImage(g, &image) == kStatusOk && engine.ClassifyImage(&image, &box, 0, 0) == kStatusOk &&
                engine.GetAnswerCount() > 0;
      if (ok && mark >= 0) {
        const int32_t answer = engine.GetAnswer(0).recognizerClass;
        if (answer == mark) ++ownClass;
        ok = PunctuationClass(type, answer) == PunctuationClass(type, mark);
      } else if (ok) {
        const std::vector<std::string> readings = ClassReadings(*table, engine.GetAnswer(0).recognizerClass);
        ok = std::find(readings.begin(), readings.end(), text) != readings.end();
      }
      ++total;
      if (!ok)
        std::printf("wrong: %s glyph %d (class %d): %s %d\n", set.c_str(), index, g.cls,
                    engine.GetAnswerCount() > 0 ? "answer" : "no answer",
                    engine.GetAnswerCount() > 0 ? engine.GetAnswer(0).recognizerClass : -1);
      std::pair<int32_t, int32_t>& t = mark >= 0 ? marks : perText[text];
      ++t.second;
      if (ok) ++right, ++t.first;
    }
    std::printf("set %s: %d of %d right\n", set.c_str(), right, total);
  }
  // Characters by their codes (cp1252), a ligature's joined by +.
  for (const auto& [text, rt] : perText) {
    std::string codes;
    for (unsigned char c : text) codes += (codes.empty() ? "" : "+") + std::to_string(c);
    std::printf("character %s: %d of %d right\n", codes.c_str(), rt.first, rt.second);
  }
  std::printf("punctuation: %d of %d right\n", marks.first, marks.second);
  std::printf("punctuation classes: %d of %d the mark's own\n", ownClass, marks.second);
  return std::fflush(stdout) == 0 ? kExitOk : ReportStatus(kStatusFileFailed, "stdout");
}

}  // namespace

int NetsCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kNetsGroup, "nets takes train, smoke or eval");
  const std::string what = argv[1];
  std::vector<std::string> args;
  int32_t jobs = 1;
  for (int i = 2; i < argc; ++i) {
    const bool apart = std::strcmp(argv[i], "-j") == 0 && i + 1 < argc;
    if (what == "train" && (apart || (std::strncmp(argv[i], "-j", 2) == 0 && argv[i][2] != '\0'))) {
      const char* n = apart ? argv[++i] : argv[i] + 2;
      char* end = nullptr;
      const long v = std::strtol(n, &end, 10);
      if (*end != '\0' || v < 1 || v > 18) return UsageError(kNetsGroup, "-j takes 1 to 18: ", n);
      jobs = static_cast<int32_t>(v);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (what == "smoke") {
    if (args.size() < 2) return UsageError(kNetsGroup, "nets smoke takes OUTDIR and glyph sets");
    StartRecognizer();
    const int code = Train(kSmokeConfig, ".", args[0], std::vector<std::string>(args.begin() + 1, args.end()), 1);
    StopRecognizer();
    return code;
  }
  if (what == "verify" && args.size() == 1) {
    const std::vector<std::string> faults = CheckManifest(args[0]);
    for (const std::string& f : faults) std::fprintf(stderr, "kwtool: %s\n", f.c_str());
    if (faults.empty()) std::printf("%s: every member matches its MANIFEST\n", args[0].c_str());
    return faults.empty() ? kExitOk : kExitStatus;
  }
  if ((what == "manifest" && args.size() >= 2) || (what == "check" && args.size() >= 2) ||
      (what == "train" && args.size() == 3 && args[0] == "all")) {
    const std::string conf = what == "train" ? args[1] : args[0];
    std::string text;
    NetConfig config;
    std::string why;
    if (what == "check" && conf == "smoke") {
      text = kSmokeConfig;
    } else if (!ReadText(conf, &text)) {
      std::fprintf(stderr, "kwtool: %s: cannot be read\n", conf.c_str());
      return kExitNoStart;
    }
    if (!ParseNetConfig(text, &config, &why)) {
      std::fprintf(stderr, "kwtool: the configuration: %s\n", why.c_str());
      return kExitNoStart;
    }
    if (what == "manifest") {
      std::vector<std::pair<std::string, std::string>> members;
      for (const NetPlan& plan : config.nets) {
        const kwNetMembers& m = kNetMembers[plan.index];
        for (const char* name : {m.description, m.weights, m.confidence}) {
          if (!name) continue;
          std::string bytes;
          if (!ReadText(args[1] + "/" + name, &bytes)) {
            std::fprintf(stderr, "kwtool: %s/%s: cannot be read\n", args[1].c_str(), name);
            return kExitNoStart;
          }
          members.push_back({name, bytes});
        }
      }
      return WriteManifest(config, text, args[1], members, std::vector<std::string>(args.begin() + 2, args.end()))
                 ? kExitOk
                 : kExitStatus;
    }
    StartRecognizer();
    int code = kExitOk;
    if (what == "check") {
      code = Check(text, std::vector<std::string>(args.begin() + 1, args.end()));
    } else if (struct stat st{}; stat(args[2].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      // Checked before any sheet is made: the sheets go into OUTDIR/sheets.
      std::fprintf(stderr, "kwtool: %s: not a folder\n", args[2].c_str());
      code = kExitNoStart;
    } else {
      std::vector<std::string> sets;
      code = MakeSheets(config, Dir(conf), args[2] + "/sheets", jobs, &sets) ? Train(text, Dir(conf), args[2], sets, jobs)
                                                                             : kExitStatus;
    }
    StopRecognizer();
    return code;
  }
  if ((what == "train" || what == "eval") && args.size() >= 3) {
    std::string text;
    if (args[0] == "smoke") {
      text = kSmokeConfig;
    } else if (!ReadText(args[0], &text)) {
      std::fprintf(stderr, "kwtool: %s: cannot be read\n", args[0].c_str());
      return kExitNoStart;
    }
    const std::vector<std::string> sets(args.begin() + 2, args.end());
    StartRecognizer();
    const int code = what == "train" ? Train(text, Dir(args[0]), args[1], sets, jobs) : Eval(text, Dir(args[0]), args[1], sets);
    StopRecognizer();
    return code;
  }
  return UsageError(kNetsGroup,
                    "nets train CONF OUTDIR GLYPHS... [-j N], train all CONF OUTDIR [-j N], smoke OUTDIR GLYPHS..., "
                    "eval CONF DIR GLYPHS..., check CONF|smoke GLYPHS..., manifest CONF DIR [FILE...] or verify DIR");
}
