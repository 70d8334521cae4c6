// POSIX files: UTF-16 paths become UTF-8, then the ordinary calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.hpp"

namespace vx::platform {
namespace {

std::string native_path(const char *path)
{
    return is_wide_path(path) ? utf16_to_utf8(wide_path_units(path)) : std::string(path);
}

bool stat_mode(const char *path, mode_t &mode)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    struct stat st;
    if (::stat(native_path(path).c_str(), &st) != 0)
        return false;
    mode = st.st_mode;
    return true;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::FILE *open_file(const char *path, const char *mode)
{
    return std::fopen(native_path(path).c_str(), mode);
}

bool is_regular_file(const char *path)
{
    mode_t mode;
    return stat_mode(path, mode) && S_ISREG(mode);
}

bool is_directory(const char *path)
{
    mode_t mode;
    return stat_mode(path, mode) && S_ISDIR(mode);
}

unsigned long copy_file(const char *source, const char *target)
{
    Fd in{::open(source, O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return static_cast<unsigned long>(errno);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return static_cast<unsigned long>(errno);
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    Fd out{::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777)};
    if (out.fd < 0)
        return static_cast<unsigned long>(errno);
    static constexpr std::size_t kChunk = 1 << 16;
    char buffer[kChunk];
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer, kChunk);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return static_cast<unsigned long>(errno);
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.fd, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return static_cast<unsigned long>(errno);
            }
            done += put;
        }
    }
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return static_cast<unsigned long>(errno);
    }
    out.fd = -1;
    return 0;
}

}  // namespace vx::platform
