// The stand-in PMAC communication library (motion/pmac_comm.h): a board's
// variable store, the board programs the instrument runs on it, its printed
// output and its interrupts. The axes are the virtual instrument's stage
// (sim/stage/stage_standin.h): motor m drives stage axis m - 1.
//
// What the programs do, on a scan every 2 ms while a board is open (the
// variables are those of motion/pmac_vars.hpp):
// - the action hand-shake: a request (P985 = 1) is taken as soon as its action
//   number (P983) is written after it, or at the next scan after that (never
//   with the number of an earlier request); the toggle (P986) changes
//   between 1 and 2, and the busy flag (P981 bit 0) stays set until the scan; while the stage says the programs are not running the toggle is 0 and
//   nothing is taken;
// - moves: a motor's go flag (id 63) starts a move to its target (id 50,
//   relative or absolute by id 53) at its velocity and acceleration (ids 51,
//   52), unless the hold flag (P28) is set; a home request (id 64) homes it;
// - the joystick mask (M1020) switches the stage's joystick per motor;
// - events: the kill switch prints 0x05 and a controller reset 0x03; these, a
//   pendant key (P996) and, while reports are on (P946), a position report every
//   100 ms (time-scaled) are posted in P995 and raise the interrupt; so does the
//   end of a move.
// Motor status, error, flags and position (ids 59, 58, 25, 67) are read from
// the stage whenever they are read. Text commands: 0x01 stops every motor,
// "&n A" the motors of coordinate system n (id 62), "DISPLAY ..." is shown,
// and a variable name answers its value; every answer ends in 0x06, after 0x05
// while the kill switch is pressed.
//
// A build with VEXA_PMAC_NO_CONFIGURE lacks PmacConfigure.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "motion/pmac_comm.h"
#include "platform/clock.hpp"
#include "platform/time_scale.hpp"
#include "platform/thread.hpp"
#include "sim/stage/stage_standin.h"
#include "sim/standin_export.hpp"

namespace {

constexpr int kMotors = 8;
constexpr std::uint32_t kScanMs = 2;
constexpr double kReportPeriodS = 0.1;
constexpr double kNoPosition = -2147483648.0;

using Key = std::pair<char, std::uint32_t>;

std::uint32_t motor_var(int m, int id)
{
    return static_cast<std::uint32_t>(1000 + 100 * m + id);
}

struct Board {
    bool open = false;
    std::map<Key, double> vars;
    std::map<Key, std::string> texts;
    std::deque<std::string> output;
    void *event = nullptr;
    std::uint32_t joystick = 0;
    std::array<bool, kMotors> moving{};
    bool killed = false;
    std::uint32_t resets = 0;
    std::uint32_t keys = 0;
    double last_report = 0;
    bool numbered = false;  // the action number written since the last request
    std::string display;

    double &var(char letter, std::uint32_t number) { return vars[{letter, number}]; }
};

struct Module {
    ~Module()
    {
        stopping = true;
        programs.join();
    }

