// The size-limited log file.
#include "core/log_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/print.h"
#include "core/file_primitives.h"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"

namespace {

constexpr std::size_t kChunk = 1 << 16;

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

// Reads past whole lines until at least count bytes of the file are behind (each
// line end counted with the carriage return that text mode hides), then copies the
// rest to out byte for byte, NUL bytes included. False when the log cannot be read;
// *write_failed tells a failed write to out.
bool copy_tail(std::FILE *log, long count, std::FILE *out, bool &write_failed)
{
    std::vector<char> chunk(kChunk);
    long skipped = 0;
    bool skipping = count > 0;
    write_failed = false;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), log);
        if (got == 0)
            return std::ferror(log) == 0;
        std::size_t from = 0;
        // A line is dropped whole: the cut falls only after a line end.
        while (skipping && from < got) {
            const char c = chunk[from++];
            ++skipped;
            if (c == '\n') {
                skipped += vx::platform::kTextModeHiddenPerLine;
                skipping = skipped < count;
            }
        }
        if (from < got && std::fwrite(chunk.data() + from, 1, got - from, out) != got - from) {
            write_failed = true;
            return true;
        }
    }
}

// Moves the newest keep_size bytes (in whole lines) of the log to a temporary file
// that becomes the output.
int trim_into_temp(LogFiles &files, const char *path, long size, long keep_size)
{
    if (std::fseek(files.log, 0, SEEK_SET) != 0)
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
    bool write_failed = false;
    if (!copy_tail(files.log, size - keep_size, files.temp, write_failed))
        return access_error(path);
    if (write_failed)
        return write_error(temp_name);
    LogFiles::close(files.log);
    return 0;
}

int append(const char *path, const char *text, int max_size, int keep_size)
{
    // A directory is no log; a log that exists but cannot be opened belongs to
    // someone else or is broken: both are left as they are, never removed.
    if (vx::platform::is_directory(path))
        return access_error(path);
    LogFiles files;
    files.log = vx::platform::open_file(path, "a+");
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
