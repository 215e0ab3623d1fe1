#include "recognizer/layout/lines/linesks.h"

#include "recognizer/layout/lines/blobfinder.h"

namespace {

kwKS* MakeBlobFinder(int32_t, Pool* pool) { return new (pool) kwBlobFinderKS(); }

}  // namespace

void RegisterLineKnowledgeSources() { RegisterKSMaker(kBlobFinderId, MakeBlobFinder); }
