// The edge between the C API and the C++ inside (internal, C++ only).
//
// No exception may leave an extern "C" entry point. The only one the library's
// code can meet is an allocation failure of a standard container or string, and
// the catalogue has a code for it: guarded() runs the body of an entry point and
// turns std::bad_alloc into ERR_NO_MEM.
#ifndef VEXA_CORE_C_BOUNDARY_HPP
#define VEXA_CORE_C_BOUNDARY_HPP

#include <new>

#include "core/errors.h"

namespace vx {

template <typename Body>
int guarded(Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
}

}  // namespace vx

#endif
