/*
 * Sets the module directory variable to the given directory's tree path, then loads the bus
 * library from there.
 */
#include "standin_module.hpp"

#include "platform/system.hpp"
#include "support/test_support.hpp"

namespace vx::test {

StandinModule::StandinModule(const std::string &dir)
{
    platform::set_env_value(platform::kModuleDirVariable, tree_path(dir).c_str());
    module_.load(VEXA_CANOPEN_MODULE);
}

}  // namespace vx::test
