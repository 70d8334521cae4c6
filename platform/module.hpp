// Shared libraries loaded by name at run time.
//
// The closed vendor libraries (the CAN bus library, the motion wrapper, the PMAC
// communication library, the acquisition library, the position-instrument drivers)
// are never linked: the library loads each by its module name when it is first
// needed, looks up its entry points and reads its version. Their stand-ins in the
// simulator are reached the same way, so the code under test is the code that ships.
//
// Names. Callers ask for the Windows file name ("VexaCANopen.dll"). On POSIX a name
// ending in ".dll" is looked for as "lib<stem>.so" ("libVexaCANopen.so"); any other
// name is used as it stands. A name with a directory part is loaded from that place
// only.
//
// Search order for a plain name: the directories named by the environment variable
// DP_MODULE_DIR (one, or several separated as in PATH: ';' on Windows, ':' on
// POSIX), then the running program's own directory, then the system's own search
// (LoadLibraryA's, dlopen's). A file that is present in a directory but cannot
// be loaded ends the search with that failure: a broken copy is reported, not
// silently passed over for another one further down the list.
//
// Versions. On Windows the product version of the module's version resource
// (VS_FIXEDFILEINFO): major and minor are the high and low words of its most
// significant half, build and revision those of its least significant half. POSIX
// shared objects carry no such resource, so a module declares its version by
// exporting
//     int32_t VexaModuleVersion(uint16_t words[4])
// which fills major, minor, build and revision in that order and returns 1. A module
// without the resource (or the function, or whose function does not return 1) has no
// version.
#ifndef VEXA_PLATFORM_MODULE_H
#define VEXA_PLATFORM_MODULE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {

// The environment variable naming the first directories searched.
constexpr const char *kModuleDirVariable = "DP_MODULE_DIR";
// The function a POSIX module exports to declare its version.
constexpr const char *kModuleVersionSymbol = "VexaModuleVersion";

struct ModuleVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

// A loaded module; unloaded when the object goes (or by unload). Modules whose code
// may still run on threads of their own (handlers of a bus library) are kept for the
// life of the process by their owner.
class Module {
public:
    Module() = default;
    ~Module() { unload(); }
    Module(Module &&other) noexcept;
    Module &operator=(Module &&other) noexcept;
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // Loads name along the search order. False on failure, with error() saying
    // which file failed and the system's reason. A module already held is unloaded
    // first.
    bool load(const char *name) noexcept;
    void unload() noexcept;
    bool loaded() const noexcept { return native_ != nullptr; }
    // Takes a reference of its own on the module that this process already holds
    // under name (loaded by anyone, from anywhere), without searching or loading.
    // False when the process holds none. A module already held is unloaded first.
    bool attach(const char *name) noexcept;

    // The address of an exported symbol; null when the module has none (or none is
    // loaded).
    void *symbol(const char *name) const noexcept;
    // The symbol as a function pointer of type F.
    template <typename F>
    F function(const char *name) const noexcept
    {
        return reinterpret_cast<F>(symbol(name));
    }

    // The module's version; nullopt when it declares none.
    std::optional<ModuleVersion> version() const noexcept;

    // The file that was loaded (as it was asked for when the system searched).
    const std::string &file() const noexcept { return file_; }
    // Why the last load failed; empty after a success.
    const std::string &error() const noexcept { return error_; }

private:
    void *native_ = nullptr;
    std::string file_;
    std::string error_;
};

// The file names a load of name tries, in order. The last entry (the bare file name
// handed to the system's search) is absent for a name with a directory part.
std::vector<std::string> module_candidates(const char *name);

}  // namespace vx::platform

#endif
