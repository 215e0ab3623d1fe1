// Tables of figures found as one text region whose lines run over all its
// columns: the rows that are mostly numbers are cut again into one text line
// per column of the table.
#pragma once
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/status.h"

// The region's mostly numeric rows re-cut at the table's column gaps; -100
// also when the region has no such rows or a single column. 9011 when a
// working array cannot be had (nothing changed then). The word maker is
// taken for the callers' sake and not run.
Status SplitNumericTableRows(kwBBO& region, kwKS* wordMaker);
