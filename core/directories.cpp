// Installation, configuration and ramp directories, the machine file name and the
// configuration file search.
#include "core/directories.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/memory.h"
#include "core/print.h"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"

namespace {

constexpr char kSep = vx::platform::kPathSeparator;

constexpr std::size_t kComputerNameMax = 15;

using DirBuffer = std::array<char, U_DIR_MAX_PATH + 1>;

// A directory buffer and whether it was resolved (a failure is remembered too).
struct Directory {
    DirBuffer path{};
    bool done = false;
};

struct DirState {
    Directory install;
    Directory config;
    Directory ramps;
    std::array<char, kComputerNameMax + 1> computer{};
    bool computer_done = false;
    std::array<char, kComputerNameMax + 3> machine{};
    bool machine_done = false;
    char *found = nullptr;
};

DirState g_dirs;

// Stores path when it fits; a path that does not fit is refused, never cut.
bool store(DirBuffer &buffer, const std::string &path)
{
    if (path.empty() || path.size() > U_DIR_MAX_PATH)
        return false;
    std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
    return true;
}

const char *value_of(const DirBuffer &buffer)
{
    return buffer[0] != '\0' ? buffer.data() : nullptr;
}

// The environment's override; an empty value counts as not set.
bool env_override(const char *name, std::string &value)
{
    auto v = vx::platform::env_value(name);
    if (!v || v->empty())
        return false;
    value = std::move(*v);
    return true;
}

// The environment's value, else whatever derive stores; once per process.
template <typename Derive>
const char *resolve_once(Directory &dir, const char *variable, Derive derive)
{
    if (!dir.done) {
        dir.done = true;
        try {
            std::string value;
            if (env_override(variable, value))
                store(dir.path, value);
            else
                derive(dir.path);
        } catch (const std::bad_alloc &) {
            dir.path[0] = '\0';
        }
    }
    return value_of(dir.path);
}

bool is_absolute(const char *name)
{
    return vx::platform::is_absolute_path(name);
}

// "%s%s%s" into a block from the allocation hooks; empty when it cannot be had.
vx::HookPtr<char> join(const char *a, const char *b, const char *c)
{
    const std::size_t size = std::strlen(a) + std::strlen(b) + std::strlen(c) + 1;
    vx::HookPtr<char> out = vx::hook_alloc<char>(size);
    if (out)
        std::snprintf(out.get(), size, "%s%s%s", a, b, c);
    return out;
}

// Tries one candidate: a hit becomes the search result.
int try_candidate(const char *a, const char *b, const char *c, const char **found)
{
    vx::HookPtr<char> candidate = join(a, b, c);
    if (!candidate)
        return ERR_NO_MEM;
    if (!vx::platform::is_regular_file(candidate.get()))
        return ERR_CANT_READ_FILE;
    g_dirs.found = candidate.release();
    *found = g_dirs.found;
    return 0;
}

int find_file(const std::string &name, const char **found)
{
    static constexpr char kSepText[] = {kSep, '\0'};
    if (is_absolute(name.c_str()))
        return try_candidate(name.c_str(), "", "", found);
    static constexpr char kHere[] = {'.', kSep, '\0'};
    const int rc = try_candidate(kHere, name.c_str(), "", found);
    if (rc != ERR_CANT_READ_FILE)
        return rc;
    const char *config = u_config_dir();
    if (config == nullptr)
        return ERR_CANT_OPEN_FILE;
    return try_candidate(config, kSepText, name.c_str(), found);
}

}  // namespace

namespace vx {

std::string install_dir_from_module_path(std::string_view module_path, char separator, bool windows_rules)
{
    std::string dir(module_path);
    if (windows_rules) {
        for (char &c : dir)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::size_t cut = dir.rfind(separator);
    if (cut == std::string::npos)
        return {};
    dir.resize(cut);
    if (windows_rules) {
        // Longer than "c:\": not a drive root, so leave the program's own folder.
        if (dir.size() > 3 && (cut = dir.rfind(separator)) != std::string::npos)
            dir.resize(cut);
        return dir;
    }
    if (!dir.empty() && (cut = dir.rfind(separator)) != std::string::npos)
        dir.resize(cut);
    return dir.empty() ? std::string(1, separator) : dir;
}

}  // namespace vx

extern "C" const char *u_install_dir(void)
{
    return resolve_once(g_dirs.install, "DP_INSTALL_DIR", [](DirBuffer &out) {
        if (store(out, vx::install_dir_from_module_path(vx::platform::module_path(), kSep, vx::platform::kDriveLetters)))
            u_print_hook()("Install directory: %s\n", out.data());
    });
}

extern "C" const char *u_config_dir(void)
{
    return resolve_once(g_dirs.config, "DP_CONFIG_DIR", [](DirBuffer &out) {
        const char *install = u_install_dir();
        if (install == nullptr)
            return;
        const std::string cfg = std::string(install) + kSep + "cfg";
        if (!(cfg.size() <= U_DIR_MAX_PATH && vx::platform::is_directory(cfg.c_str()) && store(out, cfg)))
            store(out, install);
    });
}

extern "C" const char *u_ramps_dir(void)
{
    return resolve_once(g_dirs.ramps, "DP_RAMPS_DIR", [](DirBuffer &out) {
        const char *config = u_config_dir();
        // The ramp folder is made on demand; whether that worked shows when a ramp
        // file is opened.
        if (config != nullptr && store(out, std::string(config) + kSep + "ramps") &&
            !vx::platform::is_directory(out.data()))
            vx::platform::make_directory(out.data());
    });
}

extern "C" const char *u_machine_file_name(int digit)
{
    if (!g_dirs.computer_done) {
        g_dirs.computer_done = true;
        try {
            const std::string name = vx::platform::computer_name();
            std::snprintf(g_dirs.computer.data(), g_dirs.computer.size(), "%s", name.c_str());
        } catch (const std::bad_alloc &) {
            g_dirs.computer[0] = '\0';
        }
    }
    if (!g_dirs.machine_done) {
        g_dirs.machine_done = true;
        std::snprintf(g_dirs.machine.data(), g_dirs.machine.size(), "%s.%c", g_dirs.computer.data(),
                      static_cast<char>('0' + digit));
    }
    return g_dirs.machine.data();
}

extern "C" int u_find_file(const char *name, const char **found)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (found == nullptr)
        return ERR_BAD_PARAM;
    try {
        // The name may be the previous result itself: copy it before that goes.
        const std::string wanted(name);
        u_mem_free(g_dirs.found);
        g_dirs.found = nullptr;
        return find_file(wanted, found);
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}
