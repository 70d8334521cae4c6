// Windows modules: LoadLibrary, GetProcAddress, and the product version read from
// the module's own version resource in memory, so that the version is the one of
// the image actually loaded (no second look at a file that might have changed).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/module_impl.hpp"
#include "platform/system.hpp"

namespace vx::platform::detail {

std::string module_file_name(const std::string &name)
{
    return name;
}

bool has_directory_part(const std::string &name)
{
    return name.find_first_of("\\/:") != std::string::npos;
}

char directory_separator()
{
    return '\\';
}

char path_list_separator()
{
    return ';';
}

void *open_module(const std::string &file, bool system_search, std::string &error)
{
    // A module found in a directory of ours resolves its own dependencies from that
    // directory first (LOAD_WITH_ALTERED_SEARCH_PATH); the system's search is
    // LoadLibraryA's.
    HMODULE native = system_search
                         ? LoadLibraryA(file.c_str())
                         : LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (native == nullptr) {
        const DWORD code = GetLastError();
        auto text = system_error_text(code);
        error = text ? *text : "error " + std::to_string(code);
    }
    return reinterpret_cast<void *>(native);
}

void close_module(void *native)
{
    FreeLibrary(static_cast<HMODULE>(native));
}

void *find_loaded_module(const std::string &file)
{
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the handle counts as
    // a reference of its own, released by FreeLibrary like a loaded one.
    HMODULE native = nullptr;
    if (GetModuleHandleExA(0, file.c_str(), &native) == 0)
        return nullptr;
    return reinterpret_cast<void *>(native);
}

void *module_symbol(void *native, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(native), name));
}

bool read_module_version(void *native, ModuleVersion &out)
{
    HMODULE module = static_cast<HMODULE>(native);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO),
                               MAKEINTRESOURCEA(16) /* RT_VERSION */);
    if (info == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const auto *bytes = static_cast<const unsigned char *>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr)
        return false;
    // VS_VERSIONINFO: three 16-bit words (length, value length, type), the UTF-16
    // key "VS_VERSION_INFO" with its terminator, padding to a 32-bit boundary, then
    // the VS_FIXEDFILEINFO value.
    constexpr std::size_t kKeyUnits = 16;
    constexpr std::size_t kValueOffset = (6 + 2 * kKeyUnits + 3) & ~std::size_t{3};
    if (size < kValueOffset + sizeof(VS_FIXEDFILEINFO))
        return false;
    std::uint16_t value_length;
    std::memcpy(&value_length, bytes + 2, sizeof value_length);
    if (value_length < sizeof(VS_FIXEDFILEINFO))
        return false;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, bytes + kValueOffset, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BDu)
        return false;
    out = ModuleVersion{HIWORD(fixed.dwProductVersionMS), LOWORD(fixed.dwProductVersionMS),
                        HIWORD(fixed.dwProductVersionLS), LOWORD(fixed.dwProductVersionLS)};
    return true;
}

}  // namespace vx::platform::detail
