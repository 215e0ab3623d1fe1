// Test helper: the python3 that the tests' Python judges (fontTools, pikepdf) run under.
#pragma once
#include <string>

// The command that stands for /usr/bin/python3 in a test's command lines: from
// the third call on, the client tests/pyfork of a resident python3 that this
// program starts then (and that ends with the program), so that a judge's run
// costs a fork instead of a start of Python and its imports; /usr/bin/python3
// itself before, and when the resident python3 cannot be started.
const std::string& PythonCommand();
