/*
 * Keeps one client's simulated devices by numeric id and turns each request line into an open, a
 * close, a time-scale change or a device's own control request. The devices share the session's
 * World. With a Wine prefix, each device's pseudo-terminal also gets a COM link in the prefix's
 * dosdevices. That link is removed again when the device closes or the session ends.
 */
#include "sim/control/control_session.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/time_scale.hpp"
#include "sim/instrument_board/instrument_board_sim.hpp"
#include "sim/motion_controller/control_words.hpp"
#include "sim/motion_controller/motion_controller_sim.hpp"
#include "sim/position/serial_gauge_sim.hpp"
#include "sim/serial/control_text.hpp"
#include "sim/wave_monitor/wave_monitor_sim.hpp"

namespace vx::sim {
namespace {

namespace fs = std::filesystem;

// Links the terminal into the prefix as a COM port; its number follows from the
// terminal's, so sessions of several processes never pick the same one. The link
// replaces any left by a session that did not end cleanly. Returns the COM name
// and the link's path, or nullopt.
std::optional<std::string> link_com_port(const std::string &prefix, const std::string &terminal,
                                         std::string &link)
{
    // For a terminal /dev/pts/7 the number is 7, giving com107; a path without a slash or with a
    // non-numeric last part yields nullopt.
    const std::size_t slash = terminal.find_last_of('/');
    const std::optional<std::int64_t> number =
        slash == std::string::npos ? std::nullopt : number_of(terminal.substr(slash + 1));
    if (!number || *number < 0)
        return std::nullopt;
    const std::string com = "com" + std::to_string(100 + *number);
    const fs::path devices = fs::path(prefix) / "dosdevices";
    const fs::path target = devices / com;
    // The link is made under a temporary name and renamed onto the target, so an old link is
    // replaced in one step rather than removed first.
    const fs::path fresh = devices / (com + ".new");
    std::error_code ec;
    fs::remove(fresh, ec);
    fs::create_symlink(terminal, fresh, ec);
    if (!ec)
        fs::rename(fresh, target, ec);
    if (ec) {
        // The temporary link is removed on any failure; the outcome of that removal is not
        // checked.
        fs::remove(fresh, ec);
        return std::nullopt;
    }
    link = target.string();
    // The link file has the lower-case name, while the library is given the upper-case one.
    return "COM" + std::to_string(100 + *number);
}

}  // namespace

ControlSession::ControlSession(std::string wine_prefix) : wine_prefix_(std::move(wine_prefix)) {}

ControlSession::~ControlSession()
{
    for (auto &entry : devices_)
        close(entry.second);
}

void ControlSession::close(Device &device)
{
    // The link is removed after the device stops, and only when one was made.
    device.sim->stop();
    if (!device.link.empty()) {
        std::error_code ec;
        fs::remove(device.link, ec);
    }
}

std::string ControlSession::open(const std::string &kind)
{
    Device device;
    if (kind == "board")
        device.sim = std::make_unique<InstrumentBoardSim>();
    else if (kind == "wave_monitor")
        device.sim = std::make_unique<WaveMonitorSim>();
    else if (kind == "motion_controller")
        device.sim = std::make_unique<MotionControllerSim>(world_);
    else if (kind == "gauge")
        device.sim = std::make_unique<SerialGaugeSim>(world_, "METRONICS", 2, 0.0);
    else
        return error_reply("no such device: " + kind);
    // A failed start leaves nothing in devices_ and does not use up an id.
    if (!device.sim->start())
        return error_reply("no pseudo-terminal for the device");
    std::string port = device.sim->port_name();
    // The reply is ok ID PORT, e.g. ok 1 /dev/pts/7, or with a prefix ok 1 COM107 wine.
    Words words{std::to_string(next_id_), port};
    if (!wine_prefix_.empty()) {
        const std::optional<std::string> com = link_com_port(wine_prefix_, port, device.link);
        if (!com) {
            device.sim->stop();
            return error_reply("cannot link " + port + " into " + wine_prefix_);
        }
        words[1] = *com;
        words.push_back("wine");
    }
    // Ids count up from 1 and are not reused within a session, even after close.
    devices_.emplace(next_id_++, std::move(device));
    return ok_reply(words);
}

std::string ControlSession::handle(const std::string &request)
{
    Words words = split_words(request);
    if (words.size() == 2 && words[0] == "open")
        return open(words[1]);
    if (words.size() == 2 && words[0] == "time_scale") {
        // The devices' delays and motions run at the test's scale.
        const std::optional<double> scale = real_of(words[1]);
        // The negated test also rejects NaN.
        if (!scale || !(*scale > 0))
            return error_reply("time_scale takes a positive number");
        // The scale goes to platform::set_time_scale; the session itself keeps no copy.
        platform::set_time_scale(*scale);
        return ok_reply();
    }
    // close takes exactly one argument; in any other request the first word must be a device id.
    const bool closing = words.size() == 2 && words[0] == "close";
    const std::optional<std::int64_t> id =
        words.empty() ? std::nullopt : number_of(closing ? words[1] : words[0]);
    const auto found = id ? devices_.find(static_cast<long>(*id)) : devices_.end();
    // An empty request, an unknown verb, a non-numeric id, or an id never opened or already closed
    // all end here.
    if (found == devices_.end())
        return error_reply("unknown request: " + request);
    if (closing) {
        close(found->second);
        devices_.erase(found);
        return ok_reply();
    }
    // The id is dropped so the device sees only its own words: "3 axis 0" reaches device 3 as axis
    // 0.
    words.erase(words.begin());
    return found->second.sim->control(words);
}

}  // namespace vx::sim
