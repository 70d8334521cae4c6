// Inside the platform layer only: what each platform half provides under the
// portable search of module.cpp.
#ifndef VEXA_PLATFORM_MODULE_IMPL_H
#define VEXA_PLATFORM_MODULE_IMPL_H

#include <string>

#include "platform/module.hpp"

namespace vx::platform::detail {

// The file name a module name stands for on this platform.
std::string module_file_name(const std::string &name);
// True when name carries a directory part (it is loaded from there only).
bool has_directory_part(const std::string &name);
// The directory separator used to join a directory and a file name.
char directory_separator();
// What separates the directories of a list (PATH's separator).
char path_list_separator();

// Loads one file: a path, or with system_search the bare file name handed to the
// system's own search. Null on failure with the system's reason in error.
void *open_module(const std::string &file, bool system_search, std::string &error);
void close_module(void *native);
// Another reference on the module already loaded under this file name, or null
// when the process holds none.
void *find_loaded_module(const std::string &file);
void *module_symbol(void *native, const char *name);
bool read_module_version(void *native, ModuleVersion &out);

}  // namespace vx::platform::detail

#endif
