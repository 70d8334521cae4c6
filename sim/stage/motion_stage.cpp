#include "sim/stage/motion_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.hpp"
#include "platform/events.hpp"
#include "platform/time_scale.hpp"
#include "sim/stage/trapezoid.hpp"

namespace vx::sim {

namespace {

// A stop brakes ten times harder than the move's acceleration, and at least 10 counts/s², so a
// stop ends quickly but not instantly.
constexpr double kStopFactor = 10.0;
constexpr std::uint32_t kTickMs = 2;

// Unscaled wall-clock seconds from the platform's high-resolution counter.
double real_seconds()
{
    return static_cast<double>(platform::counter_ticks()) / static_cast<double>(platform::counter_frequency());
}

}  // namespace

MotionStage::MotionStage(World &world) : world_(world)
{
    // now() counts scaled time from this moment.
    start_ = real_seconds();
    controller_.firmware_major = 2;
    controller_.firmware_minor = 4;
    controller_.config_major = 1;
    std::memcpy(controller_.config_name, "simstage", 8);
    controller_.programs = 1;
    // Every callback gets this pointer back as its context and casts it to MotionStage.
    source_.context = this;
    source_.axis = &on_axis;
    source_.controller = &on_controller;
    source_.move = &on_move;
    source_.stop = &on_stop;
    source_.home = &on_home;
    source_.joystick = &on_joystick;
    source_.indicator = &on_indicator;
    source_.scripted = &on_scripted;
    source_.session = &on_session;
    source_.signal = &on_signal;
    source_.time_scale = &on_time_scale;
    // The ticker starts at once, so the world's stage follows the axes from construction on.
    ticker_.start([this] { ticker(); });
}

MotionStage::~MotionStage()
{
    // The modules are handed a null source before the ticker is stopped and joined.
    detach();
    stopping_ = true;
    ticker_.join();
}

bool MotionStage::attach(const char *module_name)
{
    platform::Module m;
    if (!m.load(module_name))
        return false;
    auto attach_fn = m.function<vexa_stage_attach_fn>(VEXA_STAGE_ATTACH);
    if (attach_fn == nullptr)
        return false;
    // The module stays loaded in modules_ so that detach can call the same entry again.
    attach_fn(&source_);
    modules_.push_back(std::move(m));
    return true;
}

void MotionStage::detach()
{
    for (platform::Module &m : modules_) {
        if (auto attach_fn = m.function<vexa_stage_attach_fn>(VEXA_STAGE_ATTACH))
            attach_fn(nullptr);
    }
    modules_.clear();
}

double MotionStage::now() const
{
    // Scaled seconds: at time scale 0.05, 0.1 real seconds give 2 simulated seconds.
    return (real_seconds() - start_) / platform::time_scale();
}

void MotionStage::set_axis(int axis, const StageAxisConfig &config)
{
    if (axis < 0 || axis >= VEXA_STAGE_AXES)
        return;
    const WorldState w = world_.snapshot();
    std::lock_guard<std::mutex> guard(lock_);
    Axis &a = axes_[static_cast<std::size_t>(axis)];
    a.config = config;
    // The world's current position becomes the origin, so counter 0 is where the stage stands.
    // Motion, homing and error state reset, but the stuck, fail_home and joystick_deaf flags are
    // kept.
    a.origin = w.stage[static_cast<std::size_t>(axis)];
    a.counts = 0;
    a.velocity = 0;
    a.moving = false;
    a.homed = false;
    a.joystick = false;
    a.error = 0;
    a.homing = false;
}

void MotionStage::set_homed(int axis)
{
    std::lock_guard<std::mutex> guard(lock_);
    Axis *a = axis_locked(axis);
    if (a == nullptr)
        return;
    // Brings the axis up to date first, so current counts are folded in: origin 5 and counts 2000
    // at 1000 per unit give origin 7 and counter 0.
    update_locked(now());
    a->origin += a->counts / a->config.counts_per_unit;
    a->counts = 0;
    a->homed = true;
}

void MotionStage::set_identity(const std::string &config_name, std::uint16_t major, std::uint16_t minor,
                               std::uint16_t fw_major, std::uint16_t fw_minor)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::memset(controller_.config_name, 0, sizeof controller_.config_name);
    std::memcpy(controller_.config_name, config_name.data(),
                std::min(config_name.size(), sizeof controller_.config_name));
    controller_.config_major = major;
    controller_.config_minor = minor;
    controller_.firmware_major = fw_major;
    controller_.firmware_minor = fw_minor;
}

