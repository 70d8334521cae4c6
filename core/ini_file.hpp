// INI files: "[section]" headers and "key=value" lines, read the way the Windows
// profile functions read them, so that one file serves the library and the
// vendor modules it configures.
//
// Section and key names compare case-insensitively; names and values are trimmed
// of blanks and tabs; a value may be quoted ("a b" gives a b). Lines starting with
// ';' or '#' are comments, and so are lines that are neither a header nor hold an
// '='. Keys before the first header belong to no section and are not found. When
// a section or a key appears twice the first one counts. Lines may end in CR LF.
#ifndef VEXA_CORE_INI_FILE_HPP
#define VEXA_CORE_INI_FILE_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The file called name in the Windows directory, where vendor modules keep their
// INI files: SystemRoot, the path separator, name. A name with a directory part
// stands as given. Empty when SystemRoot is not set.
std::string windows_directory_file(const char *name);

class IniFile {
public:
    // Reads path; false when it cannot be opened (the object is then empty).
    bool load(const char *path);
    // Parses text held in memory.
    void parse(std::string_view text);

    // The value of key in section; nullopt when either is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The value as a number: nullopt when missing or when the whole value is not
    // a number (read locale-free).
    std::optional<double> number(std::string_view section, std::string_view key) const;
    bool has_section(std::string_view section) const;

private:
    struct Entry {
        std::string section;  // lower case
        std::string key;      // lower case
        std::string value;
    };
    std::vector<Entry> entries_;
    std::vector<std::string> sections_;  // lower case, in file order
};

}  // namespace vx

#endif
