// SHA-256 of a byte string, as 64 lower-case hex digits: the digests the
// nets' MANIFEST records for its members.
#pragma once
#include <string>

std::string Sha256Hex(const std::string& bytes);
