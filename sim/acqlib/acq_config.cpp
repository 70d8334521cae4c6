/*
 * Turns the acquisition INI file into the Config tree: ACQDEVICE sections in order, each with its
 * INPUT sections and their MODE sections, every level read from 1 upward until a number is missing
 * or 16 is passed. Each entry keeps its section name, optional NAME and an ID, and each level's
 * reported count comes from its key or falls back to how many were found.
 */
#include "sim/acqlib/acq_config.hpp"

#include <cmath>

namespace vx::sim::acq {
namespace {

constexpr int kMaxSections = 16;

std::int32_t whole(const IniFile &ini, const std::string &section, const char *key, std::int32_t fallback)
{
    const std::optional<double> v = ini.number(section, key);
    // Values must be finite and under 1e9 in size and are truncated: 5.9 gives 5, while 1e12 or a
    // missing key gives the fallback.
    return v && std::isfinite(*v) && std::fabs(*v) < 1e9 ? static_cast<std::int32_t>(*v) : fallback;
}

void name_it(const IniFile &ini, Named &n, const std::string &section, std::int32_t default_id)
{
    n.section = section;
    n.name = ini.value(section, "NAME");
    n.id = whole(ini, section, "ID", default_id);
}

}  // namespace

bool load_config(const std::string &path, Config &out, bool &cannot_find)
{
    out = Config{};
    cannot_find = !out.ini.load(path.c_str());
    if (cannot_find)
        return false;
    const IniFile &ini = out.ini;
    for (int d = 1; d <= kMaxSections; ++d) {
        const std::string dsec = "ACQDEVICE" + std::to_string(d);
        // A gap ends the level: with ACQDEVICE2 missing, ACQDEVICE3 is never read.
        if (!ini.has_section(dsec))
            break;
        DeviceConfig device;
        name_it(ini, device, dsec, d);
        for (int i = 1; i <= kMaxSections; ++i) {
            const std::string isec = dsec + ".INPUT" + std::to_string(i);
            if (!ini.has_section(isec))
                break;
            InputConfig input;
            name_it(ini, input, isec, d * 16 + i);
            for (int m = 1; m <= kMaxSections; ++m) {
                const std::string msec = isec + ".MODE" + std::to_string(m);
                if (!ini.has_section(msec))
                    break;
                ModeConfig mode;
                name_it(ini, mode, msec, (d * 16 + i) * 32 + m);
                input.modes.push_back(mode);
            }
            input.reported_modes = whole(ini, isec, "MODES", static_cast<std::int32_t>(input.modes.size()));
            device.inputs.push_back(input);
        }
        device.reported_inputs = whole(ini, dsec, "INPUTS", static_cast<std::int32_t>(device.inputs.size()));
        out.devices.push_back(device);
    }
    out.reported_devices = whole(ini, "ACQDEVICES", "COUNT", static_cast<std::int32_t>(out.devices.size()));
    // A readable file with no devices returns false with cannot_find still false.
    return !out.devices.empty();
}

}  // namespace vx::sim::acq
