#include "standin_module.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "support/test_support.hpp"

namespace vx::test {

StandinModule::StandinModule(const std::string &dir)
{
#ifdef _WIN32
    const std::string path = tree_path(dir) + "\\VexaCANopen.dll";
    handle_ = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
#else
    const std::string path = dir + "/libVexaCANopen.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

StandinModule::~StandinModule()
{
    // Left loaded: the module's threads end with the process, as they do for
    // the library, which binds the bus library once and keeps it.
}

void *StandinModule::symbol(const char *name) const
{
    if (handle_ == nullptr)
        return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

}  // namespace vx::test
