#include "recognizer/recog/netcontext.h"

#include <gtest/gtest.h>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/neteval.h"
#include "recognizer/recog/netfiles.h"
#include "recognizer/testks/netfilemaker.h"
#include "recognizer/testks/recenv.h"

namespace {

// The test net: inputs read features 2, 5, 7 and 9; with the values 12,
// -30, 100 and 0 their buckets are 1, -3, 8 (the value held at 100) and 0,
// so a unit's dot product is w0 - 3 w1 + 8 w2 (input 3 adds nothing), over 8
// in the integer forms: type 2 (-w1 >> 2) + ((w0 - w1) >> 3) + w2, types 3
// and 4 w2 + ((((-w1 + ((w0 - w1) >> 1)) >> 1)) >> 1). The group key is
// 1 + 9 + 64 = 74, the first group threshold 74: group 1.
TestNet ExampleNet(int16_t type) {
  TestNet n;
  n.type = type;
  if (type == 4) {
    n.nUnits = 1;
    n.weights = {{{80, 16, 10, 5}}, {{0, -40, 1, 0}}, {{-1, 1, -2, 100}}};
    n.biases = {{{0}, {0}, {0}}, {{1}, {0}, {50}}};
  } else {
    n.weights = {{{80, 16, 10, 5}, {-8, 0, 2, 7}}, {{0, -40, 1, 0}, {7, 0, 0, 0}}, {{-1, 1, -2, 100}, {0, 0, 0, 0}}};
    n.biases = {{{0, 0}, {0, 0}, {0, 0}}, {{1, 0}, {0, 0}, {0, 50}}};
  }
  // Output 0's row has only its end; output 1 knows output 0 (scale 8), output 2 outputs 0 (5) and 1 (20).
  n.rowStarts = {0, 4, 12};
  n.pairs = {99, 0, 0, 0, 0, 8, 0, 0, 99, 0, 0, 0, 0, 5, 0, 0, 1, 20, 0, 0, 99, 0, 0, 0};
  return n;
}

class NetContextTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    features_.values[2] = 12;
    features_.values[5] = -30;
    features_.values[7] = 100;
    features_.values[9] = 0;
    SetNetFeatureSource(&features_);
  }
  void TearDown() override {
    FreeNetContext(&context_);
    RecTest::TearDown();
  }
  // The net's members in the data archive, then set up: its status.
  Status Load(const TestNet& n, bool withConfidence = true) {
    return LoadFiles(n.Description(), n.Weights(), withConfidence ? n.Confidences() : std::string());
  }
  Status LoadFiles(const std::string& description, const std::string& weights, const std::string& confidence) {
    std::vector<std::pair<std::string, std::string>> members;
    if (!description.empty()) members.push_back({"in01.db", description});
    if (!weights.empty()) members.push_back({"wq01.db", weights});
    if (!confidence.empty()) members.push_back({"cw01.db", confidence});
    members.push_back({"other.db", "x"});
    home_.Write("data/scrivserve.db", MakeArchive(members));
    FreeNetContext(&context_);
    context_ = kwNetContext();
    Status s = kStatusOk;
    std::string d = home_.At("data/in01.db"), w = home_.At("data/wq01.db"), c = home_.At("data/cw01.db");
    kwNetContext* made = InitNetContext(d.c_str(), w.c_str(), confidence.empty() ? nullptr : c.c_str(), &context_, &s);
    EXPECT_EQ(made != nullptr, s == kStatusOk);
    return s;
  }
  Status Classify(std::vector<int16_t> candidates, int16_t wanted, int16_t* classes, int16_t* confidences,
                  int16_t* answered) {
    kwNetRequest request{};
    for (size_t i = 0; i < candidates.size(); ++i) request.candidates[i] = candidates[i];
    request.count = static_cast<int16_t>(candidates.size());
    request.mode = 1;
    request.wanted = wanted;
    int16_t overall = 0;
    Status s = ClassifyWithNet(classes, confidences, &overall, request, &context_, answered);
    if (s == kStatusOk) EXPECT_EQ(overall, 100);
    return s;
  }
  const int16_t* Hidden() const { return static_cast<const int16_t*>(context_.hidden); }
  const int16_t* Scores() const { return static_cast<const int16_t*>(context_.scores); }

  TestFeatures features_;
  kwNetContext context_{};
};

