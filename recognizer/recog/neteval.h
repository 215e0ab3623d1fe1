// Evaluating one net on the prepared glyph: its inputs from the features,
// quantised into buckets -8..8, a bias group chosen from the buckets'
// squares, the forward pass of its type, the best outputs and, with a
// confidence file, the confidences of the first choices from their score
// margins. In place of multiplying weights by inputs, the inputs are sorted
// into buckets and each bucket's weights summed, so a dot product costs one
// addition per input; the integer forms truncate where each type does.
#pragma once
#include <cstdint>

#include "recognizer/recog/netcontext.h"

// The request of one net: candidate recognizer classes, their count, the mode and the answers wanted.
constexpr int16_t kNetCandidates = 86;
struct kwNetRequest {
  int16_t candidates[kNetCandidates];
  int16_t count;
  int16_t mode;
  int16_t wanted;
};

// classes and confidences of wanted entries (beyond the answers: 0) and
// overall 100; answered, when given, the number of real answers. -100;
// 9013 a blank glyph (the first wanted confidences 0, the classes left);
// 9019 without a feature stage; a failing feature's status.
Status ClassifyWithNet(int16_t* classes, int16_t* confidences, int16_t* overall, const kwNetRequest& request,
                       kwNetContext* context, int16_t* answered = nullptr);

Status ComputeNetInputs(kwNetContext* context);
void QuantizeInputs(kwNetContext* context);
int16_t SelectBiasGroup(kwNetContext* context);
// Bucket lists with the byte offsets of 2-byte (type 2) or 4-byte weights.
void BucketNetInputs(kwNetContext* context);
void BucketInputs(kwNetContext* context);
// The sum of k x S_k over the buckets, divided by 8 as the int16 form does it, in 16-bit arithmetic with wrap.
int16_t QuantizedDotProduct(const int16_t* row, const int16_t* bucket0, int16_t nIn);

void ForwardType1(kwNetContext* context);
void ForwardType2(kwNetContext* context);
void ForwardType2Selected(kwNetContext* context, uint8_t count, const uint8_t* outputs);
void ForwardType3(kwNetContext* context);
void ForwardType3Selected(kwNetContext* context, uint8_t count, const uint8_t* outputs);
void ForwardType4(kwNetContext* context);

// Fill the top list (as many as topCount asks; topCount becomes the number
// found): ties to the lower output, or to the earlier list position.
void ChooseTop(kwNetContext* context);
void ChooseTopFloat(kwNetContext* context);
// Distinct outputs only; fewer when the list has fewer.
void ChooseTopSelected(kwNetContext* context, uint8_t count, const uint8_t* outputs);
void ChooseTopSelectedFloat(kwNetContext* context, uint8_t count, const uint8_t* outputs);
void TopChoiceConfidence(kwNetContext* context);
// The confidence of a score margin d at a pair's scale s.
int32_t MarginConfidence(int32_t s, int32_t d);
