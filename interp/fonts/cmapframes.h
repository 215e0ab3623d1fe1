// The font package's CMap frames: CMaps under definition, one frame per cid_begincmap, popped level by level at restore.
#pragma once
#include <cstdint>

#include "interp/initreason.h"
#include "interp/vm/save.h"

constexpr uint32_t kCMapRangeTables = 3;

// Pushes a frame for a CMap under definition, recording the current local
// save level: the machinery's static frame when free, else one from the
// default allocator (limitcheck when it cannot be had).
void PushCMapFrame();
// Adds a range to one of the top frame's three tables (entries from the
// machinery's record pool; limitcheck when none can be had).
void AddCMapRange(uint32_t table, uint32_t low, uint32_t high, uint32_t value);
// A block of the top frame's block list (from the default allocator).
void* AddCMapBlock(uint32_t bytes);
// Discards the top frame: its tables empty, its blocks freed, the previous
// frame becomes the top; the static frame is only marked free again.
void PopCMapFrame();

// Frames on the current context's stack, and the level recorded by the top one.
uint32_t CMapFrameDepth();
uint32_t TopCMapFrameLevel();
// Range entries and blocks held by all frames.
uint32_t CMapRangeCount();

// The restore notification (event 0, level L): pops every frame pushed above L.
void DiscardCMapFramesOnRestore(VMEventReason reason, const VMEvent* event);
// The statics notification: a new context's stack is empty.
void ResetCMapFrame(uint32_t reason);

// Part of the font package's init: reason 0 makes the record pool and
// registers the per-context top-frame pointer; reason 1 registers the
// restore notification.
void InitCMapFrames(InitReason reason);