void MotionStage::set_open_delay(std::uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    controller_.open_delay_ms = ms;
}

void MotionStage::set_programs(bool running)
{
    std::lock_guard<std::mutex> guard(lock_);
    controller_.programs = running ? 1 : 0;
}

void MotionStage::script(const std::string &entry, std::int32_t code)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Codes queue per entry, and on_scripted hands them out oldest first.
    scripts_[entry].push_back(code);
}

void MotionStage::stick_axis(int axis, bool stuck)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (Axis *a = axis_locked(axis))
        a->stuck = stuck;
}

void MotionStage::fail_homing(int axis, bool fail)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (Axis *a = axis_locked(axis))
        a->fail_home = fail;
}

void MotionStage::ignore_joystick(int axis, bool ignore)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (Axis *a = axis_locked(axis))
        a->joystick_deaf = ignore;
}

void MotionStage::kill_switch(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Axes advance to now before halting, so they stop where they actually got to.
    update_locked(now());
    controller_.kill_switch = on ? 1 : 0;
    if (!on)
        return;
    // Engaging halts every axis on the spot, without the braking of stop_locked; releasing only
    // clears the switch and leaves the axes standing.
    for (Axis &a : axes_) {
        a.moving = false;
        a.velocity = 0;
        a.homing = false;
    }
}

void MotionStage::controller_reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++controller_.resets;
}

void MotionStage::press_key(int key)
{
    std::lock_guard<std::mutex> guard(lock_);
    controller_.last_key = key;
    ++controller_.keys;
}

void MotionStage::joystick_deflect(int axis, double counts_per_second)
{
    std::lock_guard<std::mutex> guard(lock_);
    Axis *a = axis_locked(axis);
    if (a == nullptr)
        return;
    const double t = now();
    // Joystick travel up to now is booked at the old rate before the new rate takes effect from t.
    advance_locked(*a, t);
    a->joy_rate = counts_per_second;
    a->joy_t = t;
}

vexa_stage_axis MotionStage::axis(int axis)
{
    vexa_stage_axis out{};
    on_axis(this, axis, &out);
    return out;
}

vexa_stage_controller MotionStage::controller()
{
    vexa_stage_controller out{};
    on_controller(this, &out);
    return out;
}

double MotionStage::stage(int axis)
{
    if (axis < 0 || axis >= VEXA_STAGE_AXES)
        return 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        update_locked(now());
    }
    return world_.snapshot().stage[static_cast<std::size_t>(axis)];
}

bool MotionStage::wait_idle(int timeout_ms)
{
    const double end = real_seconds() + timeout_ms / 1000.0;
    while (real_seconds() < end) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            update_locked(now());
            bool moving = false;
            // A stuck axis counts as idle here, though report_locked still shows it as moving.
            for (const Axis &a : axes_)
                moving = moving || (a.moving && !a.stuck);
            if (!moving)
                return true;
        }
        platform::sleep_ms(1);
    }
    return false;
}

MotionStage::Axis *MotionStage::axis_locked(int axis)
{
    if (axis < 0 || axis >= VEXA_STAGE_AXES)
        return nullptr;
    Axis &a = axes_[static_cast<std::size_t>(axis)];
    // An absent axis is treated like an out-of-range one.
    return a.config.present ? &a : nullptr;
}

vexa_stage_axis MotionStage::report_locked(const Axis &a) const
{
    vexa_stage_axis out{};
    out.present = 1;
    out.counts = a.counts;
    out.homed = a.homed ? 1 : 0;
    out.joystick = a.joystick ? 1 : 0;
    out.error = a.error;
    // The kill switch overrides every other status; a stuck axis reports moving though it never
    // advances.
    if (controller_.kill_switch != 0) {
        out.status = VEXA_STAGE_KILLED;
        out.error = VEXA_STAGE_KILL_SWITCH;
    } else if (a.moving || a.stuck) {
        out.status = VEXA_STAGE_MOVING;
    } else if (a.joystick) {
        out.status = VEXA_STAGE_JOYSTICK;
    } else {
        out.status = a.error != 0 ? VEXA_STAGE_STOPPED_ERROR : VEXA_STAGE_STOPPED;
    }
    return out;
}

