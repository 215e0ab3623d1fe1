// Cutting the largest pending blocks at their ruling lines: the rules found
// by strips are selected, boxes framed by rules cut out, and the rules that
// divide the block become graphics blocks, the rest falling apart into its
// connected parts.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// 3, or 6.
int32_t CutLargeBlocks();
struct RuleCandidate;
int32_t CutBlockAtRules(kwLayoutBlock** block);
bool FindRuleBox(kwLayoutBlock* block, int16_t* first, int16_t* second, int16_t* top, int16_t* bottom,
                 int16_t* count);
int32_t SelectCrossRules(kwLayoutBlock* block);
// Whether the span of two thick cross rules is itself a text or picture block.
int32_t TestRuleBox(kwLayoutBlock* block, const RuleCandidate& a, const RuleCandidate& b, bool* isBox);
