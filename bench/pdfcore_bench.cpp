// Benchmark of the PDF file syntax writer: 100,000 small objects and a 50 MB stream, through the output's writer.
//
// The output's writer runs in an interpreter context with the output
// package (the path every PDF of quorvapr takes): numbers handed out,
// objects begun and ended, a dictionary of a name, an integer, a real and
// a four-number array each, the cross-reference table and trailer; then one
// stream of 50 MB written in 64 KiB blocks. Reports objects per second and
// megabytes per second (the median of the runs), the file sizes and the
// process's peak resident memory.
//   build/bin/pdfcore_bench [objects [megabytes [runs]]]     (default 100000 50 5)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "interp/stream/stream.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/syntax.h"
#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"

namespace {

constexpr int32_t kBlock = 64 * 1024;

int64_t FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  int64_t n = std::ftell(f);
  std::fclose(f);
  return n;
}

// --- the output's writer ---------------------------------------------------------------------

void OutputObjects(const std::string& path, int32_t count) {
  ReadPDFFileParams();
  CreatePDFFile(path.c_str());
  const float box[4] = {0, 0, 612.5f, 792};
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = AllocPDFObjectNumber();
    BeginPDFObject(n);
    BeginPDFDict();
    WritePDFKey("Type", kPDFName, PDFValueOf("Annot"));
    WritePDFKey("Count", kPDFInteger, i);
    float scale = static_cast<float>(i) / 7.0f;
    WritePDFKey("Scale", kPDFReal, PDFValueOf(&scale));
    WritePDFKeyArray("Rect", kPDFReal, box, 4);
    EndPDFDict();
    EndPDFObject();
  }
  int32_t startxref = PDFFilePosition();
  int32_t size = WriteXrefTable();
  const uint8_t id[16] = {};
  WritePDFTrailer(1, 2, startxref, size, id);
  StreamRecord* s = PDFOutputStream();
  s->procs->Flush(s);
}

void OutputStream(const std::string& path, int32_t megabytes) {
  ReadPDFFileParams();
  CreatePDFFile(path.c_str());
  std::vector<uint8_t> block(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 7);
  int32_t blocks = megabytes * 16;
  int32_t n = AllocPDFObjectNumber();
  BeginPDFObject(n);
  BeginPDFDict();
  WritePDFKey("Length", kPDFInteger, blocks * kBlock);
  EndPDFDict();
  for (int32_t i = 0; i < blocks; ++i) WriteStreamBytes(block.data(), kBlock);
  EndPDFObject();
  StreamRecord* s = PDFOutputStream();
  s->procs->Flush(s);
}

struct Result {
  std::vector<double> objects, stream;
  int64_t objectBytes = 0, streamBytes = 0;
};

void Report(const char* path, const Result& r, int32_t objects, int32_t megabytes) {
  std::printf("%-24s %10.0f objects/s  (%.3f s, %lld bytes)\n", path, objects / Median(r.objects), Median(r.objects),
              static_cast<long long>(r.objectBytes));
  std::printf("%-24s %10.1f MB/s       (%.3f s, %lld bytes)\n", "", megabytes / Median(r.stream), Median(r.stream),
              static_cast<long long>(r.streamBytes));
}

}  // namespace

int main(int argc, char** argv) {
  int32_t objects = argc > 1 ? std::atoi(argv[1]) : 100000;
  int32_t megabytes = argc > 2 ? std::atoi(argv[2]) : 50;
  int32_t runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (objects < 1 || megabytes < 1 || runs < 1) {
    std::fprintf(stderr, "usage: pdfcore_bench [objects [megabytes [runs]]]\n");
    return 2;
  }
  TempFolder temp;
  StartOutputContext(temp.path);
  Result output;
  for (int32_t run = 0; run < runs; ++run) {
    std::string path = temp.At("objects.pdf");
    double t0 = Now();
    OutputObjects(path, objects);
    output.objects.push_back(Now() - t0);
    AbortPDFFile();  // after the size is taken below
    std::string spath = temp.At("stream.pdf");
    t0 = Now();
    OutputStream(spath, megabytes);
    output.stream.push_back(Now() - t0);
    output.streamBytes = FileSize(spath);
    AbortPDFFile();
  }
  // One more run of the objects, kept for its size.
  {
    std::string path = temp.At("objects.pdf");
    OutputObjects(path, objects);
    output.objectBytes = FileSize(path);
    AbortPDFFile();
  }
  std::printf("pdfcore_bench: %d objects, a stream of %d MB, median of %d runs\n", objects, megabytes, runs);
  Report("output writer (pdfout)", output, objects, megabytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory %ld KiB\n", usage.ru_maxrss);
  return 0;
}
