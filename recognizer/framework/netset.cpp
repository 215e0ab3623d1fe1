#include "recognizer/framework/netset.h"

#include "recognizer/framework/pools.h"
#include "recognizer/standins/netcontext.h"

kwNetSet::~kwNetSet() {
  for (int32_t i = 0; i < netCount; ++i) {
    if (nets) {
      FreeNetContext(nets[i]);
      PoolFree(nets[i]);
    }
    if (outputMaps) PoolFree(outputMaps[i]);
  }
  PoolFree(nets);
  PoolFree(outputMaps);
}
