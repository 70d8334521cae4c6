/*
 * Reads a per-axis configuration file, opens connections against an attached stage source, queues
 * controller events for each connection on one background thread, and passes CAN PDO and emergency
 * events from a loaded bus library on to registered handlers. attach must supply the stage before
 * open can succeed. open checks the script, config, kill switch and nodes, then files the session
 * under lock_ and starts the event thread if it is not running. close erases the session and joins
 * the thread once no session remains. Error and text results live in per-thread fixed buffers.
 */
#include "sim/motion_wrapper/wrapper_standin.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/number_text.hpp"

namespace vx::sim::mwi {
namespace {

// Result codes used below: 278 missing file, 279 bad line or word, 256 no stage or no connection,
// 276 a node that does not answer, 21 kill switch.
constexpr std::int32_t kNoFile = 278;
constexpr std::int32_t kCorrupt = 279;
constexpr std::int32_t kComm = 256;
constexpr std::int32_t kNodeMissing = 276;
constexpr std::int32_t kKillSwitch = 21;
// Per-session queue cap: push drops the oldest event before appending once 256 are queued.
constexpr std::size_t kMaxEvents = 256;
// Multiplied by the stage's time scale on every tick, so a scale of 2 spaces reports 0.2 s apart.
constexpr double kReportPeriodS = 0.1;
constexpr int kTickMs = 2;

double seconds()
{
    using namespace std::chrono;
    // A steady clock, so report spacing cannot jump when the wall clock is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Succeeds only when scan_real consumes the whole text: "1.5x" fails because the scan stops before
// the end, and empty text fails at once.
bool real_value(const std::string &text, double &out)
{
    const char *end = text.data() + text.size();
    return !text.empty() && vx::scan_real(text.data(), end, out) == end;
}

// One "key=value" word (or the flag closed_loop) into the axis.
bool axis_word(const std::string &word, AxisConfig &a)
{
    if (word == "closed_loop") {
        a.closed_loop = true;
        return true;
    }
    const std::size_t eq = word.find('=');
    double v = 0;
    if (eq == std::string::npos || !real_value(word.substr(eq + 1), v))
        return false;
    const std::string key = word.substr(0, eq);
    // Out-of-range values fall to the final else and reject the word: "node=128" and "pitch=0"
    // both fail. Accepted values are truncated by the casts, so "node=3.7" stores 3.
    if (key == "node" && v >= -1 && v <= 127)
        a.node = static_cast<std::int16_t>(v);
    else if (key == "pitch" && v > 0)
        a.pitch = static_cast<float>(v);
    else if (key == "home" && v >= 0 && v <= 32767)
        a.home_type = static_cast<std::int16_t>(v);
    else if (key == "zero")
        a.zero = static_cast<float>(v);
    else if (key == "min")
        a.min = static_cast<float>(v);
    else if (key == "max")
        a.max = static_cast<float>(v);
    else if (key == "accel" && v > 0)
        a.accel = v;
    else if (key == "velocity" && v > 0)
        a.velocity = v;
    else
        return false;
    return true;
}

// Plain character buffers: a thread-local object with a destructor would pin
// the module in memory for good, and a process that lets the library go must be
// able to unload it.
constexpr std::size_t kTextChars = 512;
thread_local char t_error[kTextChars];
thread_local char t_text[kTextChars];

// Copies at most 511 characters and always terminates, so longer text is cut short without notice.
void keep(char (&buffer)[kTextChars], const std::string &text)
{
    const std::size_t n = text.copy(buffer, kTextChars - 1);
    buffer[n] = '\0';
}

}  // namespace

std::int32_t read_config(const char *path, Config &out)
{
    // Reset first, so axes absent from the file stay present=false and the path is recorded even
    // when the read fails.
    out = Config{};
    out.path = path != nullptr ? path : "";
    std::ifstream in(out.path);
    if (!in)
        return kNoFile;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        // Skips blank lines and lines whose first word starts with '#'; a '#' later in a line is
        // read as an ordinary word.
        if (!(words >> word) || word[0] == '#')
            continue;
        std::string number;
        std::string label;
        // The axis number must be one digit '0' to '5' and the label one character, so "axis 6 X"
        // and "axis 10 X" both return kCorrupt.
        if (word != "axis" || !(words >> number >> label) || number.size() != 1 || number[0] < '0' ||
            number[0] >= '0' + kAxes || label.size() != 1)
            return kCorrupt;
        AxisConfig &a = out.axes[static_cast<std::size_t>(number[0] - '0')];
        // A repeated axis number starts that axis over, so the last line for it wins.
        a = AxisConfig{};
        a.present = true;
        a.label = label[0];
        while (words >> word) {
            if (!axis_word(word, a))
                return kCorrupt;
        }
    }
    return 0;
}

void Wrapper::Session::push(std::int32_t kind, std::int32_t value)
{
    if (events.size() >= kMaxEvents)
        events.pop_front();
    events.push_back({kind, value, 0, 0, 0, 0});
    // pending is an atomic copy of the queue length, kept in step on every push.
    pending = static_cast<int>(events.size());
}

Wrapper::~Wrapper()
{
    // Set before the join so the loop sees it within one tick and returns.
    stopping_ = true;
    events_.join();
    // The bus library's delivery threads call in until they are told to stop;
    // its registration waits for a call in progress.
    if (bus_register_ != nullptr)
        bus_register_(nullptr, nullptr);
}

void Wrapper::attach(const vexa_stage_source *source)
{
    source_.store(source, std::memory_order_release);
}

void Wrapper::set_error(const std::string &text)
{
    keep(t_error, text);
}

const char *Wrapper::error()
{
    return t_error;
}

std::int32_t Wrapper::open(const char *config_file, std::int64_t *handle)
{
    set_error("");
    const vexa_stage_source *s = source_.load(std::memory_order_acquire);
    if (s == nullptr || handle == nullptr) {
        set_error("the motion system cannot be reached");
        return kComm;
    }
    // A nonzero scripted result from the stage ends open with that code before the config is even
    // read.
    if (const std::int32_t scripted = s->scripted(s->context, "OpenComm_MWI")) {
        set_error("OpenComm_MWI failed as scripted");
        return scripted;
    }
    vexa_stage_controller controller{};
    s->controller(s->context, &controller);
    if (controller.open_delay_ms > 0) {
        // The delay follows the time scale: 50 ms at scale 0.5 sleeps 25 ms.
        const double ms = controller.open_delay_ms * s->time_scale(s->context);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000.0)));
    }
    auto session = std::make_unique<Session>();
    if (const std::int32_t rc = read_config(config_file, session->config)) {
        set_error(rc == kNoFile ? "cannot read the motion configuration file"
                                : "the motion configuration file is corrupt");
        return rc;
    }
    // Read again after the delay and the config read, so a kill switch pressed meanwhile still
    // fails the open.
    s->controller(s->context, &controller);
    if (controller.kill_switch != 0) {
        set_error("the kill switch is pressed");
        return kKillSwitch;
    }
    for (int a = 0; a < kAxes; ++a) {
        const AxisConfig &c = session->config.axes[static_cast<std::size_t>(a)];
        vexa_stage_axis state{};
        // Only present axes with a node are probed; a nonzero answer from the stage's axis call
        // fails the open.
        if (c.present && c.node != -1 && s->axis(s->context, a, &state) != 0) {
            set_error("axis " + std::to_string(a) + ": node " + std::to_string(c.node) + " does not answer");
            return kNodeMissing;
        }
        session->accel[static_cast<std::size_t>(a)] = c.accel;
        session->velocity[static_cast<std::size_t>(a)] = c.velocity;
    }
    session->seen_kill = false;
    // The counters are taken as baselines, so resets and keys from before the open never become
    // events.
    session->seen_resets = controller.resets;
    session->seen_keys = controller.keys;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Handles are issued under lock_, so concurrent opens never share one.
        session->handle = next_handle_++;
        *handle = session->handle;
        sessions_[session->handle] = std::move(session);
    }
    s->session(s->context, 1);
    std::lock_guard<std::mutex> guard(thread_lock_);
    if (!events_.running()) {
        // Cleared before start, so a stop left over from a finished thread cannot end the new one
        // at once.
        stopping_ = false;
        events_.start([this] { event_loop(); });
    }
    return 0;
}

