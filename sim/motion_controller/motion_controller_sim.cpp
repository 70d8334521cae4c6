/*
 * Simulates a six-axis serial motion controller that speaks a checksummed line protocol. The host
 * sends lines ending in '\n' whose last character is a checksum; every answer is framed as text,
 * checksum and '\r'. A ticker thread advances each axis along a trapezoid profile in scaled time,
 * copies the stage positions into the shared World, and sends deferred homing results and periodic
 * position reports. handle_line checks and applies one command under lock_, then writes an ACK or
 * NAK frame followed by any reply. One-shot test injections (NAK, silence, delay, garbage, split,
 * overlong, corrupt checksum, lines sent first, wrong axis) are used up by the next answered line.
 * answer_lock_ keeps ticker messages from landing between a command's ACK and its reply.
 */
#include "sim/motion_controller/motion_controller_sim.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/clock.hpp"
#include "sim/motion_controller/control_words.hpp"
#include "sim/serial/control_text.hpp"
#include "sim/stage/trapezoid.hpp"
#include "platform/time_scale.hpp"

namespace vx::sim {

namespace {

constexpr int kAxes = 6;
// Equals kAxes: an axis argument of 6 applies a command to all six axes.
constexpr int kAll = 6;
// A relative MV of exactly plus or minus this many counts on the z axis starts a seek, which ends
// at the z stop with error 18 instead of 19.
constexpr double kSeekCounts = 16777215.0;
// ST brakes ten times harder than the axis's configured acceleration.
constexpr double kStopFactor = 10.0;
// Reported by RP for an axis that is not present.
constexpr std::int32_t kUnknown = 0x0FFFFFFF;
constexpr int kTickMs = 2;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

// Keeps the low six bits of the byte sum and sets bit 6, so the checksum is always a character
// from 0x40 to 0x7F. Example: "RP" sums to 0xA2, which gives 0x62, 'b', so the frame is "RPb\r".
char checksum_of(const std::string &text)
{
    unsigned sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    return static_cast<char>((sum & 0x3Fu) | 0x40u);
}

// Real elapsed time in seconds; now() scales it.
double real_seconds()
{
    return static_cast<double>(platform::counter_ticks()) /
           static_cast<double>(platform::counter_frequency());
}

// Whole numbers after the mnemonic; false when a word is not one.
bool arguments(const std::string &text, std::vector<long long> &out)
{
    // Skips the two-letter mnemonic. Example: "MV 0 -500" yields {0, -500}, and "MV 0 5x" returns
    // false.
    std::istringstream in(text.substr(2));
    std::string word;
    while (in >> word) {
        char *end = nullptr;
        const long long v = std::strtoll(word.c_str(), &end, 10);
        if (end == nullptr || *end != '\0')
            return false;
        out.push_back(v);
    }
    return true;
}

}  // namespace

MotionControllerSim::MotionControllerSim(World &world) : world_(world)
{
    // start_ is set before the ticker starts, so simulated time begins near zero.
    start_ = real_seconds();
    for (Axis &a : axes_) {
        a.state.rate = 1000;
        a.state.accel = 100;
    }
    // Started last, once the axis defaults are in place, because the ticker reads axes_ straight
    // away.
    ticker_.start([this] { ticker(); });
}

MotionControllerSim::~MotionControllerSim()
{
    // The ticker writes to the line: it ends before the line closes.
    stopping_ = true;
    ticker_.join();
    stop();
}

double MotionControllerSim::now() const
{
    // Divides real elapsed seconds by the time scale; with a scale of 2, four real seconds count
    // as two simulated seconds.
    return (real_seconds() - start_) / platform::time_scale();
}

void MotionControllerSim::set_identity(const std::string &config_name, std::uint16_t major,
                                       std::uint16_t minor, std::uint16_t fw_major, std::uint16_t fw_minor)
{
    std::lock_guard<std::mutex> guard(lock_);
    config_name_ = config_name;
    config_major_ = major;
    config_minor_ = minor;
    fw_major_ = fw_major;
    fw_minor_ = fw_minor;
}

void MotionControllerSim::set_axis(int axis, const SimAxisConfig &config)
{
    if (axis < 0 || axis >= kAxes)
        return;
    // The stage position is read before lock_ is taken. With the new origin and zeroed counts, the
    // axis reads 0 at wherever the stage is now.
    const WorldState w = world_.snapshot();
    std::lock_guard<std::mutex> guard(lock_);
    Axis &a = axes_[static_cast<std::size_t>(axis)];
    a.config = config;
    a.origin = w.stage[static_cast<std::size_t>(axis)];
    a.state.counts = 0;
}

void MotionControllerSim::set_z_stop(int axis, double position)
{
    std::lock_guard<std::mutex> guard(lock_);
    z_axis_ = axis;
    z_stop_ = position;
}

void MotionControllerSim::set_homed(int axis)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (axis < 0 || axis >= kAxes)
        return;
    Axis &a = axes_[static_cast<std::size_t>(axis)];
    // Folds the counts into the origin so the world position stays the same: origin 5 with 2000
    // counts at 1000 counts per unit becomes origin 7 with 0 counts.
    a.origin += a.state.counts / a.config.counts_per_unit;
    a.state.counts = 0;
    a.state.homed = true;
}

