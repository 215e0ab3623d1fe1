// The PDF-printer route over the PDF printer's device context.
#include "linkmodule/printerroute.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "linkmodule/binding.h"
#include "linkmodule/callbacks.h"
#include "linkmodule/linkui.h"
#include "pdfprinter/escapeblock.h"
#include "pdfprinter/printers.h"

namespace quillet {
namespace {

using pax::Slot;

// Prints each sent item to its own PDF through the PDF printer's device context. PrintItemsToPDF
// names the file, then calls OpenPDFPrinter, PrintPageImage for each page and ClosePDFPrinter, in
// that order; all share g_printer, which holds the open context, the printer's names and the
// progress texts. Bands of rows are fetched from the host and drawn one after another. Status -100
// means done, 9018 a printer or description failure, 9019 a page that gets no paper or bands, 9011
// a failed band and 9026 a stop by the user.
constexpr uint32_t kNtVersion = 0x0A280105;  // 5.1, NT: high bit clear

// One job at a time: the context is non-null only between a successful open and the close or a
// failed page call. The version and devices stay as set and only steer FindPDFPrinter.
struct PrinterRoute {
  std::unique_ptr<dc::DeviceContext> context;
  PrinterNames names;
  std::string fileName;  // title + ".pdf"
  std::string title, line1, line2;
  uint32_t version = kNtVersion;
  std::vector<std::pair<std::string, std::string>> devices;
};
PrinterRoute g_printer;

// Stores the low 16 bits, low byte first, whatever the machine's order; -1 becomes FF FF. The
// caller makes sure that the offset fits.
void Put16(std::vector<uint8_t>& b, size_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Empty fields are kept, so positions hold: "a,,b" gives three fields, and an empty text gives one
// empty field.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(',', start);
    fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

void DropContext() { g_printer.context.reset(); }

// Sends the current title and lines with the percentage. An answer of 0 means stop, which
// PrintPageImage turns into 9026.
int32_t Progress(int32_t percent) {
  return HostServiceD8(24, g_printer.title.c_str(), g_printer.line1.c_str(), g_printer.line2.c_str(), percent);
}

}  // namespace

bool IsWin32sOrWin3x(uint32_t version) {
  // 0x80005F03 has major 3 and minor 0x5F, which is 95, so it is not counted as old.
  uint32_t major = version & 0xFF, minor = version >> 8 & 0xFF;
  return (version & 0x80000000u) != 0 && major == 3 && minor < 95;
}

void SetSystemForTest(uint32_t version, std::vector<std::pair<std::string, std::string>> devices) {
  g_printer.version = version;
  g_printer.devices = std::move(devices);
}
void ResetSystemForTest() { SetSystemForTest(kNtVersion, {}); }

// The first match wins, and out is left untouched when there is none.
bool FindPDFPrinter(PrinterNames* out) {
  if (IsWin32sOrWin3x(g_printer.version)) {
    for (const auto& [name, value] : g_printer.devices) {
      std::vector<std::string> fields = SplitCommas(value.substr(0, 255));
      // A case-sensitive prefix test: "SCRIBEXD.DRV" passes, "scribexd" does not. An entry without
      // a port is skipped, since CreateDC is given one.
      if (fields.size() < 2 || fields[0].compare(0, 8, "SCRIBEXD") != 0) continue;
      *out = {name, fields[0], fields[1]};
      return true;
    }
    return false;
  }
  const std::string driver = pdfprinter::kDriverName;
  for (const pdfprinter::PrinterEntry& p : pdfprinter::ListPrinters()) {
    if (p.driver.compare(0, driver.size(), driver) != 0) continue;
    *out = {p.name, p.driver, p.port};
    return true;
  }
  return false;
}

// The rest stays zero, which later serves as the path's terminator and as unset fields. The size
// is written as 2062, bytes 0E 08.
EscapeBlock NewEscapeBlock(int32_t kind) {
  auto block = std::make_unique<std::vector<uint8_t>>(pdfprinter::kBlockSize, 0);
  Put32(*block, 0, 0x00010000);
  Put16(*block, 4, pdfprinter::kBlockSize);
  Put16(*block, 6, kind);
  return block;
}

EscapeBlock NewOutputFileBlock(const std::string& path, int16_t first, int16_t second) {
  // Strictly shorter than the field, so at least one zero byte ends the path before the value at
  // 266.
  if (path.size() >= static_cast<size_t>(pdfprinter::kPathField)) return nullptr;
  EscapeBlock block = NewEscapeBlock(pdfprinter::kKindOutputFile);
  std::memcpy(block->data() + 10, path.data(), path.size());
  Put16(*block, 266, first);
  Put16(*block, 268, second);
  return block;
}

// The offsets are the block's layout, not a running sum: bytes 20 and 21 are skipped and stay
// zero.
EscapeBlock NewDriverOptionsBlock(int16_t v1, int16_t v2, int32_t v3, int16_t v4, int32_t v5, int32_t v6) {
  EscapeBlock block = NewEscapeBlock(pdfprinter::kKindOptions);
  Put16(*block, 10, v1);
  Put16(*block, 12, v2);
  Put32(*block, 14, v3);
  Put16(*block, 18, v4);
  Put32(*block, 22, v5);
  Put32(*block, 26, v6);
  return block;
}

// States kShortBlockSize as the length whatever the vector holds, so a block must have at least
// that many bytes.
int32_t SendDriverEscape(dc::DeviceContext& context, const std::vector<uint8_t>& block) {
  return context.ExtEscape(pdfprinter::kEscapeBlock, pdfprinter::kShortBlockSize, block.data(), 0, nullptr);
}

// Takes ownership of the block, which is gone on return. A missing block answers 2 even without a
// context; a missing context answers 0 with nothing sent. A negative driver answer becomes 1, and
// others pass through.
int32_t SendEscapeBlock(dc::DeviceContext* context, EscapeBlock block) {
  if (!block) return 2;
  if (!context) return 0;
  int32_t answer = SendDriverEscape(*context, *block);
  return answer >= 0 ? answer : 1;
}

int32_t SetDriverOutputFile(dc::DeviceContext* context, const std::string& path, int16_t first, int16_t second) {
  return SendEscapeBlock(context, NewOutputFileBlock(path, first, second));
}

int32_t SetDriverOptions(dc::DeviceContext* context, int16_t v1, int16_t v2, int32_t v3, int16_t v4, int32_t v5,
                         int32_t v6) {
  return SendEscapeBlock(context, NewDriverOptionsBlock(v1, v2, v3, v4, v5, v6));
}

// Needs g_printer.fileName and the output folder set beforehand. Answers -100 with the document
// started, or 9018 with no context left open.
int32_t OpenPDFPrinter() {
  g_printer.names = {};
  const std::string& folder = OutputPathBuffer();
  std::string path = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + g_printer.fileName;
  PrinterNames names;
  if (!FindPDFPrinter(&names)) return 9018;
  g_printer.names = names;
  g_printer.context = pdfprinter::CreateDC(names.driver, names.device, names.port, nullptr);
  if (!g_printer.context) return 9018;
  // Both escapes must answer 0 before StartDoc, so that the path and options are in place when the
  // document begins. The first failure skips the rest.
  if (SetDriverOutputFile(g_printer.context.get(), path, 0, 0) == 0 &&
      SetDriverOptions(g_printer.context.get(), 0, 100, 0, 0, -1, -1) == 0 && g_printer.context->StartDoc("") > 0)
    return -100;
  DropContext();
  return 9018;
}

// The context is dropped even when EndDoc fails, so a second call answers 9018.
int32_t ClosePDFPrinter() {
  if (!g_printer.context) return 9018;
  int32_t status = g_printer.context->EndDoc() > 0 ? -100 : 9018;
  DropContext();
  return status;
}

// Works in the document OpenPDFPrinter started. Sets the paper from the page's own size, then asks
// the host for bands and draws them. After StartPage succeeds, every path reaches EndPage, so a
// refused or failed page is still closed.
int32_t PrintPageImage(const pax::Item& page) {
  Slot description[pax::SlotsFor(pax::kDescriptionBytes) + 1] = {};
  if (!g_printer.context || HostService6C(page, description) == 0) return 9018;
  int64_t width = description[pax::kDescWidth], height = description[pax::kDescHeight];
  int64_t resolution = description[pax::kDescResolution], bits = description[pax::kDescBitsPerPixel];
  // A page without a resolution or size cannot be given paper.
  if (resolution <= 0 || width <= 0 || height < 0 || width > 0x7FFFFFF || height > 0x7FFFFFF) return 9019;
  dc::DevMode mode;
  mode.deviceName = g_printer.names.device;
  mode.fields = dc::kDmOrientation | dc::kDmPaperSize | dc::kDmPaperLength | dc::kDmPaperWidth | dc::kDmScale;
  mode.orientation = 1;
  mode.paperSize = 256;
  // Pixels to tenths of a millimetre, cut to whole ones: 2550 at 300 dpi gives 2159. The lower
  // bound lifts 100 pixels at 300 dpi from 84 to 381; the upper one keeps the result within
  // int16_t.
  auto paper = [&](int64_t pixels) {
    double tenths = std::trunc(static_cast<double>(pixels) * 254.0 / static_cast<double>(resolution));
    return static_cast<int16_t>(std::clamp(tenths, 381.0, 32767.0));
  };
  mode.paperWidth = paper(width);
  mode.paperLength = paper(height);
  mode.scale = 100;
  dc::DeviceContext& dcx = *g_printer.context;
  // The paper has to be set before StartPage for this page to get it. On failure the context
  // stays, so the caller's close can still end the document.
  if (!dcx.ResetDC(mode)) return 9018;
  if (dcx.StartPage() <= 0) {
    DropContext();
    return 9018;
  }
  int64_t rowSize = 0;
  switch (bits) {
    case 1: rowSize = (width + 31) / 32 * 4; break;
    case 2:
    case 8: rowSize = description[pax::kDescRowBytes]; break;
    case 4:
    case 16:
    case 32: rowSize = (width + 3) / 4 * 4; break;
    // Depths not listed, 24 among them, keep a row size of 0 and are refused with 9019 below.
    default: break;
  }
  int32_t status = -100;
  if (rowSize <= 0 || rowSize > 32767) {
    // A row that does not fit one band cannot be sent either.
    status = 9019;
  } else {
    float hs = 1.0f, vs = 1.0f;
    int32_t physW = dcx.GetDeviceCaps(dc::kPhysicalWidth), physH = dcx.GetDeviceCaps(dc::kPhysicalHeight);
    // At equal resolutions pixels map one to one, so a small page keeps its size on paper raised
    // to the minimum. Otherwise the image is stretched to the physical page.
    if (dcx.GetDeviceCaps(dc::kLogPixelsX) != resolution) {
      hs = static_cast<float>(physW) / static_cast<float>(width);
      vs = static_cast<float>(physH) / static_cast<float>(height);
    }
    // A band holds at most 32767 bytes: rows of 320 bytes give 102 rows. For 3300 rows n is 32 and
    // the step 3.125. The minimum of 1 avoids dividing by zero when the page is shorter than one
    // band.
    int32_t rowsPerBand = static_cast<int32_t>(32767 / rowSize);
    int64_t n = std::max<int64_t>(1, height / rowsPerBand);
    float step = 100.0f / static_cast<float>(n);
    Slot request[pax::SlotsFor(pax::kBandRequestBytes)] = {};
    request[pax::kReqSize] = pax::kBandRequestBytes;
    request[pax::kReqBits] = bits;
    request[pax::kReqBits2] = bits;
    int32_t bands = 0;
    // Every row is drawn, the last one too.
    for (int64_t y = 0; y < height;) {
      // The last band takes what remains: 36 rows after 32 bands of 102 in a page of 3300.
      int32_t rows = static_cast<int32_t>(std::min<int64_t>(height - y, rowsPerBand));
      Slot* block = HostService178(page, static_cast<int32_t>(y), rows, request);
      if (!block) {
        status = 9011;
        break;
      }
      dc::Band band;
      band.width = static_cast<int32_t>(block[pax::kBandWidth]);
      band.height = static_cast<int32_t>(block[pax::kBandHeight]);
      band.depth = static_cast<int32_t>(bits);
      band.rowBytes = static_cast<int32_t>(rowSize);
      // Limits the host's count to what an 8-bit table can hold, so the loop cannot run far past
      // it.
      int64_t colours = std::clamp<int64_t>(block[pax::kBandColours], 0, 256);
      const uint8_t* table = pax::BandColourTable(block);
      // Table entries are four bytes with blue first, hence the reversed indexes for red, green
      // and blue.
      for (int64_t c = 0; c < colours; ++c)
        band.palette.push_back(dc::Rgb(table[4 * c + 2], table[4 * c + 1], table[4 * c]));
      band.bits = pax::BandRows(block);
      int32_t dx = static_cast<int32_t>(std::min<float>(band.width * hs, static_cast<float>(physW)));
      int32_t dh = static_cast<int32_t>(std::min<float>(band.height * vs, static_cast<float>(physH)));
      // A band that is empty or taller than asked is not drawn; the 0 then fails the page below.
      int32_t drawn = band.width > 0 && band.height > 0 && band.height <= rows
                          ? dcx.StretchDIBits(0, static_cast<int32_t>(static_cast<float>(y) * vs), dx, dh, 0, 0,
                                              band.width, band.height, band, dc::kSrcCopy)
                          : 0;
      ++bands;
      y += rows;
      int32_t cont = Progress(static_cast<int32_t>(static_cast<float>(bands) * step));
      // The block is this function's to free, and only after drawing, since the band's rows come
      // from it. Both breaks below come after this line.
      std::free(block);
      if (drawn <= 0 || drawn != band.height) {
        // A stop outranks a drawing failure, so the user's stop is not reported as an error.
        status = cont == 0 ? 9026 : 9011;
        break;
      }
      if (cont == 0) {
        status = 9026;
        break;
      }
    }
  }
  if (dcx.EndPage() <= 0) {
    DropContext();
    return 9018;
  }
  return status;
}

// Each item becomes one PDF. A failed page ends its own item only, while a failed open ends the
// whole send. As status is set afresh for each item, the last one tried decides the result: 0 when
// it was done or stopped, otherwise 2.
int32_t PrintItemsToPDF(Slot, Slot, const pax::Item* items, int32_t count, Slot, int32_t) {
  SetOutputPathBuffer(ReadOutputPath());
  g_printer.title = LinkString(1).substr(0, 80);
  g_printer.line1.clear();
  g_printer.line2.clear();
  Progress(0);
  int32_t status = -100;
  bool opened = true;
  // Nothing sent is no success.
  if (count <= 0 || !items) status = 9018;
  for (int32_t i = 0; i < count && items; ++i) {
    const pax::Item& item = items[i];
    char title[256] = {};
    HostService12C(item, 0, 2, title, sizeof title);
    title[sizeof title - 1] = 0;
    // The file gets the cleaned title, "a/b" becoming "a_b", while the progress line shows the
    // title as the host gave it.
    std::string name = SafeFileTitle(title);
    g_printer.fileName = name + ".pdf";
    SetOutputFileEntry(name);
    if ((status = OpenPDFPrinter()) != -100) {
      ShowLinkError(12);
      opened = false;
      break;
    }
    g_printer.line1 = "Creating: " + std::string(title);
    // Zero means the item is itself a page; otherwise its pages are fetched one by one by index.
    if (HostService54(item) == 0) {
      g_printer.line2 = "Page 1 of 1";
      status = PrintPageImage(item);
    } else {
      int16_t n = static_cast<int16_t>(HostService58(item));
      status = -100;
      for (int32_t j = 0; j < n && status == -100; ++j) {
        g_printer.line2 = "Page " + std::to_string(j + 1) + " of " + std::to_string(n);
        status = PrintPageImage(HostService5C(item, j));
      }
    }
    // Runs after a failed page too, so that the document is ended. Its answer is ignored: the page
    // status stands.
    ClosePDFPrinter();
  }
  int32_t result = opened && (status == -100 || status == 9026) ? 0 : 2;
  HostServiceD8(16, nullptr, nullptr, nullptr, -1);
  g_printer.line1.clear();
  g_printer.line2.clear();
  // After a failed open this is the second box, following error 12. A stop shows none.
  if (result != 0) ShowLinkError(4);
  if (status == 9026) {
    const std::string& folder = OutputPathBuffer();
    // Removes the PDF of the stopped item, whose document ClosePDFPrinter has already ended. The
    // path is built as in OpenPDFPrinter and must stay the same.
    unlink(((folder.empty() || folder.back() != '/' ? folder + "/" : folder) + g_printer.fileName).c_str());
  }
  HostService90();
  return result;
}

}  // namespace quillet
