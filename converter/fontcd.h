// The font collection CD: CD file systems among the mounts, and the question that adds their font folders.
#pragma once
#include <string>
#include <vector>

#include "converter/fontfolders.h"

// The mount table read for CD file systems ("/proc/self/mounts" unless replaced).
void SetMountTableFile(const std::string& path);
// Mount points of iso9660 and udf file systems, in the table's order.
std::vector<std::string> CDMountPoints();

// Offers the folders of the first collection CD whose owner says Yes; true
// when one was accepted. Asking sets LookForFontCDs to 0 first.
bool FindFontCollectionCD(FontFolderList* list);
