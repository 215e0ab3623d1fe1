// The one reserved address range that holds all interpreter memory.
//
// Interpreter records keep addresses in 32-bit words. Every block the host
// gives the interpreter (the start-up block and every grow block) is carved
// from this range, so an address is stored as its offset from the base; the
// first page of the range stays unused so that offset 0 means null.
#pragma once
#include <cstddef>
#include <cstdint>

// Reserves the range on first use (address space only, nothing committed).
// Answers false when the system refuses the reservation.
bool MemRangeReserve();

// Base of the range (reserves it when needed).
uint8_t* MemRangeBase();

// Size of the range in bytes.
uint64_t MemRangeSize();

// Commits a block of `bytes` bytes inside the range, aligned to `align`
// (a power of two, at least 8), and answers its address; null when the range
// is exhausted. Blocks are never handed back except by MemRangeReset.
void* MemRangeTakeBlock(uint64_t bytes, uint32_t align = 8192);

// The grow-memory callback over the range: a block of *bytes bytes, null
// when the range is exhausted.
void* MemRangeGrow(uint32_t* bytes, void*);

// Bytes committed so far (including the unused first page).
uint64_t MemRangeUsed();

// Forgets every block and decommits the range (tests and restarts only).
void MemRangeReset();