    std::recursive_mutex lock;   // the boards, and a scan against a detach
    std::atomic<const vexa_stage_source *> source{nullptr};
    std::map<std::uint32_t, Board> boards;
    vx::platform::Thread programs;
    std::atomic<bool> stopping{false};
    bool running = false;
};

// Destroyed when the module is unloaded (or the process ends): the programs
// stop first.
Module &mod()
{
    static Module m;
    return m;
}

double seconds()
{
    return static_cast<double>(vx::platform::counter_ticks()) /
           static_cast<double>(vx::platform::counter_frequency());
}

void fire(const vexa_stage_source *s, Board &b)
{
    if (b.event != nullptr)
        s->signal(s->context, b.event);
}

void post(const vexa_stage_source *s, Board &b, int kind)
{
    b.var('P', 995) = kind;
    fire(s, b);
}

// The motor's state as its variables show it.
void mirror(const vexa_stage_source *s, Board &b, int m)
{
    vexa_stage_axis a{};
    const bool present = s->axis(s->context, m - 1, &a) == 0 && a.present != 0;
    b.var('P', motor_var(m, 59)) = present ? a.status : 4;
    b.var('P', motor_var(m, 58)) = present ? a.error : 267;
    b.var('P', motor_var(m, 67)) = present ? a.counts : kNoPosition;
    auto flags = static_cast<std::int32_t>(b.var('P', motor_var(m, 25)));
    flags = a.homed != 0 ? (flags | 0x400) : (flags & ~0x400);
    if (a.error == VEXA_STAGE_AT_LIMIT && (flags & 0x20000) == 0) {
        flags |= 0x20000;
        b.var('P', 21) = static_cast<double>(static_cast<std::int32_t>(b.var('P', 21)) | (1 << (m - 1)));
        b.var('P', 980) = 11;
        b.var('P', 981) = static_cast<double>(static_cast<std::int32_t>(b.var('P', 981)) | 0x800);
    }
    b.var('P', motor_var(m, 25)) = flags;
    const bool now_moving = present && a.status == VEXA_STAGE_MOVING;
    if (b.moving[static_cast<std::size_t>(m - 1)] && !now_moving)
        fire(s, b);
    b.moving[static_cast<std::size_t>(m - 1)] = now_moving;
}

void mirror_controller(const vexa_stage_source *s, Board &b)
{
    vexa_stage_controller c{};
    s->controller(s->context, &c);
    b.var('P', 27) = c.kill_switch != 0 ? 21 : 0;
    b.var('P', 1) = c.firmware_major;
    b.var('P', 2) = c.firmware_minor;
    b.var('P', 970) = c.config_major;
    b.var('P', 971) = c.config_minor;
    b.texts[{'M', 970}] = std::string(c.config_name, strnlen(c.config_name, sizeof c.config_name));
    if (c.programs == 0)
        b.var('P', 986) = 0;
    else if (b.var('P', 986) == 0)
        b.var('P', 986) = 1;
    if (c.kill_switch != 0 && !b.killed) {
        b.output.push_back("\x05");
        post(s, b, 5);
    }
    b.killed = c.kill_switch != 0;
    if (c.resets != b.resets) {
        b.resets = c.resets;
        b.output.push_back("\x03");
        post(s, b, 3);
    }
    if (c.keys != b.keys) {
        b.keys = c.keys;
        b.var('P', 996) = c.last_key;
        post(s, b, 2);
    }
}

// The joystick mask switches the stage's joystick of each motor whose bit
// changed; the programs do it as soon as the mask is written.
void apply_joystick(const vexa_stage_source *s, Board &b)
{
    const auto joystick = static_cast<std::uint32_t>(static_cast<std::int64_t>(b.var('M', 1020)));
    for (int m = 1; m <= kMotors; ++m) {
        const std::uint32_t bit = 1u << (m - 1);
        if ((joystick & bit) != (b.joystick & bit))
            s->joystick(s->context, m - 1, (joystick & bit) != 0 ? 1 : 0);
    }
    b.joystick = joystick;
}

void start_motion(const vexa_stage_source *s, Board &b);
void take_action(Board &b);

void scan(const vexa_stage_source *s, Board &b)
{
    mirror_controller(s, b);
    // Busy for one scan, then the action is done.
    b.var('P', 981) = static_cast<double>(static_cast<std::int32_t>(b.var('P', 981)) & ~1);
    take_action(b);
    start_motion(s, b);
    const double now = seconds();
    if (b.var('P', 946) != 0 && now - b.last_report >= kReportPeriodS * s->time_scale(s->context)) {
        b.last_report = now;
        if (b.var('P', 995) == 0)
            post(s, b, 1);
    }
}

// The hand-shake: a pending request is taken when the programs run.
void take_action(Board &b)
{
    if (b.var('P', 985) == 1 && b.numbered && b.var('P', 986) != 0) {
        b.var('P', 985) = 0;
        b.numbered = false;
        b.var('P', 982) = b.var('P', 983);
        b.var('P', 981) = static_cast<double>(static_cast<std::int32_t>(b.var('P', 981)) | 1);
        if (b.var('P', 983) == 5) {
            b.var('P', 21) = 0;
            b.var('P', 22) = 0;
        }
        b.var('P', 986) = b.var('P', 986) == 1 ? 2 : 1;
    }
}

// Moves, homings and the joystick: the programs take them as soon as they are
// written (and held moves when the hold is released).
void start_motion(const vexa_stage_source *s, Board &b)
{
    const bool hold = b.var('P', 28) != 0;
    apply_joystick(s, b);
    for (int m = 1; m <= kMotors; ++m) {
        const double velocity = b.var('P', motor_var(m, 51)) > 0 ? b.var('P', motor_var(m, 51)) : 20000.0;
        const double accel = b.var('P', motor_var(m, 52)) > 0 ? b.var('P', motor_var(m, 52)) : 400000.0;
        if (b.var('P', motor_var(m, 63)) == 1 && !hold) {
            b.var('P', motor_var(m, 63)) = 0;
            vexa_stage_axis a{};
            s->axis(s->context, m - 1, &a);
            double target = b.var('P', motor_var(m, 50));
            if (b.var('P', motor_var(m, 53)) != 1)
                target += a.counts;
            if (s->move(s->context, m - 1, target, velocity, accel) == 0)
                b.moving[static_cast<std::size_t>(m - 1)] = true;
        }
        if (b.var('P', motor_var(m, 64)) == 1) {
            b.var('P', motor_var(m, 64)) = 0;
            if (s->home(s->context, m - 1, velocity, accel) == 0)
                b.moving[static_cast<std::size_t>(m - 1)] = true;
        }
        mirror(s, b, m);
    }
}

void run_programs()
{
    Module &m = mod();
    while (!m.stopping.load()) {
        {
            std::lock_guard<std::recursive_mutex> guard(m.lock);
            const vexa_stage_source *s = m.source.load();
            if (s != nullptr) {
                for (auto &[number, board] : m.boards) {
                    if (board.open)
                        scan(s, board);
                }
            }
        }
        vx::platform::sleep_ms(kScanMs);
    }
}

// The open board and the attached stage, or nullptr.
template <typename Body>
std::int32_t with_board(std::uint32_t number, Body body)
{
    Module &m = mod();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    const vexa_stage_source *s = m.source.load();
    const auto it = m.boards.find(number);
    if (s == nullptr || it == m.boards.end() || !it->second.open)
        return 0;
    return body(*s, it->second);
}

bool is_motor_mirror(char letter, std::uint32_t number, int &motor)
{
    if (letter != 'P' || number < 1100 || number >= 1100 + 100 * kMotors)
        return false;
    motor = static_cast<int>((number - 1000) / 100);
    const std::uint32_t id = number % 100;
    return id == 25 || id == 58 || id == 59 || id == 67;
}

std::int32_t get(std::uint32_t board, char letter, std::uint32_t number, double &value)
{
    return with_board(board, [&](const vexa_stage_source &s, Board &b) -> std::int32_t {
        if (s.scripted(s.context, "PmacGetVariable") != 0)
            return 0;
        int m = 0;
        if (is_motor_mirror(letter, number, m))
            mirror(&s, b, m);
        value = b.var(letter, number);
        return 1;
    });
}

std::int32_t set(std::uint32_t board, char letter, std::uint32_t number, double value)
{
    return with_board(board, [&](const vexa_stage_source &s, Board &b) -> std::int32_t {
        if (s.scripted(s.context, "PmacSetVariable") != 0)
            return 0;
        b.var(letter, number) = value;
        start_motion(&s, b);
        // A request waits for its action number, the host's last write of it.
        if (letter == 'P' && number == 985)
            b.numbered = false;
        if (letter == 'P' && number == 983) {
            b.numbered = true;
            take_action(b);
        }
        return 1;
    });
}

std::int32_t copy_out(const std::string &text, char *out, std::uint32_t max)
{
    if (out == nullptr || max == 0)
        return -1;
    const std::size_t n = std::min<std::size_t>(text.size(), max - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<std::int32_t>(n);
}

std::string answer(const vexa_stage_source &s, Board &b, const std::string &command)
{
    if (command == "\x01") {
        s.stop(s.context, -1);
    } else if (command.size() > 1 && command[0] == '&') {
        const int cs = std::atoi(command.c_str() + 1);
        for (int m = 1; m <= kMotors; ++m) {
            if (static_cast<int>(b.var('P', motor_var(m, 62))) == cs)
                s.stop(s.context, m - 1);
        }
    } else if (command.rfind("DISPLAY ", 0) == 0) {
        b.display = command.substr(8);
    } else if (!command.empty() && std::strchr("PQIM", command[0]) != nullptr) {
        const Key key{command[0], static_cast<std::uint32_t>(std::strtoul(command.c_str() + 1, nullptr, 10))};
        const auto text = b.texts.find(key);
        if (text != b.texts.end())
            return text->second + "\x06";
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", b.vars[key]);
        return std::string(number) + "\x06";
    }
    vexa_stage_controller c{};
    s.controller(s.context, &c);
    return std::string(c.kill_switch != 0 ? "\x05" : "") + "\x06";
}

}  // namespace

STANDIN_EXPORT void VexaSimAttachStage(const vexa_stage_source *source)
{
    Module &m = mod();
    std::lock_guard<std::recursive_mutex> guard(m.lock);   // no scan runs past a detach
    m.source.store(source);
}

STANDIN_EXPORT int32_t OpenPmacDevice(uint32_t board)
{
    Module &m = mod();
    std::lock_guard<std::recursive_mutex> guard(m.lock);
    const vexa_stage_source *s = m.source.load();
    if (s == nullptr || board > 15 || s->scripted(s->context, "OpenPmacDevice") != 0)
        return 0;
    Board &b = m.boards[board];
    if (b.open)
        return 0;
    b.open = true;
    b.output.clear();
    vexa_stage_controller c{};
    s->controller(s->context, &c);
    b.killed = false;
    b.resets = c.resets;
    b.keys = c.keys;
    mirror_controller(s, b);
    for (int motor = 1; motor <= kMotors; ++motor)
        mirror(s, b, motor);
    s->session(s->context, 1);
    if (!m.running) {
        m.stopping = false;
        m.running = m.programs.start(&run_programs);
    }
    return 1;
}

STANDIN_EXPORT int32_t ClosePmacDevice(uint32_t board)
{
    Module &m = mod();
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m.lock);
        const auto it = m.boards.find(board);
        if (it == m.boards.end() || !it->second.open)
            return 0;
        const vexa_stage_source *s = m.source.load();
        if (s != nullptr && s->scripted(s->context, "ClosePmacDevice") != 0)
            return 0;
        it->second.open = false;
        it->second.event = nullptr;
        if (s != nullptr)
            s->session(s->context, -1);
        last = true;
        for (const auto &[number, b] : m.boards)
            last = last && !b.open;
    }
    if (last && m.running) {
        m.stopping = true;
        m.programs.join();
        m.running = false;
    }
    return 1;
}

