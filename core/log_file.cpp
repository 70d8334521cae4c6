// The size-limited log file.
#include "core/log_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/print.h"
#include "datafiles/primitives.h"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace {

constexpr int kLineSize = 512;

// Text mode on Windows hides the carriage return of every line end: a line read
// back is one byte shorter than on disk. POSIX hides nothing.
#ifdef _WIN32
constexpr long kHiddenPerLine = 1;
#else
constexpr long kHiddenPerLine = 0;
#endif

// The files of one append: both closed, and a temporary file removed, on every way
// out.
struct LogFiles {
    std::FILE *log = nullptr;
    std::FILE *temp = nullptr;
    std::optional<std::string> temp_name;

    ~LogFiles()
    {
        if (log != nullptr)
            std::fclose(log);
        if (temp != nullptr)
            std::fclose(temp);
        if (temp_name)
            vx::platform::remove_file(temp_name->c_str());
    }

    // Closes f, reporting whether everything written reached the file.
    static bool close(std::FILE *&f)
    {
        const bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

int access_error(const char *path)
{
    u_print_hook()("u_log_to_file: error accessing file '%s'\n", path);
    return ERR_FILE_IO;
}

int write_error(const char *path)
{
    u_print_hook()("u_log_to_file: error writing file '%s'\n", path);
    return ERR_FILE_IO;
}

// Reads past whole lines until at least count bytes of the file are behind.
bool skip_lines(std::FILE *f, long count)
{
    char line[kLineSize];
    long skipped = 0;
    bool in_line = false;
    while (skipped < count || in_line) {
        if (std::fgets(line, kLineSize, f) == nullptr)
            return std::ferror(f) == 0;
        const std::size_t n = std::strlen(line);
        in_line = n == 0 || line[n - 1] != '\n';
        skipped += static_cast<long>(n) + (in_line ? 0 : kHiddenPerLine);
    }
    return true;
}

// Moves the newest keep_size bytes (in whole lines) of the log to a temporary file
// that becomes the output.
int trim_into_temp(LogFiles &files, const char *path, long size, long keep_size)
{
    if (std::fseek(files.log, 0, SEEK_SET) != 0 || !skip_lines(files.log, size - keep_size))
        return access_error(path);
    files.temp_name = vx::platform::temp_file_name("_log");
    if (!files.temp_name) {
        u_print_hook()("u_log_to_file: cannot obtain temp file name\n");
        return ERR_CANT_CREATE_FILE;
    }
    const char *temp_name = files.temp_name->c_str();
    files.temp = std::fopen(temp_name, "w");
    if (files.temp == nullptr) {
        u_print_hook()("u_log_to_file: cannot create temp file '%s'\n", temp_name);
        return ERR_CANT_CREATE_FILE;
    }
    char line[kLineSize];
    while (std::fgets(line, kLineSize, files.log) != nullptr) {
        if (std::fputs(line, files.temp) == EOF)
            return write_error(temp_name);
    }
    if (std::ferror(files.log))
        return access_error(path);
    LogFiles::close(files.log);
    return 0;
}

int append(const char *path, const char *text, int max_size, int keep_size)
{
    LogFiles files;
    files.log = vx::platform::open_file(path, "a+");
    if (files.log == nullptr) {
        std::remove(path);
        files.log = vx::platform::open_file(path, "w");
    }
    if (files.log == nullptr)
        return access_error(path);

    if (max_size > 0) {
        if (std::fseek(files.log, 0, SEEK_END) != 0)
            return access_error(path);
        const long size = std::ftell(files.log);
        if (size < 0)
            return access_error(path);
        if (size >= max_size && keep_size > 0 && size > keep_size) {
            if (const int rc = trim_into_temp(files, path, size, keep_size))
                return rc;
        }
    }

    const bool to_temp = files.temp != nullptr;
    std::FILE *&out = to_temp ? files.temp : files.log;
    const char *out_name = to_temp ? files.temp_name->c_str() : path;
    if (max_size >= 0 && text != nullptr && std::fputs(text, out) == EOF)
        return write_error(out_name);
    if (!LogFiles::close(out))
        return write_error(out_name);
    if (to_temp) {
        if (const int rc = u_copy_file(out_name, path)) {
            u_print_hook()("u_log_to_file: cannot copy temp file '%s' to '%s'\n", out_name, path);
            return rc;
        }
    }
    return 0;
}

}  // namespace

extern "C" int u_log_to_file(const char *path, const char *text, int max_size, int keep_size)
{
    if (path == nullptr || path[0] == '\0')
        return ERR_BAD_PARAM;
    try {
        return append(path, text, max_size, keep_size);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}
