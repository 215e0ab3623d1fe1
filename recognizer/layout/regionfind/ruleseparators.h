// The table pass of a large block on the layout routines' separator tables:
// the engine's rule tables are those tables seen from the engine's side
// (cross rules are the column separators, line rules the row separators, a
// ruling line is a live entry and a white gap a dead one), so the entries
// move over to the routines for each of their steps and back after it,
// areas and all. Results: 3 done, 4 nothing done, 6 out of memory.
#pragma once
#include <cstdint>

class kwLayoutBlock;
struct RuleCandidate;
struct SeparatorCandidate;

// One entry in the other table's form; the area moves with it.
void RuleToSeparator(RuleCandidate* rule, SeparatorCandidate* out);
void SeparatorToRule(SeparatorCandidate* entry, RuleCandidate* out);
// Both tables, every entry, moved to the routines' side and back.
void MoveRulesToSeparators();
void MoveSeparatorsToRules();

// The count of cross rules the strips found, before any gap is added.
void NoteRuleCount(int16_t count);
// White-gap column separators of a tall block added to the cross rules
// (nothing with the flag set); those beside a ruling line dropped.
int32_t AddColumnCrossRules(kwLayoutBlock* block, int32_t flag);
int32_t CheckAddedCrossRules(kwLayoutBlock* block);
// Short added gaps dropped; with 30 or more cross rules, the table
// purged by size first.
int32_t SelectRuleCuts(kwLayoutBlock* block);
int32_t MarkRuleCuts(kwLayoutBlock* block);
// The inside of the frame of two cross rules and two line rules made a
// block of its own: 3, 4 (nothing inside) or 6.
int32_t CutOutRuleBox(kwLayoutBlock* block, RuleCandidate* crossA, RuleCandidate* crossB, RuleCandidate* lineA,
                      RuleCandidate* lineB, int16_t count);
// The cells between neighbouring cross rules cut out; cut tells whether
// any was made, and the rules that bound one are marked to be cut.
int32_t DecideRuleCuts(kwLayoutBlock* block, bool* cut);
// A rule's area trimmed to the cells beside it (none left when no cell
// lies beside it).
int32_t TrimRuleArea(RuleCandidate* rule);
