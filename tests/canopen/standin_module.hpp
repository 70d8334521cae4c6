// Loads a build of the stand-in bus library by its module name from one of its
// build directories (through DP_MODULE_DIR, as the library's binding finds it)
// and hands out its entry points.
#ifndef VEXA_TESTS_CANOPEN_STANDIN_MODULE_HPP
#define VEXA_TESTS_CANOPEN_STANDIN_MODULE_HPP

#include <string>

#include "can/vexa_canopen.h"
#include "platform/module.hpp"

namespace vx::test {

class StandinModule {
public:
    // dir: one of the VEXA_STANDIN_*_DIR directories.
    explicit StandinModule(const std::string &dir);

    bool loaded() const { return module_.loaded(); }
    const platform::Module &module() const { return module_; }
    void *symbol(const char *name) const { return module_.symbol(name); }
    template <typename Fn>
    Fn fn(const char *name) const
    {
        return module_.function<Fn>(name);
    }

private:
    platform::Module module_;
};

}  // namespace vx::test

#endif
