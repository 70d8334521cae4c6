// Appending formatted text to a caller's fixed-size buffer (internal, C++ only):
// the explanations that readers hand back instead of printing. A text that does
// not fit is cut; nothing is ever written past the end.
#ifndef VEXA_CORE_BOUNDED_TEXT_H
#define VEXA_CORE_BOUNDED_TEXT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/print.h"

namespace vx {

class BoundedText {
public:
    // Empties the buffer. A null buffer or a size of 0 makes every add do nothing.
    BoundedText(char *buffer, std::size_t size)
        : buffer_(size > 0 ? buffer : nullptr), size_(size)
    {
        if (buffer_ != nullptr)
            buffer_[0] = '\0';
    }

    void add(const char *format, ...) U_PRINTF_LIKE(2, 3)
    {
        if (buffer_ == nullptr)
            return;
        const std::size_t used = std::strlen(buffer_);
        if (used + 1 >= size_)
            return;
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer_ + used, size_ - used, format, args);
        va_end(args);
    }

private:
    char *buffer_;
    std::size_t size_;
};

}  // namespace vx

#endif
