// The MANIFEST of a folder of trained nets: what they were trained from (the
// configuration's SHA-256 and the font packages' versions) and each member's
// size and SHA-256. A text file:
//   # quorinth nets manifest 1
//   configuration SHA256
//   package NAME VERSION        (one a training package; "none" when not installed)
//   member NAME SIZE SHA256     (one a member, in the order written)
#pragma once
#include <string>
#include <utility>
#include <vector>

constexpr const char* kManifestName = "MANIFEST";

// The name DIR's MANIFEST lists the file at path under: its file name when
// it lies in DIR, "../FOLDER/NAME" when in a folder beside DIR.
std::string ManifestMemberName(const std::string& dir, const std::string& path);

// The installed version of a Debian package by dpkg's status file, "none" without one.
std::string PackageVersion(const std::string& package);

std::string ManifestText(const std::string& configText, const std::vector<std::string>& packages,
                         const std::vector<std::pair<std::string, std::string>>& members);

// Whether DIR's members match its MANIFEST: each one listed there present
// with its size and digest, and every .db file of DIR (but its archive) listed.
// The faults found, one line each.
std::vector<std::string> CheckManifest(const std::string& dir);
