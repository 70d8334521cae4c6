// The controller configuration file reader of the serial and PMAC families.
#include "motion/motion_config.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/directories.h"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/number_text.hpp"
#include "core/print.h"
#include "platform/file_handle.hpp"

namespace {

// Fills the axis model and the controller name and version of an mc_info record from a line-based
// configuration file. mc_read_config resets each axis and the name and version, then passes every
// line to a Reader. The Reader splits the line into words, finds the first word in the sorted
// keyword table by binary search, and stores values only for the keywords listed in kSpecial; any
// other known keyword only has to carry a value. An AXIS line opens the section that later axis
// keywords write into, and AXIS_COMP loads a correction file into two tables from the allocation
// hooks. Errors are counted, the first twenty are printed, reading stops at twenty, and any error
// makes the call return ERR_MC_CONFIG and free the correction tables.
constexpr int kLineSize = 512;
// Only this many errors are printed, and gave_up stops reading once the count reaches it.
constexpr int kMaxErrors = 20;
// The largest number of points one correction file may hold; one more point is reported as too
// long.
constexpr int kCorrectionMaxPoints = 100000;

// Sorted as the upper-case texts compare byte by byte.
constexpr const char *kKeywords[MC_CONFIG_KEYWORDS] = {
    "1/T", "ADC_REGISTER", "ADDR", "AF_ALLOWABLE_ERROR", "AF_AVERAGES", "AF_ENABLED",
    "AF_MAXDELTA", "AF_SCALAR", "ANGLE_STAGE", "AVG_CURR", "AVOID_HI", "AVOID_LO", "AXIS",
    "AXIS_COMP", "AXIS_GROUP", "BACKLASH", "BIAS", "CAN_CLOSED_LOOP", "COMMAND_OUTPUT_ADDRESS",
    "COMMUTATION_ENABLE", "COMMUTATION_PHASE_ANGLE", "COMMUTATION_POS_ADDR", "CONFIG", "COPY",
    "DAC_STROBE_WORD_1_4", "DAC_STROBE_WORD_5_8", "DEADBAND_GAIN_FACTOR", "DEADBAND_SIZE",
    "DIVISORS", "DRIVE_LOW", "DRIVE_OFF", "DRIVE_ON", "DRIVE_REV", "DRIVE_VCC", "EIB_DISABLE",
    "ENC_AXIS_NUM", "ENC_CTS_PER_COMMUTATION_CYCLES", "ENC_DECODE", "ENC_GATED_INDEX_SELECT",
    "ENC_INDEX_GATE_STATE", "ENC_REV", "ENC_STEPS", "ENC_TABLE", "EXPONENTIAL", "FILTER",
    "FILTERED_PARALLEL_POS", "FINE_RATE", "FIRST_PHASE_OFFSET", "FOLLOW_ERROR", "FOLLOW_WARN",
    "GOT_AXIS", "GOT_DRIVER", "GOT_ENCODER", "GOT_LIMITS", "HJOYSTICK", "HOME_ACCEL",
    "HOME_DIR", "HOME_LIMIT_POS", "HOME_LOC", "HOME_RATE", "HOME_TYPE", "HOME_ZERO",
    "HW_CLOCK_CTRL_1_4", "HW_CLOCK_CTRL_5_8", "INCREMENTAL", "INTEGRATED_ANALOG",
    "IN_POS_COUNT", "JOYSTICK", "LCDMI", "LEFT_H", "LEFT_V", "LIMIT_DELAY", "LIMIT_LOC",
    "LIMIT_POL", "LJOYSTICK", "MAN_ACCEL", "MAN_RATE", "MAN_REV", "MAN_SS_RATE", "MAX_CHANGE",
    "MAX_PHASE_FREQ", "MICROSTEP", "MOTOR_MODE", "MOTOR_NUM", "MOTOR_TYPE", "MS_AUTOSTART",
    "MS_ENABLED", "MULT", "NAME", "NUM_COMMUTATION_CYCLES", "OUTPUT_INVERT_CTRL",
    "OUTPUT_MODE_SELECT", "PARALLEL_BIT", "PARALLEL_POS", "PARK_AIR_STAGE", "PARK_DELAY",
    "PARK_STAGE_ENABLED", "PD_PERCENT", "PD_TIME", "PEAK_CURR", "PHASE_CLOCK_FREQ",
    "PID_ACCEL_FF_GAIN", "PID_D1", "PID_D2", "PID_DER_GAIN", "PID_INT_GAIN", "PID_INT_MODE",
    "PID_N1", "PID_N2", "PID_PROP_GAIN", "PID_VEL_FF_GAIN", "PITCH_GEARRATIO", "PMAC_BOARD",
    "POWER_ON_PHASE_POS_ADDR", "POWER_UP_MODE", "PROG_ACCEL", "PROG_RATE", "PROG_REV",
    "PROG_SS_RATE", "RIGHT_H", "RIGHT_R", "RIGHT_V", "RJOYSTICK", "ROTARY_STAGE", "SCALE",
    "SCLK_TYPE", "SECOND_PHASE_OFFSET", "SERVO_CLOCK_FREQ", "SHIFT", "SIGNED", "SIZE",
    "STEPS_PER_REV", "STICK_CROSS", "STICK_DEAD", "STICK_K", "STOP_ACCEL", "SUM", "TIME_BASED",
    "TRAVEL", "VERSION", "VJOYSTICK", "ZSTOP_DIR", "ZT8_DISABLE", "Z_ENC_TYPE", "Z_RANGE",
};

// Byte order of the upper-case texts.
int compare_no_case(const char *a, const char *b)
{
    // Stops at the first differing character or at the shared terminator. Because a shorter text
    // ends with 0, "AXIS" sorts before "AXIS_COMP", which is the order kKeywords uses.
    for (;; ++a, ++b) {
        const int ca = std::toupper(static_cast<unsigned char>(*a));
        const int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// Which keywords the reader stores; Generic keywords are known but only checked for a value.
enum class Field {
    Generic,
    Name,
    Version,
    Config,
    Axis,
    GotAxis,
    Steps,
    Microstep,
    Pitch,
    Mult,
    GotLimits,
    HomeType,
    Travel,
    HomeZero,
    ProgRate,
    ProgAccel,
    Backlash,
    ZRange,
    MotorNum,
    CanClosedLoop,
    AxisComp,
};

// Links a keyword to the field it sets.
struct Special {
    const char *keyword;
    Field field;
};

// Looked up by exact strcmp against the upper-case spelling in kKeywords, so an entry spelled
// differently would quietly fall back to Generic.
constexpr Special kSpecial[] = {
    {"NAME", Field::Name},           {"VERSION", Field::Version},
    {"CONFIG", Field::Config},       {"AXIS", Field::Axis},
    {"GOT_AXIS", Field::GotAxis},    {"STEPS_PER_REV", Field::Steps},
    {"MICROSTEP", Field::Microstep}, {"PITCH_GEARRATIO", Field::Pitch},
    {"MULT", Field::Mult},           {"GOT_LIMITS", Field::GotLimits},
    {"HOME_TYPE", Field::HomeType},  {"TRAVEL", Field::Travel},
    {"HOME_ZERO", Field::HomeZero},  {"PROG_RATE", Field::ProgRate},
    {"PROG_ACCEL", Field::ProgAccel}, {"BACKLASH", Field::Backlash},
    {"Z_RANGE", Field::ZRange},      {"MOTOR_NUM", Field::MotorNum},
    {"CAN_CLOSED_LOOP", Field::CanClosedLoop}, {"AXIS_COMP", Field::AxisComp},
};

// A linear scan that is run once for each applied line, with the keyword index mc_config_keyword
// returned.
Field field_of(int keyword)
{
    for (const Special &s : kSpecial) {
        if (std::strcmp(s.keyword, kKeywords[keyword]) == 0)
            return s.field;
    }
    return Field::Generic;
}

// The words of a line after the keyword.
std::vector<std::string> words_of(const char *line)
{
    // Splits only on spaces and tabs, so "  AXIS\t0 X" gives {"AXIS", "0", "X"} and a blank line
    // gives no words.
    std::vector<std::string> words;
    const char *p = line;
    for (;;) {
        p += std::strspn(p, " \t");
        if (*p == '\0')
            break;
        const std::size_t n = std::strcspn(p, " \t");
        words.emplace_back(p, n);
        p += n;
    }
    return words;
}

// Succeeds only when the scan consumes the whole word and the value lies in [min, max]. On failure
// value is left unchanged.
bool whole_integer(const std::string &text, long long min, long long max, long long &value)
{
    std::int64_t v = 0;
    const char *end = text.data() + text.size();
    const char *after = vx::scan_integer(text.data(), end, v);
    if (after != end || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Like whole_integer, but it also refuses a value that is not finite.
bool whole_real(const std::string &text, double min, double max, double &value)
{
    double v = 0;
    const char *end = text.data() + text.size();
    const char *after = vx::scan_real(text.data(), end, v);
    if (after != end || !std::isfinite(v) || v < min || v > max)
        return false;
    value = v;
    return true;
}

// Accepts exactly one character from the set of axis letters; "x" or "XY" is refused.
bool valid_label(const std::string &text)
{
    return text.size() == 1 && std::strchr("abrABPRTXYZ", text[0]) != nullptr;
}

// Clears the caller's pointer, so a second release of the same table does nothing.
void release(mc_correction *&table)
{
    if (table != nullptr) {
        u_mem_free(table->points);
        u_mem_free(table);
        table = nullptr;
    }
}

// A table from the allocation hooks holding points, or nullptr.
mc_correction *make_table(const std::vector<mc_correction_point> &points)
{
    // The blocks are taken out of their holders only after both allocations succeed, and the table
    // then owns the point block.
    vx::HookPtr<mc_correction> table = vx::hook_alloc<mc_correction>(1);
    vx::HookPtr<mc_correction_point> block = vx::hook_alloc<mc_correction_point>(points.size());
    if (!table || !block)
        return nullptr;
    std::memcpy(block.get(), points.data(), points.size() * sizeof(mc_correction_point));
    table->count = static_cast<int32_t>(points.size());
    table->reserved = 0;
    table->points = block.release();
    return table.release();
}

// Reads a correction file; "" or the reason it cannot be used.
std::string read_correction(const std::string &name, mc_axis &axis)
{
    // Each line that is not blank and not a comment must hold exactly two finite reals. Both
    // columns must strictly increase, so the swapped table is also strictly increasing and valid
    // for move_correction. For example, (0, 0.1) and (10, 10.2) give the inverse (0.1, 0) and
    // (10.2, 10).
    const char *found = nullptr;
    if (u_find_file(name.c_str(), &found) != 0 || found == nullptr)
        return "Cannot find correction table " + name;
    vx::platform::FileHandle file = vx::platform::open_file_handle(found, "r");
    if (!file)
        return "Cannot open correction table " + name;
    std::vector<mc_correction_point> points;
    char line[kLineSize];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        const std::vector<std::string> w = words_of(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        double from = 0;
        double to = 0;
        if (w.size() != 2 || !whole_real(w[0], -DBL_MAX, DBL_MAX, from) ||
            !whole_real(w[1], -DBL_MAX, DBL_MAX, to))
            return "Bad point in correction table " + name;
        if (!points.empty() && (from <= points.back().from || to <= points.back().to))
            return "Correction table " + name + " is not strictly increasing";
        if (points.size() >= static_cast<std::size_t>(kCorrectionMaxPoints))
            return "Correction table " + name + " is too long";
        points.push_back({from, to});
    }
    if (points.size() < 2)
        return "Correction table " + name + " has fewer than 2 points";
    std::vector<mc_correction_point> inverse(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        inverse[i] = {points[i].to, points[i].from};
    // The old tables are dropped only after the whole file has parsed, so a bad file leaves the
    // axis' previous tables in place.
    release(axis.correction);
    release(axis.move_correction);
    axis.correction = make_table(points);
    axis.move_correction = make_table(inverse);
    // When either allocation fails, both tables are cleared, so an axis never keeps a correction
    // for one direction only.
    if (axis.correction == nullptr || axis.move_correction == nullptr) {
        release(axis.correction);
        release(axis.move_correction);
        return "Out of memory for correction table " + name;
    }
    return "";
}

// The tables must be released before the memset, which would otherwise lose their pointers. The
// record's pointers must therefore be null or come from the allocation hooks. Steps stays 0, so an
// axis without STEPS_PER_REV is later caught by finish.
void reset_axis(mc_axis &a)
{
    release(a.correction);
    release(a.move_correction);
    std::memset(&a, 0, sizeof a);
    a.microsteps = 1;
    a.pitch = 1.0f;
    a.rate_mult = 16;
    a.mode = MC_MODE_UNKNOWN;
    a.pos = MC_POS_UNKNOWN;
    a.pos_rep = FLT_MAX;
    a.zstop_distance = FLT_MAX;
    a.node_id = -1;
}

// Holds the parse state across lines: the current axis section, the line where each axis was
// opened, and the error count.
class Reader {
public:
    explicit Reader(mc_info *mc) : mc_(mc) {}

    // Applies one line (without its terminator).
    void line(int number, const char *text)
    {
        // The line number is kept first, so every message from this line, including an unknown
        // keyword, cites it.
        line_no_ = number;
        const std::vector<std::string> w = words_of(text);
        if (w.empty() || w[0][0] == '#')
            return;
        // The lookup ignores case, while apply receives the table's upper-case spelling for its
        // messages and for field_of.
        const int k = mc_config_keyword(w[0].c_str());
        if (k < 0) {
            bad("Unknown keyword " + w[0]);
            return;
        }
        const std::vector<std::string> values(w.begin() + 1, w.end());
        apply(kKeywords[k], field_of(k), values);
    }

    void bad(const std::string &what)
    {
        // Every error is counted, even the ones past the print limit, so errors() stays the true
        // total.
        ++errors_;
        if (errors_ <= kMaxErrors)
            u_print_hook()("-***- %s in Line %d of configuration file -***-\n", what.c_str(), line_no_);
    }

    // Checks that need the whole file.
    void finish()
    {
        // Only active axes are checked. The factor is steps × pitch × microsteps, as in the unit
        // rule, and a product of 0 or one that is not finite is reported against the axis' AXIS
        // line.
        for (int i = 0; i < MC_MAX_AXES; ++i) {
            const mc_axis &a = mc_->axis[i];
            if (a.active == 0)
                continue;
            const double factor = static_cast<double>(a.steps) * static_cast<double>(a.pitch) *
                                  static_cast<double>(a.microsteps);
            if (factor == 0.0 || !std::isfinite(factor)) {
                line_no_ = axis_line_[i];
                bad("Axis " + std::to_string(i) + " has no counts per unit (steps, pitch or microsteps)");
            }
        }
    }

    int errors() const { return errors_; }
    // True from the twentieth error on; mc_read_config then stops reading and skips finish.
    bool gave_up() const { return errors_ >= kMaxErrors; }

private:
    void apply(const char *keyword, Field field, const std::vector<std::string> &v)
    {
        const std::string name = keyword;
        // A value is required even for Generic keywords, so a known keyword standing alone on its
        // line is still an error.
        if (v.empty()) {
            bad("Missing value for " + name);
            return;
        }
        if (field == Field::Generic)
            return;
        // NAME, VERSION and CONFIG may appear anywhere; every other stored keyword needs an open
        // AXIS section.
        if (field == Field::Name || field == Field::Version || field == Field::Config) {
            controller(name, field, v);
            return;
        }
        if (field == Field::Axis) {
            open_axis(v);
            return;
        }
        if (axis_ < 0) {
            bad(name + " outside an AXIS section");
            return;
        }
        mc_axis &a = mc_->axis[axis_];
        long long i = 0;
        double d = 0;
        const std::string &first = v[0];
        // Both helpers read only the first value, so extra words after it are ignored, and they
        // report a bad value together with the keyword.
        auto integer = [&](long long min, long long max) {
            if (whole_integer(first, min, max, i))
                return true;
            bad("Invalid " + name + " value " + first);
            return false;
        };
        auto real = [&](double min, double max) {
            if (whole_real(first, min, max, d))
                return true;
            bad("Invalid " + name + " value " + first);
            return false;
        };
        switch (field) {
        case Field::GotAxis:
            if (integer(0, 1))
                a.active = static_cast<int16_t>(i);
            break;
        case Field::Steps:
            if (integer(1, 2147483647))
                a.steps = static_cast<int32_t>(i);
            break;
        case Field::Microstep:
            if (integer(1, 65535))
                a.microsteps = static_cast<uint16_t>(i);
            break;
        case Field::Pitch:
            // A zero pitch would give no counts per unit.
            if (real(-FLT_MAX, FLT_MAX)) {
                if (d == 0.0)
                    bad("Invalid " + name + " value " + first);
                else
                    a.pitch = static_cast<float>(d);
            }
            break;
        case Field::Mult:
            if (integer(1, 65535))
                a.rate_mult = static_cast<uint16_t>(i);
            break;
        case Field::GotLimits:
            if (integer(0, 1))
                a.limit_sw = static_cast<int16_t>(i);
            break;
        case Field::HomeType:
            if (integer(0, 32767))
                a.home_type = static_cast<int16_t>(i);
            break;
        // Needs two values with minimum ≤ maximum. Equal values are accepted, and they mean no
        // range check on the axis.
        case Field::Travel: {
            double lo = 0;
            double hi = 0;
            if (v.size() < 2 || !whole_real(v[0], -FLT_MAX, FLT_MAX, lo) ||
                !whole_real(v[1], -FLT_MAX, FLT_MAX, hi) || lo > hi) {
                bad("Invalid " + name + " values (minimum and maximum expected)");
            } else {
                a.min = static_cast<float>(lo);
                a.max = static_cast<float>(hi);
            }
            break;
        }
        case Field::HomeZero:
            if (real(-FLT_MAX, FLT_MAX))
                a.zero = static_cast<float>(d);
            break;
        case Field::ProgRate:
            if (integer(1, 0x3FFF))
                a.rate = static_cast<uint16_t>(i);
            break;
        case Field::ProgAccel:
            if (integer(1, 0x7FFF))
                a.accel = static_cast<int16_t>(i);
            break;
        case Field::Backlash:
            if (real(-FLT_MAX, FLT_MAX))
                a.backlash = static_cast<float>(d);
            break;
        case Field::ZRange:
            // The Z-stop distance must not be negative; without this keyword it stays FLT_MAX, the
            // family default.
            if (real(0, FLT_MAX))
                a.zstop_distance = static_cast<float>(d);
            break;
        case Field::MotorNum:
            if (integer(0, 32767))
                a.node_id = static_cast<int16_t>(i);
            break;
        // This sets node_id as MOTOR_NUM does, so whichever of the two comes last in the section
        // decides the node.
        case Field::CanClosedLoop:
            if (integer(1, 127)) {
                a.can_closed_loop = 1;
                a.node_id = static_cast<int16_t>(i);
            }
            break;
        case Field::AxisComp: {
            const std::string reason = read_correction(first, a);
            if (!reason.empty())
                bad(reason);
            break;
        }
        default:
            break;
        }
    }

    // NAME takes only a name, VERSION takes major and minor, and CONFIG takes a name followed by
    // major and minor. For example, "CONFIG stage 2 1" stores "stage" and 2.1. A CONFIG line whose
    // version is bad has already stored its name.
    void controller(const std::string &name, Field field, const std::vector<std::string> &v)
    {
        std::size_t next = 0;
        if (field == Field::Name || field == Field::Config) {
            // config_name holds 15 characters plus the terminator, so a 16-character name is
            // refused, not cut short.
            if (v[0].size() >= sizeof mc_->config_name) {
                bad(name + " " + v[0] + " is longer than 15 characters");
                return;
            }
            std::snprintf(mc_->config_name, sizeof mc_->config_name, "%s", v[0].c_str());
            next = 1;
        }
        if (field == Field::Name)
            return;
        long long major = 0;
        long long minor = 0;
        if (v.size() < next + 2 || !whole_integer(v[next], 0, 65535, major) ||
            !whole_integer(v[next + 1], 0, 65535, minor)) {
            bad("Invalid " + name + " values (major and minor version expected)");
            return;
        }
        mc_->config_major = static_cast<uint16_t>(major);
        mc_->config_minor = static_cast<uint16_t>(minor);
    }

    // Every failure sets axis_ to -1, so the keywords that follow are reported as outside a
    // section and do not land in the previous axis.
    void open_axis(const std::vector<std::string> &v)
    {
        long long n = 0;
        if (!whole_integer(v[0], 0, MC_MAX_AXES - 1, n)) {
            axis_ = -1;
            bad("Invalid axis number " + v[0]);
            return;
        }
        if (v.size() < 2 || !valid_label(v[1])) {
            axis_ = -1;
            bad(v.size() < 2 ? std::string("Missing axis letter") : "Invalid axis letter " + v[1]);
            return;
        }
        // Line numbers start at 1, so 0 in axis_line_ means the axis has not yet been opened.
        if (axis_line_[n] != 0) {
            axis_ = -1;
            bad("Axis " + v[0] + " is defined twice");
            return;
        }
        axis_ = static_cast<int>(n);
        axis_line_[n] = line_no_;
        mc_->axis[n].label = v[1][0];
        mc_->axis[n].active = 1;
    }

    mc_info *mc_;
    int line_no_ = 0;
    int errors_ = 0;
    int axis_ = -1;
    int axis_line_[MC_MAX_AXES] = {};
};

}  // namespace

// Binary search that relies on kKeywords being sorted in compare_no_case order. Returns the
// keyword's index, or -1 for null or unknown text.
extern "C" int mc_config_keyword(const char *word)
{
    if (word == nullptr)
        return -1;
    int lo = 0;
    int hi = MC_CONFIG_KEYWORDS - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compare_no_case(word, kKeywords[mid]);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// Frees both correction tables of one axis and clears their pointers.
extern "C" void mc_free_axis_corrections(mc_axis *axis)
{
    if (axis != nullptr) {
        release(axis->correction);
        release(axis->move_correction);
    }
}

// Frees the correction tables of all eight axes.
extern "C" void mc_free_corrections(mc_info *mc)
{
    if (mc == nullptr)
        return;
    for (mc_axis &a : mc->axis)
        mc_free_axis_corrections(&a);
}

extern "C" int mc_read_config(const char *path, mc_info *mc)
{
    if (path == nullptr || mc == nullptr)
        return ERR_INVALID_PARAM;
    // The reset happens before the file is opened, so even a path that cannot be opened leaves the
    // axes reset and the name and version cleared.
    for (mc_axis &a : mc->axis)
        reset_axis(a);
    std::memset(mc->config_name, 0, sizeof mc->config_name);
    mc->config_major = 0;
    mc->config_minor = 0;

    vx::platform::FileHandle file = vx::platform::open_file_handle(path, "r");
    if (!file) {
        u_print_hook()("-***- ERROR: Can't open file %s -***-\n", path);
        return ERR_CANT_OPEN_FILE;
    }
    int rc = 0;
    try {
        Reader reader(mc);
        char line[kLineSize];
        int number = 0;
        while (!reader.gave_up() && std::fgets(line, sizeof line, file.get()) != nullptr) {
            ++number;
            const std::size_t length = std::strlen(line);
            // A line that fills the 511-character buffer with no newline, before end of file, is
            // over-long. Its remainder is read away and discarded, and the empty line call only
            // sets the line number that the error message cites.
            if (length == sizeof line - 1 && line[length - 1] != '\n' && !std::feof(file.get())) {
                // The rest of an over-long line is not a line of its own.
                int c;
                while ((c = std::fgetc(file.get())) != EOF && c != '\n') {
                }
                reader.line(number, "");
                reader.bad("Line longer than 511 characters");
                continue;
            }
            line[std::strcspn(line, "\r\n")] = '\0';
            reader.line(number, line);
        }
        if (!reader.gave_up())
            reader.finish();
        // Any counted error fails the whole file. The non-table fields keep whatever was parsed,
        // and only the correction tables are freed.
        rc = reader.errors() > 0 ? ERR_MC_CONFIG : 0;
    } catch (const std::bad_alloc &) {
        // Allocation failures in the Reader's strings and vectors surface here as ERR_NO_MEM.
        rc = ERR_NO_MEM;
    }
    if (rc != 0)
        mc_free_corrections(mc);
    return rc;
}
