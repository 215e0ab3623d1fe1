// Starting programs from an argument vector, never through a shell.
#pragma once
#include <string>
#include <vector>

// Starts the program (searched on PATH when it holds no "/"); its pid, or -1.
int SpawnProgram(const std::vector<std::string>& argv);
// Starts the program detached (its own session, not a child of this
// process, input from /dev/null); false when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv);
// Starts the program detached as SpawnDetached does and answers a descriptor
// (close-on-exec) that becomes readable once the program has ended; -1 when it
// could not be started.
int SpawnDetachedWatched(const std::vector<std::string>& argv);
// Once that descriptor is readable: reads how the program ended and closes the
// descriptor; false when it exited with a status other than 0.
bool DetachedEndedWell(int fd);
// Replaces this process with the program; returns only on failure.
void ExecProgram(const std::string& path, const std::vector<std::string>& argv);
// The running program's own file.
std::string OwnProgramPath();
