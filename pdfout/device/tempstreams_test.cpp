// Tests of temporary streams: names, the growing table, filters, lengths, copies, removal and the job's files.
#include "pdfout/device/tempstreams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "interp/stream/filters/ascii.h"
#include "interp/stream/filters/flate.h"
#include "interp/stream/filters/lzw.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/testing/outputtest.h"
#include "tests/filtertools.h"

namespace {

// Exercises temporary streams through real files in the fixture's folder. A typical test creates a
// stream, sends data through Write to the entry's top stream, closes it, and compares what Bytes
// reads from the host file, decoding it first where filters were stacked. Closing has to come
// before Bytes, since data may still wait in the filters and the stream buffer. Several tests set
// g_pdfJob.outputActive by hand to stand for a running job.
class TempStreams : public OutputTest {
 protected:
  void Write(int32_t index, const std::string& bytes) {
    StreamRecord* s = TempStreamStream(index);
    ASSERT_EQ(s->procs->WriteBlock(bytes.data(), 1, static_cast<int32_t>(bytes.size()), s),
              static_cast<int32_t>(bytes.size()));
  }
  std::string Bytes(int32_t index) { return ReadHostFile(TempStreamName(index)); }
  std::string JobSuffix() {
    char s[8];
    // The same reduction of the process number that InitTempStreams uses, so process 12345 gives
    // ".345".
    std::snprintf(s, sizeof s, ".%03d", static_cast<int>(getpid() % 1000));
    return s;
  }
};

TEST_F(TempStreams, NamesCountPerKindOfJob) {
  int32_t a = CreateTempStream('P');
  int32_t b = CreateTempStream('Z');
  g_pdfJob.outputActive = 1;
  int32_t c = CreateTempStream('P');
  // The counter is shared by the kind letters: P takes 000001 and Z takes 000002. The job's stream
  // starts its own count at 000001, and its 'j' keeps the name apart from the 'x' one.
  EXPECT_EQ(TempStreamName(a), temp.path + "/Px000001" + JobSuffix());
  EXPECT_EQ(TempStreamName(b), temp.path + "/Zx000002" + JobSuffix());
  EXPECT_EQ(TempStreamName(c), temp.path + "/Pj000001" + JobSuffix());
  EXPECT_TRUE(TempStreamAt(c)->flags & kTempMadeInJob);
  EXPECT_FALSE(TempStreamAt(a)->flags & kTempMadeInJob);
  EXPECT_EQ(TempStreamLength(a), -1);
  // Skipping the folder and the slash leaves the bare file name that Exists takes.
  for (int32_t i : {a, b, c}) EXPECT_TRUE(temp.Exists(TempStreamName(i) + temp.path.size() + 1));
}

TEST_F(TempStreams, TheFiftyFirstGrowsTheTableAndFreedSlotsComeFirst) {
  int32_t indices[51];
  // Fifty streams fill the first table exactly, so the capacity has not changed yet; the next one
  // gets index 50 and grows the table to 100.
  for (int32_t i = 0; i < 50; ++i) indices[i] = CreateTempStream('I');
  EXPECT_EQ(TempStreamCapacity(), 50);
  indices[50] = CreateTempStream('I');
  EXPECT_EQ(indices[50], 50);
  EXPECT_EQ(TempStreamCapacity(), 100);
  for (int32_t i = 0; i < 51; ++i) EXPECT_EQ(TempStreamName(indices[i]), TempStreamName(i));
  // Removing 7 and then 3 leaves 3 as the lowest free slot. The next stream takes 3, the search
  // then passes 4 to 6 and finds 7, and with no gap left the third goes to the new slot 51.
  RemoveTempFile(7);
  RemoveTempFile(3);
  EXPECT_EQ(CreateTempStream('I'), 3);
  EXPECT_EQ(CreateTempStream('I'), 7);
  EXPECT_EQ(CreateTempStream('I'), 51);
  EXPECT_EQ(TempStreamSlotsUsed(), 52);
}

TEST_F(TempStreams, CloseRecordsTheLengthAndAppendAddsToIt) {
  int32_t t = CreateTempStream('G');
  Write(t, "hello ");
  CloseTempStream(t);
  EXPECT_EQ(TempStreamLength(t), 6);
  EXPECT_EQ(TempStreamStream(t), nullptr);
  AppendTempStream(t);
  Write(t, "world");
  CloseTempStream(t);
  // The length is taken at the end of the file, so it is 6 + 5 = 11 and not just the 5 bytes
  // appended.
  EXPECT_EQ(TempStreamLength(t), 11);
  EXPECT_EQ(Bytes(t), "hello world");
  // Copied into a string because RemoveTempFile frees the entry's name.
  std::string name = TempStreamName(t);
  RemoveTempFile(t);
  EXPECT_EQ(ReadHostFile(name), "<missing>");
  EXPECT_EQ(TempStreamAt(t), nullptr);
}

TEST_F(TempStreams, AThirdFilterIsRefused) {
  int32_t t = CreateTempStream('P');
  EXPECT_FALSE(TempStreamHasFilters(t));
  EXPECT_EQ(PushTempStreamFilter(t, pdfname::ASCII85Encode, nullptr), 1);
  EXPECT_EQ(PushTempStreamFilter(t, pdfname::FlateEncode, nullptr), 1);
  StreamRecord* top = TempStreamStream(t);
  // The file and two filters fill the three object places. The refusal must leave both the count
  // and the top stream as they were.
  EXPECT_EQ(PushTempStreamFilter(t, pdfname::LZWEncode, nullptr), 0);
  EXPECT_EQ(TempStreamAt(t)->objectCount, 3);
  EXPECT_EQ(TempStreamStream(t), top);
  std::string text = RandomBytes(3000, 3);
  Write(t, text);
  CloseTempStream(t);
  // Compressed first, then ASCII85 on the way to the file.
  EXPECT_EQ(InflateBytes(UnASCII85Bytes(Bytes(t))), text);
  EXPECT_EQ(TempStreamLength(t), static_cast<int32_t>(Bytes(t).size()));
}

TEST_F(TempStreams, PopFiltersEndsThemAndKeepsTheFile) {
  int32_t t = CreateTempStream('P');
  PushTempStreamFilter(t, pdfname::ASCII85Encode, nullptr);
  // Four bytes make one full ASCII85 group, "@:E_W"; closing the filter adds the end mark "~>".
  Write(t, "abcd");
  StreamRecord* file = PopTempStreamFilters(t);
  EXPECT_FALSE(TempStreamHasFilters(t));
  EXPECT_EQ(file, TempStreamStream(t));
  // With the filter gone, these bytes reach the file uncoded, right behind the end mark.
  Write(t, "|plain");
  CloseTempStream(t);
  EXPECT_EQ(Bytes(t), "@:E_W~>|plain");
}

TEST_F(TempStreams, PageFiltersFollowTheParameters) {
  // The object count is the file plus its filters. The first row shows that ASCII85 alone adds
  // nothing when compression is off, and the last that level 1.1 selects LZW in place of Flate.
  struct Row {
    const char* compress;
    const char* ascii85;
    const char* level;
    int32_t result;
    int32_t objects;
    const char* decoder;  // what the outermost layer of the file is
  } rows[] = {
      {"false", "true", "1.2", 0, 1, "none"},
      {"true", "false", "1.2", 1, 2, "flate"},
      {"true", "true", "1.2", 1, 3, "ascii85"},
      {"true", "false", "1.1", 1, 2, "lzw"},
  };
  for (const Row& r : rows) {
    SetWriterParam("CompressPages", r.compress);
    SetWriterParam("ASCII85EncodePages", r.ascii85);
    SetWriterParam("CompatibilityLevel", r.level);
    // The strings set above take effect for PushStreamFilters once they have been read into the
    // file parameters.
    ReadPDFFileParams();
    int32_t t = CreateTempStream('P');
    EXPECT_EQ(PushStreamFilters(t), r.result) << r.compress << r.ascii85 << r.level;
    EXPECT_EQ(TempStreamAt(t)->objectCount, r.objects) << r.compress << r.ascii85 << r.level;
    Write(t, "0 0 m 100 100 l S\r\n");
    CloseTempStream(t);
    std::string bytes = Bytes(t);
    std::string d = r.decoder;
    std::string content = "0 0 m 100 100 l S\r\n";
    if (d == "none") {
      EXPECT_EQ(bytes, content);
    } else if (d == "flate") {
      EXPECT_EQ(InflateBytes(bytes), content);
    } else if (d == "ascii85") {
      EXPECT_EQ(InflateBytes(UnASCII85Bytes(bytes)), content);
    } else {
      EXPECT_EQ(UnLZWBytes(bytes), content);
    }
    // Each row removes its stream, so the next starts with an unused entry and no filters.
    RemoveTempFile(t);
  }
}

TEST_F(TempStreams, CompressedCopiesAreKeptOnlyWhenShorter) {
  int32_t zeros = CreateTempStream('Z');
  Write(zeros, std::string(4000, '\0'));
  CloseTempStream(zeros);
  // Neither outcome stores -5, so the checks that follow prove that the call set the index.
  int32_t copy = -5;
  EXPECT_EQ(CompressTempStreamIfSmaller(zeros, &copy, 'Z'), 1);
  ASSERT_GE(copy, 0);
  EXPECT_LT(TempStreamLength(copy), 4000);
  EXPECT_EQ(InflateBytes(Bytes(copy)), std::string(4000, '\0'));

  int32_t noise = CreateTempStream('Z');
  // Random bytes do not shrink, and Flate adds bytes of its own, so this copy comes out longer
  // than its source.
  Write(noise, RandomBytes(4000, 11));
  CloseTempStream(noise);
  // No lower slot is free at this point, so the number of slots used is also the index the dropped
  // copy will take.
  int32_t before = TempStreamSlotsUsed();
  int32_t dropped = -5;
  EXPECT_EQ(CompressTempStreamIfSmaller(noise, &dropped, 'Z'), 0);
  EXPECT_EQ(dropped, -1);
  EXPECT_EQ(TempStreamLength(noise), 4000);
  // The longer copy is gone: its slot is free again and its file deleted.
  EXPECT_EQ(CreateTempStream('Z'), before);

  int32_t text = CreateTempStream('Z');
  Write(text, "font program");
  CloseTempStream(text);
  int32_t a85 = -1;
  EXPECT_EQ(CopyTempStreamASCII85(text, &a85, 'Z'), 1);
  EXPECT_EQ(UnASCII85Bytes(Bytes(a85)), "font program");
  // The recorded length is that of the encoded file, not of the 12 characters written.
  EXPECT_EQ(TempStreamLength(a85), static_cast<int32_t>(Bytes(a85).size()));
}

TEST_F(TempStreams, TheJobEndKeepsStreamsMadeOutsideTheJob) {
  int32_t outside = CreateTempStream('M');
  Write(outside, "substitute font");
  CloseTempStream(outside);
  g_pdfJob.outputActive = 1;
  int32_t page = CreateTempStream('P');
  // Left open on purpose: the removal has to close this one itself before deleting its file.
  int32_t open = CreateTempStream('I');
  CloseTempStream(page);
  // Taken before the removal, which frees the names in the entries.
  std::string pageName = TempStreamName(page), openName = TempStreamName(open);
  RemoveAllTempFiles(false, 0);
  EXPECT_EQ(TempStreamAt(page), nullptr);
  EXPECT_EQ(TempStreamAt(open), nullptr);
  EXPECT_EQ(ReadHostFile(pageName), "<missing>");
  EXPECT_EQ(ReadHostFile(openName), "<missing>");
  ASSERT_NE(TempStreamAt(outside), nullptr);
  EXPECT_EQ(Bytes(outside), "substitute font");
  // The next job's names count from 000001 again; the others go on.
  EXPECT_EQ(TempStreamName(CreateTempStream('P')), temp.path + "/Pj000001" + JobSuffix());
  g_pdfJob.outputActive = 0;
  // The stream made outside the job still owns Mx000001, so this count goes on with 000002.
  EXPECT_EQ(TempStreamName(CreateTempStream('M')), temp.path + "/Mx000002" + JobSuffix());
  // With all set, every entry goes, those made outside the job too, and both counters start again.
  RemoveAllTempFiles(true, 0);
  EXPECT_EQ(TempStreamAt(outside), nullptr);
  EXPECT_EQ(TempStreamName(CreateTempStream('M')), temp.path + "/Mx000001" + JobSuffix());
}

TEST_F(TempStreams, OpenStreamsSurviveAGlobalCollection) {
  int32_t t = CreateTempStream('O');
  Write(t, "before ");
  // The test holds nothing but the index, so the open file object has to be kept alive through the
  // table while the collector runs.
  CollectGlobal();
  Write(t, "after");
  CloseTempStream(t);
  EXPECT_EQ(Bytes(t), "before after");
}

TEST_F(TempStreams, AFolderThatCannotHoldFilesLeavesNothingBehind) {
  // The folder does not exist, so opening the file fails.
  SetTempStreamFolder((temp.path + "/missing").c_str());
  int32_t before = TempStreamSlotsUsed();
  EXPECT_NE(RaisedErrorName([] { CreateTempStream('P'); }), "");
  // The error comes before a slot is taken, so the number of slots used has not changed.
  EXPECT_EQ(TempStreamSlotsUsed(), before);
}

}  // namespace
