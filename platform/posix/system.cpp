// POSIX side of the process and machine queries.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/system.hpp"

namespace vx::platform {

std::string module_path() noexcept
{
    try {
        // /proc/self/exe names the executable even when it was started through a link.
        std::vector<char> buffer(4096);
        for (;;) {
            // readlink neither terminates nor reports truncation. A result that fills the whole
            // buffer may be cut short, so the buffer doubles (4096, 8192, ...) until the length is
            // strictly smaller.
            const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            // A failure, for example where /proc is not mounted, gives an empty string.
            if (n < 0)
                return {};
            if (static_cast<std::size_t>(n) < buffer.size())
                return std::string(buffer.data(), static_cast<std::size_t>(n));
            buffer.resize(buffer.size() * 2);
        }
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::string computer_name() noexcept
{
    try {
        char name[256];
        if (::gethostname(name, sizeof name) != 0)
            return {};
        // gethostname may leave a truncated name without a terminator, so the last byte is forced
        // to '\0'.
        name[sizeof name - 1] = '\0';
        return name;
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::optional<std::string> env_value(const char *name) noexcept
{
    try {
        const char *value = std::getenv(name);
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

bool set_env_value(const char *name, const char *value) noexcept
{
    // A null value removes the variable. Otherwise overwrite is 1, so an existing value is
    // replaced.
    if (value == nullptr)
        return ::unsetenv(name) == 0;
    return ::setenv(name, value, 1) == 0;
}

bool make_directory(const char *path) noexcept
{
    // Mode 0777 is further limited by the umask. The call also fails when the path already exists.
    return ::mkdir(path, 0777) == 0;
}

bool remove_file(const char *path) noexcept
{
    return ::unlink(path) == 0;
}

std::optional<std::string> temp_file_name(const char *prefix) noexcept
{
    try {
        std::string dir = "/tmp";
        // An empty TMPDIR counts as unset.
        if (const char *tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0')
            dir = tmp;
        // A trailing slash is dropped so that "/tmp/" gives "/tmp/<prefix>XXXXXX", while a lone
        // "/" is kept.
        if (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        std::string pattern = dir + "/" + prefix + "XXXXXX";
        // mkstemp replaces the six Xs and creates the file, which reserves the name. The file
        // stays on disk for the caller.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return std::nullopt;
        ::close(fd);
        return pattern;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

std::optional<std::string> system_error_text(unsigned long code) noexcept
{
    try {
    #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
        // strerror invents "Unknown error N" for codes it does not know; the description
        // query tells those apart.
        if (code > static_cast<unsigned long>(INT32_MAX))
            return std::nullopt;
        // Only codes that fit an int reach this call. It returns null for codes it has no
        // description for.
        const char *text = ::strerrordesc_np(static_cast<int>(code));
        if (text == nullptr)
            return std::nullopt;
        return std::string(text);
    #else
        if (code > static_cast<unsigned long>(INT32_MAX))
            return std::nullopt;
        char buffer[512];
        errno = 0;
        const char *text = std::strerror(static_cast<int>(code));
        // EINVAL or the 13-character "Unknown error" prefix both mark a code that strerror does
        // not know.
        if (text == nullptr || errno == EINVAL || std::strncmp(text, "Unknown error", 13) == 0)
            return std::nullopt;
        // At most 511 characters are copied into the local buffer.
        std::snprintf(buffer, sizeof buffer, "%s", text);
        return std::string(buffer);
    #endif
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

int nt_major_version() noexcept
{
    return 10;
}

int process_thread_count() noexcept
{
    // Linux lists each thread of the process as a directory of /proc/self/task.
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    // -1 means the directory could not be opened. Entries starting with '.' are skipped, which
    // removes "." and "..".
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

std::optional<std::uint64_t> page_faults() noexcept
{
    struct rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    // Minor faults (no disk read) and major faults (disk read) are summed.
    return static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt);
}

}  // namespace vx::platform
