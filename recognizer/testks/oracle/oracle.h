// The oracle fakes: knowledge sources that know the page, because they read
// the truth that tools/mkpages.py wrote beside its image (IMAGE.truth.json
// beside IMAGE.tif), and put it on the blackboard as the recognizers would,
// in blackboard objects only; whatever text comes out of a run comes through
// the document built from the blackboard and its export.
//   oracle-regions  on a page: a TEXT_REGION per region of the truth's page
//   oracle-regions:all  the same, and also a TEXT_REGION for every other
//                   region with lines (headings, tables, page numbers) and an
//                   IMAGE_REGION for every picture
//   oracle-lines    on a text region of the truth: its TEXT_LINEs, with baselines
//   oracle-words    on a text line of the truth: its WORDs, each with its
//                   result (the word's text, found by the speller) and a CHAR
//                   per character
//   oracle-words:N  the same, the words' results at confidence N (1 to 99)
//                   and each CHAR read as its truth character at N, the line's cap
//                   height, x-height, letter width and word spacing measured
//                   from its characters and the region's means, so that the
//                   layout analysis judges the page as read
// Rectangles are the truth's boxes in page pixels; their places in document
// units (and the lines' baselines) are worked out as the layout analysis
// gives them: pixels x 1200 / resolution, truncated, the baseline rounded.
// The image is the page driver's job's current input file, the truth's
// page the job's current page in it. An object the truth does not hold gets
// nothing. Statuses: 9019 outside a job, 9015 without a truth file, 9014
// for a truth that cannot be read, 9011.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"

enum class OracleKind { kRegions, kLines, kWords };

// Puts the three among the fake texts, so that "--fake ID=oracle-words"
// and the like register them (AddFakeKSRegistrar).
void AddOracleFakes();

Status RunOracle(OracleKind kind, kwBBO* bbo, int32_t ksId);
// The truth file of an image: its path without the extension, ".truth.json".
void OracleTruthPath(const char* imagePath, char* out, size_t outBytes);
// Forgets the truth read last (the recognizer's state reset does it too).
void ResetOracleState();
