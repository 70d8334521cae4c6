// The portable half of processes: running a program to its end.
#include "platform/process.hpp"

namespace vx::platform {

ChildProcess::~ChildProcess()
{
    if (native_ != nullptr) {
        kill();
        wait();
    }
}

int run_program(const std::vector<std::string> &argv, const std::string &stdout_path,
                const std::string &stderr_path)
{
    ChildProcess child;
    if (!child.start(argv, stdout_path, stderr_path))
        return -1;
    return child.wait();
}

}  // namespace vx::platform
