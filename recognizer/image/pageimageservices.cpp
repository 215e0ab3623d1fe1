// The bitmap cache's functions as the services the blackboard's objects call.
#include "recognizer/image/pageimageservices.h"

#include "recognizer/framework/pageimages.h"
#include "recognizer/image/bitmapcache.h"

namespace {

const kwPageImageServices kBitmapCacheServices = {BGetXRes, BGetYRes, BMakeDerivedHandle, BFree};

}  // namespace

void RegisterBitmapPageServices() { RegisterPageImageServices(&kBitmapCacheServices); }
