// Tests of the DCT filters' memory client: relocation requests and a working block moved under a filter.
#include "interp/stream/filters/dct_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/dct_decode.h"
#include "codecs/dct_encode.h"
#include "interp/stream/fatalids.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

struct DCTFilterTest : ::testing::Test {
  void SetUp() override {
    StartTestMemory();
    ResetDCTPool();
    DCTPoolInit();
  }
};

// A colour JPEG of our encoder and the samples our decoder makes of it.
void MakeJpeg(std::string* jpeg, std::vector<uint8_t>* samples) {
  codecs::DCTEncodeParams p;
  p.colors = 3;
  p.columns = 61;
  p.rows = 45;
  std::vector<uint8_t> picture(61 * 45 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 183 * 3);
  codecs::VectorSink sink;
  codecs::DCTEncoder e(&sink, p);
  codecs::EncodeAll(e, picture);
  jpeg->assign(sink.bytes.begin(), sink.bytes.end());
  codecs::MemorySource src(sink.bytes);
  codecs::DCTDecoder d(&src);
  *samples = codecs::DecodeAll(d);
}

TEST_F(DCTFilterTest, RelocationRequests) {
  for (int32_t request : {1, 5, 6, 7}) EXPECT_EQ(DCTRelocate(request, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(FatalIdOf([] { DCTRelocate(3, nullptr, 0, nullptr, nullptr); }), kFatalDCTRelocation);
}

// Moving the block (request 2) in the middle of the image: the decoder and
// the filter's window follow it, and the bytes read are those of the image.
TEST_F(DCTFilterTest, MovedWorkingBlockKeepsTheFilterReading) {
  std::string jpeg;
  std::vector<uint8_t> samples;
  MakeJpeg(&jpeg, &samples);
  ByteSource src;
  OpenByteSource(&src, jpeg);
  StreamRecord* s = NewDCTDecodeFilter(LinkToStream(src.stream));
  ASSERT_NE(s, nullptr);
  DCTCommonParams params;
  ASSERT_EQ(StartDCTDecode(s, &params), 0);
  std::string got;
  for (int32_t i = 0; i < 61 * 3 * 20 + 17; ++i) got.push_back(static_cast<char>(StreamGetChar(s)));
  uint32_t size = 0;
  void* block = DCTFilterBlock(s, &size);
  ASSERT_NE(block, nullptr);
  void* fresh = malloc(size);
  ASSERT_EQ(DCTRelocate(2, block, size, fresh, nullptr), 0);
  memset(block, 0xAA, size);
  EXPECT_EQ(DCTFilterBlock(s, &size), fresh);
  for (int32_t i = 0; i < 61 * 3 * 7 + 5; ++i) got.push_back(static_cast<char>(StreamGetChar(s)));
  // Back into the client's block before it is freed.
  ASSERT_EQ(DCTRelocate(2, fresh, size, block, nullptr), 0);
  free(fresh);
  got += ReadToEnd(s).bytes;
  ASSERT_EQ(got.size(), samples.size());
  EXPECT_TRUE(got == std::string(samples.begin(), samples.end()));
  s->procs->Close(s);
}

}  // namespace