STANDIN_EXPORT int32_t PmacGetVariableLong(uint32_t board, char type, uint32_t number, int32_t *value)
{
    double v = 0;
    if (value == nullptr || get(board, type, number, v) == 0)
        return 0;
    *value = static_cast<int32_t>(v);
    return 1;
}

STANDIN_EXPORT int32_t PmacGetVariableDouble(uint32_t board, char type, uint32_t number, double *value)
{
    return value != nullptr ? get(board, type, number, *value) : 0;
}

STANDIN_EXPORT int32_t PmacSetVariableLong(uint32_t board, char type, uint32_t number, int32_t value)
{
    return set(board, type, number, value);
}

STANDIN_EXPORT int32_t PmacSetVariableDouble(uint32_t board, char type, uint32_t number, double value)
{
    return set(board, type, number, value);
}

STANDIN_EXPORT int32_t PmacGetResponseA(uint32_t board, char *response, uint32_t max, const char *command)
{
    if (command == nullptr)
        return -1;
    std::int32_t n = -1;
    with_board(board, [&](const vexa_stage_source &s, Board &b) -> std::int32_t {
        n = copy_out(answer(s, b, command), response, max);
        return 1;
    });
    return n;
}

STANDIN_EXPORT int32_t PmacReadReady(uint32_t board)
{
    return with_board(board, [](const vexa_stage_source &, Board &b) -> std::int32_t {
        return b.output.empty() ? 0 : 1;
    });
}