std::int32_t Wrapper::close(std::int64_t handle)
{
    set_error("");
    const vexa_stage_source *s = source_.load(std::memory_order_acquire);
    // The scripted check comes before the lookup, so a scripted close fails even for an unknown
    // handle; with no stage there is no script.
    if (const std::int32_t scripted = s != nullptr ? s->scripted(s->context, "CloseComm_MWI") : 0) {
        set_error("CloseComm_MWI failed as scripted");
        return scripted;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (sessions_.erase(handle) == 0) {
            set_error("no such connection");
            return kComm;
        }
    }
    if (s != nullptr)
        s->session(s->context, -1);
    // The last connection takes the event thread with it (unless an open came in
    // meanwhile).
    std::lock_guard<std::mutex> threads(thread_lock_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Checked again under both locks: an open that arrived after the erase keeps the thread
        // running.
        if (!sessions_.empty())
            return 0;
        stopping_ = true;
    }
    // Joined outside lock_ because the loop takes lock_ every tick; thread_lock_ is still held, so
    // no open can start the thread during the join.
    events_.join();
    return 0;
}

std::int32_t Wrapper::has_event(std::int64_t handle)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = sessions_.find(handle);
    return it != sessions_.end() && it->second->pending.load() > 0 ? 1 : 0;
}

const char *Wrapper::configuration_file(std::int64_t handle)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = sessions_.find(handle);
    // An unknown handle gives ""; the buffer is overwritten by the next call on the same thread.
    keep(t_text, it != sessions_.end() ? it->second->config.path : "");
    return t_text;
}

