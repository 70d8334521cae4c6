// Win32 side of the process and machine queries.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <stdlib.h>

#include <new>
#include <string>
#include <vector>

#include "platform/system.hpp"

namespace vx::platform {

std::string module_path() noexcept
{
    try {
        // Tries 261 bytes and doubles on each cut-off name: 522, 1044, up to 33408. When that size
        // is also filled, it gives up.
        std::vector<char> buffer(MAX_PATH + 1);
        for (;;) {
            const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            // 0 means failure, which is reported to the caller as an empty string.
            if (n == 0)
                return {};
            // A full buffer means the name was cut: try again with more room.
            if (n < buffer.size())
                return std::string(buffer.data(), n);
            if (buffer.size() >= 32768)
                return {};
            buffer.resize(buffer.size() * 2);
        }
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::string computer_name() noexcept
{
    try {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        // size goes in as the buffer's capacity and comes back as the name's length without the
        // terminator.
        DWORD size = sizeof name;
        if (!GetComputerNameA(name, &size))
            return {};
        return std::string(name, size);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

std::optional<std::string> env_value(const char *name) noexcept
{
    try {
        // Cleared so that a 0 return with no error reads as an empty value, and
        // ERROR_ENVVAR_NOT_FOUND reads as unset.
        SetLastError(ERROR_SUCCESS);
        // With no buffer, the result is the size needed including the terminator, such as 4 for
        // abc.
        const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
        if (needed == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
        std::string value(needed, '\0');
        const DWORD got = GetEnvironmentVariableA(name, value.data(), needed);
        // A value that grew between the two calls returns a size of at least needed, and is
        // treated as absent.
        if (got == 0 || got >= needed)
            return std::nullopt;
        // Drops the terminator slot: abc was sized 4, and got is 3.
        value.resize(got);
        return value;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

bool set_env_value(const char *name, const char *value) noexcept
{
    // Both the process block and the C runtime's copy, so that getenv agrees.
    if (!SetEnvironmentVariableA(name, value))
        return false;
    // A null value deletes the variable from the process block; an empty string given to _putenv_s
    // removes it from the C runtime's copy.
    return _putenv_s(name, value ? value : "") == 0;
}

bool make_directory(const char *path) noexcept
{
    return CreateDirectoryA(path, nullptr) != 0;
}

bool remove_file(const char *path) noexcept
{
    return DeleteFileA(path) != 0;
}

std::optional<std::string> temp_file_name(const char *prefix) noexcept
{
    try {
        char dir[MAX_PATH + 1];
        // n is the path length without the terminator. A value above MAX_PATH means the directory
        // did not fit.
        const DWORD n = GetTempPathA(sizeof dir, dir);
        if (n == 0 || n > MAX_PATH)
            return std::nullopt;
        char name[MAX_PATH + 1];
        // Unique number 0 makes Windows choose the name and create the empty file, so the file
        // exists on return.
        if (GetTempFileNameA(dir, prefix, 0, name) == 0)
            return std::nullopt;
        return std::string(name);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

std::optional<std::string> system_error_text(unsigned long code) noexcept
{
    try {
        char buffer[512];
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                       static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                       buffer, sizeof buffer, nullptr);
        if (n == 0)
            return std::nullopt;
        return std::string(buffer, n);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

int nt_major_version() noexcept
{
    // RtlGetVersion tells the truth where GetVersionEx answers what the
    // program's manifest claims.
    using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return -1;
    auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // A missing export, a failed call and a non-NT platform all give -1.
    if (get == nullptr || get(&info) != 0 || info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return -1;
    return static_cast<int>(info.dwMajorVersion);
}

int process_thread_count() noexcept
{
    // The snapshot holds the threads of every process; only this process's threads are counted.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

std::optional<std::uint64_t> page_faults() noexcept
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return std::nullopt;
    // The count is cumulative from the start of the process.
    return counters.PageFaultCount;
}

}  // namespace vx::platform
