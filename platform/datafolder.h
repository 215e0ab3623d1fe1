// The folder of the programs' read-only data: ps.vm, the font folder fonts/
// with psres.upr, the font database vaprsadb.dos, the About picture and help/.
#pragma once
#include <string>
#include <vector>

struct DataFolderSearch {
  std::string folder;               // the first folder tried that holds ps.vm; empty when none does
  std::vector<std::string> tried;   // every folder looked in, in order
};

// $QUORINTH_DATA when set (and then only it); else the installed layout
// <program folder>/../share/quorinth; else the build tree's <program folder>/..
// (build/bin beside build/ps.vm). The program folder is this process's own.
DataFolderSearch FindDataFolder();
// The same from a given program folder (absolute) and value of QUORINTH_DATA (null: unset).
DataFolderSearch FindDataFolderFrom(const std::string& programFolder, const char* dataVariable);
// "PROGRAM: cannot find ps.vm; looked in: A, B"
std::string DataFolderMissingText(const std::string& program, const DataFolderSearch& search);
