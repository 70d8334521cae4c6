// POSIX processes: posix_spawn with redirected standard streams.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <new>

#include "platform/process.hpp"

extern char **environ;

namespace vx::platform {
namespace {

struct Child {
    pid_t pid;
};

}  // namespace

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &stdout_path,
                         const std::string &stderr_path)
{
    if (argv.empty() || native_ != nullptr)
        return false;
    auto *child = new (std::nothrow) Child{0};
    if (child == nullptr)
        return false;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    native_ = nullptr;
    int status = 0;
    pid_t got;
    while ((got = waitpid(child->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    delete child;
    if (got < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace vx::platform
