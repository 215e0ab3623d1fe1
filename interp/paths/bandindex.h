// The row index of a span band: one entry per 32 rows, so that a row is found without walking from the top.
#pragma once

struct SpanBand;

// Bands of 32 rows or more without an index get one; when its memory cannot
// be had the band stays without (no error).
void BuildBandRowIndex(SpanBand* band);
// Tests: the next index allocation fails.
void FailNextBandIndexForTest();
