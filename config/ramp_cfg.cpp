// The ramp configuration file: reader, writer and the check against a ramp file.
#include "config/ramp_cfg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/atomic_write.hpp"
#include "core/c_boundary.hpp"
#include "core/errors.h"
#include "core/growing_array.hpp"
#include "core/number_text.hpp"
#include "core/print.h"
#include "core/trim.hpp"
#include "platform/file_handle.hpp"

namespace {

// Size of the buffer each line is read into and copied into by Fields; it is far above kMaxLine,
// so a line that passes the length check is never cut short.
constexpr int kLineSize = 512;
constexpr int kMaxLine = 200;   // a line of kMaxLine + 1 characters or more is fatal
// Once the Reporter has counted more than this many bad lines (the 21st), reading stops with
// ERR_CORRUPT_RAMP_CFG_FILE.
constexpr int kMaxErrors = 20;
// The accepted specs grow in steps of this many records.
constexpr int kGrowStep = 5;
// BTW1 to BTW4 are the only wavelength suffixes parse_spec accepts, and type_text writes a suffix
// back only in this range.
constexpr int kMinBtwIndex = 1;
constexpr int kMaxBtwIndex = 4;

constexpr const char *kTitle = "# Lumetrix Ramp Configuration File";
// Written after kTitle at the top of every file, and printed with kSampleLine when a read accepts
// no spec at all.
constexpr const char *kFormatBlock =
    "#\n"
    "# RT  = RampType: PMI, SWLI, BTW, or BTWX where X is a filter number\n"
    "# FN  = FileName: name of ramp data file or \"+\" if derived from previous\n"
    "# SL  = ScanLen: scan length in microns for SWLI or BTW ramps\n"
    "# CR  = CameraRate: frame rate in Hz\n"
    "# CI  = CameraInterlace: 1 if interlaced fields, otherwise 0\n"
    "# GS  = GrabSkip: (GrabSkip+1 specifies camera frame sampling)\n"
    "# FPF = FringesPerFrame: normal 0.125 or 0.25, subnyquist 0.75 or 1.25\n"
    "# RS  = RampSlope: nm/frm for SWLI or BTW ramps\n"
    "# OM  = ObjMag: nominal objective magnification, required for BTW ramps\n"
    "# SC  = ScanCal: factor near 1.0 to calibrate SWLI or BTW ramps\n"
    "# H   = Optional hide flag: 0 is normal, 1 to hide ramp from user\n"
    "#\n"
    "# RT    FN                     SL    CR   CI GS  FPF    RS       OM   SC      H";
constexpr const char *kSampleLine =
    " SWLI d10s81c25.b12345      010.20 025.00 00 00 0.250 081.0000 000.00 1.00000 0";

// Fields of one line, split at blanks and tabs (line ends too, so that the last
// field does not carry the newline). Works on a copy; the line keeps its text for
// the error report.
class Fields {
public:
    // snprintf copies at most kLineSize - 1 characters and always terminates the copy, so next()
    // can cut it in place.
    explicit Fields(const char *line) { std::snprintf(copy_, sizeof copy_, "%s", line); }