TEST_F(NetContextTest, EachTypeAsWorkedByHand) {
  struct Case {
    int16_t type;
    std::vector<double> hidden;  // group 1, output by output, unit by unit
    std::vector<int16_t> classes;
    std::vector<int16_t> confidences;
  };
  // Outputs map to classes 2, 0 and 3. Type 1 sums w0 - 3 w1 + 8 w2 in
  // floats; output 2's first unit (-1, 1, -2) shows where the integer forms
  // truncate: -4 for type 2, -3 for types 3 and 4.
  const Case cases[] = {
      {1, {113, 8, 128, 7, -20, 50}, {0, 2, 3}, {81, 9, 9}},
      {2, {15, 1, 16, 0, -4, 50}, {3, 0, 2}, {83, 9, 7}},
      {3, {15, 1, 16, 0, -3, 50}, {3, 0, 2}, {83, 9, 7}},
      {4, {15, 16, 47}, {3, 0, 2}, {83, 9, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(Load(ExampleNet(c.type)), kStatusOk);
    EXPECT_EQ(context_.type, c.type);
    EXPECT_EQ(context_.weightId, static_cast<int32_t>(((0x10 + c.type) << 24) | 0x00ABCDE));
    int16_t classes[3] = {-1, -1, -1}, confidences[3] = {-1, -1, -1}, answered = 0;
    ASSERT_EQ(Classify({0, 1, 2, 3, 4}, 3, classes, confidences, &answered), kStatusOk);
    EXPECT_EQ(context_.groupKey, 74);
    EXPECT_EQ(context_.groupIndex, 1);
    EXPECT_EQ(answered, 3);
    for (size_t i = 0; i < c.hidden.size(); ++i) {
      double v = c.type == 1 ? static_cast<const float*>(context_.hidden)[i] : Hidden()[i];
      EXPECT_EQ(v, c.hidden[i]) << i;
    }
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(classes[j], c.classes[static_cast<size_t>(j)]) << j;
      EXPECT_EQ(confidences[j], c.confidences[static_cast<size_t>(j)]) << j;
    }
  }
}

TEST_F(NetContextTest, SelectedOutputsAreDistinctAndAsManyAsTheCandidatesGive) {
  ASSERT_EQ(Load(ExampleNet(2)), kStatusOk);
  struct Case {
    std::vector<int16_t> candidates;
    int16_t answered;
    std::vector<int16_t> classes;
    std::vector<int16_t> confidences;
  };
  // Classes 2 and 4 share output 0; class 1 is not in the net (255), 86 and -1 are no net class.
  const Case cases[] = {
      {{2, 4, 1}, 1, {2, 0, 0}, {100, 0, 0}},
      {{4, 2, 0, 86, -1}, 2, {0, 2, 0}, {55, 45, 0}},
      {{1}, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    int16_t classes[3] = {-1, -1, -1}, confidences[3] = {-1, -1, -1}, answered = -1;
    ASSERT_EQ(Classify(c.candidates, 3, classes, confidences, &answered), kStatusOk);
    EXPECT_EQ(answered, c.answered);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(classes[j], c.classes[static_cast<size_t>(j)]) << j;
      EXPECT_EQ(confidences[j], c.confidences[static_cast<size_t>(j)]) << j;
    }
  }
  // Outputs 1 and 0 scored 16 and 15 for this list; the others keep their old scores.
  EXPECT_EQ(Scores()[0], 15);
  EXPECT_EQ(Scores()[1], 16);
}

TEST_F(NetContextTest, ClassMapsAndIdentities) {
  ASSERT_EQ(Load(ExampleNet(2)), kStatusOk);
  const int16_t* toOutput = static_cast<const int16_t*>(context_.classToOutput);
  const int16_t* toClass = static_cast<const int16_t*>(context_.outputToClass);
  EXPECT_EQ(std::vector<int16_t>(toOutput, toOutput + 5), (std::vector<int16_t>{1, 255, 0, 2, 0}));
  // Two classes on output 0: the first keeps it.
  EXPECT_EQ(std::vector<int16_t>(toClass, toClass + 3), (std::vector<int16_t>{2, 0, 3}));
  const int16_t* index = static_cast<const int16_t*>(context_.featureIndex);
  EXPECT_EQ(std::vector<int16_t>(index, index + 4), (std::vector<int16_t>{2, 5, 7, 9}));
  // nIn = nFeatures and nOut = nClasses: no tables read, identities.
  TestNet n = ExampleNet(2);
  n.nFeatures = 4;
  n.nClasses = 3;
  n.featureIndex.clear();
  n.classMap.clear();
  features_.values = {12, -30, 100, 0};
  ASSERT_EQ(Load(n), kStatusOk);
  index = static_cast<const int16_t*>(context_.featureIndex);
  toOutput = static_cast<const int16_t*>(context_.classToOutput);
  toClass = static_cast<const int16_t*>(context_.outputToClass);
  EXPECT_EQ(std::vector<int16_t>(index, index + 4), (std::vector<int16_t>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<int16_t>(toOutput, toOutput + 3), (std::vector<int16_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<int16_t>(toClass, toClass + 3), (std::vector<int16_t>{0, 1, 2}));
}

TEST_F(NetContextTest, QuantisationAndGroupBoundaries) {
  ASSERT_EQ(Load(ExampleNet(2)), kStatusOk);
  struct Case {
    int16_t value, bucket;
  };
  // A value equal to a threshold falls into that threshold's bucket; values are held to -100..100.
  const Case cases[] = {{6, 0}, {7, 1}, {-6, -1}, {-5, 0}, {-90, -8}, {-89, -7}, {90, 7}, {91, 8},
                        {-150, -8}, {150, 8}, {0, 0}};
  int16_t* inputs = static_cast<int16_t*>(context_.inputs);
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) inputs[i] = 0;
    inputs[0] = c.value;
    QuantizeInputs(&context_);
    EXPECT_EQ(inputs[0], c.bucket) << c.value;
    EXPECT_EQ(context_.groupKey, c.bucket * c.bucket) << c.value;
  }
  // A key equal to a group threshold takes the next group; the last group takes the rest.
  struct Group {
    int16_t key, group;
  };
  for (const Group& g : {Group{73, 0}, Group{74, 1}, Group{30000, 1}}) {
    context_.groupKey = g.key;
    EXPECT_EQ(SelectBiasGroup(&context_), g.group) << g.key;
  }
  TestNet n = ExampleNet(2);
  n.groupThresholds = {75, 0};
  ASSERT_EQ(Load(n), kStatusOk);
  int16_t classes[3], confidences[3], answered = 0;
  ASSERT_EQ(Classify({0, 1, 2, 3, 4}, 3, classes, confidences, &answered), kStatusOk);
  EXPECT_EQ(context_.groupIndex, 0);
  // Group 0 has no biases: scores 14, 16 and 0.
  EXPECT_EQ(Scores()[0], 14);
  EXPECT_EQ(Scores()[1], 16);
  EXPECT_EQ(Scores()[2], 0);
  EXPECT_EQ(classes[0], 0);
  EXPECT_EQ(classes[1], 2);
  EXPECT_EQ(classes[2], 3);
}

TEST_F(NetContextTest, MarginConfidences) {
  struct Case {
    int32_t s, d, value;
  };
  const Case cases[] = {{6000, 0, 50}, {0, 0, 50}, {0, 1, 90}, {10, 5, 70}, {10, 10, 90}, {300, 899, 96},
                        {300, 900, 97}, {300, 1499, 99}, {300, 1500, 100}, {100, 599, 96}};
  for (const Case& c : cases) EXPECT_EQ(MarginConfidence(c.s, c.d), c.value) << c.s << " " << c.d;
}

TEST_F(NetContextTest, TopChoicesConfidencesAndTies) {
  ASSERT_EQ(Load(ExampleNet(2)), kStatusOk);
  int16_t* scores = static_cast<int16_t*>(context_.scores);
  int16_t* top = static_cast<int16_t*>(context_.top);
  const int16_t* conf = static_cast<const int16_t*>(context_.resultConf);
  // Equal scores: the lower output first.
  scores[0] = 7, scores[1] = 9, scores[2] = 9;
  context_.topCount = 3;
  ChooseTop(&context_);
  EXPECT_EQ(top[0], 1);
  EXPECT_EQ(top[1], 2);
  EXPECT_EQ(top[2], 0);
  // A pair missing from the table at margin 0: h = 50. (1, 2) is missing, (2, 0) has 5.
  TopChoiceConfidence(&context_);
  // h 50, o 50; l = F(5, 2) = 66; t = 50 x 34 / 66 = 25; u = 125.
  EXPECT_EQ(conf[0], 40);
  EXPECT_EQ(conf[1], 40);
  EXPECT_EQ(conf[2], 20);
  // Two choices: no third term; one: 100.
  context_.topCount = 2;
  TopChoiceConfidence(&context_);
  EXPECT_EQ(conf[0], 50);
  EXPECT_EQ(conf[1], 50);
  context_.topCount = 1;
  TopChoiceConfidence(&context_);
  EXPECT_EQ(conf[0], 100);
}

TEST_F(NetContextTest, PairScansStayInTheTable) {
  // Row starts past the table or negative, and a row without its end entry: every pair is missing.
  TestNet n = ExampleNet(2);
  n.rowStarts = {-4, 30000, 20};
  n.pairs = {99, 0, 0, 0, 0, 8, 0, 0, 99, 0, 0, 0, 0, 5, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0};
  ASSERT_EQ(Load(n), kStatusOk);
  int16_t classes[3], confidences[3], answered = 0;
  ASSERT_EQ(Classify({0, 1, 2, 3, 4}, 3, classes, confidences, &answered), kStatusOk);
  // h = F(6000, 34) = 50, l = F(6000, 1) = 50: t = 50, u = 150.
  EXPECT_EQ(confidences[0], 33);
  EXPECT_EQ(confidences[1], 33);
  EXPECT_EQ(confidences[2], 33);
}

TEST_F(NetContextTest, WithoutConfidenceFileTheConfidencesAreZero) {
  ASSERT_EQ(Load(ExampleNet(2), false), kStatusOk);
  EXPECT_FALSE(context_.hasConfidence);
  int16_t classes[3], confidences[3] = {-1, -1, -1}, answered = 0;
  ASSERT_EQ(Classify({0, 1, 2, 3, 4}, 3, classes, confidences, &answered), kStatusOk);
  EXPECT_EQ(classes[0], 3);
  for (int16_t c : confidences) EXPECT_EQ(c, 0);
}

TEST_F(NetContextTest, BlankGlyphAndFailingFeatures) {
  ASSERT_EQ(Load(ExampleNet(2)), kStatusOk);
  int16_t classes[3] = {7, 7, 7}, confidences[3] = {7, 7, 7}, answered = 5;
  features_.glyph[0] = 0;
  EXPECT_EQ(Classify({0, 1, 2}, 3, classes, confidences, &answered), kStatusTooLittleData);
  EXPECT_EQ(answered, 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(confidences[j], 0);
    EXPECT_EQ(classes[j], 7);
  }
  features_.glyph[31] = 1;
  features_.failingFeature = 7;
  EXPECT_EQ(Classify({0, 1, 2}, 3, classes, confidences, &answered), kStatusLimit);
  SetNetFeatureSource(nullptr);
  EXPECT_EQ(Classify({0, 1, 2}, 3, classes, confidences, &answered), kStatusWrongObject);
}

// Files that do not fit: the status, the context unusable and its segments given back.
TEST_F(NetContextTest, BadFilesAreRefused) {
  struct Case {
    const char* what;
    void (*change)(TestNet&, std::string& d, std::string& w, std::string& c);
    Status status;
  };
  const Case cases[] = {
      {"weight type 0", [](TestNet& n, std::string&, std::string& w, std::string&) { n.weightTypeByte = 0x10; w = n.Weights(); }, kStatusBadFormat},
      {"weight type 5", [](TestNet& n, std::string&, std::string& w, std::string&) { n.weightTypeByte = 0x15; w = n.Weights(); }, kStatusBadFormat},
      {"no weights", [](TestNet&, std::string&, std::string& w, std::string&) { w.clear(); }, kStatusBadFormat},
      {"no description", [](TestNet&, std::string& d, std::string&, std::string&) { d.clear(); }, kStatusMissing},
      {"one-byte confidences", [](TestNet&, std::string&, std::string&, std::string& c) { c = "x"; }, kStatusFileFailed},
      {"nIn > nFeatures", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nFeatures = 3; d = n.Description(); }, kStatusWrongObject},
      {"nOut > nClasses", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nClasses = 2; d = n.Description(); }, kStatusWrongObject},
      {"nIn 351", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nIn = 351; n.nFeatures = 400; d = n.Description(); }, kStatusWrongObject},
      {"nGroups 51", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nGroups = 51; d = n.Description(); }, kStatusWrongObject},
      {"nRes 4", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nRes = 4; d = n.Description(); }, kStatusWrongObject},
      {"nClasses 320", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nClasses = 320; d = n.Description(); }, kStatusWrongObject},
      {"short description", [](TestNet&, std::string& d, std::string&, std::string&) { d.resize(96); }, kStatusFileFailed},
      {"short class map", [](TestNet&, std::string& d, std::string&, std::string&) { d.resize(1004); }, kStatusFileFailed},
      {"feature 10 of 10", [](TestNet& n, std::string& d, std::string&, std::string&) { n.featureIndex[3] = 10; d = n.Description(); }, kStatusWrongObject},
      {"feature -1", [](TestNet& n, std::string& d, std::string&, std::string&) { n.featureIndex[0] = -1; d = n.Description(); }, kStatusWrongObject},
      {"weight counts", [](TestNet&, std::string&, std::string& w, std::string&) { w[0] = 5; }, kStatusBadFormat},
      {"short weights", [](TestNet&, std::string&, std::string& w, std::string&) { w.erase(20, 40); }, kStatusFileFailed},
      {"net id", [](TestNet& n, std::string&, std::string& w, std::string&) { n.netId = 7; w = n.Weights(); }, kStatusBadFormat},
      {"weight id 0x22", [](TestNet& n, std::string&, std::string& w, std::string&) { n.weightTypeByte = 0x22; w = n.Weights(); }, kStatusBadFormat},
      {"confidence of other weights", [](TestNet& n, std::string&, std::string&, std::string& c) { n.confWeightIdLow = 0x20ABCDF; c = n.Confidences(); }, kStatusBadFormat},
      {"confidence type id", [](TestNet& n, std::string&, std::string&, std::string& c) { n.confTypeId = 4; c = n.Confidences(); }, kStatusBadFormat},
      {"confidence net id", [](TestNet& n, std::string&, std::string&, std::string& c) { n.netId = 9; c = n.Confidences(); }, kStatusBadFormat},
      {"short confidences", [](TestNet&, std::string&, std::string&, std::string& c) { c.resize(c.size() - 12); }, kStatusFileFailed},
      {"negative pairs", [](TestNet&, std::string&, std::string&, std::string& c) { c[1] = static_cast<char>(0x80); }, kStatusBadFormat},
      {"type 3 of odd units", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nUnits = 3; d = n.Description(); }, kStatusWrongObject},
      {"rows past a segment", [](TestNet& n, std::string& d, std::string&, std::string&) { n.nUnits = 8200; d = n.Description(); }, kStatusLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestNet n = ExampleNet(std::string(c.what) == "type 3 of odd units" ? 3 : 2);
    std::string d = n.Description(), w = n.Weights(), conf = n.Confidences();
    c.change(n, d, w, conf);
    EXPECT_EQ(LoadFiles(d, w, conf), c.status);
    EXPECT_FALSE(context_.ready);
    EXPECT_EQ(NetDataGlobals().usedCount, 0);
  }
  // Without the id check the weight id is 0: a type-4 net is still evaluated as type 4.
  TestNet four = ExampleNet(4);
  four.idCheck = 0;
  ASSERT_EQ(LoadFiles(four.Description(), four.Weights(), four.Confidences()), kStatusOk);
  int16_t classes[3], confidences[3], answered = 0;
  ASSERT_EQ(Classify({0, 1, 2, 3, 4}, 3, classes, confidences, &answered), kStatusOk);
  EXPECT_EQ(classes[0], 3);
  EXPECT_EQ(Scores()[2], 47);
  // A net of two top choices asked for three: two answers, its top list not passed.
  TestNet two = ExampleNet(2);
  two.nRes = 2;
  ASSERT_EQ(Load(two), kStatusOk);
  ASSERT_EQ(Classify({0, 1, 2, 3, 4}, 3, classes, confidences, &answered), kStatusOk);
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(classes[2], 0);
  EXPECT_EQ(confidences[2], 0);
  // Without the id check the same byte is part of the data and the ids are not tested.
  TestNet n = ExampleNet(2);
  n.idCheck = 0;
  n.weightTypeByte = 0x22;
  EXPECT_EQ(LoadFiles(n.Description(), n.Weights(), n.Confidences()), kStatusOk);
  EXPECT_EQ(context_.weightId, 0);
  SetNetFeatureSource(nullptr);
  EXPECT_EQ(Load(ExampleNet(2)), kStatusWrongObject);
  EXPECT_EQ(InitNetContext(nullptr, "w", nullptr, &context_), nullptr);
  EXPECT_EQ(InitNetContext("d", "w", nullptr, nullptr), nullptr);
  FreeNetContext(nullptr);
}

