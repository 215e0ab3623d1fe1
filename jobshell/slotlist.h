// List values of the settings: a count of fixed-size slots stored as one text with "|" between the slots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Each slot's text (cut to slotSize - 1 bytes) joined by "|": "/a|/b|" holds "/a", "/b" and an empty slot.
std::string EncodeSlotList(const std::vector<std::string>& slots, int32_t slotSize);
// The slots of a stored text, at most `count` and never more than the text holds. Reads the joined form
// and the padded one that earlier versions wrote: every slot slotSize bytes, its unused bytes and its
// terminator "|", the list's last terminator left out.
std::vector<std::string> DecodeSlotList(const std::string& text, int32_t count, int32_t slotSize);
