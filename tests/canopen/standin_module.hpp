// Loads a build of the stand-in bus library from its directory and binds its
// entry points, the way the library's binding does it by name.
//
// A test helper until the platform's module loader serves here too; it is the
// one place in the tests that names the systems' loader calls.
#ifndef VEXA_TESTS_CANOPEN_STANDIN_MODULE_HPP
#define VEXA_TESTS_CANOPEN_STANDIN_MODULE_HPP

#include <string>

#include "can/vexa_canopen.h"

namespace vx::test {

class StandinModule {
public:
    // dir: one of the VEXA_STANDIN_*_DIR directories.
    explicit StandinModule(const std::string &dir);
    ~StandinModule();
    StandinModule(const StandinModule &) = delete;
    StandinModule &operator=(const StandinModule &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The exported symbol, or null.
    void *symbol(const char *name) const;
    template <typename Fn>
    Fn fn(const char *name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void *handle_ = nullptr;
};

}  // namespace vx::test

#endif
