// Helpers shared by the test programs.
#ifndef VEXA_TESTS_SUPPORT_H
#define VEXA_TESTS_SUPPORT_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/print.h"

namespace vx::test {

// Installs a print hook that collects everything the library prints; the
// previous hook comes back when the capture ends.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    // Everything printed since the capture began (or since the last clear).
    std::string text() const;
    void clear();

private:
    u_print_fn previous_;
};

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // path() / name as a narrow string.
    std::string file(const std::string &name) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// Switches the C locale of this process to one whose decimal separator is a comma
// (German, or French) for the life of the object, as a host application may; ok()
// is false when the machine has no such locale (scripts/setup.sh installs one).
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale &) = delete;
    CommaDecimalLocale &operator=(const CommaDecimalLocale &) = delete;
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// A program's outcome: exit status (-1 if it could not run) and what it printed.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
RunResult run_program(const std::vector<std::string> &argv);

// A path of the build or source tree as this platform's programs name it: under
// Wine, the Unix path /a/b is Z:\a\b.
std::string tree_path(const std::string &unix_path);

// Text-stream output of a program on this platform: a Windows program writes
// CR LF where the text says \n.
std::string native_lines(const std::string &text);

// Time stamps as the library prints them, "YYYY-MM-DD hh:mm:ss".
constexpr std::size_t kTimeStampLength = 19;
bool is_time_stamp(const std::string &text);
// text with every time stamp in it replaced by marker, so transcripts compare exactly.
std::string without_time_stamps(const std::string &text, const std::string &marker);

}  // namespace vx::test

#endif
