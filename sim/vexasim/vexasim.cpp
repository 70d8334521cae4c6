// vexasim: runs the virtual instrument as its own process, for working with the
// instrument software without hardware.
//
//   vexasim [--family kr|hvs|all] [--port N] [--time-scale F] [--boot-delay MS]
//           [--firmware MAJOR.MINOR] [--mac AA:BB:CC:DD:EE:FF] [--brush-motor ID]
//           [--camera WIDTHxHEIGHT]
//
// It prints the line "VEXA_SIM_ADDRESS=127.0.0.1:PORT": set that variable for
// the program that loads the stand-in bus library. With --camera it also runs
// the instrument's camera (frames of up to that size, 16 bits) and prints
// "VEXA_SIM_CAMERA=NAME" for the program that loads the stand-in acquisition
// library. Control commands (see
// sim/vi/virtual_instrument.cpp) are taken on that port and, line by line, from
// standard input; "quit" or the end of standard input ends the simulator.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/time_scale.hpp"
#include "sim/camera/sim_camera.hpp"
#include "sim/vi/virtual_instrument.hpp"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: vexasim [--family kr|hvs|all] [--port N] [--time-scale F] [--boot-delay MS]\n"
                 "               [--firmware MAJOR.MINOR] [--mac AA:BB:CC:DD:EE:FF] [--brush-motor ID]\n"
                 "               [--camera WIDTHxHEIGHT]\n");
    return 1;
}

bool parse_mac(const std::string &text, std::array<std::uint8_t, 6> &mac)
{
    unsigned v[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v[i]);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    vx::sim::InstrumentConfig config;
    vx::sim::CameraOptions camera;
    bool with_camera = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        char *end = nullptr;
        if (option == "--family") {
            if (value == "kr")
                config.family = vx::sim::InstrumentFamily::kr;
            else if (value == "hvs")
                config.family = vx::sim::InstrumentFamily::hvs;
            else if (value == "all")
                config.family = vx::sim::InstrumentFamily::all;
            else
                return usage();
        } else if (option == "--port") {
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (*end != '\0' || port > 0xFFFF)
                return usage();
            config.control_port = static_cast<std::uint16_t>(port);
        } else if (option == "--time-scale") {
            const double scale = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !(scale > 0))
                return usage();
            vx::platform::set_time_scale(scale);
        } else if (option == "--boot-delay") {
            config.boot_delay_ms = static_cast<std::uint32_t>(std::strtoul(value.c_str(), &end, 10));
            if (*end != '\0')
                return usage();
        } else if (option == "--firmware") {
            unsigned major = 0, minor = 0;
            char tail;
            if (std::sscanf(value.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 255)
                return usage();
            config.bridge.firmware_major = static_cast<std::uint8_t>(major);
            config.bridge.firmware_minor = static_cast<std::uint8_t>(minor);
        } else if (option == "--mac") {
            if (!parse_mac(value, config.bridge.mac))
                return usage();
        } else if (option == "--camera") {
            unsigned width = 0, height = 0;
            char tail;
            if (std::sscanf(value.c_str(), "%ux%u%c", &width, &height, &tail) != 2 || width == 0 || height == 0 ||
                width > 8192 || height > 8192)
                return usage();
            camera.max_width = width;
            camera.max_height = height;
            with_camera = true;
        } else if (option == "--brush-motor") {
            config.brush_motor_product = static_cast<std::uint32_t>(std::strtoul(value.c_str(), &end, 10));
            if (*end != '\0')
                return usage();
        } else {
            return usage();
        }
    }

    vx::sim::VirtualInstrument instrument(config);
    if (!instrument.start()) {
        std::fprintf(stderr, "vexasim: cannot open the instrument's loopback ports\n");
        return 2;
    }
    std::printf("%s=%s\n", vx::sim::kSimAddressVariable, instrument.address().c_str());
    vx::sim::SimCamera sim_camera(instrument.world(), camera);
    if (with_camera) {
        if (!sim_camera.start()) {
            std::fprintf(stderr, "vexasim: cannot start the camera\n");
            return 2;
        }
        std::printf("%s=%s\n", vx::sim::kCameraLinkVariable, sim_camera.link_name().c_str());
    }
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line.empty())
            continue;
        std::fputs(instrument.execute(line).c_str(), stdout);
        std::fflush(stdout);
    }
    sim_camera.stop();
    instrument.stop();
    return 0;
}
