// The blackboard's memory report: how much the objects of every page and
// their results hold, class by class, for the debugging report.
#pragma once
#include <ostream>

// Clears every class's counters, lets every page count itself with all it
// holds, and writes the sections in a fixed order.
void PrintBlackboardMemoryReport(std::ostream& out);
