// System error texts.
#include "core/system_error.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/print.h"
#include "platform/system.hpp"

extern "C" char *u_system_error_text(unsigned long code, char *buffer)
{
    if (buffer == nullptr)
        return nullptr;
    buffer[0] = '\0';
    try {
        if (auto text = vx::platform::system_error_text(code))
            std::snprintf(buffer, U_SYSTEM_ERROR_TEXT_SIZE, "%s", text->c_str());
    } catch (const std::bad_alloc &) {
        buffer[0] = '\0';
    }
    // System messages end in CR LF and some span lines: one line is wanted.
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
    if (buffer[0] == '\0')
        std::snprintf(buffer, U_SYSTEM_ERROR_TEXT_SIZE, "System error code 0x%8.8lX", code);
    return buffer;
}

extern "C" void u_print_system_error(unsigned long code)
{
    char text[U_SYSTEM_ERROR_TEXT_SIZE];
    u_print_hook()("%s\n", u_system_error_text(code, text));
}