void MotionControllerSim::nak_next(int count)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces any earlier count rather than adding to it; the same holds for silence_next.
    nak_ = count;
}

void MotionControllerSim::silence_next(int count)
{
    std::lock_guard<std::mutex> guard(lock_);
    silence_ = count;
}

void MotionControllerSim::delay_next(int ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    delay_ms_ = ms;
}

void MotionControllerSim::garbage_next(const std::string &bytes)
{
    std::lock_guard<std::mutex> guard(lock_);
    garbage_ = bytes;
}

void MotionControllerSim::split_next()
{
    std::lock_guard<std::mutex> guard(lock_);
    split_ = true;
}

void MotionControllerSim::overlong_next()
{
    std::lock_guard<std::mutex> guard(lock_);
    overlong_ = true;
}

void MotionControllerSim::corrupt_next()
{
    std::lock_guard<std::mutex> guard(lock_);
    corrupt_ = true;
}

void MotionControllerSim::unsolicited_before_next(const std::string &text)
{
    std::lock_guard<std::mutex> guard(lock_);
    before_.push_back(text);
}

void MotionControllerSim::wrong_axis_next()
{
    std::lock_guard<std::mutex> guard(lock_);
    wrong_axis_ = true;
}

void MotionControllerSim::stick_axis(int axis, bool stuck)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (axis >= 0 && axis < kAxes)
        axes_[static_cast<std::size_t>(axis)].stuck = stuck;
}

void MotionControllerSim::fail_homing(int axis, bool fail)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (axis >= 0 && axis < kAxes)
        axes_[static_cast<std::size_t>(axis)].fail_home = fail;
}

void MotionControllerSim::kill_switch(bool on)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        const double t = now();
        // Motion is brought up to now before the axes are halted, so positions include the travel
        // made until the switch. The axes stop at once, with no deceleration.
        update_locked(t);
        killed_ = on;
        for (Axis &a : axes_) {
            a.state.moving = false;
            a.state.velocity = 0;
            a.homing = false;
            a.seek = false;
            if (!on) {
                a.state.status = 2;
                a.state.error = 0;
            }
        }
    }
    // "EP" is sent only when the switch goes on, and only after lock_ is released.
    if (on)
        unsolicited("EP");
}

void MotionControllerSim::controller_reset()
{
    unsolicited("EL");
}

void MotionControllerSim::press_key(int key)
{
    bool on;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The key is reported only after the host has sent FE, and it is sent outside lock_.
        on = fkeys_on_;
    }
    if (on)
        unsolicited("RF " + std::to_string(key));
}

void MotionControllerSim::set_report_period(int ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    report_ms_ = ms;
}

void MotionControllerSim::joystick_deflect(int axis, double counts_per_second)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (axis < 0 || axis >= kAxes)
        return;
    // Travel at the old joystick rate is counted up to now before the rate changes. The new rate
    // moves the axis only while JE has it in joystick mode.
    update_locked(now());
    Axis &a = axes_[static_cast<std::size_t>(axis)];
    a.joy_rate = counts_per_second;
    a.joy_t = now();
}

void MotionControllerSim::unsolicited(const std::string &text)
{
    emit_raw(frame(text), false);
}

int MotionControllerSim::count(const std::string &mnemonic) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = counts_.find(mnemonic);
    return it == counts_.end() ? 0 : it->second;
}

int MotionControllerSim::naks_sent() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return naks_;
}

int MotionControllerSim::lines_received() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

std::vector<std::string> MotionControllerSim::commands() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
}

SimAxisState MotionControllerSim::axis(int axis) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (axis < 0 || axis >= kAxes)
        return {};
    return axes_[static_cast<std::size_t>(axis)].state;
}

