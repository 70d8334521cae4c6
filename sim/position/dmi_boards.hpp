// The counter boards and encoder cards of the position instruments, as the
// virtual instrument sees them: what the driver-module stand-ins report
// (sim/dmi_counters/dmi_standin.h). Each board type reads one stage axis of the
// world model.
//
//   type 1  31-bit interferometer counter: counts = stage x counts_per_mm, kept
//           in 31 bits (0 to 2^31 - 1), as the board wraps;
//   type 2  32-bit counter: when the count leaves the 32-bit range the board
//           reports status 6 once and restarts from 0 in the direction of travel;
//   type 3  linear encoder card: millimetres;
//   type 7  gauge: millimetres.
//
// attach() loads the stand-in modules by name (the copies the library uses) and
// hands them this object as their source; the destructor detaches them. A test
// can replace what a board reports: a scripted count and status, a status, a
// millimetre value, or a failing board.
#ifndef VEXA_SIM_POSITION_DMI_BOARDS_HPP
#define VEXA_SIM_POSITION_DMI_BOARDS_HPP

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>

#include "platform/module.hpp"
#include "sim/dmi_counters/dmi_standin.h"
#include "sim/world/world.hpp"

namespace vx::sim {

class DmiBoards {
public:
    struct Board {
        int axis = 2;                 // the stage axis the board reads
        double counts_per_mm = 1000;  // counting types
        std::int32_t status = 0;      // reported with every reading
        std::int32_t init_status = 0;
        int fail = 0;                 // a catalogue code every call returns
        std::optional<double> mm;     // reported instead of the stage
    };

    explicit DmiBoards(World &world);
    ~DmiBoards();
    DmiBoards(const DmiBoards &) = delete;
    DmiBoards &operator=(const DmiBoards &) = delete;

    // False when a stand-in module cannot be loaded.
    bool attach();

    void configure(int type, const Board &board);
    // The next readings of a counting board return these counts (in order),
    // then it follows the stage again.
    void script_counts(int type, std::initializer_list<std::pair<std::int32_t, std::int32_t>> counts);
    Board board(int type) const;

private:
    static std::int32_t on_init(void *context, std::int32_t type, std::int32_t channel, std::int32_t *status);
    static std::int32_t on_count(void *context, std::int32_t type, std::int32_t channel, std::int32_t *count,
                                 std::int32_t *status);
    static std::int32_t on_mm(void *context, std::int32_t type, std::int32_t channel, double *mm,
                              std::int32_t *status);

    struct State {
        Board board;
        std::int64_t base = 0;        // type 2: where the board's count restarted
        std::int64_t zero = 0;        // raw counts at initialisation
        std::deque<std::pair<std::int32_t, std::int32_t>> script;
    };

    World &world_;
    mutable std::mutex lock_;
    std::map<int, State> boards_;
    vexa_dmi_sim_source source_{};
    platform::Module counters_;
    platform::Module usded2_;
};

}  // namespace vx::sim

#endif
