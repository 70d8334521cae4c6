// The PMAC communication library's binding and the board table (internal).
//
// The library is loaded by name when the first board opens and unloaded when
// the last one closes. Up to three boards are open at a time; each has an entry
// with its open count and its firmware revision. Everything here runs under one
// lock of the whole process, so the device worker, the application and a stop
// from another thread never interleave their exchanges with a board.
#ifndef VEXA_MOTION_PMAC_LIBRARY_HPP
#define VEXA_MOTION_PMAC_LIBRARY_HPP

#include <cstdint>
#include <mutex>
#include <string>

#include "motion/pmac_comm.h"
#include "motion/pmac_vars.hpp"

namespace vx::motion::pmac {

constexpr int kBoards = 3;

struct Board {
    std::int32_t number = -1;   // -1: free
    std::int32_t opens = 0;
    std::int16_t fw_major = 0;
    std::int16_t fw_minor = 0;
};

struct Entries {
    PmacGetVariableLong_fn get_long = nullptr;
    PmacGetVariableDouble_fn get_double = nullptr;
    PmacSetVariableLong_fn set_long = nullptr;
    PmacSetVariableDouble_fn set_double = nullptr;
    PmacGetResponseA_fn response = nullptr;
    OpenPmacDevice_fn open = nullptr;
    ClosePmacDevice_fn close = nullptr;
    PmacGetLineA_fn get_line = nullptr;
    PmacReadReady_fn read_ready = nullptr;
    PmacINTRFireEventInit_fn intr_event = nullptr;
    PmacINTRFuncCallInit_fn intr_call = nullptr;
    PmacINTRTerminate_fn intr_terminate = nullptr;
    PmacFlush_fn flush = nullptr;
    PmacDownloadA_fn download = nullptr;
    PmacAbortDownload_fn abort_download = nullptr;
    PmacSetMaxDownloadErrors_fn max_download_errors = nullptr;
    PmacConfigure_fn configure = nullptr;
};

// The lock every exchange with a board and every change of the table holds.
std::recursive_mutex &lock() noexcept;

// The module's name on this system (by the Windows version).
std::string module_name();
// Loads and binds the library unless it is bound: 0, ERR_PMAC_NO_DLL or
// ERR_PMAC_FUNCTION_MAP.
int bind();
bool bound() noexcept;
// The bound entry points (all null while unbound). Callers hold lock().
const Entries &library() noexcept;

// The entry of an open board, or nullptr.
Board *find(std::int32_t board) noexcept;

// Opens the board (a first open opens the device and reads its revision) and
// counts it: 0, ERR_PMAC_TOO_MANY_PMAC_BOARDS, ERR_PMAC_NO_DLL,
// ERR_PMAC_FUNCTION_MAP or ERR_PMAC_OPEN_DEVICE.
int open_board(std::int32_t board);
// Counts a close; the last one closes the device. 0, ERR_PMAC_DEVICE_NOT_OPENED,
// ERR_PMAC_CLOSE_DEVICE, or ERR_PMAC_DEVICE_STILL_OPEN when the board closed but
// others remain open. The library is unloaded with the last board.
int close_board(std::int32_t board);
// Boards open in the table, and whether the library is loaded.
int open_boards() noexcept;

// The state bytes the board printed since the last call for the board (bit 0:
// 0x03 seen, bit 1: 0x05 seen).
unsigned take_state(std::int32_t board) noexcept;
// Reads whatever the board has pending, in a bounded number of rounds; notes
// the state bytes. When text came from a board in the table, interrupt id 8 is
// written 0 without draining again.
void drain(std::int32_t board);
// Sends a command and reads the answer into out (state bytes noted): false when
// the board did not answer.
bool respond(std::int32_t board, const char *command, std::string &out);

// One variable of the board, after a drain: 0, or ERR_MC_COMM when the board
// did not answer (ERR_PMAC_NO_DLL while the library is not bound).
int read(std::int32_t board, const Var &var, double &value);
int write(std::int32_t board, const Var &var, double value);

}  // namespace vx::motion::pmac

#endif
