// What the bus master asked of the virtual instrument, in order: bridge
// enumerations, connections, the bridge's management requests, NMT commands and
// the SDO transfers it opened. Tests compare a power-on's exact call sequence
// with it; the control protocol reads it with "log".
//
// Entries, one line each:
//   enumerate                      a bridge enumeration (the control port's "bridges")
//   connect | connect-refused      a connection accepted | refused while restarting
//   firmware | get-config | last-error | reset | node-table | digital-out
//   set-config <node> <bit-rate>
//   nmt <command> <node>           hexadecimal command, node 0 for all
//   sdo-read <node> <index> <sub>  index hexadecimal (4 digits), node and sub decimal
//   sdo-write <node> <index> <sub>
//
// Thread-safe; the log keeps the first kCap entries and counts the rest.
#ifndef VEXA_SIM_CANBUS_CALL_LOG_HPP
#define VEXA_SIM_CANBUS_CALL_LOG_HPP

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vx::sim {

class CallLog {
public:
    static constexpr std::size_t kCap = 200000;

    void add(std::string entry);
    std::vector<std::string> entries() const;
    std::size_t dropped() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
    std::size_t dropped_ = 0;
};

}  // namespace vx::sim

#endif
