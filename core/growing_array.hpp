// An array that readers fill record by record (internal, C++ only). It grows by a
// fixed step through the allocation hooks, so that the block it hands over can be
// released with u_mem_free by a C caller; new room is zeroed.
#ifndef VEXA_CORE_GROWING_ARRAY_H
#define VEXA_CORE_GROWING_ARRAY_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/memory.h"

namespace vx {

template <typename T, int Step>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "the block is moved with realloc");

public:
    GrowingArray() = default;
    ~GrowingArray() { u_mem_free(data_); }
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;

    // False when the array cannot grow (it keeps what it holds).
    bool push(const T &item)
    {
        if (count_ == capacity_) {
            const int grown = capacity_ + Step;
            void *block = u_mem_realloc(data_, static_cast<std::size_t>(grown) * sizeof(T));
            if (block == nullptr)
                return false;
            data_ = static_cast<T *>(block);
            std::memset(static_cast<void *>(data_ + capacity_), 0, Step * sizeof(T));
            capacity_ = grown;
        }
        data_[count_++] = item;
        return true;
    }

    // Hands the block over to the caller (NULL when empty); the array is empty after.
    T *release()
    {
        T *block = data_;
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
        return block;
    }

    const T *data() const { return data_; }
    int count() const { return count_; }

private:
    T *data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

}  // namespace vx

#endif
