// Boundary tile records of the colour analysis.
#include "recognizer/layout/structure/boundarytile.h"

#include "recognizer/framework/status.h"

// Owns the two pool tables that hold a tile's per-cell state. Init frees any earlier tables first,
// so a tile can be set up again, and the destructor releases the last pair.
BoundaryTile::~BoundaryTile() { Free(); }

void BoundaryTile::Free() {
  PoolFree(marks);
  PoolFree(nearFlags);
  marks = nullptr;
  nearFlags = nullptr;
  cellCount = 0;
}

Status BoundaryTile::Init(int16_t tile, int32_t rows, int32_t columns) {
  Free();
  tileIndex = tile;
  // The product is taken in 64 bits and must fit the 16-bit cellCount: 181 x 181 = 32761 passes,
  // 182 x 182 = 33124 is refused.
  int64_t cells = int64_t{rows} * columns;
  if (rows <= 0 || columns <= 0 || cells > INT16_MAX) return RecordError(kStatusWrongObject);
  Pool* pool = PoolGlobals().ksPool;
  marks = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(cells), 0, pool));
  nearFlags = marks ? static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(cells), 0, pool)) : nullptr;
  if (!marks || !nearFlags) {
    Free();
    return RecordError(kStatusNoMemory);
  }
  cellCount = static_cast<int16_t>(cells);
  for (int32_t i = 0; i < cells; ++i) {
    marks[i] = kCellUnassigned;
    nearFlags[i] = 1;
  }
  return kStatusOk;
}
