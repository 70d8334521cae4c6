// The portable part of the socket topic: address texts.
#include "platform/socket.hpp"

#include <charconv>
#include <cstdio>

namespace vx::platform {

// Releases whatever this object holds before taking the other's descriptor and shut flag, then
// leaves the other owning nothing, so only this object's close() will release the descriptor.
Socket &Socket::operator=(Socket &&other) noexcept
{
    // A self-move would otherwise close the very descriptor it is about to keep.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        shut_ = other.shut_.load();
        other.handle_ = kNone;
    }
    return *this;
}

std::string address_text(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return text;
}

bool parse_address(const std::string &text, std::uint32_t &address)
{
    const char *p = text.data();
    const char *end = p + text.size();
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
        unsigned byte = 0;
        const auto [next, ec] = std::from_chars(p, end, byte);
        // Rejects an empty part, a sign, more than three digits ("0001") and values above 255
        // ("256").
        if (ec != std::errc() || next == p || next - p > 3 || byte > 255)
            return false;
        value = (value << 8) | byte;
        p = next;
    }
    if (p != end)
        return false;
    address = value;
    return true;
}

}  // namespace vx::platform
