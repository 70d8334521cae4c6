// Win32 processes: CreateProcess with inherited file handles as standard streams.
#include <windows.h>

#include <new>

#include "platform/process.hpp"

namespace vx::platform {
namespace {

// Quotes one argument the way the C runtime's command-line parser splits it again.
void append_quoted(std::string &line, const std::string &arg)
{
    // Arguments with no space, tab or quote pass through unchanged; an empty argument falls
    // through, so it becomes "" and still counts as one argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    // Counts the backslashes not yet written, because what they mean depends on the character that
    // follows them.
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote, so
        // x\"y becomes x\\\"y inside the quotes. Elsewhere, backslashes stay literal.
        if (c == '"')
            line.append(backslashes * 2 + 1, '\\');
        else
            line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

HANDLE open_inheritable(const std::string &path, DWORD access, DWORD disposition)
{
    // The handle is inheritable, so CreateProcess with inheritance on hands it to the child. The
    // share flags let others read and write the file meanwhile.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// argv as one command line.
std::string command_line(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &a : argv) {
        if (!line.empty())
            line += ' ';
        append_quoted(line, a);
    }
    return line;
}

// Waits for a started process and gives its exit status (-1 when unknown).
int wait_for_exit(PROCESS_INFORMATION &pi)
{
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(pi.hProcess, &code);
    // Both handles are closed here, so pi must not be used after this call.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok ? static_cast<int>(code) : -1;
}

// The exit code TerminateProcess gives a killed program.
constexpr UINT kKilledExitCode = 0xDEADu;

// Closes our copy when start returns. The child holds its own inherited copies, so its streams
// stay open.
struct Handle {
    HANDLE h;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            CloseHandle(h);
    }
};

}  // namespace

// Owns the child's process handle between start and wait. ChildProcess keeps it only as the
// untyped native_ pointer.
struct Child {
    HANDLE process;
};

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &stdout_path,
                         const std::string &stderr_path)
{
    // Refuses a second start while a child is still unwaited-for; wait() is what clears native_.
    if (argv.empty() || native_ != nullptr)
        return false;
    std::string line = command_line(argv);
    Handle in{open_inheritable("NUL", GENERIC_READ, OPEN_EXISTING)};
    Handle out{open_inheritable(stdout_path, GENERIC_WRITE, CREATE_ALWAYS)};
    Handle err{open_inheritable(stderr_path, GENERIC_WRITE, CREATE_ALWAYS)};
    if (out.h == INVALID_HANDLE_VALUE || err.h == INVALID_HANDLE_VALUE)
        return false;

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.h;
    si.hStdOutput = out.h;
    si.hStdError = err.h;
    PROCESS_INFORMATION pi{};
    // argv[0] is taken as the program's path with no PATH search, unlike run_attached. Inheritance
    // must be on for the STARTF_USESTDHANDLES streams to reach the child.
    if (!CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &si, &pi))
        return false;
    // Only the process handle is needed later, by kill and wait.
    CloseHandle(pi.hThread);
    auto *child = new (std::nothrow) Child{pi.hProcess};
    if (child == nullptr) {
        // With nowhere to keep the handle, the child could never be waited for, so it is ended
        // rather than left running.
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        return false;
    }
    native_ = child;
    return true;
}

bool ChildProcess::kill()
{
    auto *child = static_cast<Child *>(native_);
    // The exit code a killed program reports; wait() turns it into -1.
    return child != nullptr && TerminateProcess(child->process, kKilledExitCode) != 0;
}

int ChildProcess::wait()
{
    auto *child = static_cast<Child *>(native_);
    if (child == nullptr)
        return -1;
    // Cleared before waiting, so after this call the object holds no child and start may be called
    // again.
    native_ = nullptr;
    WaitForSingleObject(child->process, INFINITE);
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(child->process, &code);
    CloseHandle(child->process);
    delete child;
    // A child that exits with kKilledExitCode on its own also reads as -1.
    if (!ok || code == kKilledExitCode)
        return -1;
    return static_cast<int>(code);
}

int run_attached(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    std::string line = command_line(argv);
    // No standard handles are set, so the child shares this process's console instead of being
    // redirected.
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No application name: CreateProcess then searches the PATH for argv[0].
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    return wait_for_exit(pi);
}

void terminate_now() noexcept
{
    // TerminateProcess on the current process does not return when it succeeds, so ExitProcess
    // runs only if it failed.
    TerminateProcess(GetCurrentProcess(), 137);
    ExitProcess(137);
}

bool limit_file_size(std::uint64_t) noexcept
{
    // Not supported here: it always reports that no limit was applied.
    return false;
}

}  // namespace vx::platform