std::string MotionControllerSim::fkey_label() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return label_;
}

bool MotionControllerSim::reports_on() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return reports_on_;
}

bool MotionControllerSim::wait_idle(int timeout_ms)
{
    // The timeout is in real milliseconds. The loop advances the simulation itself, so it works
    // whether or not the ticker has run.
    const double end = real_seconds() + timeout_ms / 1000.0;
    while (real_seconds() < end) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            update_locked(now());
            bool moving = false;
            // A stuck axis never finishes its move, so it is left out.
            for (const Axis &a : axes_)
                moving = moving || (a.state.moving && !a.stuck);
            if (!moving)
                return true;
        }
        platform::sleep_ms(1);
    }
    return false;
}

std::string MotionControllerSim::frame(const std::string &text) const
{
    return text + checksum_of(text) + '\r';
}

void MotionControllerSim::emit_raw(const std::string &bytes, bool split)
{
    // write_lock_ keeps two writers' bytes from interleaving on the line.
    std::lock_guard<std::mutex> guard(write_lock_);
    if (!split) {
        send(Bytes(bytes.begin(), bytes.end()));
        return;
    }
    // Split output goes one byte per millisecond, so the host receives it in pieces.
    for (char c : bytes) {
        send(Bytes{static_cast<std::uint8_t>(c)});
        platform::sleep_ms(1);
    }
}

void MotionControllerSim::on_bytes(const std::uint8_t *bytes, std::size_t count)
{
    pending_.append(reinterpret_cast<const char *>(bytes), count);
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end == std::string::npos)
            break;
        // The line keeps its checksum character; handle_line removes it.
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        handle_line(line);
    }
    // A host that never ends its line cannot fill the simulator's memory.
    if (pending_.size() > 4096)
        pending_.clear();
}

double MotionControllerSim::counts_per_second(const Axis &a) const
{
    // A rate_mult of 0 counts as 16. With rate 1000 and multiplier 16: 1000 × 8e6 / (16 × 32768) ≈
    // 15259 counts per second.
    const double mult = a.config.rate_mult != 0 ? a.config.rate_mult : 16;
    return a.state.rate * 8000000.0 / (mult * 32768.0);
}

double MotionControllerSim::accel_counts(const Axis &a) const
{
    const double mult = a.config.rate_mult != 0 ? a.config.rate_mult : 16;
    // A larger accel value gives a smaller acceleration, and 0 counts as 1. With accel 100 and
    // multiplier 16: 9.77e8 / 1600 = 610625.
    return 9.77e8 / (std::max<double>(a.state.accel, 1) * mult);
}

void MotionControllerSim::start_move_locked(int i, double target, double t, bool seek)
{
    Axis &a = axes_[static_cast<std::size_t>(i)];
    a.t0 = t;
    // Each move starts at rest from the current counts; the profile time is measured from t0.
    a.x0 = a.state.counts;
    a.v0 = 0;
    a.target = target;
    a.vmax = counts_per_second(a);
    a.acc = accel_counts(a);
    a.seek = seek;
    a.state.moving = true;
    a.state.status = 1;
    a.state.error = 0;
}

void MotionControllerSim::stop_locked(int i, double t, double decel_factor)
{
    Axis &a = axes_[static_cast<std::size_t>(i)];
    // The axis is advanced first, so the braking starts from its velocity at t.
    advance_locked(i, t);
    if (!a.state.moving)
        return;
    const double v = a.state.velocity;
    const double acc = accel_counts(a) * decel_factor;
    a.t0 = t;
    a.x0 = a.state.counts;
    a.v0 = v;
    a.acc = acc;
    // The target is the stopping distance v² / 2a ahead in the direction of travel. Example: v =
    // 15000 with a = 6106250 gives about 18.4 counts.
    a.target = a.state.counts + (v >= 0 ? 1 : -1) * v * v / (2 * acc);
    // A stopped homing move reports no FH line.
    a.homing = false;
    a.seek = false;
}

