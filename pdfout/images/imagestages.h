// The image stage chain: depth conversion, Decode and transfer mapping, Indexed expansion, Separation conversion, resampling and CIE conversion of one band.
#pragma once
#include <cstdint>

struct PDFImageRecord;
struct SampleLayout;

// Fills the record's layouts and stages from layout 0 and the output
// template; layout 0's block is an external block over the caller's plane
// rows. 0 when memory is short.
int32_t BuildImageStages(PDFImageRecord* record, const uint8_t* const* source);
// Runs the chain; the invert flag and the Decode pointer are cleared after
// the first stage and restored at the end. 0 when a stage fails. The last
// layout's block holds the band's samples.
int32_t RunImageStages(PDFImageRecord* record);

// The per-component [min max] pairs of the current colour space (four [0 1]
// pairs unless it is CIE-based).
void ImageDecodeRanges(float out[8]);

// Whether samples must be mapped while they are read: a Decode array is
// kept, or transfers apply and the graphics state has rendered tables.
bool ImageNeedsMapping(const PDFImageRecord* record);

// Allocates the record's two accumulator sets when missing (the output set
// zeroed); 0 when memory is short. Released with ReleaseImageAccumulators.
int32_t EnsureImageAccumulators(PDFImageRecord* record);
// Shares the earlier record's sets (reference counts + 1).
void ShareImageAccumulators(PDFImageRecord* record, const PDFImageRecord* earlier);
void ReleaseImageAccumulators(PDFImageRecord* record);

// Samples per output row: (width x t - 1) div s + 1 with the x resampling word.
int32_t ImageOutputWidth(const PDFImageRecord* record, int32_t width);
// Output rows of a band of h source rows, from the y resampling word and
// the row counters (which run on over joined bands).
int32_t ImageBandOutputRows(const PDFImageRecord* record, int32_t h);
// The band continues the earlier record: its row counters, type and
// resampling words, and for averaging its accumulators. A partial output
// row that the earlier band emitted is withdrawn from it, to be finished here.
void InheritImagePhase(PDFImageRecord* record, PDFImageRecord* earlier);

// The stages, for the chain and for tests.
int32_t DepthStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t AverageStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t SubsampleStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t ExpandIndexedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t SeparationToAlternateStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t CIEConversionStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
// Their mapping variants.
int32_t DepthMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t AverageMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t SubsampleMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
int32_t ExpandIndexedMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);
