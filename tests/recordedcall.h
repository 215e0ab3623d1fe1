// The numbers of one line of a recording device context: the words after
// the call's name, up to a "band" word, read as integers.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<int32_t> RecordedNumbers(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  std::vector<int32_t> numbers;
  in >> word;
  while (in >> word && word != "band") numbers.push_back(std::atoi(word.c_str()));
  return numbers;
}
