// The error print hook and the standard printers.
#include "core/print.h"

#include <atomic>
#include <cstdarg>

namespace {

// Installed from any thread, read on every message: an atomic pointer keeps both
// sides well defined without a lock.
// (The pointer type without its printf attribute, which a template argument drops.)
using PrintFn = int (*)(const char *, ...);
std::atomic<PrintFn> g_hook{&u_print_stderr};

U_PRINTF_LIKE(2, 0) int print_to(FILE *stream, const char *format, va_list args)
{
    if (stream == nullptr || format == nullptr)
        return -1;
    const int n = std::vfprintf(stream, format, args);
    std::fflush(stream);
    return n;
}

}  // namespace

extern "C" int u_print_stderr(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = print_to(stderr, format, args);
    va_end(args);
    return n;
}

extern "C" int u_print_stdout(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = print_to(stdout, format, args);
    va_end(args);
    return n;
}

extern "C" int u_print_none(const char *, ...)
{
    return 0;
}

extern "C" int u_print_file(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = print_to(stream, format, args);
    va_end(args);
    return n;
}

extern "C" FILE *u_print_stream(void)
{
    const u_print_fn hook = g_hook.load();
    if (hook == &u_print_stdout)
        return stdout;
    if (hook == &u_print_stderr)
        return stderr;
    return nullptr;
}

extern "C" u_print_fn u_print_hook(void)
{
    return g_hook.load();
}

extern "C" u_print_fn u_set_print_hook(u_print_fn printer)
{
    return g_hook.exchange(printer ? printer : &u_print_stderr);
}
