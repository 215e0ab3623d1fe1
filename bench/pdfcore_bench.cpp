// Benchmark of the PDF file syntax writer: 100,000 small objects and a 50 MB stream, through pdfcore and through the output's writer.
//
// The same file twice: with pdfcore's writer on its file sink, as a
// program without an interpreter writes it, and through the output's
// writer (the adapter over pdfcore that every PDF of quorvapr takes, its
// bytes going through the interpreter's file stream) in an interpreter
// context with the output package. Numbers handed out, objects begun and
// ended, a dictionary of a name, an integer, a real and a four-number array
// each, the cross-reference table and trailer; then one stream of 50 MB
// written in 64 KiB blocks. Reports objects per second and megabytes per
// second (the median of the runs), the file sizes (the two paths must give
// the same bytes) and the process's peak resident memory.
//   build/bin/pdfcore_bench [objects [megabytes [runs]]]     (default 100000 50 5)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "interp/stream/stream.h"
#include "pdfcore/filesink.h"
#include "pdfcore/writer.h"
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

std::string Bytes(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  std::fclose(f);
  return s;
}

// --- pdfcore on its file sink -----------------------------------------------------------------

void CoreObjects(const std::string& path, int32_t count) {
  pdfcore::FileSink sink(path);
  pdfcore::Writer w(sink);
  w.Header("1.2");
  const float box[4] = {0, 0, 612.5f, 792};
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = w.NewObjectNumber();
    w.BeginObject(n);
    w.BeginDict();
    w.Key("Type");
    w.Name("Annot", pdfcore::kNewLineAfter);
    w.Key("Count");
    w.Integer(i, pdfcore::kNewLineAfter);
    float scale = static_cast<float>(i) / 7.0f;
    w.Key("Scale");
    w.Real(scale, 3, pdfcore::kNewLineAfter);
    w.Key("Rect");
    w.BeginArray();
    for (int32_t k = 0; k < 4; ++k) w.Real(box[k], 3, k < 3 ? pdfcore::kSpaceAfter : 0);
    w.EndArray(pdfcore::kNewLineAfter);
    w.EndDict();
    w.EndObject();
  }
  int64_t startxref = w.Position();
  int32_t size = w.CrossReferenceTable();
  const uint8_t id[16] = {};
  w.Trailer(1, 2, startxref, size, id);
  sink.Close();
}

void CoreStream(const std::string& path, int32_t megabytes) {
  pdfcore::FileSink sink(path);
  pdfcore::Writer w(sink);
  w.Header("1.2");
  std::vector<uint8_t> block(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 7);
  int32_t blocks = megabytes * 16;
  int32_t n = w.NewObjectNumber();
  w.BeginObject(n);
  w.BeginDict();
  w.Key("Length");
  w.Integer(static_cast<int64_t>(blocks) * kBlock, pdfcore::kNewLineAfter);
  w.EndDict();
  for (int32_t i = 0; i < blocks; ++i) w.StreamData(block.data(), kBlock);
  w.EndObject();
  sink.Close();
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
  // The output writes PDF 1.2 headers, as CoreObjects does.
  SetWriterParam("CompatibilityLevel", "1.2");
  Result core;
  for (int32_t run = 0; run < runs; ++run) {
    std::string path = temp.At("core-objects.pdf");
    double t0 = Now();
    CoreObjects(path, objects);
    core.objects.push_back(Now() - t0);
    core.objectBytes = FileSize(path);
    std::string spath = temp.At("core-stream.pdf");
    t0 = Now();
    CoreStream(spath, megabytes);
    core.stream.push_back(Now() - t0);
    core.streamBytes = FileSize(spath);
    std::remove(spath.c_str());
  }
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
  // One more run of the objects, kept for its size and its bytes.
  bool same = false;
  {
    std::string path = temp.At("objects.pdf");
    OutputObjects(path, objects);
    output.objectBytes = FileSize(path);
    same = Bytes(path) == Bytes(temp.At("core-objects.pdf"));
    AbortPDFFile();
  }
  std::printf("pdfcore_bench: %d objects, a stream of %d MB, median of %d runs\n", objects, megabytes, runs);
  Report("pdfcore on a file sink", core, objects, megabytes);
  Report("output writer (pdfout)", output, objects, megabytes);
  std::printf("the two object files are %s\n", same ? "the same bytes" : "DIFFERENT");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory %ld KiB\n", usage.ru_maxrss);
  return 0;
}
