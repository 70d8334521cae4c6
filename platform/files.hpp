// Files: the operating-system side of the library's file primitives.
//
// Every path here follows the wide-path convention: a byte string whose first two
// bytes are a UTF-16 byte-order mark (FF FE or FE FF) carries a NUL-terminated UTF-16
// path from its third byte on, in the machine's 16-bit order. Windows opens such a
// path through its UTF-16 file calls; POSIX converts it to UTF-8 and uses the
// ordinary calls. Any other string is the path itself. The copy takes plain byte
// strings only.
//
// Nothing here throws: a failure (an allocation included) reads as the failure the
// function describes.
#ifndef VEXA_PLATFORM_FILES_H
#define VEXA_PLATFORM_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vx::platform {

// True when path carries a UTF-16 path (byte-order mark in its first two bytes).
bool is_wide_path(const char *path) noexcept;

// The UTF-16 units of a wide path (machine order), without the byte-order mark.
std::u16string wide_path_units(const char *path);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string &units);

// fopen with the wide-path convention; the mode as for fopen. NULL on failure.
std::FILE *open_file(const char *path, const char *mode) noexcept;

// True only for an existing regular file; every failure reads as false.
bool is_regular_file(const char *path) noexcept;

// True for an existing directory.
bool is_directory(const char *path) noexcept;

// True when both paths name one existing file: the same path, another spelling of
// it, a symbolic link to it or a hard link (POSIX: device and inode; Windows: volume
// serial number and file index). False when either cannot be examined.
bool same_file(const char *a, const char *b) noexcept;

// The size in bytes of the regular file behind an open stream; nullopt for a pipe,
// a device or anything whose size says nothing about what is left to read.
std::optional<std::uint64_t> regular_file_size(std::FILE *stream) noexcept;

// Reads up to n bytes at offset of the file behind an open stream, without its
// buffer and without moving any position it keeps: several threads may read one
// file this way at once. Returns the number of bytes read, 0 at the end of the
// file; nullopt on failure or for a stream that has no offsets (a pipe, a
// device). A stream read this way must not also be read through stdio.
std::optional<std::size_t> read_at(std::FILE *stream, std::uint64_t offset, void *buffer, std::size_t n) noexcept;

// Hands what was written to a stream so far to the system and asks it to start
// writing that to the disk now, without waiting for it: a later fsync of a large
// file then waits only for the rest. Only a hint; streams that are no files, and
// systems without the facility, are left as they are.
void start_writeback(std::FILE *stream) noexcept;

// Copies source to target, replacing an existing target; source and target are
// plain byte strings. The same file on both sides is refused before anything is
// opened for writing, so its data stays as it is. Returns 0, or the platform's error
// number (GetLastError on Windows, errno on POSIX).
unsigned long copy_file(const char *source, const char *target) noexcept;

}  // namespace vx::platform

#endif
