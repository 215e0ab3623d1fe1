// The three data files of a net, members of the data archive, read into
// its context. All numbers little-endian.
//   description "in*.db": counts at 20 (nFeatures, nIn, nOut, nUnits,
//     nGroups, nRes, one unused, nClasses), net id (int32) at 90, id check
//     at 94, group thresholds at 100, 16 quantisation thresholds at 200,
//     feature index at 300 (when nIn < nFeatures), class map at 1000 (when
//     nOut < nClasses; 255 a class the net does not have);
//   weights "wq*.db": nIn, nOut, nUnits, nGroups, the rows, the biases (type
//     1 a second table), and with the id check net id, weight id and type id
//     in the last 10 bytes; the byte 3 before the end names the type;
//   confidences "cw*.db": nPairs, the row starts, the pair table (entries of
//     other output, scale, low sum, high sum), and with the id check net id,
//     weight id and type id 3.
// The files are outside input: every count is checked before it sizes a
// block or a read, and nothing is read outside a block.
#pragma once
#include "recognizer/recog/netcontext.h"

// Counts, net id and id check: -100; 9015 missing, 9016 short, 9019 counts that contradict each other.
Status ReadNetDescription(kwNetContext* context);
Status LoadFeatureIndex(kwNetContext* context);
Status LoadClassMaps(kwNetContext* context);
Status LoadQuantTables(kwNetContext* context);
// Rows, biases and the ids: -100; 9015, 9016, 9014 a file that does not fit the description.
Status ReadFloatWeights(kwNetContext* context);
Status ReadQuantizedWeights2(kwNetContext* context);
Status ReadQuantizedWeights3(kwNetContext* context);
Status ReadQuantizedWeights4(kwNetContext* context);
// nPairs and the three confidence blocks: -100; 9015, 9016, 9014 a negative count, 9020.
Status AllocConfTables(kwNetContext* context);
Status ReadNetConfidence(kwNetContext* context);
// The net type named by the weight file: 1-4, 7 when it cannot be opened, 15 when the byte cannot be read, else 0-15.
int16_t ReadNetType(const char* weightFile);
// One block for the current net; 9020 for a size no segment can hold.
Status RecordBlock(int32_t bytes, int32_t rows, void** target);