std::int32_t MotionStage::start_locked(Axis &a, double target, double velocity, double acceleration, double t)
{
    if (controller_.kill_switch != 0)
        return VEXA_STAGE_KILL_SWITCH;
    if (a.joystick)
        return VEXA_STAGE_JOYSTICK_ON;
    // A velocity or acceleration that is not positive (NaN included), or a non-finite target, is
    // refused with the busy code.
    if (!(velocity > 0) || !(acceleration > 0) || !std::isfinite(target))
        return VEXA_STAGE_BUSY;
    // Advancing first makes a move that starts mid-flight begin from the current position.
    advance_locked(a, t);
    a.t0 = t;
    a.x0 = a.counts;
    // A move that starts while the axis runs carries its speed on in the
    // direction of the new target (or brakes first, when it points back).
    const double dir = target >= a.counts ? 1.0 : -1.0;
    // For example, at +500 counts/s towards a higher target v0 is 500; towards a lower one it is
    // 0.
    a.v0 = a.moving && a.velocity * dir > 0 ? std::fabs(a.velocity) : 0;
    a.target = target;
    a.vmax = velocity;
    a.acc = acceleration;
    a.moving = true;
    a.error = 0;
    return 0;
}

void MotionStage::stop_locked(Axis &a, double t)
{
    advance_locked(a, t);
    // A stop always ends a homing search, so that axis is not marked homed.
    a.homing = false;
    if (!a.moving)
        return;
    const double v = a.velocity;
    const double acc = std::max(a.acc, 1.0) * kStopFactor;
    a.t0 = t;
    a.x0 = a.counts;
    a.v0 = std::fabs(v);
    a.acc = acc;
    // The target moves to the braking distance v²/(2·acc) ahead: at 1000 counts/s and acceleration
    // 100, the stop uses 1000 and runs on 500 counts.
    a.target = a.counts + (v >= 0 ? 1 : -1) * v * v / (2 * acc);
}

void MotionStage::advance_locked(Axis &a, double t)
{
    // Joystick drift applies even to an idle or stuck axis, but not while the kill switch is
    // pressed.
    if (a.joystick && a.joy_rate != 0 && controller_.kill_switch == 0) {
        a.counts += a.joy_rate * (t - a.joy_t);
        a.joy_t = t;
    }
    // While stuck, counts and velocity stay where they are, though the profile's clock keeps
    // running from t0.
    if (!a.moving || a.stuck)
        return;
    const double span = a.target - a.x0;
    const double dir = span >= 0 ? 1.0 : -1.0;
    double dist = 0;
    double speed = 0;
    bool done = false;
    // The profile is recomputed from the move's start on each call, so repeated calls do not build
    // up error. dist and speed are magnitudes, and dir gives them their sign.
    trapezoid(t - a.t0, a.v0, std::fabs(span), a.vmax, a.acc, dist, speed, done);
    const double x = a.x0 + dir * dist;
    // A limit switch between where the axis was and where it got to stops it
    // there.
    if (a.config.limit_min != a.config.limit_max) {
        const double limit = dir > 0 ? a.config.limit_max : a.config.limit_min;
        // The switch's world position in counts: limit 12, origin 10 and 1000 per unit give 2000.
        const double c = (limit - a.origin) * a.config.counts_per_unit;
        // Trips only when the switch lies between the previous counts, within a small tolerance,
        // and the new position in the direction of travel.
        if ((dir > 0 && c <= x && c >= a.counts - 1e-9) || (dir < 0 && c >= x && c <= a.counts + 1e-9)) {
            a.counts = c;
            a.velocity = 0;
            a.moving = false;
            a.homing = false;
            a.error = VEXA_STAGE_AT_LIMIT;
            return;
        }
    }
    a.counts = x;
    a.velocity = dir * speed;
    if (!done)
        return;
    a.moving = false;
    a.velocity = 0;
    // Reaching the home target zeroes the counter there and shifts origin to match, unless
    // fail_homing has set fail_home.
    if (a.homing) {
        a.homing = false;
        if (a.fail_home) {
            a.error = VEXA_STAGE_HOME_FAILED;
        } else {
            a.origin += a.counts / a.config.counts_per_unit;
            a.counts = 0;
            a.homed = true;
        }
    }
}

void MotionStage::update_locked(double t)
{
    // Positions are computed under lock_ and written in one world update; absent axes keep their
    // world value.
    std::array<double, VEXA_STAGE_AXES> stage{};
    std::array<bool, VEXA_STAGE_AXES> present{};
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        Axis &a = axes_[i];
        present[i] = a.config.present;
        if (!present[i])
            continue;
        advance_locked(a, t);
        stage[i] = a.origin + a.counts / a.config.counts_per_unit;
    }
    world_.update([&](WorldState &w) {
        for (std::size_t i = 0; i < stage.size(); ++i) {
            if (present[i])
                w.stage[i] = stage[i];
        }
    });
}

