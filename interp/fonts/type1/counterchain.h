// Equal counters along a chain of linked stems: gap groups, the rounding cut and the placement down the chain.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

// Group flag (second byte of a link's group word): taken by the merging.
constexpr uint32_t kLinkMerged = 0x100;

// Gap groups of the chain's links (top down): near gaps join when their
// joined bounds differ by at most the tolerance; each link's pixel count
// becomes the middle of its group's bounds.
void GroupGaps(int32_t* links, int32_t count, Fixed tolerance);
// Equalises the chain hanging from the top stem (links followed through
// nextLink): pixel counts rounded with the cut, stems placed downward.
void EqualiseChain(int32_t top, Fixed counterFactor);
// The same for a group named by counter hints: the span signed, no gaps
// joined when the top stem runs downward, the top placed by the better of
// two candidates, and the group always placed downward from the top.
void EqualiseCounterGroup(int32_t top, Fixed counterFactor);
