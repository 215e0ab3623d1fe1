// Image data sources: strings that repeat, procedures whose strings are kept on the execution stack while in use, and files read block by block, gathered into row buffers.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/graphics/image.h"

enum class ImageSourceKind { String, Procedure, File };

struct ImageSourceState {
  ImageSourceKind kind;
  int32_t count;
  PSObject sources[kMaxImageSources];
  const uint8_t* piece[kMaxImageSources];  // the data not yet used of each source
  int32_t left[kMaxImageSources];
  int32_t pieceLength;   // strings and procedures: the length of the current pieces
  uint32_t keptStrings;  // procedure strings on the execution stack
  bool ended;            // the data ended: the rest is zeros
};

// Every source must be of the first one's kind (typecheck) with read or
// execute access (invalidaccess unless superexec).
void CheckImageSources(const PSObject* sources, int32_t count);
// Starts the state; string sources must be of equal lengths (rangecheck).
void StartImageSources(ImageSourceState* state, const PSObject* sources, int32_t count);
// Fills rows x bytes per row bytes of each source's buffer; after the end of
// the data the bytes are zeros.
void FetchImageRows(ImageSamples* samples, int32_t rows, ImageSourceState* state);
// Pops the kept procedure strings.
void EndImageSources(ImageSourceState* state);
