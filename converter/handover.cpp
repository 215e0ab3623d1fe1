// Encoding and receiving hand-over frames.
#include "converter/handover.h"

#include <cstring>

#include "converter/queue.h"
#include "converter/shell.h"
#include "platform/eventloop.h"
#include "platform/handover.h"

namespace {

void (*g_nudge)() = nullptr;

void PutPath(std::vector<uint8_t>* out, const std::string& path) {
  size_t n = path.size() < kPathField - 1 ? path.size() : kPathField - 1;
  out->insert(out->end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
  out->insert(out->end(), kPathField - n, 0);
}

bool GetPath(const uint8_t* field, std::string* path) {
  const void* z = std::memchr(field, 0, kPathField);
  if (!z) return false;
  path->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(z) - field);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeHandoffRecord(const JobHandoffRecord& r) {
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(r.flag));
  PutPath(&out, r.input);
  PutPath(&out, r.output);
  return out;
}

bool DecodeHandoffRecord(const std::vector<uint8_t>& block, JobHandoffRecord* r) {
  if (block.size() != kHandoffRecordBytes) return false;
  r->flag = static_cast<int32_t>(GetU32(block.data()));
  return GetPath(block.data() + 4, &r->input) && GetPath(block.data() + 4 + kPathField, &r->output);
}

std::vector<uint8_t> EncodeSecondInstance(const SecondInstanceBlock& b) {
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(b.mode));
  PutU32(&out, static_cast<uint32_t>(b.text.size()));
  PutPath(&out, b.output);
  out.insert(out.end(), b.text.begin(), b.text.end());
  out.push_back(0);
  return out;
}

bool DecodeSecondInstance(const std::vector<uint8_t>& block, SecondInstanceBlock* b) {
  if (block.size() < 8 + kPathField + 1) return false;
  uint32_t n = GetU32(block.data() + 4);
  if (block.size() != 8 + kPathField + static_cast<size_t>(n) + 1 || block.back() != 0) return false;
  b->mode = static_cast<int32_t>(GetU32(block.data()));
  if (!GetPath(block.data() + 8, &b->output)) return false;
  b->text.assign(reinterpret_cast<const char*>(block.data() + 8 + kPathField), n);
  return b->text.find('\0') == std::string::npos;
}

void SetNudgeProc(void (*nudge)()) { g_nudge = nudge; }

int32_t ReceiveHandoverFrame(uint32_t tag, const std::vector<uint8_t>& block, uint32_t id) {
  if (tag == kNudgeTag) {
    if (g_nudge) EventLoopPost(g_nudge);
    return -1;
  }
  if (tag == kRequestTag) {
    JobHandoffRecord r;
    if (!DecodeHandoffRecord(block, &r)) return 0;
    if (!r.input.empty()) {
      EventLoopPost([r, id] {
        bool saved = Shell().quitWhenIdle;
        Shell().quitWhenIdle = false;
        QueueFileList(r.input, r.output, r.flag, id);
        Shell().quitWhenIdle = saved;
      });
    }
    return 1;
  }
  if (tag == kSecondInstanceTag) {
    SecondInstanceBlock b;
    if (!DecodeSecondInstance(block, &b)) return 0;
    if (!b.text.empty()) {
      EventLoopPost([b] {
        bool saved = Shell().quitWhenIdle;
        Shell().quitWhenIdle = false;
        QueueFileList(b.text, b.output, b.mode, 0);
        Shell().quitWhenIdle = saved;
      });
    }
    return 1;
  }
  return 0;
}
