#include "recognizer/framework/netset.h"

#include "recognizer/framework/pools.h"

// The character recognizer's set derives from this one and gives each
// net's data segments back in its own destructor, before the blocks go.
kwNetSet::~kwNetSet() {
  for (int32_t i = 0; i < netCount; ++i) {
    if (nets) PoolFree(nets[i]);
    if (outputMaps) PoolFree(outputMaps[i]);
  }
  PoolFree(nets);
  PoolFree(outputMaps);
}