void Wrapper::event_loop()
{
    while (!stopping_) {
        const vexa_stage_source *s = source_.load(std::memory_order_acquire);
        if (s != nullptr) {
            vexa_stage_controller c{};
            s->controller(s->context, &c);
            const double now = seconds();
            const double period = kReportPeriodS * s->time_scale(s->context);
            // Held across the whole pass, so open and close cannot change the map mid-iteration.
            std::lock_guard<std::mutex> guard(lock_);
            for (auto &[handle, session] : sessions_) {
                Session &x = *session;
                // Edge-triggered: one event 5 per press, because seen_kill remembers the last
                // state.
                if (c.kill_switch != 0 && !x.seen_kill)
                    x.push(5);
                x.seen_kill = c.kill_switch != 0;
                // One event per counted reset: seen 4 and controller 6 push two events. Keys work
                // the same way, but every key event carries the latest key.
                for (; x.seen_resets < c.resets; ++x.seen_resets)
                    x.push(3);
                for (; x.seen_keys < c.keys; ++x.seen_keys)
                    x.push(2, c.last_key);
                // last_report starts at 0, so the first report goes out on the first tick after
                // reports are turned on.
                if (x.reports && now - x.last_report >= period) {
                    x.last_report = now;
                    x.push(1);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
}

std::uint8_t Wrapper::register_can(std::int64_t handle, MWI_PdoHandler pdo, MWI_EmcyHandler emcy)
{
    // The body does nothing, so rc carries only the stage check, the script and the handle lookup;
    // any failure returns 0.
    const std::int32_t rc = with(handle, "RegisterCanEvents_MWI", [](Session &, const vexa_stage_source &) {
        return 0;
    });
    if (rc != 0)
        return 0;
    {
        std::lock_guard<std::mutex> guard(pass_lock_);
        pdo_ = pdo;
        emcy_ = emcy;
        // The bus library the instrument already runs, if it runs one: its
        // events come to us from now on.
        if (!bus_.loaded() && bus_.attach(VEXA_CANOPEN_MODULE)) {
            bus_register_ = bus_.function<CAN_RegisterEvents_fn>("CAN_RegisterEvents");
            bus_get_pdo_ = bus_.function<CAN_GetPDO_fn>("CAN_GetPDO");
        }
    }
    // Returns 1 without a bus library too, in which case nothing is passed on.
    if (bus_register_ != nullptr && bus_register_(&bus_pdo, &bus_emcy) != 1) {
        set_error("the CAN bus library refused the event handlers");
        return 0;
    }
    return 1;
}

std::int32_t Wrapper::unregister_can(std::int64_t handle)
{
    const std::int32_t rc = with(handle, "UnregisterCanEvents_MWI", [](Session &, const vexa_stage_source &) {
        return 0;
    });
    if (rc != 0)
        return rc;
    // The bus library waits for a handler call in progress; ours finish under
    // pass_lock_, so once both are through nothing is passed on any more.
    if (bus_register_ != nullptr)
        bus_register_(nullptr, nullptr);
    std::lock_guard<std::mutex> guard(pass_lock_);
    // Cleared under pass_lock_ before the unload, so no handler uses a function from the unloaded
    // library.
    pdo_ = nullptr;
    emcy_ = nullptr;
    bus_register_ = nullptr;
    bus_get_pdo_ = nullptr;
    bus_.unload();
    return 0;
}

void Wrapper::bus_pdo(std::int32_t waiting, std::int32_t)
{
    Wrapper &w = wrapper();
    std::lock_guard<std::mutex> guard(w.pass_lock_);
    if (w.bus_get_pdo_ == nullptr)
        return;
    // Takes up to waiting records and stops at the first one CAN_GetPDO does not return 1 for.
    for (std::int32_t i = 0; i < waiting; ++i) {
        PdoRecord record{};
        if (w.bus_get_pdo_(&record) != 1)
            break;
        if (w.pdo_ != nullptr)
            w.pdo_(record.cobId, record.word2, record.data);
    }
}

void Wrapper::bus_emcy(std::uint32_t first, std::uint32_t second, const std::uint8_t *data12, std::uint8_t flag)
{
    Wrapper &w = wrapper();
    std::lock_guard<std::mutex> guard(w.pass_lock_);
    if (w.emcy_ == nullptr || data12 == nullptr)
        return;
    std::uint32_t code = 0;
    // The first four bytes become the code in host byte order, copied so no alignment is assumed;
    // byte 4 and the bytes from 5 on follow separately.
    std::memcpy(&code, data12, sizeof code);
    w.emcy_(first, second, code, data12[4], data12 + 5, flag);
}

Wrapper &wrapper()
{
    // Destroyed when the module is unloaded (or the process ends), after the
    // destructor has let go of the bus library.
    static Wrapper w;
    return w;
}

}  // namespace vx::sim::mwi
