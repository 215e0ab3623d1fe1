// Cutting the largest pending blocks at their ruling lines: the rules found
// by strips are selected, boxes framed by rules cut out, and the rules that
// divide the block become graphics blocks, the rest falling apart into its
// connected parts.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// 3, or 6.
int32_t CutLargeBlocks();