    // The next field, or NULL at the end of the line.
    const char *next()
    {
        // Skips separators, so runs of blanks or tabs between fields count as one; a line of only
        // separators yields no field.
        pos_ += std::strspn(pos_, " \t\r\n");
        if (*pos_ == '\0')
            return nullptr;
        char *start = pos_;
        pos_ += std::strcspn(pos_, " \t\r\n");
        // The separator after the field is overwritten with a terminator and skipped; at the end
        // of the copy pos_ stays on the final terminator, so later calls keep returning NULL.
        if (*pos_ != '\0')
            *pos_++ = '\0';
        return start;
    }

private:
    char copy_[kLineSize];
    char *pos_ = copy_;
};

// What went wrong with a line: the reason (already formatted) and the explanation.
struct LineError {
    // The reason carries no newline; Reporter::report adds the line number after it. The
    // explanation ends in its own newline.
    char reason[160] = "";
    char explanation[400] = "";
    // Never set by parse_spec; read_specs builds its own fatal errors and stops instead.
    bool fatal = false;
};

// A field that must begin with a number. Text after the number is ignored.
// Both read numbers as the C locale writes them, whatever the host's locale.
bool begins_with_number(const char *field, double &value)
{
    // Reset first, so a field with no number reports the value 0 in the error message.
    value = 0;
    return vx::scan_real(field, value) != nullptr;
}

// For example "5000000000" scans as 5,000,000,000: value becomes 2,147,483,647 for the message,
// and the result is false.
bool begins_with_int(const char *field, long &value)
{
    // Beyond 32 bits is no value of this file: refused, and shown clamped.
    std::int64_t v = 0;
    const bool number = vx::scan_integer(field, v) != nullptr;
    value = static_cast<long>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    return number && v >= INT32_MIN && v <= INT32_MAX;
}

// Narrowing that stays defined for values beyond the single range.
float to_float(double v)
{
    // Casting a double beyond the float range is undefined, so such values become signed infinity
    // instead; the range checks in parse_spec have already refused them.
    if (v > FLT_MAX)
        return HUGE_VALF;
    if (v < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(v);
}

int clamp_int(long v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

// Parses one specification line into spec; false with err filled on the first
// failing field.
bool parse_spec(const char *line, RampSpec &spec, LineError &err)
{
    // One name per field in line order; field_no indexes it, and after take() it is the 1-based
    // number shown in messages.
    static const char *const kNames[] = {"RampType",   "FileName",        "ScanLen",
                                         "CameraRate", "CameraInterlace", "GrabSkip",
                                         "FringesPerFrame", "RampSlope",  "ObjMag",
                                         "ScanCal",    "Hide"};
    Fields fields(line);
    spec = RampSpec{};
    int field_no = 0;
    const char *name = nullptr;
    const char *text = nullptr;

    // Takes the next field and names it; a missing field fills only the reason, with no
    // explanation.
    auto take = [&]() {
        name = kNames[field_no];
        ++field_no;
        text = fields.next();
        if (text == nullptr)
            std::snprintf(err.reason, sizeof err.reason, "Missing %s value (field %d)", name, field_no);
        return text != nullptr;
    };
    // The explanation formats are the literal texts of the checks below, each made
    // for the arguments these two pass.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    auto bad_real = [&](double v, const char *explanation_format, double a, double b) {
        std::snprintf(err.reason, sizeof err.reason, "Invalid %s value %g (field %d)", name, v, field_no);
        std::snprintf(err.explanation, sizeof err.explanation, explanation_format, name, a, b);
        return false;
    };
    // Every bad_int format may use at most the name and the two ints 0 and 100 passed here, as the
    // GrabSkip text does.
    auto bad_int = [&](long v, const char *explanation) {
        std::snprintf(err.reason, sizeof err.reason, "Invalid %s value %d (field %d)", name,
                      clamp_int(v), field_no);
        std::snprintf(err.explanation, sizeof err.explanation, explanation, name, 0, 100);
        return false;
    };
#pragma GCC diagnostic pop

    // RampType: judged on its first four characters.
    if (!take())
        return false;
    // Only the first four characters are compared, so "SWLIx" is still SWLI, while PMI must match
    // exactly.
    if (std::strncmp(text, "SWLI", 4) == 0) {
        spec.rampType = RAMP_TYPE_SWLI;
    } else if (std::strcmp(text, "PMI") == 0) {
        spec.rampType = RAMP_TYPE_PMI;
    } else if (std::strncmp(text, "BTW", 3) == 0) {
        spec.rampType = RAMP_TYPE_BTW;
        // Only the character after "BTW" is read: "BTW3" selects index 3, "BTW" leaves
        // wavelenSelect 0, "BTW0" and "BTW5" are refused.
        const char index = text[3];
        if (index != '\0') {
            if (index < '0' + kMinBtwIndex || index > '0' + kMaxBtwIndex) {
                std::snprintf(err.reason, sizeof err.reason,
                              "Invalid BTW wavelength index (field %d)", field_no);
                std::snprintf(err.explanation, sizeof err.explanation,
                              "Wavelength index must be an integer in the range [%d,%d]\n",
                              kMinBtwIndex, kMaxBtwIndex);
                return false;
            }
            spec.wavelenSelect = index - '0';
        }
    } else {
        std::snprintf(err.reason, sizeof err.reason, "Invalid %s value (field %d)", name, field_no);
        std::snprintf(err.explanation, sizeof err.explanation,
                      "Allowed %s values are SWLI, PMI, BTW, and BTWX\n"
                      "where X is a wavelength index in the range [%d,%d]\n",
                      name, kMinBtwIndex, kMaxBtwIndex);
        return false;
    }
    // The flags steer the per-type ranges of ScanLen, RampSlope, ObjMag and ScanCal below.
    const bool pmi = spec.rampType == RAMP_TYPE_PMI;
    const bool btw = spec.rampType == RAMP_TYPE_BTW;

    if (!take())
        return false;
    // fileName holds RAMP_CFG_FILE_NAME_MAX characters plus the terminator, so 80 fits and 81 is
    // refused.
    if (std::strlen(text) > RAMP_CFG_FILE_NAME_MAX) {
        std::snprintf(err.reason, sizeof err.reason, "%s is too long (field %d)", name, field_no);
        std::snprintf(err.explanation, sizeof err.explanation, "The %s may be up to %d characters\n",
                      name, RAMP_CFG_FILE_NAME_MAX);
        return false;
    }
    std::snprintf(spec.fileName, sizeof spec.fileName, "%s", text);

    double v = 0;
    long i = 0;

    if (!take())
        return false;
    // PMI needs exactly 0; SWLI and BTW need 0 < ScanLen < 1000, so 1000 itself fails.
    if (!begins_with_number(text, v) || !(pmi ? v == 0 : (v > 0 && v < 1000)))
        return bad_real(v,
                        "For PMI ramps, the %s value must be 0\n"
                        "For SWLI or BTW ramps, it must be greater than %g and less than %g (um)\n",
                        0, 1000);
    spec.scanLen = to_float(v);

    if (!take())
        return false;
    // Accepts 0 < CameraRate <= 50000.
    if (!begins_with_number(text, v) || !(v > 0 && v <= 50000))
        return bad_real(v, "The %s value must be greater than 0 and less than %g (Hz)\n", 50000, 0);
    spec.cameraRate = to_float(v);

    if (!take())
        return false;
    // The two checks share one branch, so a field with no number and an out-of-range integer get
    // the same message.
    if (!begins_with_int(text, i) || !(i == 0 || i == 1))
        return bad_int(i, "The %s value must be 0 or 1\n");
    spec.cameraInterlace = static_cast<int32_t>(i);

    if (!take())
        return false;
    // GrabSkip may be 0 through 99.
    if (!begins_with_int(text, i) || !(i >= 0 && i < 100))
        return bad_int(i, "The %s value must be greater than or equal to %d and less than %d\n");
    spec.grabSkip = static_cast<int32_t>(i);

    if (!take())
        return false;
    if (!begins_with_number(text, v) || !(v > 0 && v < 10))
        return bad_real(v, "The %s value must be greater than %g and less than %g\n", 0, 10);
    spec.fringesPerFrame = to_float(v);

    if (!take())
        return false;
    // PMI allows 0 <= RampSlope < 4000; other types need it above 0.
    if (!begins_with_number(text, v) || !((pmi ? v >= 0 : v > 0) && v < 4000))
        return bad_real(v,
                        "For PMI ramps, the %s value may be 0\n"
                        "For SWLI or BTW ramps, it must be greater than %g and less than %g (nm/frm)\n",
                        0, 4000);
    spec.rampSlope = to_float(v);

    if (!take())
        return false;
    // Only BTW requires a positive ObjMag; PMI and SWLI accept 0 up to below 1000.
    if (!begins_with_number(text, v) || !((btw ? v > 0 : v >= 0) && v < 1000))
        return bad_real(v,
                        "For PMI or SWLI ramps, the %s value may be 0\n"
                        "For BTW ramps, it must be greater than %g and less than %g\n",
                        0, 1000);
    spec.objMag = to_float(v);

    if (!take())
        return false;
    // SWLI and BTW need 0.5 < ScanCal < 1.5; 1.0 passes and 1.5 fails.
    if (!begins_with_number(text, v) || !(pmi ? v == 0 : (v > 0.5 && v < 1.5)))
        return bad_real(v,
                        "For PMI ramps, the %s value must be 0\n"
                        "For SWLI or BTW ramps, it must be greater than %g and less than %g\n",
                        0.5, 1.5);
    spec.scanCal = to_float(v);

    // Hide is optional: nothing, or a comment, after ScanCal means 0.
    name = kNames[field_no];
    ++field_no;
    text = fields.next();
    // Any field after ScanCal that starts with '#' ends the line as a comment and leaves hide at
    // 0.
    if (text == nullptr || text[0] == '#')
        return true;
    if (!begins_with_int(text, i) || !(i == 0 || i == 1))
        return bad_int(i, "The %s value must be blank, 0 or 1\n");
    spec.hide = static_cast<int32_t>(i);
    return true;
}

// Reports bad lines, the file named before the first one.
struct Reporter {
    const char *path;
    int errors = 0;

    // line NULL: the line's text is not shown.
    void report(const LineError &err, int line_no, const char *line)
    {
        // The file name is printed only before the first bad line, whatever number of lines
        // follow.
        const u_print_fn print = u_print_hook();
        if (errors == 0)
            print("Error reading ramp config file \"%s\"\n", path);
        ++errors;
        print("%s", err.reason);
        // The line comes from fgets and keeps its newline, so nothing is added after it.
        if (line != nullptr)
            print(" in line %d:\n  %s", line_no, line);
        else
            print(" in line %d\n", line_no);
        if (err.explanation[0] != '\0')
            print("%s", err.explanation);
    }
};

bool comment_line(const char *line)
{
    // Blank lines and lines whose first non-blank character is '#' are skipped and not counted as
    // specs.
    const std::string_view rest = vx::trim(line, " \t\r\n");
    return rest.empty() || rest.front() == '#';
}

// Declared ahead so ramp_cfg_read can call it before its definition.
int read_specs(const char *path, RampSpec **specs, int *count);

}  // namespace

extern "C" const char *ramp_type_name(int32_t type)
{
    if (type == RAMP_TYPE_SWLI)
        return "SWLI";
    // Types 1 to 5 and 11 to 15 all show as PMI, so the name cannot tell them apart.
    if ((type >= 1 && type <= 5) || (type >= 11 && type <= 15))
        return "PMI";
    if (type == RAMP_TYPE_BTW)
        return "BTW";
    if (type == 19)
        return "FR";
    return "?";
}

extern "C" int ramp_cfg_read(const char *path, RampSpec **specs, int *count)
{
    // A non-NULL *specs is refused, so any array the caller already holds is never replaced.
    if (path == nullptr || specs == nullptr || count == nullptr || *specs != nullptr)
        return ERR_INVALID_PARAM;
    return vx::guarded([&] { return read_specs(path, specs, count); });
}

namespace {

int read_specs(const char *path, RampSpec **specs, int *count)
{
    *count = 0;
    vx::platform::FileHandle file = vx::platform::open_file_handle(path, "r");
    if (!file) {
        u_print_hook()("Cannot open ramp config file \"%s\"\n", path);
        return ERR_CANT_OPEN_FILE;
    }

    Reporter reporter{path};
    vx::GrowingArray<RampSpec, kGrowStep> accepted;
    int seen = 0;
    int rc = 0;
    int line_no = 0;
    char line[kLineSize];
    // Reading continues after bad lines and stops only when rc is set by a fatal error.
    while (rc == 0 && std::fgets(line, sizeof line, file.get()) != nullptr) {
        ++line_no;
        // strlen counts the newline fgets keeps, so 200 characters plus a newline is 201 and stops
        // the read with no line shown.
        if (std::strlen(line) > static_cast<std::size_t>(kMaxLine)) {
            LineError err;
            std::snprintf(err.reason, sizeof err.reason, "Line longer than %d characters", kMaxLine);
            reporter.report(err, line_no, nullptr);
            rc = ERR_CORRUPT_RAMP_CFG_FILE;
            break;
        }
        if (comment_line(line))
            continue;
        // Counts every non-comment line, accepted or not, for the "Accepted m of n" message.
        ++seen;
        RampSpec spec;
        LineError err;
        // A line that fails to parse is reported and skipped; the records already accepted stay.
        if (parse_spec(line, spec, err)) {
            if (accepted.push(spec))
                continue;
            std::snprintf(err.reason, sizeof err.reason, "Out of memory");
            reporter.report(err, line_no, line);
            rc = ERR_NO_MEM;
            break;
        }
        reporter.report(err, line_no, line);
        if (reporter.errors > kMaxErrors) {
            u_print_hook()("Too many errors reading ramp config file \"%s\"\n", path);
            rc = ERR_CORRUPT_RAMP_CFG_FILE;
        }
    }

    // With nothing accepted, even a read that met no bad line fails, and the format block and
    // sample are printed to show the expected layout.
    if (accepted.count() == 0) {
        u_print_hook()("No acceptable ramp specs in ramp config file \"%s\"\n", path);
        u_print_hook()("Format description and sample:\n%s\n%s\n", kFormatBlock, kSampleLine);
        if (rc == 0)
            rc = ERR_CORRUPT_RAMP_CFG_FILE;
    } else if (rc == 0 && accepted.count() < seen) {
        // After a fatal stop nothing is accepted: the count would only mislead.
        u_print_hook()("Accepted %d of %d ramp specs in ramp config file \"%s\"\n", accepted.count(),
                       seen, path);
    }
    // On failure *specs is not set and *count keeps the 0 set at entry.
    if (rc != 0)
        return rc;
    *count = accepted.count();
    *specs = accepted.release();
    return 0;
}

}  // namespace

namespace {

// Eight bytes hold the longest text, "BTW" with one digit or "SWLI", plus the terminator.
void type_text(const RampSpec &spec, char (&out)[8])
{
    if (spec.rampType == RAMP_TYPE_SWLI)
        std::snprintf(out, sizeof out, "SWLI");
    else if (spec.rampType >= 1 && spec.rampType <= 15)
        std::snprintf(out, sizeof out, "PMI");
    else if (spec.rampType == RAMP_TYPE_BTW && spec.wavelenSelect >= kMinBtwIndex &&
             spec.wavelenSelect <= kMaxBtwIndex)
        std::snprintf(out, sizeof out, "BTW%d", spec.wavelenSelect);
    else if (spec.rampType == RAMP_TYPE_BTW)
        std::snprintf(out, sizeof out, "BTW");
    else
        std::snprintf(out, sizeof out, "XXX");
}

// " %-4s %-22s %6.2f %6.2f %2d %2d %5.3f %8.4f %6.2f %7.5f %1d\n", with the
// numbers formatted on the locale-free path.
std::string spec_line(const RampSpec &s)
{
    char type[8];
    type_text(s, type);
    char head[128];
    // The precision caps the name at the size of fileName, and %-22 pads shorter names to 22
    // columns.
    std::snprintf(head, sizeof head, " %-4s %-22.*s ", type, static_cast<int>(sizeof s.fileName), s.fileName);
    char ints[32];
    std::snprintf(ints, sizeof ints, " %2d %2d ", s.cameraInterlace, s.grabSkip);
    char hide[16];
    std::snprintf(hide, sizeof hide, " %1d\n", s.hide);
    const auto real = [](float v, int precision, int width) {
        return vx::format_fixed(static_cast<double>(v), precision, width);
    };
    // Each line ends in the newline supplied by the Hide part.
    return head + real(s.scanLen, 2, 6) + " " + real(s.cameraRate, 2, 6) + ints + real(s.fringesPerFrame, 3, 5) +
           " " + real(s.rampSlope, 4, 8) + " " + real(s.objMag, 2, 6) + " " + real(s.scanCal, 5, 7) + hide;
}

int write_specs(std::FILE *f, const RampSpec *specs, int count)
{
    std::string text = std::string(kTitle) + "\n" + kFormatBlock + "\n";
    // Ramps are written in groups (same type, file and camera rate), a blank line
    // before each group.
    const RampSpec *group = nullptr;
    const RampSpec *previous = nullptr;
    for (int i = 0; i < count; ++i) {
        const RampSpec &s = specs[i];
        // A new group starts when the type differs from the line before, the file name differs
        // from the group's first line, or the camera rate is more than 1 Hz from it; the first
        // spec always starts one.
        if (group == nullptr || s.rampType != previous->rampType ||
            std::strncmp(s.fileName, group->fileName, sizeof s.fileName) != 0 ||
            std::fabs(s.cameraRate - group->cameraRate) > 1) {
            text += "\n";
            group = &s;
        }
        text += spec_line(s);
        previous = &s;
    }
    // The whole file is built in memory and written in one call; a short write gives
    // ERR_CANT_WRITE_FILE.
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() ? 0 : ERR_CANT_WRITE_FILE;
}

}  // namespace

extern "C" int ramp_cfg_write(const char *path, const RampSpec *specs, int count)
{
    // A count of 0 is allowed and writes only the title and format block.
    if (path == nullptr || specs == nullptr || count < 0)
        return ERR_INVALID_PARAM;
    vx::AtomicWriteOptions options;
    options.mode = "w";
    options.create_code = ERR_CANT_OPEN_FILE;
    return vx::guarded([&]() -> int {
        return vx::write_file_atomically(path, options, [&](std::FILE *f) -> int { return write_specs(f, specs, count); });
    });
}

extern "C" int ramp_cfg_check(const RampSpec *spec, const rr_ramp_hdr_t *ramp)
{
    if (spec == nullptr || ramp == nullptr)
        return ERR_INVALID_PARAM;
    const u_print_fn print = u_print_hook();
    // Ramp types 1 to 15 form one family: a PMI spec matches any of them, other specs need the
    // exact type.
    const bool pmi_family = ramp->rampType >= 1 && ramp->rampType <= 15;
    const bool type_ok = pmi_family
        ? (spec->rampType == RAMP_TYPE_PMI || spec->rampType == ramp->rampType)
        : spec->rampType == ramp->rampType;
    if (!type_ok) {
        print("Error: mismatched rampType\n");
        return ERR_INVALID_PARAM;
    }
    // Camera rates may differ by up to 0.1 Hz: a spec of 25.0 passes a ramp of 25.05 and fails one
    // of 25.2.
    if (std::fabs(static_cast<double>(spec->cameraRate) - ramp->cameraRate) > 0.1) {
        print("Error: mismatched cameraRate\n");
        return ERR_INVALID_PARAM;
    }
    if (spec->cameraInterlace != ramp->cameraInterlace) {
        print("Error: mismatched cameraInterlace\n");
        return ERR_INVALID_PARAM;
    }
    if (spec->grabSkip != ramp->grabSkip) {
        print("Error: mismatched grabSkip\n");
        return ERR_INVALID_PARAM;
    }
    // FringesPerFrame, scanLen and rampSlope are compared exactly, with no tolerance.
    if (spec->fringesPerFrame != ramp->fringesPerFrame) {
        print("Error: mismatched fringesPerFrame\n");
        return ERR_INVALID_PARAM;
    }
    // For the PMI family the scan length and slope are not compared.
    if (pmi_family)
        return 0;
    if (spec->scanLen != ramp->scanLen) {
        print("Error: mismatched scanLen\n");
        return ERR_INVALID_PARAM;
    }
    if (spec->rampSlope != ramp->rampSlope) {
        print("Error: mismatched rampSlope\n");
        return ERR_INVALID_PARAM;
    }
    return 0;
}
