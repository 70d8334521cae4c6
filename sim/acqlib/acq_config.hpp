// The stand-in acquisition library's view of its INI file ("DiZez.ini" in the
// Windows directory, SystemRoot): the devices, their cameras and their modes.
//
//   [ACQDEVICES]
//   COUNT=1                   devices GetNumAcqDevices reports (default: those
//                             found); more than are described tests the caller's
//                             clamping, the extra ones enumerate as NULL
//   [ACQDEVICE1]              ACQDEVICE1, 2, ... while the sections exist
//   NAME=Grabber              no NAME: the enumerator gives NULL for it
//   ID=5                      optional: the identifier (0: the lookup fails)
//   MODULE=pulsaracq.dll      the frame-grabber module (read by the caller)
//   INPUTS=1                  input devices reported (default: those found)
//   GRAB DATA BUFFERS=8       device queries: any key of the section
//   DISPLAY TYPE=2
//   MAX DISPLAY WIDTH=1280
//   MAX DISPLAY HEIGHT=1024
//   ONBOARD PROC=1            non-zero: ReadDevice answers kinds 5 to 7
//   [ACQDEVICE1.INPUT1]       the device's cameras, INPUT1, 2, ...
//   NAME=Camera               NAME and ID as for devices
//   MODES=2                   modes reported (default: those found)
//   INVERTXY=0                input-device queries: any key of the section
//   PIXEL SIZE=7.4
//   [ACQDEVICE1.INPUT1.MODE1] the camera's modes, MODE1, 2, ...
//   NAME=Full                 NAME and ID as for devices
//   DATA RATE=30              mode queries: any key of the section, or the
//   MAX USER WIDTH=640        value set since; a key that is missing makes its
//   MAX USER HEIGHT=480       query fail
//   X DATA SCALE=1
//   Y DATA SCALE=1
//   DATA RESOLUTION=8
//   MEAS INTEGRATION PERIOD=10
//   DATA INTERLACE=0
//   HORZ. PERIOD=63.5
//   VERT. PERIOD=16.7
//   PIXEL CLOCK=14318180
//   MAN SHUTTER=10
//
// Identifiers default to 1, 2, ... for devices, 16 d + i for the i-th camera of
// device d, and 32 (16 d + i) + m for the m-th mode of that camera (all from 1).
#ifndef VEXA_SIM_ACQLIB_ACQ_CONFIG_HPP
#define VEXA_SIM_ACQLIB_ACQ_CONFIG_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ini_file.hpp"

namespace vx::sim::acq {

struct Named {
    std::optional<std::string> name;  // none: the enumerator gives NULL
    std::int32_t id = 0;
    std::string section;
};

struct ModeConfig : Named {};

struct InputConfig : Named {
    std::vector<ModeConfig> modes;
    std::int32_t reported_modes = 0;
};

struct DeviceConfig : Named {
    std::vector<InputConfig> inputs;
    std::int32_t reported_inputs = 0;
};

struct Config {
    IniFile ini;
    std::vector<DeviceConfig> devices;
    std::int32_t reported_devices = 0;
};

// Reads the INI file at path; false when it cannot be read (cannot_find set)
// or describes no device.
bool load_config(const std::string &path, Config &out, bool &cannot_find);

}  // namespace vx::sim::acq

#endif
