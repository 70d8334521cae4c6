// POSIX AtomicFile: a temporary created with O_EXCL beside the target, fsync, then
// rename (replace) or renameat2 RENAME_NOREPLACE / link + unlink (no replace).
//
// The temporary is created with mode 0666, so the umask gives a new file the same
// bits that fopen would have; a replaced file's bits are copied onto it instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/files.hpp"

namespace vx::platform {

struct detail::AtomicFileState {
    std::string target;
    std::string temporary;  // empty: the target itself is written (a device, a pipe)
};

namespace {

// The file a path names: a symbolic link is followed to the file behind it, so
// that the link itself survives the replace.
std::string resolved_target(const char *path)
{
    std::string native = is_wide_path(path) ? utf16_to_utf8(wide_path_units(path)) : std::string(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(native.c_str(), nullptr)) {
            native = real;
            std::free(real);
        }
    }
    return native;
}

// "dir/.name.XXXXXXXX.tmp" beside the target; the name part is cut so that the
// temporary's name stays within NAME_MAX.
std::string temporary_name(const std::string &target, std::uint64_t salt)
{
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > 200)
        name.resize(200);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", static_cast<unsigned long long>(salt & 0xFFFFFFFFu));
    return dir + "." + name + suffix;
}

std::uint64_t salt_seed()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
           (static_cast<std::uint64_t>(ts.tv_sec) << 20);
}

// Forces the directory entry of a rename to the disk; a failure changes nothing
// the caller could act on.
void sync_directory_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts the closed temporary at target only while nothing has that name.
CommitResult place_new(const std::string &temporary, const std::string &target)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return CommitResult::done;
    if (errno == EEXIST)
        return CommitResult::target_exists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return CommitResult::place_failed;
    // The file system has no such rename: a hard link never replaces either.
#endif
    if (::link(temporary.c_str(), target.c_str()) != 0)
        return errno == EEXIST ? CommitResult::target_exists : CommitResult::place_failed;
    ::unlink(temporary.c_str());
    return CommitResult::done;
}

}  // namespace

std::FILE *detail::open_temporary(AtomicFileState *&out, const char *target, const char *mode) noexcept
{
    try {
        auto state = std::make_unique<AtomicFileState>();
        state->target = resolved_target(target);
        struct stat existing;
        const bool exists = ::stat(state->target.c_str(), &existing) == 0;
        // What opening the target for writing would refuse is refused here, before
        // anything is written.
        if (exists && (S_ISDIR(existing.st_mode) || ::access(state->target.c_str(), W_OK) != 0))
            return nullptr;
        // A device or a pipe is written as it is: a rename would replace the node
        // itself, and there is no old content to keep.
        if (exists && !S_ISREG(existing.st_mode)) {
            std::FILE *f = std::fopen(state->target.c_str(), mode);
            if (f != nullptr)
                out = state.release();
            return f;
        }
        std::uint64_t salt = salt_seed();
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt, salt = salt * 6364136223846793005u + 1442695040888963407u) {
            state->temporary = temporary_name(state->target, salt >> 16);
            fd = ::open(state->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                return nullptr;
        }
        if (fd < 0)
            return nullptr;
        if (exists)
            ::fchmod(fd, existing.st_mode & 07777);
        std::FILE *f = ::fdopen(fd, mode);
        if (f == nullptr) {
            ::close(fd);
            ::unlink(state->temporary.c_str());
            return nullptr;
        }
        out = state.release();
        return f;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool detail::sync_to_disk(const AtomicFileState &state, std::FILE *stream) noexcept
{
    return state.temporary.empty() || ::fsync(::fileno(stream)) == 0;
}

CommitResult detail::place(const AtomicFileState &state, Placement placement) noexcept
{
    CommitResult result = CommitResult::done;
    if (state.temporary.empty())
        return result;
    if (placement == Placement::replace)
        result = ::rename(state.temporary.c_str(), state.target.c_str()) == 0 ? CommitResult::done
                                                                            : CommitResult::place_failed;
    else
        result = place_new(state.temporary, state.target);
    if (result == CommitResult::done)
        sync_directory_of(state.target);
    return result;
}

void detail::finish(AtomicFileState *state) noexcept
{
    delete state;
}

void detail::discard(AtomicFileState *state) noexcept
{
    if (!state->temporary.empty())
        ::unlink(state->temporary.c_str());
    delete state;
}

}  // namespace vx::platform
