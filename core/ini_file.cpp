/*
 * Reads an INI text into a flat list of entries (section, key and value, names lower-cased) plus
 * the section names in file order, and answers lookups by scanning that list. load reads the whole
 * file in chunks and hands the text to parse; both clear the old contents first, so each call
 * replaces what was held. value lower-cases its arguments and returns the first match; number
 * converts that value and insists the whole text is a number. windows_directory_file builds a path
 * under SystemRoot.
 */
#include "core/ini_file.hpp"

#include <cstdio>

#include "core/number_text.hpp"
#include "platform/file_handle.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"

namespace vx {
namespace {

// Also drops a trailing '\r', so CR LF lines lose their CR; a leading '\r' stays.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string windows_directory_file(const char *name)
{
    const std::string file = name != nullptr ? name : "";
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
        return file;
    const auto root = platform::env_value("SystemRoot");
    if (!root || root->empty())
        return {};
    std::string path = *root;
    // A separator is added only when SystemRoot lacks a trailing one, so the joined path never
    // gets a doubled separator.
    if (path.back() != platform::kPathSeparator)
        path += platform::kPathSeparator;
    return path + file;
}

bool IniFile::load(const char *path)
{
    // Clearing before the open means a file that cannot be opened leaves the object empty.
    entries_.clear();
    sections_.clear();
    platform::FileHandle file(platform::open_file(path, "rb"));
    if (!file)
        return false;
    std::string text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, got);
    parse(text);
    return true;
}

void IniFile::parse(std::string_view text)
{
    entries_.clear();
    sections_.clear();
    std::string section;
    bool in_section = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        // With no '\n' left, the rest is consumed, so a last line without a newline is still
        // parsed.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' is skipped and the current section stays, so later keys go to
            // the previous section.
            if (close == std::string_view::npos)
                continue;
            // "[ Motor ]" gives "motor"; "[]" gives the empty section name.
            section = lower(trim(line.substr(1, close - 1)));
            in_section = true;
            // A repeated header adds no second name, but its keys are still appended after the
            // first ones, and value returns the earliest match.
            if (!has_section(section))
                sections_.push_back(section);
            continue;
        }
        const std::size_t eq = line.find('=');
        // Keys before the first header are dropped here, as in_section is still false.
        if (eq == std::string_view::npos || !in_section)
            continue;
        std::string_view value = trim(line.substr(eq + 1));
        // Quotes are removed only when they enclose the value: "a b" in quotes gives a b, while a
        // lone quote is kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        entries_.push_back({section, lower(trim(line.substr(0, eq))), std::string(value)});
    }
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const std::string s = lower(section);
    const std::string k = lower(key);
    for (const Entry &e : entries_) {
        if (e.section == s && e.key == k)
            return e.value;
    }
    return std::nullopt;
}

std::optional<double> IniFile::number(std::string_view section, std::string_view key) const
{
    const std::optional<std::string> text = value(section, key);
    if (!text || text->empty())
        return std::nullopt;
    double v = 0;
    const char *end = text->data() + text->size();
    // scan_real must consume all of the text: "1.5x" stops before the x, so nullopt.
    if (scan_real(text->data(), end, v) != end)
        return std::nullopt;
    return v;
}

bool IniFile::has_section(std::string_view section) const
{
    const std::string s = lower(section);
    for (const std::string &name : sections_) {
        if (name == s)
            return true;
    }
    return false;
}

}  // namespace vx
