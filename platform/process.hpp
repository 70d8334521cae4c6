// Processes: running another program.
#ifndef VEXA_PLATFORM_PROCESS_H
#define VEXA_PLATFORM_PROCESS_H

#include <string>
#include <vector>

namespace vx::platform {

// Runs argv[0] with the arguments argv[1...] (no shell, no word splitting), its
// standard output and standard error sent to the named files (created or
// truncated), its standard input empty. Waits for it and returns its exit status,
// or -1 when it could not be started.
int run_program(const std::vector<std::string> &argv, const std::string &stdout_path,
                const std::string &stderr_path);

}  // namespace vx::platform

#endif
