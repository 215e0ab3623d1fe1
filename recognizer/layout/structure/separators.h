// Separators of a block's structure: the tables of row and column separator
// candidates (ruling lines that the line finders add, and white gaps that
// run through the block), and the passes that add, merge, extend and clean
// up the gap separators between columns. Direction 1 is the row table, 0
// the column table.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;
class kwRectSet;
struct SeparatorCandidate;

// Table upkeep: a deleted entry loses its area; a purge drops deleted
// entries and orders the live ones by position (from a start index), or by
// length, longest first.
void MarkSeparatorDeleted(SeparatorCandidate* entry);
void PurgeDeletedSeparators(int32_t direction);
void SortSeparatorsFrom(int32_t direction, int16_t from);
void PurgeDeletedSeparatorsBySize(int32_t direction);
// Empties both tables.
void ClearSeparatorTables();

// The gap separator search of a block (direction 0 only): 3, or 6.
int32_t FindGapSeparators(kwLayoutBlock* block, int32_t direction);
// Whether the white between two bands of a strip is a gutter; right may be
// moved over faint bands.
bool IsGutterBetween(int16_t strip, int16_t left, int16_t* right, int16_t minGap);
void AddGapSeparator(int16_t strip, int16_t left, int16_t right);
bool MergeAlignedSeparators(int32_t direction);
void CheckColumnSeparatorLengths(kwLayoutBlock* block);
void ExtendGapSeparator(kwLayoutBlock* block, SeparatorCandidate* entry, int32_t direction);
int32_t BuildSeparatorAreas(kwLayoutBlock* block, int32_t direction);
int16_t MeasureWhiteRuns(kwLayoutBlock* block, const SeparatorCandidate* entry, bool atStart);
// The widest white extension over enough neighbouring columns of the white
// runs table: its length and first and last column.
bool ChooseExtensionWidth(int16_t count, int16_t* length, int16_t* first, int16_t* last);
int32_t FindSeparatorExtension(kwLayoutBlock* block, SeparatorCandidate* entry, bool atStart, kwRectSet** out);
int32_t ExtendSeparator(kwLayoutBlock* block, SeparatorCandidate* entry, kwRectSet* before, kwRectSet* after);
// 3 when entries were merged or dropped, 4 when not, 6.
int32_t MergeSeparatorAreas(kwLayoutBlock* block, int32_t direction);
int32_t DropGapsBesideRules(kwLayoutBlock* block);
void ReorderColumnSeparators(kwLayoutBlock* block);
// Half the typical text height (at least 2), and four times it (10 for a
// height of 2 or less).
int16_t SeparatorHalfHeight();
int16_t SeparatorQuadHeight();