void MotionControllerSim::advance_locked(int i, double t)
{
    Axis &a = axes_[static_cast<std::size_t>(i)];
    // Joystick travel is linear in time and is added even when the axis is not moving or is stuck.
    if (a.state.joystick && a.joy_rate != 0) {
        a.state.counts += a.joy_rate * (t - a.joy_t);
        a.joy_t = t;
    }
    if (!a.state.moving || a.stuck)
        return;
    const double span = a.target - a.x0;
    // When the remaining span is zero, the direction comes from the starting velocity.
    const double dir = span != 0 ? (span > 0 ? 1.0 : -1.0) : (a.v0 >= 0 ? 1.0 : -1.0);
    double dist = 0;
    double speed = 0;
    bool done = false;
    // Gives the distance covered and the speed after the elapsed time of this segment, and whether
    // the segment is finished.
    trapezoid(t - a.t0, std::fabs(a.v0), std::fabs(span), a.vmax, a.acc, dist, speed, done);
    const double x = a.x0 + dir * dist;
    const double cpu = a.config.counts_per_unit;
    // Switches and sensors between where the axis was and where it got to.
    auto crossing = [&](double world_pos, double &at) {
        const double c = (world_pos - a.origin) * cpu;
        const double lo = std::min(a.state.counts, x);
        const double hi = std::max(a.state.counts, x);
        // Converts a switch's world position to counts and checks whether it lies between the old
        // and new counts in the direction of travel. Example: origin 0, 1000 counts per unit and
        // limit_max 5 put the switch at 5000 counts, so a step from 4990 to 5010 stops at 5000.
        if ((dir > 0 && c > a.state.counts - 1e-9 && c <= hi) || (dir < 0 && c < a.state.counts + 1e-9 && c >= lo)) {
            at = c;
            return true;
        }
        return false;
    };
    double at = 0;
    int error = 0;
    // The z stop is checked before the limits, so it wins when both are crossed. Limits are
    // ignored when limit_min equals limit_max, and only the limit ahead of the axis is checked.
    if (i == z_axis_ && crossing(z_stop_, at))
        error = a.seek ? 18 : 19;
    else if (a.config.limit_min != a.config.limit_max &&
             (crossing(dir > 0 ? a.config.limit_max : a.config.limit_min, at)))
        error = 18;
    // The axis stops exactly at the switch with status 3. A homing move that hits a switch fails.
    if (error != 0) {
        a.state.counts = at;
        a.state.velocity = 0;
        a.state.moving = false;
        a.state.status = 3;
        a.state.error = error;
        a.seek = false;
        if (a.homing) {
            a.homing = false;
            // Homing results go to later_ and the ticker sends them, so they never land inside an
            // answer.
            later_.push_back("FH " + std::to_string(i) + " 0");
        }
        return;
    }
    a.state.counts = x;
    a.state.velocity = dir * speed;
    if (!done)
        return;
    a.state.moving = false;
    a.state.velocity = 0;
    a.state.status = 2;
    if (a.homing) {
        a.homing = false;
        if (!a.fail_home) {
            // A successful homing makes the home position counts 0 while keeping the world
            // position.
            a.origin += a.state.counts / cpu;
            a.state.counts = 0;
            a.state.homed = true;
        }
        later_.push_back("FH " + std::to_string(i) + (a.fail_home ? " 0" : " 1"));
    }
}

void MotionControllerSim::update_locked(double t)
{
    for (int i = 0; i < kAxes; ++i) {
        // Axes that are not present are left untouched.
        if (axes_[static_cast<std::size_t>(i)].config.present)
            advance_locked(i, t);
    }
    sync_world_locked();
}

void MotionControllerSim::sync_world_locked()
{
    std::array<double, 6> stage{};
    std::array<bool, 6> present{};
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        const Axis &a = axes_[i];
        present[i] = a.config.present;
        stage[i] = a.origin + a.state.counts / a.config.counts_per_unit;
    }
    // Only present axes are written, so world positions set for absent axes survive. World is
    // updated while lock_ is held.
    world_.update([&](WorldState &w) {
        for (std::size_t i = 0; i < stage.size(); ++i) {
            if (present[i])
                w.stage[i] = stage[i];
        }
    });
}

std::string MotionControllerSim::report_line_locked() const
{
    std::string text = "RP";
    for (const Axis &a : axes_) {
        // Counts are rounded to the nearest whole count, so 12.6 is reported as 13.
        const long long v = a.config.present ? std::llround(a.state.counts) : kUnknown;
        text.push_back(' ');
        text += std::to_string(v);
    }
    return text;
}

