// The PDF-printer route: each sent item's page images printed straight to
// the PDF printer, one PDF file per item named after its title.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkmodule/paxabi.h"
#include "platform/devicecontext.h"

namespace quillet {

int32_t PrintItemsToPDF(pax::Slot a, pax::Slot b, const pax::Item* items, int32_t count, pax::Slot e,
                        int32_t format);

struct PrinterNames {
  std::string device, driver, port;
};
bool FindPDFPrinter(PrinterNames* out);
int32_t OpenPDFPrinter();
int32_t PrintPageImage(const pax::Item& page);
int32_t ClosePDFPrinter();

// The 4313 blocks: 2062 bytes, +0 the version 0x00010000, +4 the size, +6 the kind.
using EscapeBlock = std::unique_ptr<std::vector<uint8_t>>;
EscapeBlock NewEscapeBlock(int32_t kind);
// None also for a path that does not fit the 256 bytes of its field.
EscapeBlock NewOutputFileBlock(const std::string& path, int16_t first, int16_t second);
EscapeBlock NewDriverOptionsBlock(int16_t v1, int16_t v2, int32_t v3, int16_t v4, int32_t v5, int32_t v6);
int32_t SendEscapeBlock(dc::DeviceContext* context, EscapeBlock block);
int32_t SendDriverEscape(dc::DeviceContext& context, const std::vector<uint8_t>& block);
int32_t SetDriverOutputFile(dc::DeviceContext* context, const std::string& path, int16_t first, int16_t second);
int32_t SetDriverOptions(dc::DeviceContext* context, int16_t v1, int16_t v2, int32_t v3, int16_t v4, int32_t v5,
                         int32_t v6);

// The system version in GetVersion's form: major version in the low byte,
// minor in the next, the high bit set for the 16-bit systems.
bool IsWin32sOrWin3x(uint32_t version);
// The system is NT; tests give another version and win.ini's [devices]
// entries (name, value) in their order.
void SetSystemForTest(uint32_t version, std::vector<std::pair<std::string, std::string>> devices);
void ResetSystemForTest();

}  // namespace quillet
