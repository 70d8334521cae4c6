// vexa_serial_sim: the simulated serial devices (instrument board, wave monitor)
// in a process of their own, scripted over the control channel
// (sim/control/control_channel.hpp).
//
//   vexa_serial_sim run [--wine] -- PROGRAM [ARGS...]
//       runs PROGRAM with VEXA_SERIAL_SIM naming the control port, and ends with
//       its exit status when it ends;
//   vexa_serial_sim serve [--wine]
//       prints the control port and serves until its standard input closes.
//
// --wine maps each device's pseudo-terminal into the Wine prefix ($WINEPREFIX,
// else ~/.wine) as a COM port, for Windows programs running under Wine.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "sim/control/control_channel.hpp"
#include "sim/control/control_server.hpp"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: vexa_serial_sim run [--wine] -- PROGRAM [ARGS...]\n"
                         "       vexa_serial_sim serve [--wine]\n");
    return 2;
}

// The Wine prefix the COM links go into; nullopt when it has no dosdevices.
std::optional<std::string> wine_prefix()
{
    std::optional<std::string> prefix = vx::platform::env_value("WINEPREFIX");
    if (!prefix || prefix->empty()) {
        const std::optional<std::string> home = vx::platform::env_value("HOME");
        if (!home)
            return std::nullopt;
        prefix = *home + "/.wine";
    }
    if (!vx::platform::is_directory((*prefix + "/dosdevices").c_str()))
        return std::nullopt;
    return prefix;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "run" && args[0] != "serve"))
        return usage();
    const bool run = args[0] == "run";
    std::size_t next = 1;
    std::string prefix;
    if (next < args.size() && args[next] == "--wine") {
        const std::optional<std::string> found = wine_prefix();
        if (!found) {
            std::fprintf(stderr, "vexa_serial_sim: no Wine prefix (run wineboot first)\n");
            return 2;
        }
        prefix = *found;
        ++next;
    }
    std::vector<std::string> program;
    if (run) {
        if (next >= args.size() || args[next] != "--" || next + 1 >= args.size())
            return usage();
        program.assign(args.begin() + static_cast<long>(next) + 1, args.end());
    } else if (next != args.size()) {
        return usage();
    }

    vx::sim::ControlServer server(prefix);
    if (!server.start()) {
        std::fprintf(stderr, "vexa_serial_sim: cannot listen on the loopback interface\n");
        return 2;
    }
    const std::string port = std::to_string(server.port());
    if (!run) {
        std::printf("vexa_serial_sim: control port %s\n", port.c_str());
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    vx::platform::set_env_value(vx::sim::kSimulatorPortVariable, port.c_str());
    const int status = vx::platform::run_attached(program);
    server.stop();
    if (status < 0) {
        std::fprintf(stderr, "vexa_serial_sim: cannot run %s\n", program[0].c_str());
        return 127;
    }
    return status > 255 ? 255 : status;
}
