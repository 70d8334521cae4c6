// POSIX processes: posix_spawn with redirected standard streams.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/process.hpp"

// The current environment, passed unchanged to each spawned child.
extern char **environ;

namespace vx::platform {
namespace {

// argv as the NULL-terminated array posix_spawn takes; it points into argv.
std::vector<char *> arg_vector(const std::vector<std::string> &argv)
{
    // Each pointer stays valid only while argv lives and is not changed.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Waits for pid; false when the wait failed.
bool wait_for(pid_t pid, int &status)
{
    // The wait is retried only when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

// Owned through native_: created in start and deleted in wait.
struct Child {
    pid_t pid;
};

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &stdout_path,
                         const std::string &stderr_path)
{
    // A non-null native_ means a child was started and not yet waited for, so a second start is
    // refused.
    if (argv.empty() || native_ != nullptr)
        return false;
    auto *child = new (std::nothrow) Child{0};
    if (child == nullptr)
        return false;
    std::vector<char *> args = arg_vector(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin reads /dev/null; stdout and stderr go to the given files, which are
    // created or truncated with mode 0644 before the umask.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does no PATH search, so args[0] must be the program's path; run_attached uses
    // posix_spawnp instead.
    const int rc = posix_spawn(&child->pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        delete child;
        return false;
    }
    native_ = child;
    return true;
}

bool ChildProcess::kill()
{
    auto *child = static_cast<Child *>(native_);
    return child != nullptr && ::kill(child->pid, SIGKILL) == 0;
}

int ChildProcess::wait()
{
    auto *child = static_cast<Child *>(native_);
    if (child == nullptr)
        return -1;
    // native_ is cleared before waiting, so even a failed wait frees the Child and lets start run
    // again.
    native_ = nullptr;
    int status = 0;
    const bool waited = wait_for(child->pid, status);
    delete child;
    // A child killed by a signal gives -1 here, unlike in run_attached.
    if (!waited || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int run_attached(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    std::vector<char *> args = arg_vector(argv);
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0 ||
        !wait_for(pid, status))
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A death by signal follows the shell convention: SIGKILL (9) gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void terminate_now() noexcept
{
    ::kill(::getpid(), SIGKILL);
    // Reached only if the kill did not end the process; 137 is the same 128 + 9.
    std::_Exit(137);
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
bool limit_file_size(std::uint64_t bytes) noexcept
{
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    // Both the soft and hard limits are set; an unprivileged process cannot raise the hard limit
    // again.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    limit.rlim_max = static_cast<rlim_t>(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace vx::platform
