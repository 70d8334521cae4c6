// The running process and its machine: program path, computer name, environment,
// directories, temporary files and the system's error texts. Nothing here throws:
// an allocation failure reads as the function's failure value.
#ifndef VEXA_PLATFORM_SYSTEM_H
#define VEXA_PLATFORM_SYSTEM_H

#include <cstdint>
#include <optional>
#include <string>

namespace vx::platform {

// Full path of the running program's executable; empty when it cannot be read.
std::string module_path() noexcept;

// The machine's name as the system reports it; empty when it cannot be read.
std::string computer_name() noexcept;

// The major version of the Windows NT platform the process runs on; -1 when it
// cannot be read. POSIX systems answer 10: they count as a current system
// wherever a module name depends on the Windows version.
int nt_major_version() noexcept;

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> env_value(const char *name) noexcept;

// Sets (or, with a null value, removes) an environment variable of this process so
// that env_value sees it. False on failure.
bool set_env_value(const char *name, const char *value) noexcept;

// Creates one directory level. False when it could not be created (including when
// it exists).
bool make_directory(const char *path) noexcept;

// Removes a file. False on failure.
bool remove_file(const char *path) noexcept;

// A new, unique file in the system's temporary directory whose name begins with
// prefix. The file exists (empty) when this returns; nullopt on failure.
std::optional<std::string> temp_file_name(const char *prefix) noexcept;

// The system's message for an error code (GetLastError on Windows, errno on POSIX)
// in the user's language, as the system gives it; nullopt when it has none.
std::optional<std::string> system_error_text(unsigned long code) noexcept;

// How many threads this process has now (leak checks of the tests and
// benchmarks); -1 when the system cannot say.
int process_thread_count() noexcept;

// Page faults this process has taken so far (those served from memory and those
// that read a disk); nullopt when the system does not tell. For benchmarks.
std::optional<std::uint64_t> page_faults() noexcept;

}  // namespace vx::platform

#endif
