// What the tools show and check of the loaded strategy: a dump of its
// procedures and nodes, the parameter store with its owners, the per-KS
// tables, the global switches and the confidence thresholds; the check that
// every KS a run node names has a class; and the folder and stem that a
// strategy file's path gives to LoadStrategy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "recognizer/framework/status.h"

// The loaded strategy as text, the same for a strategy's text form, its
// numeric form and either with carriage returns: no names that only the
// text form has (procedure names, the strategy's name), every number.
//   procedure N                       each defined procedure in number order
//     [C A T E S B] STATEMENT           each node: its six numbers, then as text
//   parameters                        ids 0-60 but 8-10: value and owner
//     ID NAME = VALUE OWNER
//   knowledge sources                 ids whose SPEED, RELIABILITY, parameter 10 or
//                                     generic word is not the default
//     ID NAME speed S reliability R parameter-10 P generic CATEGORY/SUBKEY/POSITION
//   switches SHOW_FOCUS F LOG_LEAKS L MONOSPACE M LOG_MEMORY N LOG_TIMING T
//   confidence thresholds             BBO types 0-13
//     TYPE NAME = VALUE
void DumpStrategy(std::ostream& out);

// -100 when every run node names a KS id that has a class; else 9011 with
// the first such node's procedure and KS id.
Status CheckStrategyClasses(int32_t* procedure, int32_t* ksId);

// The folder (up to and with the last "/", empty without one) and the stem
// (the rest, less a final ".kwx") of a strategy file's path; 9019 for an
// empty stem or a part that does not fit its buffer.
Status SplitStrategyPath(const char* path, char* folder, size_t folderSize, char* stem, size_t stemSize);
