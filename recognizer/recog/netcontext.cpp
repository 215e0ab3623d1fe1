// Setting a net up from its files and freeing it.
#include "recognizer/recog/netcontext.h"

#include "recognizer/framework/messages.h"
#include "recognizer/recog/neteval.h"
#include "recognizer/recog/netfeatures.h"
#include "recognizer/recog/netfiles.h"

namespace {

int16_t* I16s(void* block) { return static_cast<int16_t*>(block); }

// Sizes are in bytes, so the factor 2 is one int16 value. Once a step fails the later ones are
// skipped and its status is returned.
Status AllocNetVectors(kwNetContext* c) {
  Status s = RecordBlock(2 * c->nIn, 0, &c->inputs);
  if (s == kStatusOk) s = RecordBlock(2 * c->nIn, 0, &c->inputs2);
  if (s == kStatusOk) s = RecordBlock(2 * c->nRes, 0, &c->top);
  return s;
}

// Row table and rows, int16 biases, hidden values and scores of types 2-4.
Status AllocWeights(kwNetContext* c, int32_t rowBytes, int32_t rows, int32_t biases, int32_t outputs) {
  // Type 4 keeps one hidden value for each output, the other types nUnits of them: nUnits 4 and
  // nOut 10 give 40 values, or 80 bytes.
  int32_t units = c->type == 4 ? outputs : c->nUnits * c->nOut;
  Status s = RecordBlock(rowBytes, rows, &c->weightRows);
  if (s == kStatusOk) s = RecordBlock(2 * biases, 0, &c->biases);
  if (s == kStatusOk) s = RecordBlock(2 * units, 0, &c->hidden);
  if (s == kStatusOk) s = RecordBlock(2 * outputs, 0, &c->scores);
  return s;
}

Status AllocBucketLists(kwNetContext* c) {
  // Each list has room for nIn + 1 values, so all inputs fit into a single bucket.
  // SetupBucketLists steps through the block with the same length; change both together.
  Status s = RecordBlock(2 * kBucketCount * (c->nIn + 1), 0, &c->bucketLists);
  if (s == kStatusOk) s = RecordBlock(static_cast<int32_t>(sizeof(int16_t*)) * kBucketCount, 0, &c->bucketTable);
  if (s == kStatusOk) s = RecordBlock(2 * kBucketCount, 0, &c->bucketCounts);
  return s;
}

Status AllocOffsetTables(kwNetContext* c) {
  Status s = RecordBlock(2 * c->nOut, 0, &c->biasOffset);
  if (s == kStatusOk) s = RecordBlock(2 * c->nGroups, 0, &c->groupOffset);
  return s;
}

Status AllocQuantTables(kwNetContext* c) {
  Status s = RecordBlock(2 * kQuantValues, 0, &c->quantTable);
  if (s == kStatusOk) s = RecordBlock(2 * c->nGroups, 0, &c->groupThresholds);
  return s;
}

// The loaders' common steps after the type's weights.
Status AllocCommonTables(kwNetContext* c, bool trace) {
  Status s = AllocBucketLists(c);
  if (s != kStatusOk) {
    // Only the type 1 loader asks for these messages; the quantized types report by status alone.
    if (trace) DebugTrace("ERROR (7) IN INITIALIZING DATA BUFFERS.\n");
    return s;
  }
  s = AllocOffsetTables(c);
  if (s != kStatusOk) {
    if (trace) DebugTrace("ERROR (8) IN INITIALIZING DATA BUFFERS.\n");
    return s;
  }
  s = AllocQuantTables(c);
  if (s != kStatusOk && trace) DebugTrace("ERROR (9) IN INITIALIZING DATA BUFFERS.\n");
  return s;
}

Status LoadQuantizedNet(kwNetContext* c) {
  // The description has to be read first, since the sizes below are computed from its counts.
  Status s = ReadNetDescription(c);
  if (s == kStatusOk) s = AllocNetVectors(c);
  if (s != kStatusOk) return s;
  switch (c->type) {
    // The loaders differ in row layout: with nUnits 4 and nIn 100, types 2 and 3 both come to 800
    // bytes a row, type 3 as two groups of 4 bytes for each input.
    case 2: s = AllocWeights(c, 2 * c->nUnits * c->nIn, c->nOut, c->nGroups * c->nOut * c->nUnits, c->nOut); break;
    case 3:
      s = AllocWeights(c, 4 * (c->nUnits / 2) * c->nIn, c->nOut, c->nGroups * c->nOut * c->nUnits, c->nOut);
      break;
    // Type 4 has nOut / 2 rows, rounded up, but nOut + 1 scores and as many biases for each group:
    // nOut 11 gives 6 rows and 12 scores.
    default: s = AllocWeights(c, 4 * c->nIn, (c->nOut + 1) / 2, (c->nOut + 1) * c->nGroups, c->nOut + 1); break;
  }
  if (s != kStatusOk) return s;
  return AllocCommonTables(c, false);
}

Status AllocFeatureIndex(kwNetContext* c) { return RecordBlock(2 * c->nIn, 0, &c->featureIndex); }

Status AllocClassMaps(kwNetContext* c) {
  Status s = RecordBlock(2 * c->nClasses, 0, &c->classToOutput);
  if (s == kStatusOk) s = RecordBlock(2 * c->nOut, 0, &c->outputToClass);
  return s;
}

Status AllocInputRecords(kwNetContext* c) { return RecordBlock(2 * c->nIn, 0, &c->inputRecords); }

// Points each table entry at its own stretch of the one list block: with nIn 100, list 2 starts at
// value 202. The blocks must be allocated and locked before this.
void SetupBucketLists(kwNetContext* c) {
  int16_t** table = static_cast<int16_t**>(c->bucketTable);
  for (int16_t k = 0; k < kBucketCount; ++k) table[k] = I16s(c->bucketLists) + k * (c->nIn + 1);
}

// Start positions within the biases, ordered by group, then output, then unit. With nUnits 4 and
// nOut 10, output 3 starts at 12 and group 2 at 80, so that output in that group starts at 92.
void SetupOffsetTables(kwNetContext* c) {
  for (int16_t i = 0; i < c->nOut; ++i) I16s(c->biasOffset)[i] = static_cast<int16_t>(i * c->nUnits);
  for (int16_t g = 0; g < c->nGroups; ++g) I16s(c->groupOffset)[g] = static_cast<int16_t>(g * c->nUnits * c->nOut);
}

// Every input names a feature that the feature stage has and that lies within the description's set.
Status BindInputFeatures(kwNetContext* c) {
  kwNetFeatureSource* source = GetNetFeatureSource();
  if (!source) return kStatusWrongObject;
  // The smaller count wins: with 120 features in the source and 100 in the description, 99 is
  // accepted and 100 refused.
  int16_t limit = source->FeatureCount() < c->nFeatures ? source->FeatureCount() : c->nFeatures;
  for (int16_t i = 0; i < c->nIn; ++i) {
    int16_t f = I16s(c->featureIndex)[i];
    if (f < 0 || f >= limit) return kStatusWrongObject;
    I16s(c->inputRecords)[i] = f;
  }
  return kStatusOk;
}

// The steps after the type's loader; the member that fails is noted.
Status SetUp(kwNetContext* c) {
  NetDataState& g = NetDataGlobals();
  if (!g.memoryStarted && StartGlobalMemory() != kStatusOk) return kStatusNoMemory;
  // The block table must be ready before the first RecordBlock, which comes with the type's loader
  // below.
  Status s = InitDataBlockTable(&c->blocks, kNetBlockLimit);
  if (s != kStatusOk) return s;
  // Set ahead of the steps it stands for, so that an early return leaves it naming the file being
  // worked on.
  c->failedFile = c->weightFile;
  s = InitRecognizerContext(c);
  if (s != kStatusOk) return s;
  if (c->hasConfidence) {
    c->failedFile = c->confidenceFile;
    s = AllocConfTables(c);
    if (s != kStatusOk) return s;
  }
  c->failedFile = c->descriptionFile;
  s = AllocFeatureIndex(c);
  if (s == kStatusOk) s = AllocClassMaps(c);
  if (s == kStatusOk) s = AllocInputRecords(c);
  // Each block has to be recorded before this point. Only after allocation and locking may the
  // tables be filled through their pointers.
  if (s == kStatusOk) s = AllocDataSegments(&c->blocks);
  if (s == kStatusOk) s = LockDataSegments(&c->blocks);
  if (s != kStatusOk) return s;
  SetupBucketLists(c);
  SetupOffsetTables(c);
  s = LoadQuantTables(c);
  if (s == kStatusOk) s = LoadFeatureIndex(c);
  if (s == kStatusOk) s = LoadClassMaps(c);
  if (s != kStatusOk) return s;
  c->failedFile = c->weightFile;
  // The reader was chosen for the net's type by InitRecognizerContext, and needs the blocks locked
  // above.
  s = c->readWeights(c);
  if (s != kStatusOk) return s;
  if (c->hasConfidence) {
    c->failedFile = c->confidenceFile;
    s = ReadNetConfidence(c);
    if (s != kStatusOk) return s;
  }
  c->failedFile = c->descriptionFile;
  // Comes after LoadFeatureIndex, whose numbers it checks and copies. Only when this last step
  // succeeds is the failed file cleared.
  s = BindInputFeatures(c);
  if (s == kStatusOk) c->failedFile = nullptr;
  return s;
}

}  // namespace

