// The slot list codec shared by quorvapr's settings and vaprwatch's reader.
#include "jobshell/slotlist.h"

namespace {

// The padded form: the text fills whole slots, and in each slot "|" only follows its text.
bool IsPadded(const std::string& text, int32_t slotSize) {
  size_t size = static_cast<size_t>(slotSize);
  if (slotSize <= 1 || (text.size() + 1) % size != 0) return false;
  for (size_t at = 0; at < text.size(); at += size) {
    size_t end = at + size < text.size() ? at + size : text.size();
    size_t bar = text.find('|', at);
    if (bar == std::string::npos || bar >= end) {
      // Only the list's last slot may lack a terminator: its text filled it.
      if (end != text.size()) return false;
      continue;
    }
    if (at + size <= text.size() && text[at + size - 1] != '|') return false;
    for (size_t i = bar; i < end; ++i) {
      if (text[i] != '|') return false;
    }
  }
  return true;
}

}  // namespace

std::string EncodeSlotList(const std::vector<std::string>& slots, int32_t slotSize) {
  std::string text;
  size_t most = slotSize > 1 ? static_cast<size_t>(slotSize) - 1 : 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) text += '|';
    const std::string& s = slots[i];
    // A slot's text ends at its first NUL, as in a slot block.
    size_t n = s.find('\0');
    if (n == std::string::npos) n = s.size();
    text.append(s, 0, n < most ? n : most);
  }
  return text;
}

std::vector<std::string> DecodeSlotList(const std::string& text, int32_t count, int32_t slotSize) {
  std::vector<std::string> slots;
  if (count <= 0 || slotSize <= 1) return slots;
  if (IsPadded(text, slotSize)) {
    size_t size = static_cast<size_t>(slotSize);
    for (size_t at = 0; at < text.size() && slots.size() < static_cast<size_t>(count); at += size) {
      size_t bar = text.find('|', at);
      size_t end = at + size - 1 < text.size() ? at + size - 1 : text.size();
      slots.push_back(text.substr(at, (bar < end ? bar : end) - at));
    }
    return slots;
  }
  size_t start = 0;
  while (slots.size() < static_cast<size_t>(count)) {
    size_t bar = text.find('|', start);
    std::string s = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (s.size() > static_cast<size_t>(slotSize) - 1) s.resize(static_cast<size_t>(slotSize) - 1);
    slots.push_back(s);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return slots;
}
