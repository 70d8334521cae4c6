/*
 * Test helpers: redirect the library's printing into a shared, mutex-guarded buffer, make and
 * remove scratch directories, switch to a comma-decimal C locale, run a program with its output
 * caught in temporary files, and adjust paths, line endings and time stamps so expected text
 * compares equal on each platform. PrintCapture installs capture_printer as the print hook, and
 * every capture shares the single buffer g_captured.
 */
#include "support/test_support.hpp"

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/process.hpp"

namespace vx::test {
namespace {

std::mutex g_capture_lock;
std::string g_captured;

// Formats in two passes: the first measures the length and the second writes the text; a copy of
// the argument list is needed because the first pass consumes it.
int capture_printer(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // Only the append is locked; the formatting above runs outside the lock.
    std::lock_guard<std::mutex> lock(g_capture_lock);
    g_captured += text;
    return n;
}

}  // namespace

PrintCapture::PrintCapture() : previous_(u_set_print_hook(&capture_printer))
{
    // The buffer outlives earlier captures, so it starts empty here.
    clear();
}

PrintCapture::~PrintCapture()
{
    u_set_print_hook(previous_);
}

std::string PrintCapture::text() const
{
    std::lock_guard<std::mutex> lock(g_capture_lock);
    return g_captured;
}

void PrintCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_capture_lock);
    g_captured.clear();
}

TempDir::TempDir()
{
    // The counter keeps names distinct within this process even if the random device repeats a
    // value.
    static std::atomic<unsigned> serial{0};
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        name << "vexa-test-" << std::hex << seed() << '-' << serial++;
        path_ = base / name.str();
        // create_directory returns false when the name already exists, so the loop retries with a
        // new name.
        if (std::filesystem::create_directory(path_))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string &name) const
{
    return (path_ / name).string();
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The current name is copied, since a later setlocale call may overwrite the returned string.
CommaDecimalLocale::CommaDecimalLocale() : previous_(std::setlocale(LC_ALL, nullptr))
{
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "de-DE"}) {
        // A locale name can exist without a comma separator, so the separator is checked as well.
        if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
            ok_ = true;
            return;
        }
    }
    // No candidate had a comma separator: restore the old locale and leave ok_ false.
    std::setlocale(LC_ALL, previous_.c_str());
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_ALL, previous_.c_str());
}

RunResult run_program(const std::vector<std::string> &argv)
{
    TempDir dir;
    RunResult r;
    // Output goes to files in a scratch directory, which is removed when this function returns.
    r.status = platform::run_program(argv, dir.file("stdout"), dir.file("stderr"));
    r.out = read_file(dir.file("stdout"));
    r.err = read_file(dir.file("stderr"));
    return r;
}

std::string tree_path(const std::string &unix_path)
{
#ifdef _WIN32
    // Only absolute paths change, so "/a/b" becomes "Z:\a\b" while relative paths pass unchanged.
    if (!unix_path.empty() && unix_path[0] == '/') {
        std::string p = "Z:" + unix_path;
        for (char &c : p)
            if (c == '/')
                c = '\\';
        return p;
    }
#endif
    return unix_path;
}

std::string native_lines(const std::string &text)
{
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        // "a\nb" becomes "a\r\nb".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

namespace {

bool stamp_at(const std::string &text, std::size_t at)
{
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    // Callers pass an at no greater than the text size, so this subtraction cannot wrap.
    if (text.size() - at < kTimeStampLength)
        return false;
    for (std::size_t i = 0; i < kTimeStampLength; ++i) {
        const char c = text[at + i];
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i])
            return false;
    }
    return true;
}

}  // namespace

bool is_time_stamp(const std::string &text)
{
    return text.size() == kTimeStampLength && stamp_at(text, 0);
}

std::string without_time_stamps(const std::string &text, const std::string &marker)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The scan steps past a whole stamp, so a 19-character stamp followed by "!" becomes the
        // marker followed by "!".
        if (stamp_at(text, i)) {
            out += marker;
            i += kTimeStampLength;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace vx::test