Status InitRecognizerContext(kwNetContext* c) {
  // The type comes from the weight file, and decides both the block sizes and the functions used
  // later.
  c->type = ReadNetType(c->weightFile);
  Status s;
  switch (c->type) {
    case 1: s = LoadNetType1(c); break;
    case 2: s = LoadNetType2(c); break;
    case 3: s = LoadNetType3(c); break;
    case 4: s = LoadNetType4(c); break;
    default: return kStatusBadFormat;
  }
  if (s != kStatusOk) return s;
  // Types 1 and 4 have no selected variants, so these stay null for them; test the pointers before
  // calling.
  c->forwardSelected = nullptr;
  c->chooseTopSelected = nullptr;
  switch (c->type) {
    case 1:
      c->readWeights = ReadFloatWeights;
      c->forwardAll = ForwardType1;
      c->chooseTop = ChooseTopFloat;
      break;
    case 2:
      c->readWeights = ReadQuantizedWeights2;
      c->forwardAll = ForwardType2;
      c->forwardSelected = ForwardType2Selected;
      c->chooseTop = ChooseTop;
      c->chooseTopSelected = ChooseTopSelected;
      break;
    case 3:
      c->readWeights = ReadQuantizedWeights3;
      c->forwardAll = ForwardType3;
      c->forwardSelected = ForwardType3Selected;
      c->chooseTop = ChooseTop;
      c->chooseTopSelected = ChooseTopSelected;
      break;
    // Only type 4 gets here, as the first switch has returned for unknown types.
    default:
      c->readWeights = ReadQuantizedWeights4;
      c->forwardAll = ForwardType4;
      c->chooseTop = ChooseTop;
      break;
  }
  return kStatusOk;
}

