// The TrueType engine's globals and the glyph preparation its build slots share.
#pragma once
#include <cstdint>

#include "interp/fonts/truetype/scalerkey.h"
#include "interp/fonts/truetype/ttengine.h"

struct EngineGlobals {
  FontProgramCallbacks* callbacks = nullptr;  // set at the start of every slot
  void* client = nullptr;
  TrueTypeConfig config{};
  uint32_t instanceCounter = 1;
  uint32_t currentInstance = 0;  // whose font the scaler holds
  uint32_t fontLoads = 0;
  void* permanent[3] = {nullptr, nullptr, nullptr};
  int32_t ready = 0;
  ScalerInput input{};
  ScalerOutput output{};
};
EngineGlobals& TrueTypeGlobals();

// The scaler's input from the instance; client rides along with every data request.
void PrepareScalerInput(TrueTypeInstance* t, void* client);
// Loads the instance's font into the scaler; a scaler code.
int32_t LoadInstanceFont(TrueTypeInstance* t);
// Every build's first part: the instance's font loaded, the glyph work
// buffer grown, the pending transformation set and the glyph selected.
int32_t PrepareTrueTypeGlyph(TrueTypeInstance* t, FontProgramCallbacks* callbacks, const TrueTypeSelector* glyph,
                             TrueTypeGlyphResult* result, void* client);
