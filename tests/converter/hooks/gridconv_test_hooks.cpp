// Test hooks linked into the converter build that the converter's tests run
// (gridconv_hooked; never shipped). Environment variables choose a point at which
// the run is stopped or disturbed, so that the tests need no timing luck:
//   VEXA_TEST_KILL_BEFORE_PLACE=1  the process kills itself once the new output is
//                                  written to its temporary file, before it is placed;
//   VEXA_TEST_APPEAR=PATH          at that same point another writer's file appears
//                                  at PATH (the text "intruder\n");
//   VEXA_TEST_FILE_SIZE_LIMIT=N    every write that would take a file past N bytes
//                                  fails, as on a full disk (not on Windows).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace {

std::string g_appear_path;

void kill_before_place(std::FILE *) noexcept
{
    vx::platform::terminate_now();
}

void appear_before_place(std::FILE *) noexcept
{
    if (std::FILE *f = std::fopen(g_appear_path.c_str(), "wb")) {
        std::fputs("intruder\n", f);
        std::fclose(f);
    }
}

struct InstallHooks {
    InstallHooks()
    {
        if (vx::platform::env_value("VEXA_TEST_KILL_BEFORE_PLACE"))
            vx::platform::set_atomic_file_hook(&kill_before_place);
        if (const auto path = vx::platform::env_value("VEXA_TEST_APPEAR")) {
            g_appear_path = *path;
            vx::platform::set_atomic_file_hook(&appear_before_place);
        }
        if (const auto limit = vx::platform::env_value("VEXA_TEST_FILE_SIZE_LIMIT")) {
            if (!vx::platform::limit_file_size(std::strtoull(limit->c_str(), nullptr, 10)))
                std::fputs("gridconv_hooked: no file size limit on this platform\n", stderr);
        }
    }
};

const InstallHooks g_install;

}  // namespace
