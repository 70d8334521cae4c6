// POSIX modules: dlopen. A name asked for as "X.dll" is the shared object "libX.so",
// and the version is what the module's VexaModuleVersion export declares.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "platform/module_impl.hpp"

namespace vx::platform::detail {

std::string module_file_name(const std::string &name)
{
    const std::string::size_type slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() > 4) {
        std::string suffix = base.substr(base.size() - 4);
        for (char &c : suffix)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (suffix == ".dll")
            return dir + "lib" + base.substr(0, base.size() - 4) + ".so";
    }
    return name;
}

bool has_directory_part(const std::string &name)
{
    return name.find('/') != std::string::npos;
}

char directory_separator()
{
    return '/';
}

char path_list_separator()
{
    return ':';
}

void *open_module(const std::string &file, bool, std::string &error)
{
    // RTLD_LOCAL: two modules exporting the same entry-point names (a library and
    // its stand-in variants) never resolve into each other.
    void *native = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (native == nullptr) {
        const char *reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot be loaded";
    }
    return native;
}

void close_module(void *native)
{
    ::dlclose(native);
}

void *find_loaded_module(const std::string &file)
{
    // RTLD_NOLOAD matches the loaded object by its name (the soname of a library
    // built here), wherever it was loaded from.
    return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void *module_symbol(void *native, const char *name)
{
    return ::dlsym(native, name);
}

bool read_module_version(void *native, ModuleVersion &out)
{
    using VersionFn = std::int32_t (*)(std::uint16_t *);
    auto fn = reinterpret_cast<VersionFn>(::dlsym(native, kModuleVersionSymbol));
    if (fn == nullptr)
        return false;
    std::uint16_t words[4] = {};
    if (fn(words) != 1)
        return false;
    out = ModuleVersion{words[0], words[1], words[2], words[3]};
    return true;
}

}  // namespace vx::platform::detail
