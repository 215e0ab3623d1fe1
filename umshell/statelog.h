// The companions' notes of what they did: one line a call appended to
// $XDG_STATE_HOME/quorinth/NAME.
#pragma once
#include <string>

void AppendStateLog(const std::string& name, const std::string& line);
