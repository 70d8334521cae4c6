// Lexer and error reporter of the system calibration file.
#include "core/calfile_lexer.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/memory.h"
#include "core/number_text.hpp"

namespace {

struct Keyword {
    const char *name;  // lower case
    int token;
};

// The vocabulary of the system calibration file, sorted by name in byte order
// (punctuation sorts before letters, '_' before them too). The file is a list of
// sections, "[camera]" and so on, each holding "keyword: value" lines and closed
// by "end":
//   [system]   system_type, instr_board_type, instr_port, wave_monitor_port,
//              sleep_delay, can_bridge_mac (the bridge to use when several
//              answer), pifoc_mode, scanner_kind, ramp_mux
//   [camera]   camera_type, camera_control, live_mode, binning, subsampling,
//              frame_skip, aoi_origin (x, y)
//   [light]    light_type, agc_target, av_flag, nd_level, led_pwm_frequency,
//              led_setup
//   [motion]   motion_cfg_file, motion_device, motion_system_id, z_pitch_divisor,
//              fkey_label, position_instrument, position_port,
//              position_direction, position_resolution, position_channel,
//              z_reference
//   [zoom]     zoom_type, zoom_positions, turret_type, turret_positions
//   [nodes]    triple_pzt, large_aperture, zoom_diffuser, ring_spot_diffuser,
//              dual_brush_motor, focus_nd_wheel (1: the instrument needs it)
// instrument/system_cal.h gives each keyword's range and the member it fills.
// New keywords go in sorted place with a new token number.
constexpr Keyword kKeywords[] = {
    {",", SB_TOK_COMMA},
    {":", SB_TOK_COLON},
    {"[", SB_TOK_LBRACKET},
    {"]", SB_TOK_RBRACKET},
    {"agc_target", SB_TOK_AGC_TARGET},
    {"aoi_origin", SB_TOK_AOI_ORIGIN},
    {"av_flag", SB_TOK_AV_FLAG},
    {"binning", SB_TOK_BINNING},
    {"camera", SB_TOK_CAMERA},
    {"camera_control", SB_TOK_CAMERA_CONTROL},
    {"camera_type", SB_TOK_CAMERA_TYPE},
    {"can_bridge_mac", SB_TOK_CAN_BRIDGE_MAC},
    {"dual_brush_motor", SB_TOK_DUAL_BRUSH_MOTOR},
    {"end", SB_TOK_END},
    {"fkey_label", SB_TOK_FKEY_LABEL},
    {"focus_nd_wheel", SB_TOK_FOCUS_ND_WHEEL},
    {"frame_skip", SB_TOK_FRAME_SKIP},
    {"instr_board_type", SB_TOK_INSTR_BOARD_TYPE},
    {"instr_port", SB_TOK_INSTR_PORT},
    {"large_aperture", SB_TOK_LARGE_APERTURE},
    {"led_pwm_frequency", SB_TOK_LED_PWM_FREQUENCY},
    {"led_setup", SB_TOK_LED_SETUP},
    {"light", SB_TOK_LIGHT},
    {"light_type", SB_TOK_LIGHT_TYPE},
    {"live_mode", SB_TOK_LIVE_MODE},
    {"motion", SB_TOK_MOTION},
    {"motion_cfg_file", SB_TOK_MOTION_CFG_FILE},
    {"motion_device", SB_TOK_MOTION_DEVICE},
    {"motion_system_id", SB_TOK_MOTION_SYSTEM_ID},
    {"nd_level", SB_TOK_ND_LEVEL},
    {"nodes", SB_TOK_NODES},
    {"pifoc_mode", SB_TOK_PIFOC_MODE},
    {"position_channel", SB_TOK_POSITION_CHANNEL},
    {"position_direction", SB_TOK_POSITION_DIRECTION},
    {"position_instrument", SB_TOK_POSITION_INSTRUMENT},
    {"position_port", SB_TOK_POSITION_PORT},
    {"position_resolution", SB_TOK_POSITION_RESOLUTION},
    {"ramp_mux", SB_TOK_RAMP_MUX},
    {"ring_spot_diffuser", SB_TOK_RING_SPOT_DIFFUSER},
    {"scanner_kind", SB_TOK_SCANNER_KIND},
    {"sleep_delay", SB_TOK_SLEEP_DELAY},
    {"subsampling", SB_TOK_SUBSAMPLING},
    {"system", SB_TOK_SYSTEM},
    {"system_type", SB_TOK_SYSTEM_TYPE},
    {"triple_pzt", SB_TOK_TRIPLE_PZT},
    {"turret_positions", SB_TOK_TURRET_POSITIONS},
    {"turret_type", SB_TOK_TURRET_TYPE},
    {"wave_monitor_port", SB_TOK_WAVE_MONITOR_PORT},
    {"z_pitch_divisor", SB_TOK_Z_PITCH_DIVISOR},
    {"z_reference", SB_TOK_Z_REFERENCE},
    {"zoom", SB_TOK_ZOOM},
    {"zoom_diffuser", SB_TOK_ZOOM_DIFFUSER},
    {"zoom_positions", SB_TOK_ZOOM_POSITIONS},
    {"zoom_type", SB_TOK_ZOOM_TYPE},
};

constexpr bool keywords_sorted()
{
    for (std::size_t i = 1; i < std::size(kKeywords); ++i) {
        if (!(std::string_view(kKeywords[i - 1].name) < std::string_view(kKeywords[i].name)))
            return false;
    }
    return true;
}
static_assert(keywords_sorted(), "the keyword table must stay sorted for the halving search");

// Halving search over the sorted table; -1 when the word is not there.
int find_keyword(const char *word)
{
    int low = 0;
    int high = static_cast<int>(std::size(kKeywords)) - 1;
    while (low <= high) {
        const int probe = low + (high - low) / 2;
        const int cmp = std::strcmp(kKeywords[probe].name, word);
        if (cmp == 0)
            return kKeywords[probe].token;
        if (cmp < 0)
            low = probe + 1;
        else
            high = probe - 1;
    }
    return -1;
}

// The reporters' state: the source named before the first message.
struct Reporter {
    int count = 0;
    std::string first_prefix;   // e.g. "Error(s) reading system calibration "
    std::string source;         // e.g. "file \"x.cal\":\n"
};

struct LexerState {
    Reporter reader;
    Reporter writer;
};

LexerState &state()
{
    static LexerState s{{0, "Error(s) reading system calibration ", "info:\n"},
                        {0, "Error writing system calibration file", ":\n"}};
    return s;
}

// Builds a reporter's source name; without memory for it the name is left out
// rather than letting an exception cross the C interface.
void set_source(Reporter &r, const char *prefix, const char *name, const char *suffix)
{
    r.count = 0;
    try {
        r.source = std::string(prefix) + name + suffix;
    } catch (const std::bad_alloc &) {
        r.source.clear();
    }
}

// Messages are cut at this length rather than overflowing anything.
constexpr std::size_t kMessageSize = 512;

U_PRINTF_LIKE(2, 0) void report(Reporter &r, const char *format, va_list args)
{
    char message[kMessageSize];
    std::vsnprintf(message, sizeof message, format, args);
    if (r.count == 0)
        u_print_hook()("%s%s%s\n", r.first_prefix.c_str(), r.source.c_str(), message);
    else
        u_print_hook()("%s%s%s\n", "", "", message);
    ++r.count;
}

void skip_blanks(FILE *file)
{
    int c;
    do {
        c = std::getc(file);
    } while (c == ' ' || c == '\t');
    if (c != EOF)
        std::ungetc(c, file);
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// The characters of a decimal number (sign, digits, point, exponent) taken from
// the file; the first character that does not belong stays in the file.
struct NumberText {
    char text[64] = "";
    std::size_t length = 0;
    bool too_long = false;

    void add(int c)
    {
        if (length + 1 < sizeof text)
            text[length++] = static_cast<char>(c);
        else
            too_long = true;
        text[length] = '\0';
    }
};

// False at end of file before any character.
bool collect_number(FILE *file, NumberText &number, bool real)
{
    skip_blanks(file);
    int c = std::getc(file);
    if (c == EOF)
        return false;
    auto take = [&]() {
        number.add(c);
        c = std::getc(file);
    };
    if (c == '+' || c == '-')
        take();
    while (is_digit(c))
        take();
    if (real) {
        if (c == '.') {
            take();
            while (is_digit(c))
                take();
        }
        if ((c == 'e' || c == 'E') && number.length > 0) {
            take();
            if (c == '+' || c == '-')
                take();
            while (is_digit(c))
                take();
        }
    }
    if (c != EOF)
        std::ungetc(c, file);
    return true;
}

// The collected text converted as a whole, on the locale-free path; false when it
// is no number, a part of it would be left over, or it is too large for its type
// (an integer saturates, a real becomes infinite).
template <typename T>
bool convert_number(const NumberText &number, T &value)
{
    if (number.length == 0 || number.too_long)
        return false;
    const char *end = number.text + number.length;
    if constexpr (std::is_integral_v<T>) {
        std::int64_t v = 0;
        if (vx::scan_integer(number.text, end, v) != end || v == INT64_MIN || v == INT64_MAX)
            return false;
        value = v;
        return true;
    } else {
        return vx::scan_real(number.text, end, value) == end && std::isfinite(value);
    }
}

// Every lexer call needs a file and a status to report through: without a status
// nothing can be said; without a file the status says ERR_BAD_PARAM, the core's
// code for a missing argument (unless a failure already stands there).
bool usable(FILE *file, int *status)
{
    if (status == nullptr)
        return false;
    if (file == nullptr) {
        if (*status == 0)
            *status = ERR_BAD_PARAM;
        return false;
    }
    return true;
}

}  // namespace

extern "C" int sb_find_keyword(const char *word)
{
    if (word == nullptr)
        return -1;
    char lower[SB_WORD_MAX + 1];
    std::size_t i = 0;
    for (; word[i] != '\0' && i < SB_WORD_MAX; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    if (word[i] != '\0')
        return -1;
    lower[i] = '\0';
    return find_keyword(lower);
}

extern "C" int sb_peek_kind(FILE *file, int *status)
{
    if (!usable(file, status))
        return SB_KIND_OTHER;
    if (*status != 0)
        return SB_KIND_OTHER;
    skip_blanks(file);
    const int c = std::getc(file);
    if (c == EOF)
        return SB_KIND_END;
    std::ungetc(c, file);
    if (c == '\n' || c == '\r' || c == '#')
        return SB_KIND_END;
    if (c == '-' || c == '.' || is_digit(c))
        return SB_KIND_NUMBER;
    if (std::isalpha(c))
        return SB_KIND_WORD;
    if (c == '[')
        return SB_KIND_SECTION;
    if (c == ':')
        return SB_KIND_COLON;
    return SB_KIND_OTHER;
}

extern "C" char *sb_read_word(FILE *file, int *status)
{
    if (!usable(file, status))
        return nullptr;
    if (*status != 0)
        return nullptr;
    skip_blanks(file);
    int c = std::getc(file);
    if (c == EOF) {
        *status = ERR_EOF;
        return nullptr;
    }
    if (c == '\n') {
        std::ungetc(c, file);
        *status = ERR_EOL;
        return nullptr;
    }
    if (c == '#') {
        *status = ERR_EOL;
        return nullptr;
    }

    char word[SB_WORD_MAX + 1];
    std::size_t length = 0;
    bool quoted = false;
    if (c == ',' || c == ':' || c == '[' || c == ']') {
        word[length++] = static_cast<char>(c);
    } else {
        if (c == '"')
            quoted = true;
        else if (c != '\r')
            word[length++] = static_cast<char>(c);
        // At most SB_WORD_MAX - 1 characters after the first; the rest of a longer
        // word is the next word.
        for (int read = 0; read < SB_WORD_MAX - 1; ++read) {
            c = std::getc(file);
            if (c == EOF) {
                if (quoted)
                    *status = ERR_EOF;
                break;
            }
            if (c == '\n') {
                std::ungetc(c, file);
                if (quoted)
                    *status = ERR_EOL;
                break;
            }
            if (c == '"' || (!quoted && (c == ' ' || c == '\t')))
                break;
            if (c != '\r')
                word[length++] = static_cast<char>(c);
        }
    }
    if (*status != 0)
        return nullptr;
    word[length] = '\0';
    auto *copy = static_cast<char *>(u_mem_alloc(length + 1));
    if (copy == nullptr) {
        *status = ERR_NO_MEM;
        return nullptr;
    }
    std::memcpy(copy, word, length + 1);
    return copy;
}

extern "C" int sb_read_keyword(FILE *file, int *status)
{
    if (!usable(file, status))
        return SB_TOK_ERROR;
    if (*status != 0)
        return SB_TOK_ERROR;
    const vx::HookPtr<char> word(sb_read_word(file, status));
    if (*status == ERR_EOF) {
        *status = 0;
        return SB_TOK_EOF;
    }
    if (*status == ERR_EOL) {
        *status = 0;
        return SB_TOK_EOL;
    }
    if (*status != 0 || word == nullptr)
        return SB_TOK_ERROR;
    int token = sb_find_keyword(word.get());
    if (token < 0) {
        sb_cal_error("Unrecognized token \"%s\"", word.get());
        *status = ERR_SB_CALFILE_SYNTAX;
        token = SB_TOK_UNKNOWN;
    }
    return token;
}

extern "C" int sb_read_int(FILE *file, int *status, int min, int max)
{
    if (!usable(file, status))
        return 0;
    if (*status != 0)
        return 0;
    NumberText number;
    if (!collect_number(file, number, false)) {
        *status = ERR_EOF;
        return 0;
    }
    // A number that an int cannot hold is no number of this file.
    std::int64_t v = 0;
    if (!convert_number(number, v) || v < INT32_MIN || v > INT32_MAX) {
        *status = ERR_SB_CALFILE_SYNTAX;
        return 0;
    }
    const int value = static_cast<int>(v);
    if (value < min || value > max) {
        sb_cal_error("%d out of range [%d,%d]", value, min, max);
        *status = ERR_SB_CALFILE_VALUE_RANGE;
        return 0;
    }
    return value;
}

extern "C" double sb_read_double_ex(FILE *file, int *status, double min, double max,
                                    int min_inclusive, int max_inclusive)
{
    if (!usable(file, status))
        return 0;
    if (*status != 0)
        return 0;
    NumberText number;
    if (!collect_number(file, number, true)) {
        *status = ERR_EOF;
        return 0;
    }
    double value = 0;
    if (!convert_number(number, value)) {
        *status = ERR_SB_CALFILE_SYNTAX;
        return 0;
    }
    const bool low_ok = min_inclusive ? value >= min : value > min;
    const bool high_ok = max_inclusive ? value <= max : value < max;
    if (!low_ok || !high_ok) {
        if (min_inclusive && max_inclusive)
            sb_cal_error("%g out of range [%g,%g]", value, min, max);
        else if (min_inclusive)
            sb_cal_error("%g out of range [%g,%g)", value, min, max);
        else if (max_inclusive)
            sb_cal_error("%g out of range (%g,%g]", value, min, max);
        else
            sb_cal_error("%g out of range (%g,%g)", value, min, max);
        *status = ERR_SB_CALFILE_VALUE_RANGE;
        return 0;
    }
    return value;
}

extern "C" double sb_read_double(FILE *file, int *status, double min, double max)
{
    return sb_read_double_ex(file, status, min, max, 1, 1);
}

extern "C" void sb_cal_error(const char *format, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    report(state().reader, format, args);
    va_end(args);
}

extern "C" void sb_cal_error_reset_file(const char *path)
{
    set_source(state().reader, "file \"", path ? path : "", "\":\n");
}

extern "C" void sb_cal_error_reset_info(const char *name)
{
    if (name != nullptr)
        set_source(state().reader, "info\n\"", name, "\":\n");
    else
        set_source(state().reader, "info:\n", "", "");
}

extern "C" int sb_cal_error_count(void)
{
    return state().reader.count;
}

extern "C" void sb_cal_write_error(const char *format, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    report(state().writer, format, args);
    va_end(args);
}

extern "C" void sb_cal_write_error_reset(const char *path)
{
    if (path != nullptr)
        set_source(state().writer, " \"", path, "\":\n");
    else
        set_source(state().writer, ":\n", "", "");
}