STANDIN_EXPORT int32_t PmacGetLineA(uint32_t board, char *line, uint32_t max)
{
    std::int32_t n = 0;
    with_board(board, [&](const vexa_stage_source &, Board &b) -> std::int32_t {
        if (b.output.empty())
            return 0;
        n = copy_out(b.output.front(), line, max);
        b.output.pop_front();
        return 1;
    });
    return n;
}

STANDIN_EXPORT int32_t PmacINTRFireEventInit(uint32_t board, void *event, uint32_t)
{
    return with_board(board, [&](const vexa_stage_source &, Board &b) -> std::int32_t {
        b.event = event;
        return 1;
    });
}

STANDIN_EXPORT int32_t PmacINTRFuncCallInit(uint32_t, PmacInterruptFn, void *, uint32_t)
{
    return 0;
}

STANDIN_EXPORT void PmacINTRTerminate(uint32_t board)
{
    with_board(board, [](const vexa_stage_source &, Board &b) -> std::int32_t {
        b.event = nullptr;
        return 1;
    });
}

STANDIN_EXPORT void PmacFlush(uint32_t board)
{
    with_board(board, [](const vexa_stage_source &, Board &b) -> std::int32_t {
        b.output.clear();
        return 1;
    });
}

STANDIN_EXPORT int32_t PmacDownloadA(uint32_t, const char *, int32_t)
{
    return 0;
}

STANDIN_EXPORT void PmacAbortDownload(uint32_t) {}

STANDIN_EXPORT void PmacSetMaxDownloadErrors(uint32_t, uint32_t) {}

#ifndef VEXA_PMAC_NO_CONFIGURE
STANDIN_EXPORT int32_t PmacConfigure(uint32_t)
{
    return 1;
}
#endif
