// Line-field parsers of the configuration readers.
#include "core/value_parsers.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/bounded_text.hpp"
#include "core/number_text.hpp"
#include "core/text.h"

namespace {

// Used when the caller passes NULL delimiters.
constexpr const char *kDefaultDelimiters = " \t";

using Message = vx::BoundedText;

bool has_label(const char *label)
{
    return label != nullptr && label[0] != '\0';
}

// The next field; with a keyword the field must match it and the value is the
// field after it. Sets mismatch when the keyword did not match (no message then).
char *next_field(char *line, const char *delimiters, const char *keyword, bool &mismatch)
{
    const char *delims = delimiters != nullptr ? delimiters : kDefaultDelimiters;
    mismatch = false;
    // strtok writes a NUL after the field into line and remembers where it stopped. A NULL line
    // continues from there, which is how a caller reads a line's fields in successive calls. That
    // position is process state shared with every other strtok user.
    char *field = std::strtok(line, delims);
    if (field == nullptr || keyword == nullptr)
        return field;
    // The keyword is matched loosely, so "Ramp:" matches RAMP. On a mismatch the value field is
    // left unconsumed.
    if (strxcmp(field, keyword) != 0) {
        mismatch = true;
        return nullptr;
    }
    return std::strtok(nullptr, delims);
}

// What differs between the integer and the floating-point field: the unset
// value, the conversion with its checks, and the words of the explanation.
struct IntForm {
    using Value = int;
    // The leading blank is there because the text follows "Expected" or the quoted label directly.
    static constexpr const char *kKind = " an integer value";
    // INT_MAX marks a result left by a failed parse.
    static Value unset() { return INT_MAX; }

    // The reason the field is refused, or NULL with value set.
    static const char *convert(const char *field, int min, int max, int &value)
    {
        std::int64_t v = 0;
        // scan_integer skips leading white space and saturates at the 64-bit limits, so a huge
        // field still fails the range test below instead of wrapping.
        const char *end = vx::scan_integer(field, v);
        if (end == nullptr)
            return "Not a number.\n";
        // The number must reach the end of the field: "12x" is refused. Blanks around the field
        // were already removed by strtok.
        if (*end != '\0')
            return "Extra characters after number.\n";
        // A value the result cannot hold is out of range even with open bounds.
        if (v < INT_MIN || v > INT_MAX || (min != INT_MIN && v < min) || (max != INT_MAX && v > max))
            return "Number out of range.\n";
        // Example: with min INT_MIN and max 100, "3000000000" is refused as out of range, and "-5"
        // is accepted because INT_MIN leaves the lower end open.
        value = static_cast<int>(v);
        return nullptr;
    }

    static void bounds(Message &msg, int min, int max)
    {
        // INT_MIN and INT_MAX stand for open ends. When both ends are open, the first branch runs
        // and prints "less than or equal to 2147483647".
        if (min == INT_MIN)
            msg.add(" less than or equal to %d", max);
        else if (max == INT_MAX)
            msg.add(" greater than or equal to %d", min);
        else
            msg.add(" in the range [%d,%d]", min, max);
    }
};

struct DoubleForm {
    using Value = double;
    static constexpr const char *kKind = " a floating point value";
    // HUGE_VAL marks a result left by a failed parse.
    static Value unset() { return HUGE_VAL; }

    static const char *convert(const char *field, double min, double max, double &value)
    {
        double v = 0;
        // scan_real also accepts hexadecimal text and infinities, and it turns out-of-range text
        // into infinity or zero. An "inf" field therefore passes whenever max is HUGE_VAL.
        const char *end = vx::scan_real(field, v);
        // A NaN would pass every bound test; no configuration value means it.
        if (end == nullptr || std::isnan(v))
            return "Not a number.\n";
        if (*end != '\0')
            return "Extra characters after number.\n";
        // -HUGE_VAL and HUGE_VAL stand for open ends.
        if ((min != -HUGE_VAL && v < min) || (max != HUGE_VAL && v > max))
            return "Number out of range.\n";
        value = v;
        return nullptr;
    }

    static void bounds(Message &msg, double min, double max)
    {
        // When neither end is open and max is not finite, for example a NaN max, no bounds text is
        // added.
        if (min == -HUGE_VAL)
            msg.add(" less than or equal to %g", max);
        else if (max == HUGE_VAL)
            msg.add(" greater than or equal to %g", min);
        else if (std::isfinite(max))
            msg.add(" in the range [%g,%g]", min, max);
    }
};

template <typename Form>
int next_number(char *line, const char *delimiters, const char *label, typename Form::Value min,
                typename Form::Value max, const char *keyword, char *message,
                typename Form::Value *result)
{
    // With no result pointer nothing is parsed: no field is taken from line and no message is
    // written.
    if (result == nullptr)
        return 0;
    *result = Form::unset();
    // The explanation is built in message, bounded to U_PARSE_MESSAGE_SIZE bytes.
    Message msg(message, U_PARSE_MESSAGE_SIZE);

    bool mismatch = false;
    const char *field = next_field(line, delimiters, keyword, mismatch);
    // A keyword mismatch fails silently, and message gets nothing from this call.
    if (mismatch)
        return 0;
    typename Form::Value value{};
    const char *reason = field != nullptr ? Form::convert(field, min, max, value) : "Missing number.\n";
    if (reason == nullptr) {
        *result = value;
        return 1;
    }
    // Example: the field "abc" with label "gain" and bounds 0 and 10 gives "Not a
    // number.\nExpected 'gain' an integer value in the range [0,10]\n". The label is cut at 40
    // characters.
    msg.add("%s", reason);
    msg.add("Expected");
    if (has_label(label))
        msg.add(" '%.40s'", label);
    msg.add("%s", Form::kKind);
    Form::bounds(msg, min, max);
    msg.add("\n");
    return 0;
}

}  // namespace

extern "C" int u_next_int(char *line, const char *delimiters, const char *label, int min, int max,
                          const char *keyword, char *message, int *result)
{
    return next_number<IntForm>(line, delimiters, label, min, max, keyword, message, result);
}

extern "C" int u_next_double(char *line, const char *delimiters, const char *label, double min,
                             double max, const char *keyword, char *message, double *result)
{
    return next_number<DoubleForm>(line, delimiters, label, min, max, keyword, message, result);
}

extern "C" int u_next_string(char *line, const char *delimiters, const char *label, int max_chars,
                             char *message, char *result)
{
    // A max_chars below 2 is refused before any field is taken. result needs max_chars + 1 bytes,
    // because a field of exactly max_chars characters is copied with its terminator.
    if (result == nullptr || max_chars < 2)
        return 0;
    result[0] = '\0';
    Message msg(message, U_PARSE_MESSAGE_SIZE);

    bool mismatch = false;
    // Strings take no keyword, so mismatch is never set here.
    const char *field = next_field(line, delimiters, nullptr, mismatch);
    if (field != nullptr && std::strlen(field) <= static_cast<std::size_t>(max_chars)) {
        std::memcpy(result, field, std::strlen(field) + 1);
        return 1;
    }
    if (field == nullptr)
        msg.add("Missing string.\n");
    else
        msg.add("String longer than maximum of %d characters.\n", max_chars);
    // The wording here differs from the numeric fields: "Expected name, a string of up to 8
    // characters", with the label unquoted and uncut.
    if (has_label(label))
        msg.add("Expected %s,", label);
    else
        msg.add("Expected");
    msg.add(" a string of up to %d characters\n", max_chars);
    return 0;
}
