/*
 * Encodes the motion controller and gauge clients' calls as words for a device's control request,
 * and decodes the replies. Text travels hex-encoded and reals go through real_word and real_of.
 * Each setter reports only whether the call came back ok. Readers fall back to fixed values when
 * the call fails or the reply has the wrong shape.
 */
#include "sim/control/motion_clients.hpp"

#include "sim/motion_controller/control_words.hpp"

namespace vx::sim {

namespace {

// Decodes each hex word of a reply into text, dropping words that do not decode; a failed call
// gives an empty list.
std::vector<std::string> texts_of(const std::optional<Words> &words)
{
    std::vector<std::string> out;
    for (const std::string &w : words ? *words : Words{}) {
        if (const std::optional<Bytes> b = bytes_of(w))
            out.emplace_back(b->begin(), b->end());
    }
    return out;
}

// Reads the i-th reply word as a real; a failed call, a short reply or a bad word all give 0.0,
// which looks the same as a real zero.
double real_at(const std::optional<Words> &words, std::size_t i)
{
    const std::optional<double> v = words && words->size() > i ? real_of((*words)[i]) : std::nullopt;
    return v.value_or(0.0);
}

}  // namespace

bool set_simulator_time_scale(ControlChannel &channel, double scale)
{
    // Goes to the channel itself rather than through a device, so it needs no started client.
    return ok_words(channel.call(join_words({"time_scale", real_word(scale)}))).has_value();
}

bool MotionControllerSimClient::set_identity(const std::string &config_name, std::uint16_t major,
                                             std::uint16_t minor, std::uint16_t fw_major, std::uint16_t fw_minor)
{
    // The configuration name is hex-encoded so it travels as a single word, whatever it holds.
    return done({"set_identity", text(config_name), std::to_string(major), std::to_string(minor),
                 std::to_string(fw_major), std::to_string(fw_minor)});
}

bool MotionControllerSimClient::set_axis(int axis, const SimAxisConfig &c)
{
    // Fields go in this order: presence as 1 or 0, counts per unit, rate multiplier, lower limit,
    // upper limit, home.
    return done({"set_axis", std::to_string(axis), c.present ? "1" : "0", real_word(c.counts_per_unit),
                 std::to_string(c.rate_mult), real_word(c.limit_min), real_word(c.limit_max), real_word(c.home)});
}

bool MotionControllerSimClient::set_z_stop(int axis, double position)
{
    return done({"set_z_stop", std::to_string(axis), real_word(position)});
}

bool MotionControllerSimClient::joystick_deflect(int axis, double counts_per_second)
{
    return done({"joystick_deflect", std::to_string(axis), real_word(counts_per_second)});
}

int MotionControllerSimClient::number(const Words &request)
{
    const std::optional<Words> words = call(request);
    // Anything but exactly one numeric word, a failed call included, gives -1; wait_idle and
    // reports_on count only 1 as true.
    const std::optional<std::int64_t> n = words && words->size() == 1 ? number_of((*words)[0]) : std::nullopt;
    return n ? static_cast<int>(*n) : -1;
}

std::vector<std::string> MotionControllerSimClient::commands()
{
    return texts_of(call({"commands"}));
}

SimAxisState MotionControllerSimClient::axis(int axis)
{
    const std::optional<Words> w = call({"axis", std::to_string(axis)});
    SimAxisState st;
    // A failed call, or any count other than ten words, leaves every field at the SimAxisState
    // defaults.
    if (!w || w->size() != 10)
        return st;
    // A non-numeric word reads as 0; the integer fields are narrowed by the casts below.
    auto n = [&](std::size_t i) { return number_of((*w)[i]).value_or(0); };
    // Words 0 and 1 are reals, words 2 to 4 flags, and words 5 to 9 integers, in this order.
    st.counts = real_at(w, 0);
    st.velocity = real_at(w, 1);
    st.moving = n(2) != 0;
    st.homed = n(3) != 0;
    st.joystick = n(4) != 0;
    st.status = static_cast<int>(n(5));
    st.error = static_cast<int>(n(6));
    st.rate = static_cast<std::uint16_t>(n(7));
    st.accel = static_cast<std::uint16_t>(n(8));
    st.mode = static_cast<std::uint16_t>(n(9));
    return st;
}

std::string MotionControllerSimClient::fkey_label()
{
    const std::vector<std::string> t = texts_of(call({"fkey_label"}));
    // Only the first decodable word is the label; if there is none, the label is an empty string.
    return t.empty() ? std::string() : t[0];
}

double MotionControllerSimClient::stage(int axis)
{
    return real_at(call({"stage", std::to_string(axis)}), 0);
}

bool MotionControllerSimClient::set_stage(int axis, double position)
{
    return done({"set_stage", std::to_string(axis), real_word(position)});
}

bool SerialGaugeSimClient::configure(const std::string &name, int axis, double counts_per_mm)
{
    // Encoded the same way as MotionControllerSimClient::text, which this class cannot reach.
    return done({"configure", hex_of(Bytes(name.begin(), name.end())), std::to_string(axis),
                 real_word(counts_per_mm)});
}

std::vector<std::string> SerialGaugeSimClient::requests()
{
    return texts_of(call({"requests"}));
}

double SerialGaugeSimClient::stage(int axis)
{
    return real_at(call({"stage", std::to_string(axis)}), 0);
}

bool SerialGaugeSimClient::set_stage(int axis, double position)
{
    return done({"set_stage", std::to_string(axis), real_word(position)});
}

}  // namespace vx::sim
