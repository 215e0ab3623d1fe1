// What every scaler step does first: take the input into the key, check the call sequence, run under a frame.
#pragma once
#include <cstdint>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/scalerkey.h"

inline void NoRelease(const uint8_t*, void*) {}

// Copies what every step takes from the input into the key.
inline void TakeInput(ScalerKey* key, ScalerInput* input) {
  key->input = input;
  for (int32_t i = 0; i < kScalerMemoryCount; ++i) key->memory[i] = input->memory[i];
  key->sfnt.directory = input->directory;
  key->sfnt.directoryLength = input->directoryLength;
  key->sfnt.getBytes = input->getBytes;
  key->sfnt.release = input->release ? input->release : NoRelease;
  key->sfnt.client = input->client;
  key->charToGlyph = input->charToGlyph;
}

// Runs a step's body under a frame once the key is found and its state holds every bit of required.
template <class Body>
int32_t RunStep(ScalerInput* input, ScalerOutput* output, uint32_t required, Body body) {
  if (!input) return kScalerNoInput;
  if (!output) return kScalerNoOutput;
  auto* key = static_cast<ScalerKey*>(input->memory[kMemKey]);
  if (!key) return kScalerNoKey;
  TakeInput(key, input);
  if ((key->state & required) != required) return kScalerOutOfSequence;
  int32_t code = 0;
  HandlerFrame f;
  if (!RunProtected(f, [&] { code = body(key); })) return f.code;
  return code;
}