void MotionStage::ticker()
{
    while (!stopping_) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            update_locked(now());
        }
        platform::sleep_ms(kTickMs);
    }
}

// The source the stand-ins call, from their own threads and the library's.

int32_t MotionStage::on_axis(void *context, int32_t axis, vexa_stage_axis *out)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    Axis *a = self->axis_locked(axis);
    if (a == nullptr) {
        *out = vexa_stage_axis{};
        return VEXA_STAGE_NO_AXIS;
    }
    self->advance_locked(*a, self->now());
    // What a controller reports the world shows at the same moment.
    const double world = a->origin + a->counts / a->config.counts_per_unit;
    self->world_.update([&](WorldState &w) { w.stage[static_cast<std::size_t>(axis)] = world; });
    *out = self->report_locked(*a);
    return 0;
}

void MotionStage::on_controller(void *context, vexa_stage_controller *out)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    *out = self->controller_;
}

int32_t MotionStage::on_move(void *context, int32_t axis, double target, double velocity, double acceleration)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    Axis *a = self->axis_locked(axis);
    if (a == nullptr)
        return VEXA_STAGE_NO_AXIS;
    // A plain move cancels any homing search, so reaching its target does not home the axis.
    a->homing = false;
    return self->start_locked(*a, target, velocity, acceleration, self->now());
}

int32_t MotionStage::on_stop(void *context, int32_t axis)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    const double t = self->now();
    // A negative axis stops every present axis and always succeeds.
    if (axis < 0) {
        for (Axis &a : self->axes_) {
            if (a.config.present)
                self->stop_locked(a, t);
        }
        return 0;
    }
    Axis *a = self->axis_locked(axis);
    if (a == nullptr)
        return VEXA_STAGE_NO_AXIS;
    self->stop_locked(*a, t);
    return 0;
}

int32_t MotionStage::on_home(void *context, int32_t axis, double velocity, double acceleration)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    Axis *a = self->axis_locked(axis);
    if (a == nullptr)
        return VEXA_STAGE_NO_AXIS;
    // The home switch's position in counts: home 0, origin 5 and 1000 per unit give -5000.
    const double target = (a->config.home - a->origin) * a->config.counts_per_unit;
    const std::int32_t rc = self->start_locked(*a, target, velocity, acceleration, self->now());
    if (rc == 0) {
        // homed is cleared only once the move has been accepted.
        a->homed = false;
        a->homing = true;
    }
    return rc;
}

int32_t MotionStage::on_joystick(void *context, int32_t axis, int32_t on)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    Axis *a = self->axis_locked(axis);
    if (a == nullptr)
        return VEXA_STAGE_NO_AXIS;
    // A deaf axis accepts the call, but its joystick state does not change.
    if (a->joystick_deaf)
        return 0;
    const double t = self->now();
    // Switching the joystick on first starts the braking of any running move.
    if (on != 0)
        self->stop_locked(*a, t);
    self->advance_locked(*a, t);
    a->joystick = on != 0;
    a->joy_t = t;
    return 0;
}

void MotionStage::on_indicator(void *context, int32_t on)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    ++self->controller_.indicator;
    self->controller_.indicator_on = on;
}

int32_t MotionStage::on_scripted(void *context, const char *entry)
{
    auto *self = static_cast<MotionStage *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    // A null entry looks up the empty name; an entry with nothing queued answers 0.
    const auto it = self->scripts_.find(entry != nullptr ? entry : "");
    if (it == self->scripts_.end() || it->second.empty())
        return 0;
    const std::int32_t code = it->second.front();
    it->second.pop_front();
    return code;
}

void MotionStage::on_session(void *context, int32_t delta)
{
    auto *self = static_cast<MotionStage *>(context);
    // Not taken under lock_; each counter is atomic on its own.
    self->sessions_ += delta;
    if (delta > 0)
        self->opens_ += delta;
}

int32_t MotionStage::on_signal(void *, void *event)
{
    return platform::set_event(static_cast<platform::EventHandle>(event)) ? 1 : 0;
}

double MotionStage::on_time_scale(void *)
{
    return platform::time_scale();
}

}  // namespace vx::sim
