// Fuzz target: a decode filter, chosen by the first byte, read to its end
// over the other bytes.
#include "tests/fuzz/fuzzhost.h"

namespace {

// Decodes arbitrary bytes with one filter per input. The first byte selects a table entry and the
// rest becomes a string in the job, on which that entry opens a file; a loop then reads it in
// pieces of up to 256 bytes until readstring reports the end.
const char* const kFilters[] = {
    "/ASCIIHexDecode filter",
    "/ASCII85Decode filter",
    "/RunLengthDecode filter",
    "/LZWDecode filter",
    "<< /EarlyChange 0 >> /LZWDecode filter",
    "/FlateDecode filter",
    "<< /Predictor 12 /Columns 4 /Colors 2 >> /FlateDecode filter",
    "<< /Predictor 2 /Columns 5 /BitsPerComponent 4 >> /LZWDecode filter",
    "/CCITTFaxDecode filter",
    "<< /K -1 /Columns 64 /BlackIs1 true >> /CCITTFaxDecode filter",
    "<< /K 1 /Columns 40 /EncodedByteAlign true >> /CCITTFaxDecode filter",
    "/DCTDecode filter",
    "0 (%EOD) /SubFileDecode filter",
    "3 (a) /SubFileDecode filter",
    "/ASCII85Decode filter /FlateDecode filter",
    "/ASCIIHexDecode filter /DCTDecode filter",
};
constexpr size_t kCount = sizeof kFilters / sizeof kFilters[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The data goes in as hexadecimal so that no byte can end the string early. It precedes the
  // filter text because each entry expects its source on the stack already. With 16 entries, a
  // first byte of 17 picks entry 1, ASCII85Decode.
  RunFuzzJob(HexString(data + 1, size - 1) + " " + kFilters[data[0] % kCount] +
             " /f exch def /b 256 string def { f b readstring exch pop not { exit } if } loop");
  return 0;
}
