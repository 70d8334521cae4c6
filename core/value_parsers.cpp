// Line-field parsers of the configuration readers.
#include "core/value_parsers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

namespace {

constexpr const char *kDefaultDelimiters = " \t";

// Appends to a message buffer of U_PARSE_MESSAGE_SIZE bytes; a text that does not
// fit is cut, never written past the end.
class Message {
public:
    explicit Message(char *buffer) : buffer_(buffer)
    {
        if (buffer_ != nullptr)
            buffer_[0] = '\0';
    }

    template <typename... Args>
    void add(const char *format, Args... args)
    {
        if (buffer_ == nullptr)
            return;
        const std::size_t used = std::strlen(buffer_);
        if (used + 1 >= U_PARSE_MESSAGE_SIZE)
            return;
        if constexpr (sizeof...(Args) == 0)
            std::snprintf(buffer_ + used, U_PARSE_MESSAGE_SIZE - used, "%s", format);
        else
            std::snprintf(buffer_ + used, U_PARSE_MESSAGE_SIZE - used, format, args...);
    }

private:
    char *buffer_;
};

bool has_label(const char *label)
{
    return label != nullptr && label[0] != '\0';
}

// The next field; with a keyword the field must match it and the value is the
// field after it. Sets *skip when the keyword did not match (no message then).
char *next_field(char *line, const char *delimiters, const char *keyword, bool &mismatch)
{
    const char *delims = delimiters != nullptr ? delimiters : kDefaultDelimiters;
    mismatch = false;
    char *field = std::strtok(line, delims);
    if (field == nullptr || keyword == nullptr)
        return field;
    if (strxcmp(field, keyword) != 0) {
        mismatch = true;
        return nullptr;
    }
    return std::strtok(nullptr, delims);
}

// The reason and the expectation line common to both number parsers.
void explain_number(Message &msg, const char *reason, const char *label, const char *kind)
{
    msg.add(reason);
    msg.add("Expected");
    if (has_label(label))
        msg.add(" '%.40s'", label);
    msg.add(kind);
}

}  // namespace

extern "C" int u_next_int(char *line, const char *delimiters, const char *label, int min, int max,
                          const char *keyword, char *message, int *result)
{
    if (result == nullptr)
        return 0;
    *result = INT_MAX;
    Message msg(message);

    bool mismatch = false;
    const char *field = next_field(line, delimiters, keyword, mismatch);
    if (mismatch)
        return 0;
    const char *reason = nullptr;
    long long value = 0;
    if (field == nullptr) {
        reason = "Missing number.\n";
    } else {
        char *end = nullptr;
        errno = 0;
        value = std::strtoll(field, &end, 10);
        if (end == field)
            reason = "Not a number.\n";
        else if (*end != '\0')
            reason = "Extra characters after number.\n";
        // A value the result cannot hold is out of range even with open bounds.
        else if (errno == ERANGE || value < INT_MIN || value > INT_MAX ||
                 (min != INT_MIN && value < min) || (max != INT_MAX && value > max))
            reason = "Number out of range.\n";
    }
    if (reason == nullptr) {
        *result = static_cast<int>(value);
        return 1;
    }
    explain_number(msg, reason, label, " an integer value");
    if (min == INT_MIN)
        msg.add(" less than or equal to %d", max);
    else if (max == INT_MAX)
        msg.add(" greater than or equal to %d", min);
    else
        msg.add(" in the range [%d,%d]", min, max);
    msg.add("\n");
    return 0;
}

extern "C" int u_next_double(char *line, const char *delimiters, const char *label, double min,
                             double max, const char *keyword, char *message, double *result)
{
    if (result == nullptr)
        return 0;
    *result = HUGE_VAL;
    Message msg(message);

    bool mismatch = false;
    const char *field = next_field(line, delimiters, keyword, mismatch);
    if (mismatch)
        return 0;
    const bool min_open = min == -HUGE_VAL;
    const bool max_open = max == HUGE_VAL;
    const char *reason = nullptr;
    double value = 0;
    if (field == nullptr) {
        reason = "Missing number.\n";
    } else {
        char *end = nullptr;
        value = std::strtod(field, &end);
        // A NaN would pass every bound test; no configuration value means it.
        if (end == field || std::isnan(value))
            reason = "Not a number.\n";
        else if (*end != '\0')
            reason = "Extra characters after number.\n";
        else if ((!min_open && value < min) || (!max_open && value > max))
            reason = "Number out of range.\n";
    }
    if (reason == nullptr) {
        *result = value;
        return 1;
    }
    explain_number(msg, reason, label, " a floating point value");
    if (min_open)
        msg.add(" less than or equal to %g", max);
    else if (max_open)
        msg.add(" greater than or equal to %g", min);
    else if (std::isfinite(max))
        msg.add(" in the range [%g,%g]", min, max);
    msg.add("\n");
    return 0;
}

extern "C" int u_next_string(char *line, const char *delimiters, const char *label, int max_chars,
                             char *message, char *result)
{
    if (result == nullptr || max_chars < 2)
        return 0;
    result[0] = '\0';
    Message msg(message);

    bool mismatch = false;
    const char *field = next_field(line, delimiters, nullptr, mismatch);
    if (field != nullptr && std::strlen(field) <= static_cast<std::size_t>(max_chars)) {
        std::memcpy(result, field, std::strlen(field) + 1);
        return 1;
    }
    if (field == nullptr)
        msg.add("Missing string.\n");
    else
        msg.add("String longer than maximum of %d characters.\n", max_chars);
    if (has_label(label))
        msg.add("Expected %s,", label);
    else
        msg.add("Expected");
    msg.add(" a string of up to %d characters\n", max_chars);
    return 0;
}
