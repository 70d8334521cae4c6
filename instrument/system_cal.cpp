// The system calibration file: reader and writer over the calibration-file lexer.
//
// One table describes every keyword: its section, the kind of its value, its
// range, and how the value goes into sysInfo and comes out of it again. The
// reader and the writer both walk it, so a keyword the reader knows is always one
// the writer writes, in the form the reader reads.
//
// Decisions:
// - The lexer ends a word at a blank, not at a colon, so "keyword:" arrives as
//   one word: the reader takes the colon (and a section's closing bracket) off
//   and looks the rest up in the lexer's table.
// - A line that fails is reported, then skipped to its end; the read goes on
//   until 10 messages have been printed, and fails if there was any.
// - Texts that do not fit their member are errors of their line, never cut.
#include "instrument/system_cal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "can/can_defaults.h"
#include "core/atomic_write.hpp"
#include "core/calfile_lexer.h"
#include "core/directories.h"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/memory.h"
#include "core/number_text.hpp"
#include "acquisition/acquisition.h"
#include "instrument/sysinfo.h"
#include "platform/file_handle.hpp"

namespace {

// How a value is read and written. integer and real go through the lexer's range-checked readers,
// word is one lexer word kept as text, mac is one word parsed into six bytes, and pair is two
// integers with a "," word between them, both checked against the same min and max.
enum class Kind { integer, real, word, mac, pair };

// A value on its way between the file and the record.
struct Value {
    // Both halves of a pair. int64 holds every range bound in kSettings before store narrows the
    // value to its member.
    std::int64_t number[2] = {0, 0};
    double real = 0;
    std::string text;
    std::uint8_t mac[6] = {};
};

// One row per keyword. token is what sb_find_keyword returns for name, and section is the token of
// the section it belongs in. min and max bound integers and reals and are unused for words and
// MACs. store runs only after the whole line has been read and checked.
struct Setting {
    int token;
    const char *name;
    int section;
    Kind kind;
    double min;
    double max;
    std::size_t text_room;  // words: the member's size, terminator included
    void (*store)(sysInfo &, const Value &);
    // Fills the value for the writer; false when there is nothing to write.
    bool (*load)(const sysInfo &, Value &);
};

// Clears the whole member before copying, so the text is zero-terminated and no longer, earlier
// text survives. It relies on read_value having refused any text of text_room characters or more.
template <std::size_t N>
void store_text(char (&member)[N], const std::string &text)
{
    std::memset(member, 0, N);
    std::memcpy(member, text.data(), text.size());
}

// strnlen bounded by N reads the member even without a terminator. An empty member returns false,
// so the writer leaves that keyword out rather than writing an empty quoted word.
template <std::size_t N>
bool load_text(const char (&member)[N], Value &v)
{
    v.text.assign(member, strnlen(member, N));
    return !v.text.empty();
}

bool load_int(std::int64_t n, Value &v)
{
    v.number[0] = n;
    return true;
}

// nd_level is kept per light source and indexed by the current lightSource; a value at or beyond
// CAN_LIGHT_SOURCES falls back to slot 0. When reading, nd_level lands in the slot of the
// light_type read so far, so a file that sets both should give light_type first, as the writer
// does.
std::uint8_t light_index(const sysInfo &si)
{
    return si.can.lightSource < CAN_LIGHT_SOURCES ? si.can.lightSource : 0;
}

// The members are int32_t, uint16_t, uint8_t...: every value is range-checked
// against the table before it is narrowed.
#define INT_SETTING(tok, name, sec, lo, hi, member, type)                                                    \
    {tok, name, sec, Kind::integer, lo, hi, 0,                                                                 \
     [](sysInfo &si, const Value &v) { si.member = static_cast<type>(v.number[0]); },                          \
     [](const sysInfo &si, Value &v) { return load_int(si.member, v); }}

// Capability flags all live in [nodes] under can.required, each 0 or 1 in a uint8_t.
#define FLAG_SETTING(tok, name, member) INT_SETTING(tok, name, SB_TOK_NODES, 0, 1, can.required.member, std::uint8_t)

// Reals are narrowed to the member type. For the float z_pitch_divisor, the writer emits the
// float's own value widened back to double.
#define REAL_SETTING(tok, name, sec, lo, hi, member, type)                                                    \
    {tok, name, sec, Kind::real, lo, hi, 0,                                                                    \
     [](sysInfo &si, const Value &v) { si.member = static_cast<type>(v.real); },                               \
     [](const sysInfo &si, Value &v) {                                                                         \
         v.real = si.member;                                                                                   \
         return true;                                                                                          \
     }}

// Table order is the writer's order within each section. The reader accepts keywords in any order
// inside their section, and a keyword given twice keeps its last value.
const Setting kSettings[] = {
    INT_SETTING(SB_TOK_SYSTEM_TYPE, "system_type", SB_TOK_SYSTEM, 0, 99, sysType, std::int32_t),
    INT_SETTING(SB_TOK_INSTR_BOARD_TYPE, "instr_board_type", SB_TOK_SYSTEM, 0, 9, instrBdType, std::int32_t),
    {SB_TOK_INSTR_PORT, "instr_port", SB_TOK_SYSTEM, Kind::word, 0, 0, SYS_PORT_NAME_LEN,
     [](sysInfo &si, const Value &v) { store_text(si.board.portName, v.text); },
     [](const sysInfo &si, Value &v) { return load_text(si.board.portName, v); }},
    {SB_TOK_WAVE_MONITOR_PORT, "wave_monitor_port", SB_TOK_SYSTEM, Kind::word, 0, 0, SYS_PORT_NAME_LEN,
     [](sysInfo &si, const Value &v) { store_text(si.wm.portName, v.text); },
     [](const sysInfo &si, Value &v) { return load_text(si.wm.portName, v); }},
    INT_SETTING(SB_TOK_SLEEP_DELAY, "sleep_delay", SB_TOK_SYSTEM, 0, 65535, can.sleepDelay, std::uint16_t),
    {SB_TOK_CAN_BRIDGE_MAC, "can_bridge_mac", SB_TOK_SYSTEM, Kind::mac, 0, 0, 0,
     [](sysInfo &si, const Value &v) { std::memcpy(si.can.bridge->macAddress, v.mac, 6); },
     [](const sysInfo &si, Value &v) {
         // With no bridge record, or a first address byte of 255, there is nothing to write, and
         // can_bridge_mac is left out of the file.
         if (si.can.bridge == nullptr || si.can.bridge->macAddress[0] == 255)
             return false;
         std::memcpy(v.mac, si.can.bridge->macAddress, 6);
         return true;
     }},
    INT_SETTING(SB_TOK_PIFOC_MODE, "pifoc_mode", SB_TOK_SYSTEM, 0, 2, can.pifocMode, std::int32_t),
    INT_SETTING(SB_TOK_SCANNER_KIND, "scanner_kind", SB_TOK_SYSTEM, 0, 2, can.scanner.kind, std::int32_t),
    INT_SETTING(SB_TOK_RAMP_MUX, "ramp_mux", SB_TOK_SYSTEM, 0, 1, can.rampMux, std::int32_t),

    INT_SETTING(SB_TOK_CAMERA_TYPE, "camera_type", SB_TOK_CAMERA, 0, ACQ_NUM_CAMERA_TYPES - 1, cameraType,
                std::int32_t),
    INT_SETTING(SB_TOK_CAMERA_CONTROL, "camera_control", SB_TOK_CAMERA, 0, 1, camera.cameraControl, std::int32_t),
    INT_SETTING(SB_TOK_LIVE_MODE, "live_mode", SB_TOK_CAMERA, 0, 1, camera.liveMode, std::int32_t),
    {SB_TOK_BINNING, "binning", SB_TOK_CAMERA, Kind::integer, 1, 16, 0,
     [](sysInfo &si, const Value &v) {
         // One binning value sets every camera use. The writer reads it back from the measurement
         // use only.
         for (acq_camera_use &u : si.camera.use)
             u.binning = static_cast<std::int32_t>(v.number[0]);
     },
     [](const sysInfo &si, Value &v) { return load_int(si.camera.use[ACQ_USE_MEASURE].binning, v); }},
    {SB_TOK_SUBSAMPLING, "subsampling", SB_TOK_CAMERA, Kind::integer, 1, 16, 0,
     [](sysInfo &si, const Value &v) {
         for (acq_camera_use &u : si.camera.use)
             u.subsampling = static_cast<std::int32_t>(v.number[0]);
     },
     [](const sysInfo &si, Value &v) { return load_int(si.camera.use[ACQ_USE_MEASURE].subsampling, v); }},
    INT_SETTING(SB_TOK_FRAME_SKIP, "frame_skip", SB_TOK_CAMERA, 0, 1000, camera.use[ACQ_USE_MEASURE].frameSkip,
                std::int32_t),
    {SB_TOK_AOI_ORIGIN, "aoi_origin", SB_TOK_CAMERA, Kind::pair, 0, 65535, 0,
     [](sysInfo &si, const Value &v) {
         // Both coordinates share the row's 0-65535 range. A failure on either one leaves both
         // members untouched, because store runs only after the whole line has parsed.
         si.camera.aoiOriginX = static_cast<std::int32_t>(v.number[0]);
         si.camera.aoiOriginY = static_cast<std::int32_t>(v.number[1]);
     },
     [](const sysInfo &si, Value &v) {
         v.number[0] = si.camera.aoiOriginX;
         v.number[1] = si.camera.aoiOriginY;
         return true;
     }},

    INT_SETTING(SB_TOK_LIGHT_TYPE, "light_type", SB_TOK_LIGHT, 0, CAN_LIGHT_SOURCES - 1, can.lightSource,
                std::uint8_t),
    INT_SETTING(SB_TOK_AGC_TARGET, "agc_target", SB_TOK_LIGHT, 0, 255, can.agcTargetLevel, std::uint16_t),
    INT_SETTING(SB_TOK_AV_FLAG, "av_flag", SB_TOK_LIGHT, 0, 1, can.avFlag, std::uint8_t),
    {SB_TOK_ND_LEVEL, "nd_level", SB_TOK_LIGHT, Kind::integer, 0, 65535, 0,
     [](sysInfo &si, const Value &v) { si.can.ndwLevel[light_index(si)] = static_cast<std::uint16_t>(v.number[0]); },
     [](const sysInfo &si, Value &v) { return load_int(si.can.ndwLevel[light_index(si)], v); }},
    INT_SETTING(SB_TOK_LED_PWM_FREQUENCY, "led_pwm_frequency", SB_TOK_LIGHT, 0, 1000000, can.ledPwmFrequency,
                std::int32_t),
    INT_SETTING(SB_TOK_LED_SETUP, "led_setup", SB_TOK_LIGHT, 0, 255, can.ledSetup, std::int32_t),

    {SB_TOK_MOTION_CFG_FILE, "motion_cfg_file", SB_TOK_MOTION, Kind::word, 0, 0, SYS_MOTION_FILE_LEN,
     [](sysInfo &si, const Value &v) { store_text(si.motion.configFile, v.text); },
     [](const sysInfo &si, Value &v) { return load_text(si.motion.configFile, v); }},
    {SB_TOK_MOTION_DEVICE, "motion_device", SB_TOK_MOTION, Kind::word, 0, 0, SYS_MOTION_DEVICE_LEN,
     [](sysInfo &si, const Value &v) { store_text(si.motion.deviceSpec, v.text); },
     [](const sysInfo &si, Value &v) { return load_text(si.motion.deviceSpec, v); }},
    INT_SETTING(SB_TOK_MOTION_SYSTEM_ID, "motion_system_id", SB_TOK_MOTION, 0, 2147483647, motion.systemId,
                std::uint32_t),
    REAL_SETTING(SB_TOK_Z_PITCH_DIVISOR, "z_pitch_divisor", SB_TOK_MOTION, 0, 1e6, motion.zPitchDivisor, float),
    {SB_TOK_FKEY_LABEL, "fkey_label", SB_TOK_MOTION, Kind::word, 0, 0, SYS_MOTION_LABEL_LEN,
     [](sysInfo &si, const Value &v) { store_text(si.motion.fkeyLabel, v.text); },
     [](const sysInfo &si, Value &v) { return load_text(si.motion.fkeyLabel, v); }},
    INT_SETTING(SB_TOK_POSITION_INSTRUMENT, "position_instrument", SB_TOK_MOTION, 0, PI_TYPE_COUNT - 1,
                position.dmi.devType, std::int32_t),
    {SB_TOK_POSITION_PORT, "position_port", SB_TOK_MOTION, Kind::word, 0, 0, PI_PORT_NAME_LEN,
     [](sysInfo &si, const Value &v) { store_text(si.position.dmi.portName, v.text); },
     [](const sysInfo &si, Value &v) { return load_text(si.position.dmi.portName, v); }},
    INT_SETTING(SB_TOK_POSITION_DIRECTION, "position_direction", SB_TOK_MOTION, 0, 25, position.dmi.direction,
                std::int32_t),
    REAL_SETTING(SB_TOK_POSITION_RESOLUTION, "position_resolution", SB_TOK_MOTION, 0, 1e9,
                 position.dmi.resolution, double),
    INT_SETTING(SB_TOK_POSITION_CHANNEL, "position_channel", SB_TOK_MOTION, 0, 15, position.dmi.channel,
                std::int32_t),
    INT_SETTING(SB_TOK_Z_REFERENCE, "z_reference", SB_TOK_MOTION, 0, 1, position.zReference, std::uint8_t),

    INT_SETTING(SB_TOK_ZOOM_TYPE, "zoom_type", SB_TOK_ZOOM, 0, 2, can.zoomType, std::int32_t),
    INT_SETTING(SB_TOK_ZOOM_POSITIONS, "zoom_positions", SB_TOK_ZOOM, 0, CAN_ZOOM_POSITIONS, can.numZoomPositions,
                std::int32_t),
    INT_SETTING(SB_TOK_TURRET_TYPE, "turret_type", SB_TOK_ZOOM, 0, 2, can.turretType, std::int32_t),
    INT_SETTING(SB_TOK_TURRET_POSITIONS, "turret_positions", SB_TOK_ZOOM, 0, 8, can.numTurretPositions,
                std::int32_t),

    FLAG_SETTING(SB_TOK_TRIPLE_PZT, "triple_pzt", triplePzt),
    FLAG_SETTING(SB_TOK_LARGE_APERTURE, "large_aperture", largeAperture),
    FLAG_SETTING(SB_TOK_ZOOM_DIFFUSER, "zoom_diffuser", zoomDiffuserDisk),
    FLAG_SETTING(SB_TOK_RING_SPOT_DIFFUSER, "ring_spot_diffuser", rsDiffuserDisk),
    FLAG_SETTING(SB_TOK_DUAL_BRUSH_MOTOR, "dual_brush_motor", dualBrushMotor),
    FLAG_SETTING(SB_TOK_FOCUS_ND_WHEEL, "focus_nd_wheel", focusNdWheel),
};

struct Section {
    int token;
    const char *name;
};
// This is also the writer's section order. Every section is written with its header and end line,
// even when it has no setting to write.
constexpr Section kSections[] = {{SB_TOK_SYSTEM, "system"}, {SB_TOK_CAMERA, "camera"}, {SB_TOK_LIGHT, "light"},
                                 {SB_TOK_MOTION, "motion"}, {SB_TOK_ZOOM, "zoom"},     {SB_TOK_NODES, "nodes"}};

// Returns nullptr for any token that is not a section; parse_section uses this to reject an
// ordinary keyword after "[".
const char *section_name(int token)
{
    for (const Section &s : kSections) {
        if (s.token == token)
            return s.name;
    }
    return nullptr;
}

// nullptr means the token is a lexer keyword with no row here, which parse_setting reports as an
// unexpected word.
const Setting *setting_of(int token)
{
    for (const Setting &s : kSettings) {
        if (s.token == token)
            return &s;
    }
    return nullptr;
}

// ---- reading ----------------------------------------------------------------

// The reader's place in the file.
struct Reader {
    std::FILE *file;
    int section = 0;       // 0: outside any section
    // Set only after system_type has been stored, so a malformed system_type line still leaves the
    // file incomplete.
    bool saw_system_type = false;
};

// The next word of the line, its colon or closing bracket taken off. Empty with
// end set at the end of the line or file (status cleared).
struct Word {
    std::string text;
    bool colon = false;
    bool bracket = false;
    bool end = false;
};

// Returns false only when the lexer fails, leaving status set. End of line and end of file become
// an end word with status cleared, so every caller meets a line's end the same way.
bool next_word(Reader &r, int &status, Word &w)
{
    w = Word{};
    vx::HookPtr<char> raw(sb_read_word(r.file, &status));
    if (status == ERR_EOL || status == ERR_EOF) {
        status = 0;
        w.end = true;
        return true;
    }
    if (status != 0 || raw == nullptr)
        return false;
    w.text = raw.get();
    // A carriage return alone (a blank line of a CR LF file) is no word.
    if (w.text.empty()) {
        w.end = true;
        return true;
    }
    // Only a trailing colon or bracket after at least one other character is taken off. "COM1:"
    // becomes COM1 with colon set, while a lone ":" or "]" stays as the word.
    if (w.text.size() > 1 && w.text.back() == ':') {
        w.colon = true;
        w.text.pop_back();
    } else if (w.text.size() > 1 && w.text.back() == ']') {
        w.bracket = true;
        w.text.pop_back();
    }
    return true;
}

// The line must end here.
bool expect_end(Reader &r, int &status, const char *after)
{
    // Called after every complete construct, so trailing text such as "binning: 2 3" fails the
    // line instead of being ignored.
    Word w;
    if (!next_word(r, status, w))
        return false;
    if (!w.end) {
        sb_cal_error("Unexpected \"%s\" after %s", w.text.c_str(), after);
        return false;
    }
    return true;
}

// Needs exactly 17 characters: six two-digit hex bytes, in either letter case, with ':' or '-'
// after each of the first five. For "0A-1b:2C:3d:4E:5f", byte 1 starts at offset 3 and reads 1*16
// + 11 = 27.
bool parse_mac(const std::string &text, std::uint8_t (&mac)[6])
{
    if (text.size() != 17)
        return false;
    for (int i = 0; i < 6; ++i) {
        std::int64_t byte = 0;
        const char *p = text.data() + 3 * i;
        for (int k = 0; k < 2; ++k) {
            const char c = p[k];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            byte = byte * 16 + digit;
        }
        // The last byte has no separator to check. The size check keeps every read, up to offset
        // 16, inside the text.
        if (i < 5 && p[2] != ':' && p[2] != '-')
            return false;
        mac[i] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

// A number through the lexer; the lexer reports a value out of range itself.
bool read_number(Reader &r, int &status, const Setting &s, std::int64_t &out)
{
    // The table's double bounds are cast to int for the lexer, which checks the range and prints
    // its own message when the number falls outside it.
    const int v = sb_read_int(r.file, &status, static_cast<int>(s.min), static_cast<int>(s.max));
    if (status == 0) {
        out = v;
        return true;
    }
    // Only a missing or non-numeric value gets a message here. Other failures return with their
    // status unchanged.
    if (status == ERR_EOF || status == ERR_SB_CALFILE_SYNTAX)
        sb_cal_error("Expected a whole number for %s", s.name);
    return false;
}

bool read_value(Reader &r, int &status, const Setting &s, Value &v)
{
    switch (s.kind) {
    case Kind::integer:
        return read_number(r, status, s, v.number[0]);
    case Kind::pair: {
        if (!read_number(r, status, s, v.number[0]))
            return false;
        // The comma must arrive as its own word, matching the writer's "X, Y" form.
        Word comma;
        if (!next_word(r, status, comma))
            return false;
        if (comma.end || comma.text != ",") {
            sb_cal_error("Expected \",\" between the two values of %s", s.name);
            return false;
        }
        return read_number(r, status, s, v.number[1]);
    }
    case Kind::real:
        // As with integers, the lexer checks min and max, and the value counts only when status is
        // 0.
        v.real = sb_read_double(r.file, &status, s.min, s.max);
        if (status == ERR_EOF || status == ERR_SB_CALFILE_SYNTAX)
            sb_cal_error("Expected a number for %s", s.name);
        return status == 0;
    case Kind::word:
    case Kind::mac: {
        Word w;
        if (!next_word(r, status, w))
            return false;
        if (w.end) {
            sb_cal_error("Missing value for %s", s.name);
            return false;
        }
        // A colon belongs to the value here ("COM1:" names a port).
        v.text = w.text + (w.colon ? ":" : w.bracket ? "]" : "");
        if (s.kind == Kind::mac) {
            if (!parse_mac(v.text, v.mac)) {
                sb_cal_error("\"%s\" is not a MAC address (XX:XX:XX:XX:XX:XX)", v.text.c_str());
                return false;
            }
            return true;
        }
        // text_room includes the terminator, so a text must be at least one character shorter. The
        // message gives that maximum: 7 when text_room is 8.
        if (v.text.size() >= s.text_room) {
            sb_cal_error("\"%s\" is longer than %d characters", v.text.c_str(), static_cast<int>(s.text_room - 1));
            return false;
        }
        return true;
    }
    }
    // Reached only for a Kind value outside the five enumerators.
    return false;
}

// A new bridge record for the MAC address, in its empty state.
bool ensure_bridge(sysInfo &info)
{
    // A second can_bridge_mac line reuses the existing record, so the last address read wins and
    // no second record is made.
    if (info.can.bridge != nullptr)
        return true;
    // Allocated through u_mem_alloc, so that the next sb_read_system_cal can release it with
    // u_mem_free.
    auto *bridge = static_cast<BridgeInfo *>(u_mem_alloc(sizeof(BridgeInfo)));
    if (bridge == nullptr)
        return false;
    can_bridge_info_init(bridge);
    info.can.bridge = bridge;
    return true;
}

bool parse_section(Reader &r, int &status)
{
    Word w;
    if (!next_word(r, status, w))
        return false;
    // The closing bracket is either glued to the name and taken off by next_word, or comes as a
    // separate keyword read below.
    bool closed = w.bracket;
    // Nothing is looked up at the line end. Any token section_name does not know, ordinary
    // keywords included, fails the line.
    const int token = w.end ? -1 : sb_find_keyword(w.text.c_str());
    if (section_name(token) == nullptr) {
        sb_cal_error("Expected a section name after \"[\"%s%s%s", w.end ? "" : ", found \"",
                     w.text.c_str(), w.end ? "" : "\"");
        return false;
    }
    // When the lexer itself failed, it has printed its message; the reader adds one only for a
    // wrong keyword read with status 0.
    if (!closed && sb_read_keyword(r.file, &status) != SB_TOK_RBRACKET) {
        if (status == 0)
            sb_cal_error("Expected \"]\" after \"[%s\"", section_name(token));
        return false;
    }
    // r.section changes only after the line is complete, so a malformed header leaves the reader
    // in its previous section.
    if (!expect_end(r, status, "the section name"))
        return false;
    r.section = token;
    return true;
}

bool parse_setting(Reader &r, int &status, sysInfo &info, const Word &keyword, int token)
{
    const Setting *s = setting_of(token);
    if (s == nullptr) {
        sb_cal_error("Expected a keyword, found \"%s\"", keyword.text.c_str());
        return false;
    }
    // Each keyword is accepted only in its own section, which keeps the reader's sections the same
    // as those the writer emits.
    if (s->section != r.section) {
        sb_cal_error("%s belongs in section [%s]", s->name, section_name(s->section));
        return false;
    }
    // Both "binning: 2" and "binning : 2" are accepted. The colon is either flagged on the keyword
    // word, or peeked and then consumed as its own token.
    if (!keyword.colon) {
        if (sb_peek_kind(r.file, &status) != SB_KIND_COLON) {
            sb_cal_error("Expected \":\" after %s", s->name);
            return false;
        }
        sb_read_keyword(r.file, &status);
    }
    Value v;
    if (!read_value(r, status, *s, v) || !expect_end(r, status, s->name))
        return false;
    // The bridge is created only once the whole line is valid. A failed allocation is signalled by
    // status alone, which read_file turns into an immediate ERR_NO_MEM.
    if (s->kind == Kind::mac && !ensure_bridge(info)) {
        status = ERR_NO_MEM;
        return false;
    }
    // Nothing is stored before this point, so a failing line leaves info as it was.
    s->store(info, v);
    if (token == SB_TOK_SYSTEM_TYPE)
        r.saw_system_type = true;
    return true;
}

// One line, up to (not including) its line feed. False when it failed; the
// lexer's or the reader's message has been printed, unless status says the
// allocator failed.
bool parse_line(Reader &r, int &status, sysInfo &info)
{
    Word w;
    if (!next_word(r, status, w))
        return false;
    // An end word first means the line held no word, such as a blank line.
    if (w.end)
        return true;
    const int token = sb_find_keyword(w.text.c_str());
    if (token < 0) {
        sb_cal_error("Unrecognized token \"%s\"", w.text.c_str());
        return false;
    }
    if (token == SB_TOK_LBRACKET)
        return parse_section(r, status);
    // end closes the current section and must stand alone on its line. A second end without a new
    // header fails, because the section is already 0.
    if (token == SB_TOK_END) {
        if (r.section == 0) {
            sb_cal_error("\"end\" outside a section");
            return false;
        }
        if (!expect_end(r, status, "\"end\""))
            return false;
        r.section = 0;
        return true;
    }
    if (r.section == 0) {
        sb_cal_error("%s outside a section", w.text.c_str());
        return false;
    }
    return parse_setting(r, status, info, w, token);
}

// Skips the rest of the line and its line feed; false at the end of the file.
bool next_line(std::FILE *file)
{
    // Reads raw bytes from wherever parse_line stopped. Anything a failing line left unread is
    // dropped, and a line that parsed is moved past its line feed the same way.
    for (int c; (c = std::getc(file)) != EOF;) {
        if (c == '\n')
            return true;
    }
    return false;
}

// Each line is parsed, then skipped to its end, until the file ends or SYS_CAL_MAX_ERRORS messages
// have been printed. A failing line usually prints two messages, its own and "Error in line N.",
// so about five failing lines end the read early.
int read_file(std::FILE *file, sysInfo &info)
{
    Reader r{file};
    for (int line = 1;; ++line) {
        // status starts at 0 for every line, so one line's failure does not carry into the next.
        int status = 0;
        if (!parse_line(r, status, info)) {
            // An allocation failure stops the read at once and prints no line message.
            if (status == ERR_NO_MEM)
                return ERR_NO_MEM;
            sb_cal_error("Error in line %d.", line);
        }
        if (sb_cal_error_count() >= SYS_CAL_MAX_ERRORS || !next_line(file))
            break;
    }
    // Any message at all fails the read, even when later lines parsed, so a partly filled info is
    // never returned with 0.
    if (sb_cal_error_count() > 0)
        return ERR_SB_CALFILE_INVALID;
    // Checked only for an otherwise clean file, so a file with errors returns
    // ERR_SB_CALFILE_INVALID instead.
    if (!r.saw_system_type) {
        sb_cal_error("No system_type in section [system]");
        return ERR_SB_CALFILE_INCOMPLETE;
    }
    return 0;
}

// ---- writing ----------------------------------------------------------------

bool writable_text(const std::string &text)
{
    // SB_WORD_MAX - 2 leaves room for the two double quotes the writer adds. A quote or line end
    // inside the text would end the quoted word early or split the line.
    return text.size() <= SB_WORD_MAX - 2 && text.find_first_of("\"\n\r") == std::string::npos;
}

// The value as the reader reads it; false when the text cannot be written.
bool format_value(const Setting &s, const Value &v, std::string &out)
{
    // 40 characters hold any int64 in decimal, a 17-digit real in general form, and the
    // 17-character MAC with its terminator.
    char number[40];
    switch (s.kind) {
    case Kind::integer:
        out.assign(number, vx::format_integer(number, v.number[0]));
        return true;
    case Kind::pair:
        // The buffer is reused for the second number after the first has been copied into out. The
        // ", " matches the comma word read_value expects.
        out.assign(number, vx::format_integer(number, v.number[0]));
        out += ", ";
        out.append(number, vx::format_integer(number, v.number[1]));
        return true;
    case Kind::real:
        // 17 significant digits let a double read back as the same value.
        out.assign(number, vx::format_general(number, v.real, 17));
        return true;
    case Kind::word:
        if (!writable_text(v.text))
            return false;
        out = "\"" + v.text + "\"";
        return true;
    case Kind::mac:
        // Written in upper case with ':'. parse_mac also takes lower case and '-', so a round trip
        // may change the spelling but not the bytes.
        std::snprintf(number, sizeof number, "%02X:%02X:%02X:%02X:%02X:%02X", v.mac[0], v.mac[1], v.mac[2],
                      v.mac[3], v.mac[4], v.mac[5]);
        out = number;
        return true;
    }
    return false;
}

// Once a write fails, the && chain skips every later write, and the result is ERR_CANT_WRITE_FILE.
// A text that cannot be formatted stops at once with ERR_INVALID_PARAM.
int write_file(std::FILE *file, const sysInfo &info)
{
    bool ok = std::fputs("# System calibration\n", file) >= 0;
    for (const Section &section : kSections) {
        ok = ok && std::fprintf(file, "\n[%s]\n", section.name) > 0;
        for (const Setting &s : kSettings) {
            Value v;
            // Rows are filtered by section on each pass, so a section's keywords come out in
            // kSettings order. A keyword left out keeps, on the next read, the empty state from
            // sys_info_init.
            if (s.section != section.token || !s.load(info, v))
                continue;
            std::string text;
            if (!format_value(s, v, text)) {
                sb_cal_write_error("%s: \"%s\" cannot be written", s.name, v.text.c_str());
                return ERR_INVALID_PARAM;
            }
            // The colon is glued to the keyword, the form next_word takes apart.
            ok = ok && std::fprintf(file, "%s: %s\n", s.name, text.c_str()) > 0;
        }
        ok = ok && std::fputs("end\n", file) >= 0;
    }
    return ok ? 0 : ERR_CANT_WRITE_FILE;
}

}  // namespace

extern "C" {

// info is reset before the file is even looked for. On any failure it is left empty, or filled by
// the lines read so far.
int sb_read_system_cal(sysInfo *info, const char *path)
{
    if (info == nullptr || path == nullptr)
        return ERR_INVALID_PARAM;
    // Freed before sys_info_init zeroes the pointer, which would otherwise lose the bridge record
    // a previous read created.
    u_mem_free(info->can.bridge);
    sys_info_init(info);
    const char *found = nullptr;
    // A nonzero u_find_file code is returned as it is. Success with no name found counts as
    // unreadable.
    if (const int rc = u_find_file(path, &found))
        return rc;
    if (found == nullptr)
        return ERR_CANT_READ_FILE;
    try {
        const std::string where = found;
        // Opened "rb", so carriage returns reach the lexer; next_word treats the empty word a lone
        // CR gives as a line end.
        vx::platform::FileHandle file = vx::platform::open_file_handle(where.c_str(), "rb");
        if (!file)
            return ERR_CANT_READ_FILE;
        // The reporter is reset for this file first, so sb_cal_error_count in read_file counts
        // only this read's messages.
        sb_cal_error_reset_file(where.c_str());
        return read_file(file.get(), *info);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}

int sb_write_system_cal(const sysInfo *info, const char *path)
{
    if (info == nullptr || path == nullptr)
        return ERR_INVALID_PARAM;
    // Reset before any message that write_file or this function may print.
    sb_cal_write_error_reset(path);
    try {
        vx::AtomicWriteOptions options;
        options.mode = "w";
        options.create_code = ERR_CANT_WRITE_FILE;
        const int rc = vx::write_file_atomically(path, options, [info](std::FILE *file) { return write_file(file, *info); });
        // Only ERR_CANT_WRITE_FILE gets this extra message. A text that cannot be written has
        // already been reported by write_file.
        if (rc == ERR_CANT_WRITE_FILE)
            sb_cal_write_error("cannot write the file");
        return rc;
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}

}  // extern "C"
