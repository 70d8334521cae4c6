// Writing a file so that it appears whole or not at all.
//
// An AtomicFile is a temporary file in the target's own directory (a rename never
// crosses file systems). The writer fills its stream; commit() flushes it, forces it
// to the disk, closes it and only then puts it at the target:
// - Placement::replace renames it over the target (POSIX rename, Windows
//   MoveFileExW with MOVEFILE_REPLACE_EXISTING), so readers, a crash or a kill at any
//   moment see either the old file or the complete new one;
// - Placement::no_replace places it only while nothing has that name (Linux
//   renameat2 with RENAME_NOREPLACE, else link + unlink; Windows MoveFileExW without
//   replace), so a file that appeared meanwhile is never overwritten.
// A replaced file's permission bits carry over to the new one. A target that exists
// and is no regular file (a device such as /dev/full, a pipe) is written in place:
// there is no old content to keep, and a rename would replace the node itself. A target that exists
// but may not be written (read-only, a directory) is refused before anything is
// written, as opening it for writing would be. Every failure, and an AtomicFile that
// goes without a commit, removes the temporary file.
//
// The target follows the wide-path convention of platform/files.hpp. On POSIX a
// target that is a symbolic link is resolved first, so the link stays and the file
// it names is replaced, as writing through the link always did.
#ifndef VEXA_PLATFORM_ATOMIC_FILE_H
#define VEXA_PLATFORM_ATOMIC_FILE_H

#include <cstdio>

namespace vx::platform {

namespace detail {
struct AtomicFileState;  // defined by each platform half
}  // namespace detail

enum class Placement { replace, no_replace };

enum class CommitResult {
    done,
    write_failed,    // flushing, syncing or closing the temporary failed
    target_exists,   // no_replace, and something has the target's name
    place_failed,    // the rename (or link) was refused
};

class AtomicFile {
public:
    // mode is "wb" or "w" (text mode: CR LF line ends on Windows).
    AtomicFile(const char *target, const char *mode) noexcept;
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // The temporary file's stream; NULL when it could not be created.
    std::FILE *stream() const noexcept { return stream_; }

    // Closes the temporary and puts it at the target (see above). After any result
    // the stream is gone; on every result but done the temporary is removed and
    // the target is as it was.
    CommitResult commit(Placement placement) noexcept;

private:
    detail::AtomicFileState *state_ = nullptr;
    std::FILE *stream_ = nullptr;
};

// Test hook: called inside commit() once the writer has finished and before the
// temporary is flushed and placed, with the temporary's stream. Tests install one
// to stop or break a writer at that point; NULL (the default) removes it.
using AtomicFileHook = void (*)(std::FILE *temporary) noexcept;
void set_atomic_file_hook(AtomicFileHook hook) noexcept;

namespace detail {
// The steps each platform half provides; AtomicFile (platform/atomic_file.cpp)
// runs them in order.
// Creates the temporary beside target (or, for a target written in place, opens
// the target) and the state that names it; NULL, and no state, on failure.
std::FILE *open_temporary(AtomicFileState *&state, const char *target, const char *mode) noexcept;
// Forces the written data of the still open stream to the disk.
bool sync_to_disk(const AtomicFileState &state, std::FILE *stream) noexcept;
// Puts the closed temporary at the target.
CommitResult place(const AtomicFileState &state, Placement placement) noexcept;
// After success: forgets the state. After anything else: removes the temporary
// too.
void finish(AtomicFileState *state) noexcept;
void discard(AtomicFileState *state) noexcept;
}  // namespace detail

}  // namespace vx::platform

#endif
