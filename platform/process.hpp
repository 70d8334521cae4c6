// Processes: running another program, waiting for it or ending it, and the few
// things test programs do to their own process.
#ifndef VEXA_PLATFORM_PROCESS_H
#define VEXA_PLATFORM_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

namespace vx::platform {

// A program started by this process. The object waits for nothing on its own:
// a program still running when the object goes is killed, so that a failing test
// never leaves helpers behind.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv[0] with the arguments argv[1...] (no shell, no word splitting),
    // its standard output and standard error sent to the named files (created or
    // truncated), its standard input empty. False when it could not be started or
    // this object already runs a program.
    bool start(const std::vector<std::string> &argv, const std::string &stdout_path,
               const std::string &stderr_path);
    // Ends the program at once, as a crash would (SIGKILL, TerminateProcess).
    bool kill();
    // Waits for the program to end: its exit status, or -1 when it was killed,
    // died of a signal or none was started.
    int wait();
    bool started() const { return native_ != nullptr; }

private:
    void *native_ = nullptr;
};

// Runs a program (as ChildProcess::start) and waits for it: its exit status, or
// -1 when it could not be started.
int run_program(const std::vector<std::string> &argv, const std::string &stdout_path,
                const std::string &stderr_path);

// Runs argv[0] (found on the PATH when it names no directory) with the
// arguments argv[1...], this process's standard streams and environment, and
// waits for it. Returns its exit status, 128 + the signal's number when a signal
// ended it (POSIX), or -1 when it could not be started.
int run_attached(const std::vector<std::string> &argv);

// Ends this process at once, as an outside kill would (POSIX SIGKILL, Windows
// TerminateProcess): no handler, no flush, no destructor runs.
[[noreturn]] void terminate_now() noexcept;

// Makes every write that would take a file of this process past bytes fail, as a
// full disk does (POSIX RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
// returns an error). False where the platform has no such limit (Windows).
bool limit_file_size(std::uint64_t bytes) noexcept;

}  // namespace vx::platform

#endif
