// An array that readers fill record by record (internal, C++ only). Its first block
// holds Step records; after that it doubles, so that n records cost linear time
// even with an allocator that copies on every realloc. Blocks come from the
// allocation hooks, so that the block it hands over can be released with
// u_mem_free by a C caller; new room is zeroed.
#ifndef VEXA_CORE_GROWING_ARRAY_H
#define VEXA_CORE_GROWING_ARRAY_H

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/hook_block.hpp"

namespace vx {

template <typename T, int Step>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "the block is moved with realloc");
    static_assert(Step > 0);

public:
    // False when the array cannot grow (it keeps what it holds).
    bool push(const T &item)
    {
        if (count_ == capacity_) {
            if (capacity_ > std::numeric_limits<int>::max() / 2)
                return false;
            const int grown = capacity_ == 0 ? Step : capacity_ * 2;
            if (!block_.resize(static_cast<std::size_t>(grown) * sizeof(T)))
                return false;
            std::memset(static_cast<void *>(block_.as<T>() + capacity_), 0,
                        static_cast<std::size_t>(grown - capacity_) * sizeof(T));
            capacity_ = grown;
        }
        block_.as<T>()[count_++] = item;
        return true;
    }

    // Hands the block over to the caller (NULL when empty); the array is empty after.
    T *release()
    {
        count_ = 0;
        capacity_ = 0;
        return static_cast<T *>(block_.release());
    }

    const T *data() const { return block_.as<T>(); }
    int count() const { return count_; }

private:
    HookBlock block_;
    int count_ = 0;
    int capacity_ = 0;
};

}  // namespace vx

#endif
