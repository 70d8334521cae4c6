// The stand-in frame-grabber module: the live-display settings the acquisition
// layer binds ("pulsaracq" by default, named by the INI file's MODULE key).
//
// The live display belongs to the grabber's own overlay, which the simulator has
// no picture of; the module checks and keeps the settings and answers the
// display commands it knows, so that a caller sees what a wrong value does.
//
// Build variant: VEXA_STANDIN_NO_RUN_COMMAND leaves out RunLDCommand.
#include <atomic>
#include <cmath>
#include <cstring>

#include "acquisition/dizez.h"
#include "sim/standin_export.hpp"

namespace {

struct LiveDisplay {
    std::atomic<std::int32_t> fringes{0};
    std::atomic<std::int32_t> resolution{0};
    std::atomic<double> scale{1.0};
    std::atomic<std::int32_t> min_area{0};
    std::atomic<std::int32_t> running{0};
};

LiveDisplay &display()
{
    static LiveDisplay d;
    return d;
}

}  // namespace

STANDIN_EXPORT int32_t SetLDNFringes(int32_t fringes)
{
    if (fringes < 0 || fringes > 1000)
        return 0;
    display().fringes = fringes;
    return 1;
}

STANDIN_EXPORT int32_t SetLDPhaseRes(int32_t resolution)
{
    if (resolution < 0 || resolution > 2)
        return 0;
    display().resolution = resolution;
    return 1;
}

STANDIN_EXPORT int32_t SetLDVexaScale(double scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        return 0;
    display().scale = scale;
    return 1;
}

STANDIN_EXPORT int32_t SetLDMinArea(int32_t pixels)
{
    if (pixels < 0)
        return 0;
    display().min_area = pixels;
    return 1;
}

#ifndef VEXA_STANDIN_NO_RUN_COMMAND
STANDIN_EXPORT int32_t RunLDCommand(const char *command)
{
    if (command == nullptr)
        return 0;
    if (std::strcmp(command, "START") == 0)
        display().running = 1;
    else if (std::strcmp(command, "STOP") == 0)
        display().running = 0;
    else if (std::strcmp(command, "STATUS") != 0)
        return 0;
    return 1;
}
#endif