void MotionControllerSim::ticker()
{
    while (!stopping_) {
        std::vector<std::string> out;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const double t = now();
            update_locked(t);
            while (!later_.empty()) {
                out.push_back(later_.front());
                later_.pop_front();
            }
            // Reports follow simulated time, and only after PE. With a 100 ms period, a report
            // goes out once at least 0.1 simulated seconds have passed since the last one.
            if (reports_on_ && report_ms_ > 0 && t - last_report_ >= report_ms_ / 1000.0) {
                last_report_ = t;
                out.push_back(report_line_locked());
            }
        }
        if (!out.empty()) {
            // lock_ is released before answer_lock_ is taken, and handle_line takes them in the
            // other order, answer_lock_ first. Neither thread ever waits for answer_lock_ while
            // holding lock_.
            std::lock_guard<std::mutex> answered(answer_lock_);
            for (const std::string &text : out)
                unsolicited(text);
        }
        // Scaled like every device delay: at a fast time scale the simulation
        // is looked at more often in real time, as often in simulated time.
        platform::sleep_ms(kTickMs);
    }
}

void MotionControllerSim::handle_line(const std::string &line)
{
    std::string reply;
    bool nak = false;
    int delay = 0;
    std::string garbage;
    std::vector<std::string> before;
    bool split = false, overlong = false, corrupt = false;
    // Held through the delay and the write, so deferred messages queue up behind the whole answer.
    std::lock_guard<std::mutex> answering(answer_lock_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++lines_;
        const double t = now();
        update_locked(t);
        // Drops the checksum character. A line counts as framed only if it has at least a mnemonic
        // and a checksum, the checksum matches, and every argument is a whole number. FK is exempt
        // from the last rule because its argument is a label.
        const std::string text = line.empty() ? std::string() : line.substr(0, line.size() - 1);
        std::vector<long long> args;
        // A label is text; every other command has whole-number arguments.
        const bool framed = line.size() >= 3 && checksum_of(text) == line.back() &&
                            (text.compare(0, 2, "FK") == 0 || arguments(text, args));
        const std::string mn = framed ? text.substr(0, 2) : std::string();
        if (framed) {
            // Counted and logged before silence or NAK injection, so injected failures still
            // appear in count and commands.
            ++counts_[mn];
            commands_.push_back(text);
        }
        if (framed && silence_ > 0) {
            --silence_;
            // Nothing is sent, and the other one-shot injections stay pending for the next line.
            // An unframed line is never silenced; it gets a NAK.
            return;
        }
        nak = !framed;
        // An injected NAK skips the command, so it has no effect.
        if (!nak && nak_ > 0) {
            --nak_;
            nak = true;
        }
        // Bounds are inclusive; a missing argument fails too.
        auto arg = [&](std::size_t k, long long lo, long long hi, long long &v) {
            if (k >= args.size() || args[k] < lo || args[k] > hi)
                return false;
            v = args[k];
            return true;
        };
        auto each = [&](long long axis, auto fn) {
            for (int i = 0; i < kAxes; ++i) {
                // With kAll, every axis is changed, including axes that are not present.
                if (axis == kAll || axis == i)
                    fn(axes_[static_cast<std::size_t>(i)], i);
            }
        };
        auto reply_axis = [&](long long axis) {
            // The wrong-axis injection shows the next axis number, wrapping around, once; axis 5
            // is shown as 0.
            const long long shown = wrong_axis_ ? (axis + 1) % kAxes : axis;
            wrong_axis_ = false;
            return std::to_string(shown);
        };
        long long a = 0, v = 0;
        if (!nak) {
            if (mn == "AA" || mn == "AR" || mn == "AS") {
                // AS is checked the same way but changes nothing.
                nak = !arg(0, 0, kAll, a) || !arg(1, 1, 65535, v);
                if (!nak && mn != "AS")
                    each(a, [&](Axis &x, int) {
                        (mn == "AA" ? x.state.accel : x.state.rate) = static_cast<std::uint16_t>(v);
                    });
            } else if (mn == "MM") {
                // Mode 0 makes MV relative and mode 1 absolute.
                nak = !arg(0, 0, kAll, a) || !arg(1, 0, 1, v);
                if (!nak)
                    each(a, [&](Axis &x, int) { x.state.mode = static_cast<std::uint16_t>(v); });
            } else if (mn == "FE" || mn == "FD") {
                fkeys_on_ = mn == "FE";
            } else if (mn == "PE" || mn == "PD") {
                reports_on_ = mn == "PE";
                // Restarts the report period, so the first report comes one full period after PE.
                last_report_ = t;
            } else if (mn == "JE" || mn == "JD") {
                nak = !arg(0, 0, kAll, a);
                if (!nak)
                    each(a, [&](Axis &x, int i) {
                        // Joystick travel up to now is counted under the old setting. Only present
                        // axes can be put into joystick mode.
                        advance_locked(i, t);
                        x.state.joystick = mn == "JE" && x.config.present;
                        x.joy_t = t;
                    });
            } else if (mn == "MV") {
                // MV takes a single axis, since kAll is out of range, and an axis that is not
                // present gets a NAK.
                nak = !arg(0, 0, kAxes - 1, a) || !arg(1, INT32_MIN, INT32_MAX, v) ||
                      !axes_[static_cast<std::size_t>(a)].config.present;
                if (!nak) {
                    Axis &x = axes_[static_cast<std::size_t>(a)];
                    const bool seek = a == z_axis_ && x.state.mode == 0 &&
                                      std::fabs(static_cast<double>(v)) == kSeekCounts;
                    // A refused move still gets an ACK. The refusal shows only in status 5 and its
                    // error code, checked in this order: moving 12, joystick 22, absolute move
                    // while unhomed 17. A killed controller sets status 7 with no error.
                    if (killed_) {
                        x.state.status = 7;
                    } else if (x.state.moving) {
                        x.state.status = 5;
                        x.state.error = 12;
                    } else if (x.state.joystick) {
                        x.state.status = 5;
                        x.state.error = 22;
                    } else if (x.state.mode == 1 && !x.state.homed) {
                        x.state.status = 5;
                        x.state.error = 17;
                    } else {
                        const double target = x.state.mode == 1 ? static_cast<double>(v)
                                                                : x.state.counts + static_cast<double>(v);
                        start_move_locked(static_cast<int>(a), target, t, seek);
                    }
                }
            } else if (mn == "ST") {
                nak = !arg(0, 0, kAll, a);
                if (!nak)
                    each(a, [&](Axis &, int i) { stop_locked(i, t, kStopFactor); });
            } else if (mn == "RS" || mn == "RE") {
                reply = mn;
                for (const Axis &x : axes_) {
                    int s = x.state.status;
                    int e = x.state.error;
                    // What is reported can differ from the stored state: absent 4, killed 7 with
                    // error 21, joystick 6, and moving or stuck mid-move 1. The final field is the
                    // controller-wide error. Example: "RS 2 1 4 4 4 4 0".
                    if (!x.config.present) {
                        s = 4;
                    } else if (killed_) {
                        s = 7;
                        e = 21;
                    } else if (x.state.joystick) {
                        s = 6;
                    } else if (x.state.moving || (x.stuck && x.state.status == 1)) {
                        s = 1;
                    }
                    reply.push_back(' ');
                    reply += std::to_string(mn == "RS" ? s : e);
                }
                reply += killed_ ? " 21" : " 0";
            } else if (mn == "RP") {
                reply = report_line_locked();
            } else if (mn == "RR") {
                reply = "RR " + std::to_string(fw_major_) + " " + std::to_string(fw_minor_);
            } else if (mn == "RC") {
                reply = "RC " + config_name_ + " " + std::to_string(config_major_) + " " +
                        std::to_string(config_minor_);
            } else if (mn == "FK") {
                // The label is everything after "FK " and may contain spaces; a bare "FK" clears
                // it.
                label_ = text.size() > 3 ? text.substr(3) : std::string();
            } else if (mn == "HS" || mn == "GC") {
                nak = !arg(0, 0, kAxes - 1, a);
                if (!nak) {
                    const Axis &x = axes_[static_cast<std::size_t>(a)];
                    // GC reports counts per unit rounded to a whole number.
                    const long long value = mn == "HS" ? (x.state.homed ? 1 : 0)
                                                       : std::llround(x.config.counts_per_unit);
                    reply = mn + " " + reply_axis(a) + " " + std::to_string(value);
                }
            } else if (mn == "AP") {
                nak = !arg(0, 0, kAll, a) || !arg(1, 0, 1, v);
                if (!nak)
                    each(a, [&](Axis &x, int) { x.report_on = v != 0; });
            } else if (mn == "FH") {
                nak = !arg(0, 0, kAxes - 1, a) || !axes_[static_cast<std::size_t>(a)].config.present;
                if (!nak) {
                    Axis &x = axes_[static_cast<std::size_t>(a)];
                    x.state.homed = false;
                    // The home position is converted to counts against the current origin; homed
                    // stays false until the move ends.
                    const double home = (x.config.home - x.origin) * x.config.counts_per_unit;
                    start_move_locked(static_cast<int>(a), home, t, false);
                    x.homing = true;
                    // The move still runs, but its own result is dropped and a success for the
                    // next axis is queued.
                    if (wrong_axis_) {
                        wrong_axis_ = false;
                        x.homing = false;
                        later_.push_back("FH " + std::to_string((a + 1) % kAxes) + " 1");
                    }
                }
            } else if (mn == "ZH") {
                // Refused with a NAK when no z axis has been set.
                nak = !arg(0, 0, 0xFFFFFF, v) || z_axis_ < 0;
                if (!nak) {
                    Axis &x = axes_[static_cast<std::size_t>(z_axis_)];
                    // Only succeeds while the z axis is at rest on its z stop with error 18, as a
                    // seek leaves it. The counts become v - 0x7FFFFF, so 0x800000 gives 1, and the
                    // origin moves to keep the world position. Otherwise the reply is "ZH 1".
                    const bool at_stop = !x.state.moving && x.state.error == 18;
                    if (at_stop) {
                        const double world = x.origin + x.state.counts / x.config.counts_per_unit;
                        x.state.counts = static_cast<double>(v - 0x7FFFFF);
                        x.origin = world - x.state.counts / x.config.counts_per_unit;
                        x.state.homed = true;
                        x.state.status = 2;
                        x.state.error = 0;
                    }
                    reply = at_stop ? "ZH 0" : "ZH 1";
                }
            } else {
                // Unknown mnemonics get a NAK.
                nak = true;
            }
        }
        if (nak)
            ++naks_;
        // Every line answered, framed or not, uses up the one-shot injections.
        delay = std::exchange(delay_ms_, 0);
        garbage = std::exchange(garbage_, std::string());
        before = std::exchange(before_, {});
        split = std::exchange(split_, false);
        overlong = std::exchange(overlong_, false);
        corrupt = std::exchange(corrupt_, false);
    }
    // The delay runs after lock_ is released, so the simulation keeps advancing while the answer
    // waits.
    if (delay > 0)
        platform::sleep_ms(static_cast<std::uint32_t>(delay));
    std::string out;
    // Order on the line: unsolicited frames, then garbage, then the ACK or NAK and the reply.
    for (const std::string &b : before)
        out += frame(b);
    out += garbage;
    // An overlong frame replaces both the acknowledgement and the reply.
    if (overlong) {
        out += frame(std::string(300, 'Z'));
    } else {
        const std::string ack(1, nak ? kNak : kAck);
        std::string ack_line = frame(ack);
        // Flips the low bit of the checksum character; the frame is the ACK or NAK character, the
        // checksum, then '\r'.
        if (corrupt)
            ack_line[1] = static_cast<char>(ack_line[1] ^ 0x01);
        out += ack_line;
        if (!nak && !reply.empty())
            out += frame(reply);
    }
    // The whole answer goes out in one write unless splitting was asked for.
    emit_raw(out, split);
}

