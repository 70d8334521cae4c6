// POSIX files: UTF-16 paths become UTF-8, then the ordinary calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "platform/files.hpp"

namespace vx::platform {
namespace {

// Only paths that is_wide_path accepts are converted; this can throw std::bad_alloc, which its
// callers here catch.
std::string native_path(const char *path)
{
    return is_wide_path(path) ? utf16_to_utf8(wide_path_units(path)) : std::string(path);
}

bool stat_path(const char *path, struct stat &st) noexcept
{
    if (path == nullptr || path[0] == '\0')
        return false;
    try {
        return ::stat(native_path(path).c_str(), &st) == 0;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Shared by is_regular_file and is_directory; mode is set only when stat succeeds.
bool stat_mode(const char *path, mode_t &mode) noexcept
{
    struct stat st;
    if (!stat_path(path, st))
        return false;
    mode = st.st_mode;
    return true;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    // A negative fd means there is nothing to close; copy_file sets it to -1 after closing the
    // target itself.
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::FILE *open_file(const char *path, const char *mode) noexcept
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    try {
        return std::fopen(native_path(path).c_str(), mode);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool is_regular_file(const char *path) noexcept
{
    mode_t mode;
    return stat_mode(path, mode) && S_ISREG(mode);
}

bool is_directory(const char *path) noexcept
{
    mode_t mode;
    return stat_mode(path, mode) && S_ISDIR(mode);
}

// The same device and inode means one file reached by two names; stat follows symbolic links, and
// if either path fails to stat the result is false.
bool same_file(const char *a, const char *b) noexcept
{
    struct stat sa, sb;
    return stat_path(a, sa) && stat_path(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Only regular files report a size, so pipes and terminals give nullopt.
std::optional<std::uint64_t> regular_file_size(std::FILE *stream) noexcept
{
    struct stat st;
    if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::size_t> read_at(std::FILE *stream, std::uint64_t offset, void *buffer, std::size_t n) noexcept
{
    // Offsets above INT64_MAX are refused before the cast to off_t.
    if (stream == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    for (;;) {
        // pread leaves the descriptor's file offset alone; a short count, or 0 at end of file, is
        // returned as it is and not retried.
        const ssize_t got = ::pread(::fileno(stream), buffer, n, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // Only an interrupted call is retried.
        if (errno != EINTR)
            return std::nullopt;
    }
}

// The stdio buffer is flushed first so the kernel holds the data to write back; where
// sync_file_range is not defined, the call does nothing.
void start_writeback(std::FILE *stream) noexcept
{
#ifdef SYNC_FILE_RANGE_WRITE
    // Linux: start writing the file's dirty pages (0, 0: all of them); pages
    // already on their way are left alone.
    if (stream != nullptr && std::fflush(stream) == 0)
        ::sync_file_range(::fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)stream;
#endif
}

// Returns 0 or an errno value; a source that is not a regular file gives EISDIR.
unsigned long copy_file(const char *source, const char *target) noexcept
{
    if (source == nullptr || target == nullptr)
        return EINVAL;
    Fd in{::open(source, O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return static_cast<unsigned long>(errno);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return static_cast<unsigned long>(errno);
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    // Opening the target truncates it: when it is the source, that would be the
    // data itself.
    struct stat target_st;
    // If stat fails, the check is skipped and open decides whether the target can be created.
    if (::stat(target, &target_st) == 0 && target_st.st_dev == st.st_dev && target_st.st_ino == st.st_ino)
        return EINVAL;
    // The target takes the source's permission bits (masked with 0777), and the process umask
    // applies when the file is created.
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
        // write may take only part of a chunk, so the loop goes on until the whole read is out.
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
    // close can report a delayed write error, so its result is returned; fd is set to -1 on both
    // paths so the destructor does not close it a second time.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return static_cast<unsigned long>(errno);
    }
    out.fd = -1;
    return 0;
}

}  // namespace vx::platform
