// Writing a whole file so that it appears complete or not at all (internal, C++
// only): the one way every library writer that takes a path puts its file in place.
//
// write_file_atomically() opens a temporary file beside the target
// (platform/atomic_file.hpp), lets the writer fill it, and only when the writer
// succeeded and everything reached the disk puts it at the target. A writer's
// failure, a failed flush or close, a full disk, a crash or a kill therefore leave
// the old file (or no file) in place, never a cut or mixed one, and no temporary.
#ifndef VEXA_CORE_ATOMIC_WRITE_HPP
#define VEXA_CORE_ATOMIC_WRITE_HPP

#include <cstdio>

#include "core/errors.h"
#include "platform/atomic_file.hpp"

namespace vx {

struct AtomicWriteOptions {
    const char *mode = "wb";        // "w" for text files
    int create_code = ERR_CANT_CREATE_FILE;  // when the file cannot be created
    platform::Placement placement = platform::Placement::replace;
    bool *target_existed = nullptr;  // set when no_replace found the name taken
};

// write(FILE *) returns 0 or a catalogue code. Returns 0; options.create_code when
// the temporary cannot be created or (no_replace) the target exists; write's own
// code; ERR_CANT_WRITE_FILE when the file cannot be completed or put in place.
template <typename Write>
int write_file_atomically(const char *path, const AtomicWriteOptions &options, Write &&write)
{
    if (options.target_existed != nullptr)
        *options.target_existed = false;
    platform::AtomicFile file(path, options.mode);
    if (file.stream() == nullptr)
        return options.create_code;
    if (const int rc = write(file.stream()); rc != 0)
        return rc;
    switch (file.commit(options.placement)) {
    case platform::CommitResult::done:
        return 0;
    case platform::CommitResult::target_exists:
        if (options.target_existed != nullptr)
            *options.target_existed = true;
        return options.create_code;
    case platform::CommitResult::write_failed:
    case platform::CommitResult::place_failed:
        break;
    }
    return ERR_CANT_WRITE_FILE;
}

}  // namespace vx

#endif
