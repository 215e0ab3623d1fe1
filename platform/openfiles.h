// The files that processes hold open for writing, as /proc/*/fd shows them.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <utility>

// A file's device and inode.
using FileIdentity = std::pair<uint64_t, uint64_t>;
inline FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Every file that a process holds open for writing (write-only or read and
// write). Only processes whose descriptor folder this user may read are
// seen (all of them for root, otherwise mostly the user's own); a system
// without /proc gives the empty set.
std::set<FileIdentity> FilesOpenForWriting();