Status LoadNetType1(kwNetContext* c) {
  Status s = ReadNetDescription(c);
  if (s != kStatusOk) {
    DebugTrace("ERROR IN READING INITIALIZATION FILE.\n");
    return s;
  }
  s = AllocNetVectors(c);
  if (s != kStatusOk) {
    DebugTrace("ERROR (1) IN INITIALIZING DATA BUFFERS.\n");
    return s;
  }
  // Values take 4 bytes here, against 2 in the quantized types: nUnits 4, nIn 100 and nOut 10 give
  // 10 rows of 1600 bytes.
  s = RecordBlock(4 * c->nUnits * c->nIn, c->nOut, &c->weightRows);
  int32_t biases = c->nGroups * c->nOut * c->nUnits;
  if (s == kStatusOk) s = RecordBlock(4 * biases, 0, &c->biases);
  if (s == kStatusOk) s = RecordBlock(4 * biases, 0, &c->biases2);
  if (s != kStatusOk) {
    DebugTrace("ERROR (2) IN INITIALIZING DATA BUFFERS.\n");
    return s;
  }
  s = RecordBlock(4 * c->nUnits * c->nOut, 0, &c->hidden);
  if (s == kStatusOk) s = RecordBlock(4 * c->nOut, 0, &c->scores);
  if (s != kStatusOk) {
    DebugTrace("ERROR (3) IN INITIALIZING DATA BUFFERS.\n");
    return s;
  }
  return AllocCommonTables(c, true);
}

// One loader serves the three quantized types and branches on the type already stored in the
// context.
Status LoadNetType2(kwNetContext* c) { return LoadQuantizedNet(c); }
Status LoadNetType3(kwNetContext* c) { return LoadQuantizedNet(c); }
Status LoadNetType4(kwNetContext* c) { return LoadQuantizedNet(c); }

kwNetContext* InitNetContext(const char* description, const char* weights, const char* confidence,
                             kwNetContext* context, Status* status) {
  // Stays the result when the context, the description or the weights are null. The confidence
  // file may be null; its steps are then left out.
  Status s = kStatusWrongObject;
  if (context) {
    context->descriptionFile = description;
    context->weightFile = weights;
    context->confidenceFile = confidence;
    context->hasConfidence = confidence != nullptr;
    context->failedFile = nullptr;
    if (description && weights) s = SetUp(context);
    // The names were the caller's for the set-up only.
    context->descriptionFile = context->weightFile = context->confidenceFile = nullptr;
    if (s != kStatusOk) FreeDataSegments(&context->blocks);
    context->ready = s == kStatusOk;
  }
  // Written on failure too, even without a context, since the returned null alone does not tell
  // the reason.
  if (status) *status = s;
  return s == kStatusOk ? context : nullptr;
}

// Takes null as nothing to do. The context is marked not ready first, then its blocks are unlocked
// before they are freed; the context object itself stays with the caller.
void FreeNetContext(kwNetContext* context) {
  if (!context) return;
  context->ready = false;
  UnlockDataSegments(&context->blocks);
  FreeDataSegments(&context->blocks);
}
