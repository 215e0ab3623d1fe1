// The MD5 message digest (RFC 1321).
#pragma once
#include <cstdint>

struct MD5Context {
  uint32_t a, b, c, d;     // chaining state
  uint32_t buffer[16];     // the block being filled, as little-endian words
  uint32_t countLow;       // bits hashed so far, low word
  uint32_t countHigh;      // and high word
  uint8_t position[64];    // input byte i goes to byte position[i] of buffer
  bool fast;               // the host is little-endian: whole words may be copied
  uint8_t digest[16];      // filled by MD5Final
};

// Starts a digest. fast asks for whole-word copies; it stays set only on a
// host whose byte order allows them.
void MD5Init(MD5Context* ctx, bool fast);
// Hashes length bytes (nothing when length <= 0).
void MD5Update(MD5Context* ctx, const void* bytes, int32_t length);
// Pads, hashes the bit count and writes the 16-byte digest into ctx->digest.
void MD5Final(MD5Context* ctx);
