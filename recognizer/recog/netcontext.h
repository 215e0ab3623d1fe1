// One trained net: the numbers that describe it, its weights and confidence
// tables read from its three data files, the work buffers of one
// evaluation and the operations of its type. Types differ in weight
// precision and packing: 1 float rows, 2 int16 rows, 3 two units packed in
// each int32, 4 two outputs packed in each int32 (one unit each). Every
// array lives in the net's data segments (netdata.h).
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/netdata.h"

// Limits that a description must keep.
constexpr int16_t kNetMaxInputs = 350;
constexpr int16_t kNetMaxGroups = 50;
constexpr int16_t kNetMaxOutputs = 200;
constexpr int16_t kNetMaxClasses = 319;
// Buckets of a quantised input: -8..8.
constexpr int16_t kBucketCount = 17;
constexpr int16_t kQuantLow = -150;
constexpr int16_t kQuantValues = 300;

struct kwNetContext;
using NetForwardAll = void (*)(kwNetContext*);
using NetForwardSelected = void (*)(kwNetContext*, uint8_t count, const uint8_t* outputs);
using NetReadWeights = Status (*)(kwNetContext*);
using NetChooseTop = void (*)(kwNetContext*);
using NetChooseTopSelected = void (*)(kwNetContext*, uint8_t count, const uint8_t* outputs);

// A context is made zero-filled by its owner. The array fields are the
// addresses of its blocks (valid once set up); their element types are
// given beside them.
struct kwNetContext {
  int32_t netId;
  int32_t weightId;
  int16_t idCheck;
  int16_t type;  // 1-4 once set up
  // Member paths of the data archive, read during the set-up only.
  const char* descriptionFile;
  const char* weightFile;
  const char* confidenceFile;  // null: the net has none
  bool hasConfidence;
  // The member that made the set-up fail, when one did (the caller's name, for its log).
  const char* failedFile;
  bool ready;  // set up and usable

  NetForwardAll forwardAll;
  NetForwardSelected forwardSelected;
  NetReadWeights readWeights;
  NetChooseTop chooseTop;
  NetChooseTopSelected chooseTopSelected;

  void* inputs;        // int16[nIn]: feature values, then their buckets
  void* inputs2;       // int16[nIn]
  int16_t groupKey;
  int16_t groupIndex;
  void* top;           // int16[nRes]
  int16_t topCount;    // entries of top filled by the last evaluation
  void* weightRows;    // row table (void*[rows]) of float, int16 or int32 rows
  void* biases;        // float (type 1) or int16
  void* biases2;       // float, type 1: read, not used
  void* hidden;        // float (type 1) or int16
  void* scores;        // float (type 1) or int16
  void* featureIndex;  // int16[nIn]
  void* classToOutput; // int16[nClasses]
  void* outputToClass; // int16[nOut]
  int16_t nPairs;
  void* confRows;      // int16[nOut]
  void* confPairs;     // int16[nPairs]
  void* resultConf;    // int16[nRes]
  void* bucketCounts;  // int16[17], bucket -8 first
  void* bucketLists;   // int16[17 * (nIn + 1)]
  void* bucketTable;   // int16*[17]: the list of each bucket
  int16_t nOut, nIn, nGroups, nUnits, nRes, nFeatures, nClasses;
  void* biasOffset;    // int16[nOut]
  void* groupOffset;   // int16[nGroups]
  void* quantTable;    // int16[300], value -150 first
  void* groupThresholds;  // int16[nGroups]
  void* inputRecords;  // int16[nIn]: the feature number of each input, bound at set-up

  kwNetBlocks blocks;
};

// Sets the context up from its files; the context on success, null on any
// failure (the context is then unusable; status, when given, says why).
kwNetContext* InitNetContext(const char* description, const char* weights, const char* confidence,
                             kwNetContext* context, Status* status = nullptr);
// Gives the context's segments back; null does nothing. The record stays its owner's.
void FreeNetContext(kwNetContext* context);

// The steps of the set-up.
Status InitRecognizerContext(kwNetContext* context);
Status LoadNetType1(kwNetContext* context);
Status LoadNetType2(kwNetContext* context);
Status LoadNetType3(kwNetContext* context);
Status LoadNetType4(kwNetContext* context);
