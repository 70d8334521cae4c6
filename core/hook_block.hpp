// Ownership of blocks obtained from the allocation hooks (core/memory.h).
//
// HookPtr<T> is a unique_ptr whose deleter is u_mem_free; HookBlock is an owned
// untyped block that can grow through u_mem_realloc. Either gives the block back
// on every path out of a function, and release() hands it to a caller or a
// container that frees it with u_mem_free later.
#ifndef VEXA_CORE_HOOK_BLOCK_HPP
#define VEXA_CORE_HOOK_BLOCK_HPP

#include <cstddef>
#include <memory>
#include <utility>

#include "core/memory.h"

namespace vx {

struct HookFree {
    void operator()(void *block) const noexcept { u_mem_free(block); }
};

template <typename T>
using HookPtr = std::unique_ptr<T, HookFree>;

// count elements of T from the allocation hooks, uninitialised; empty when the
// allocation fails (or count * sizeof(T) does not fit a size_t).
template <typename T>
HookPtr<T> hook_alloc(std::size_t count) noexcept
{
    if (count > static_cast<std::size_t>(-1) / sizeof(T))
        return nullptr;
    return HookPtr<T>(static_cast<T *>(u_mem_alloc(count * sizeof(T))));
}

class HookBlock {
public:
    HookBlock() noexcept = default;
    explicit HookBlock(void *block) noexcept : block_(block) {}
    HookBlock(HookBlock &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    HookBlock &operator=(HookBlock &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.block_, nullptr));
        return *this;
    }
    HookBlock(const HookBlock &) = delete;
    HookBlock &operator=(const HookBlock &) = delete;
    ~HookBlock() { u_mem_free(block_); }

    void *get() const noexcept { return block_; }
    template <typename T>
    T *as() const noexcept { return static_cast<T *>(block_); }
    explicit operator bool() const noexcept { return block_ != nullptr; }

    // Grows or shrinks to bytes; false (and the block unchanged) when the
    // allocator refuses.
    bool resize(std::size_t bytes) noexcept
    {
        void *grown = u_mem_realloc(block_, bytes);
        if (grown == nullptr && bytes != 0)
            return false;
        block_ = grown;
        return true;
    }
    void reset(void *block = nullptr) noexcept
    {
        u_mem_free(std::exchange(block_, block));
    }
    [[nodiscard]] void *release() noexcept { return std::exchange(block_, nullptr); }

private:
    void *block_ = nullptr;
};

}  // namespace vx

#endif