double MotionControllerSim::stage(int axis) const
{
    // Reads World directly, not from the axis counts.
    return axis >= 0 && axis < 8 ? world_.snapshot().stage[static_cast<std::size_t>(axis)] : 0.0;
}

void MotionControllerSim::set_stage(int axis, double position)
{
    if (axis < 0 || axis >= 8)
        return;
    // For a present axis, the next update recomputes the position from origin and counts, so the
    // value set here lasts only for absent axes.
    world_.update([&](WorldState &w) { w.stage[static_cast<std::size_t>(axis)] = position; });
}

std::string MotionControllerSim::control(const std::vector<std::string> &request)
{
    const Words &r = request;
    const std::string verb = r.empty() ? std::string() : r[0];
    // The integer at i, or nullopt.
    auto integer = [&](std::size_t i) -> std::optional<std::int64_t> {
        return i < r.size() ? number_of(r[i]) : std::nullopt;
    };
    auto real = [&](std::size_t i) -> std::optional<double> {
        return i < r.size() ? real_of(r[i]) : std::nullopt;
    };
    auto text = [&](std::size_t i) -> std::optional<std::string> {
        const std::optional<Bytes> b = i < r.size() ? bytes_of(r[i]) : std::nullopt;
        return b ? std::optional<std::string>(std::string(b->begin(), b->end())) : std::nullopt;
    };
    auto flag = [&](std::size_t i) { return integer(i).value_or(0) != 0; };
    const auto n1 = integer(1);
    const auto n2 = integer(2);
    // A first word that is missing or not a whole number gives -1, which the axis setters ignore.
    const int a = static_cast<int>(n1.value_or(-1));
    // Needs "set_axis AXIS PRESENT CPU MULT MIN MAX HOME"; a word that does not parse falls back
    // to its default.
    if (verb == "set_axis" && r.size() == 8) {
        SimAxisConfig c;
        c.present = flag(2);
        c.counts_per_unit = real(3).value_or(1000);
        c.rate_mult = static_cast<std::uint16_t>(integer(4).value_or(16));
        c.limit_min = real(5).value_or(0);
        c.limit_max = real(6).value_or(0);
        c.home = real(7).value_or(0);
        set_axis(a, c);
    } else if (verb == "set_z_stop" && r.size() == 3 && real(2)) {
        set_z_stop(a, *real(2));
    } else if (verb == "set_identity" && r.size() == 6 && text(1)) {
        set_identity(*text(1), static_cast<std::uint16_t>(n2.value_or(0)), static_cast<std::uint16_t>(integer(3).value_or(0)),
                     static_cast<std::uint16_t>(integer(4).value_or(0)), static_cast<std::uint16_t>(integer(5).value_or(0)));
    } else if (verb == "set_homed" && n1) {
        set_homed(a);
    } else if (verb == "nak_next" && n1) {
        nak_next(a);
    } else if (verb == "silence_next" && n1) {
        silence_next(a);
    } else if (verb == "delay_next" && n1) {
        delay_next(a);
    } else if (verb == "garbage_next" && text(1)) {
        garbage_next(*text(1));
    } else if (verb == "split_next") {
        split_next();
    } else if (verb == "overlong_next") {
        overlong_next();
    } else if (verb == "corrupt_next") {
        corrupt_next();
    } else if (verb == "unsolicited_before_next" && text(1)) {
        unsolicited_before_next(*text(1));
    } else if (verb == "wrong_axis_next") {
        wrong_axis_next();
    } else if (verb == "stick_axis" && n1) {
        stick_axis(a, flag(2));
    } else if (verb == "fail_homing" && n1) {
        fail_homing(a, flag(2));
    } else if (verb == "kill_switch" && n1) {
        // The switch state comes from word 1, not word 2.
        kill_switch(flag(1));
    } else if (verb == "controller_reset") {
        controller_reset();
    } else if (verb == "press_key" && n1) {
        press_key(a);
    } else if (verb == "set_report_period" && n1) {
        set_report_period(a);
    } else if (verb == "joystick_deflect" && n1 && real(2)) {
        joystick_deflect(a, *real(2));
    } else if (verb == "unsolicited" && text(1)) {
        unsolicited(*text(1));
    } else if (verb == "count" && text(1)) {
        // The mnemonic arrives as hex, like the other text arguments.
        return ok_reply({std::to_string(count(*text(1)))});
    } else if (verb == "naks_sent") {
        return ok_reply({std::to_string(naks_sent())});
    } else if (verb == "lines_received") {
        return ok_reply({std::to_string(lines_received())});
    } else if (verb == "commands") {
        Words texts;
        for (const std::string &c : commands())
            texts.push_back(hex_of(Bytes(c.begin(), c.end())));
        return ok_reply(texts);
    } else if (verb == "axis" && n1) {
        const SimAxisState st = axis(a);
        // Answers counts, velocity, moving, homed, joystick, status, error, rate, accel and mode,
        // in that order.
        return ok_reply({real_word(st.counts), real_word(st.velocity), st.moving ? "1" : "0", st.homed ? "1" : "0",
                         st.joystick ? "1" : "0", std::to_string(st.status), std::to_string(st.error),
                         std::to_string(st.rate), std::to_string(st.accel), std::to_string(st.mode)});
    } else if (verb == "fkey_label") {
        const std::string label = fkey_label();
        return ok_reply({hex_of(Bytes(label.begin(), label.end()))});
    } else if (verb == "reports_on") {
        return ok_reply({reports_on() ? "1" : "0"});
    } else if (verb == "wait_idle" && n1) {
        return ok_reply({wait_idle(a) ? "1" : "0"});
    } else if (verb == "stage" && n1) {
        return ok_reply({real_word(stage(a))});
    } else if (verb == "set_stage" && n1 && real(2)) {
        set_stage(a, *real(2));
    } else {
        // Unknown verbs, and known verbs whose arguments do not match, go to the base class.
        return SerialLineSim::control(request);
    }
    return ok_reply();
}

}  // namespace vx::sim
