// Files: the operating-system side of the library's file primitives.
//
// Every path here follows the wide-path convention: a byte string whose first two
// bytes are a UTF-16 byte-order mark (FF FE or FE FF) carries a NUL-terminated UTF-16
// path from its third byte on, in the machine's 16-bit order. Windows opens such a
// path through its UTF-16 file calls; POSIX converts it to UTF-8 and uses the
// ordinary calls. Any other string is the path itself.
#ifndef VEXA_PLATFORM_FILES_H
#define VEXA_PLATFORM_FILES_H

#include <cstdio>
#include <string>

namespace vx::platform {

// The separator between a directory and a name in this platform's paths.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// True when path carries a UTF-16 path (byte-order mark in its first two bytes).
bool is_wide_path(const char *path);

// The UTF-16 units of a wide path (machine order), without the byte-order mark.
std::u16string wide_path_units(const char *path);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string &units);

// fopen with the wide-path convention; the mode as for fopen.
std::FILE *open_file(const char *path, const char *mode);

// True only for an existing regular file; every failure reads as false.
bool is_regular_file(const char *path);

// True for an existing directory.
bool is_directory(const char *path);

// Copies source to target, replacing an existing target. Returns 0, or the
// platform's error number (GetLastError on Windows, errno on POSIX).
unsigned long copy_file(const char *source, const char *target);

}  // namespace vx::platform

#endif