TEST_F(NetContextTest, TwentySetUpsInARowKeepNoSegments) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Load(ExampleNet(static_cast<int16_t>(1 + i % 4))), kStatusOk);
    EXPECT_GT(NetDataGlobals().usedCount, 0);
    FreeNetContext(&context_);
    EXPECT_EQ(NetDataGlobals().usedCount, 0);
  }
}

TEST(NetDotProductTest, SixteenBitWrapAndTruncation) {
  // Two inputs per case in the given buckets, weights as given; bucket lists built as the nets build them.
  struct Case {
    int16_t b0, b1, w0, w1, result;
  };
  const Case cases[] = {
      {2, 2, 20000, 20000, -6384},  // S2 = 40000 wraps to -25536 before the shift
      {1, 0, 7, 1000, 0},           // 7 >> 3; bucket 0 adds nothing
      {1, 0, -1, 0, -1},            // -1 >> 3 is -1
      {-8, 8, 100, 100, 0},         // +8 and -8 cancel
      {8, 8, 20000, 20000, -25536}, // f wraps
      {4, -4, 5, -5, 5},            // e = 10, >> 1
  };
  for (const Case& c : cases) {
    int16_t lists[17][3] = {};
    int16_t row[2] = {c.w0, c.w1};
    lists[c.b0 + 8][1 + lists[c.b0 + 8][0]++] = 0;
    lists[c.b1 + 8][1 + lists[c.b1 + 8][0]++] = 2;
    EXPECT_EQ(QuantizedDotProduct(row, lists[8], 2), c.result) << c.b0 << " " << c.b1;
  }
}

}  // namespace
