// The PMAC communication library's binding, the board table and the board's
// output.
//
// Decisions worth knowing:
// - The system error numbers in the binding's messages are the ones Windows
//   gives for the two failures (126: the module cannot be loaded, 127: an entry
//   point is missing), on every platform, so that the messages read the same.
// - A drain reads at most kDrainRounds lines: a board that prints without end
//   cannot hold the caller. The write of interrupt id 8 that follows a drain
//   goes to the board directly and never drains again.
// - Closing a board that leaves others open is success: the board did close.
#include "motion/pmac_library.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/errors.h"
#include "core/print.h"
#include "platform/module.hpp"
#include "platform/system.hpp"

namespace vx::motion::pmac {
namespace {

// These appear in the printed messages only; bind returns its own error codes.
constexpr int kModuleNotLoaded = 126;
constexpr int kEntryMissing = 127;
constexpr int kDrainRounds = 64;
// Line buffers hold kLineChars + 1 characters, so a terminated line of kLineChars characters fits.
// Every count the library reports is clamped to kLineChars before use.
constexpr std::size_t kLineChars = 1024;

// lock guards every field. boards and state_bytes share indices, so a board's table slot is also
// its state slot.
struct State {
    std::recursive_mutex lock;
    platform::Module module;
    Entries entries;
    bool bound = false;
    std::array<Board, kBoards> boards{};
    std::array<unsigned, kBoards> state_bytes{};
    unsigned loose_state = 0;   // state bytes of boards not in the table
};

State &state()
{
    static State *s = new State;   // outlives every thread that may still call in
    return *s;
}

// Stores the entry point, or null when the module lacks it, and reports which.
template <typename F>
bool look_up(F &slot, const char *name)
{
    slot = state().module.function<F>(name);
    return slot != nullptr;
}

// Clears every pointer before unloading, so none points into an unloaded module. Every caller
// already holds the lock.
void unbind()
{
    state().entries = Entries{};
    state().module.unload();
    state().bound = false;
}

// Linear search that answers boards.size() when the number is absent, which callers test as not
// found. open_board searches for -1 to find a free entry, the same mark open_boards counts as
// unused.
std::size_t slot_of(std::int32_t board)
{
    for (std::size_t i = 0; i < state().boards.size(); ++i) {
        if (state().boards[i].number == board)
            return i;
    }
    return state().boards.size();
}

// ORs bit 1 for each 0x03 and bit 2 for each 0x05 in the text. Bits accumulate until take_state
// clears them. Output from a board outside the table goes to loose_state instead.
void note_state(std::int32_t board, const char *text, std::size_t n)
{
    unsigned bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\x03')
            bits |= 1u;
        else if (text[i] == '\x05')
            bits |= 2u;
    }
    const std::size_t slot = slot_of(board);
    if (slot < state().state_bytes.size())
        state().state_bytes[slot] |= bits;
    else
        state().loose_state |= bits;
}

// Variable access without a drain.
int raw_read(std::int32_t board, const Var &var, double &value)
{
    const Entries &e = state().entries;
    if (!state().bound)
        return ERR_PMAC_NO_DLL;
    const auto b = static_cast<std::uint32_t>(board);
    if (var.type == Type::Double)
        return e.get_double(b, var.letter, var.number, &value) != 0 ? 0 : ERR_MC_COMM;
    std::int32_t v = 0;
    if (e.get_long(b, var.letter, var.number, &v) == 0)
        return ERR_MC_COMM;
    value = v;
    return 0;
}

int raw_write(std::int32_t board, const Var &var, double value)
{
    const Entries &e = state().entries;
    if (!state().bound)
        return ERR_PMAC_NO_DLL;
    const auto b = static_cast<std::uint32_t>(board);
    if (var.type == Type::Double)
        return e.set_double(b, var.letter, var.number, value) != 0 ? 0 : ERR_MC_COMM;
    // The negated range test also rejects NaN. For example, 3e9 gives ERR_PARAM_OUT_OF_RANGE and
    // nothing is sent; in-range values are truncated toward zero.
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        return ERR_PARAM_OUT_OF_RANGE;
    return e.set_long(b, var.letter, var.number, static_cast<std::int32_t>(value)) != 0 ? 0 : ERR_MC_COMM;
}

// A board outside the table is looked up with revision 0.0.
int general(std::int32_t board, int id, Var &var)
{
    const Board *entry = find(board);
    return lookup(Family::General, id, 0, entry != nullptr ? entry->fw_major : 0,
                  entry != nullptr ? entry->fw_minor : 0, var);
}

// Bits 0 and 1 of the control word go to general ids 59 and 58, where the
// revision has the control word.
void copy_control_bits(std::int32_t board, const Board &entry)
{
    Var control;
    if (lookup(Family::Config, 15, 0, entry.fw_major, entry.fw_minor, control) != 0)
        return;
    double word = 0;
    if (raw_read(board, control, word) != 0)
        return;
    // Going through int64 keeps the low bits of a negative word defined. For example, a word of
    // 3.0 writes 1 to id 59 and 1 to id 58; 2.0 writes 0 and 1.
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(word));
    Var v;
    if (general(board, 59, v) == 0)
        raw_write(board, v, bits & 1u);
    if (general(board, 58, v) == 0)
        raw_write(board, v, (bits >> 1) & 1u);
}

}  // namespace

std::recursive_mutex &lock() noexcept
{
    return state().lock;
}

// A negative version means the query failed. The text is then passed to load as the module name,
// so it shows in the load error message.
std::string module_name()
{
    const int major = platform::nt_major_version();
    if (major < 0)
        return "- unable to get OS information";
    return major == 4 ? PMAC_MODULE_NT4 : PMAC_MODULE;
}

// Returns 0 at once when already bound. Each lookup runs before && all, so every missing entry
// point is tried. Any miss unloads the module and clears all entries.
int bind()
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    State &s = state();
    if (s.bound)
        return 0;
    const std::string name = module_name();
    if (!s.module.load(name.c_str())) {
        u_print_hook()("Error: %d in loading PMAC library %s.", kModuleNotLoaded, name.c_str());
        return ERR_PMAC_NO_DLL;
    }
    Entries &e = s.entries;
    bool all = look_up(e.get_long, "PmacGetVariableLong");
    all = look_up(e.get_double, "PmacGetVariableDouble") && all;
    all = look_up(e.set_long, "PmacSetVariableLong") && all;
    all = look_up(e.set_double, "PmacSetVariableDouble") && all;
    all = look_up(e.response, "PmacGetResponseA") && all;
    all = look_up(e.open, "OpenPmacDevice") && all;
    all = look_up(e.close, "ClosePmacDevice") && all;
    all = look_up(e.get_line, "PmacGetLineA") && all;
    all = look_up(e.read_ready, "PmacReadReady") && all;
    all = look_up(e.intr_event, "PmacINTRFireEventInit") && all;
    all = look_up(e.intr_call, "PmacINTRFuncCallInit") && all;
    all = look_up(e.intr_terminate, "PmacINTRTerminate") && all;
    all = look_up(e.flush, "PmacFlush") && all;
    all = look_up(e.download, "PmacDownloadA") && all;
    all = look_up(e.abort_download, "PmacAbortDownload") && all;
    all = look_up(e.max_download_errors, "PmacSetMaxDownloadErrors") && all;
    all = look_up(e.configure, "PmacConfigure") && all;
    if (!all) {
        u_print_hook()("Error: %d in loading PMAC library functions from %s.", kEntryMissing, name.c_str());
        unbind();
        return ERR_PMAC_FUNCTION_MAP;
    }
    s.bound = true;
    return 0;
}

bool bound() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    return state().bound;
}

// Takes no lock. Every entry is null until bind succeeds and again after unbind.
const Entries &library() noexcept
{
    return state().entries;
}

Board *find(std::int32_t board) noexcept
{
    const std::size_t slot = slot_of(board);
    return slot < state().boards.size() ? &state().boards[slot] : nullptr;
}

// Reference counted: only the first open of a board calls the library, clears its state bits and
// reads its revision; later opens only raise opens. A new board takes the first free entry, and a
// full table fails before binding.
int open_board(std::int32_t board)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    State &s = state();
    Board *entry = find(board);
    if (entry == nullptr) {
        const std::size_t slot = slot_of(-1);
        if (slot >= s.boards.size())
            return ERR_PMAC_TOO_MANY_PMAC_BOARDS;
        entry = &s.boards[slot];
    }
    if (const int rc = bind())
        return rc;
    if (entry->opens == 0) {
        if (s.entries.open(static_cast<std::uint32_t>(board)) == 0) {
            u_print_hook()("Failed to open PMAC Device %d\n", board);
            // A failed first open unbinds only when no other board is open. A new entry's number
            // is still unset, so its slot stays free.
            if (open_boards() == 0)
                unbind();
            return ERR_PMAC_OPEN_DEVICE;
        }
        // Set before the reads below so that general() finds this entry. Its revision fields are
        // those of a free entry until ids 33 and 34 are read.
        entry->number = board;
        s.state_bytes[static_cast<std::size_t>(entry - s.boards.data())] = 0;
        Var v;
        if (general(board, 48, v) == 0)
            raw_write(board, v, 0);
        double value = 0;
        if (general(board, 33, v) == 0 && raw_read(board, v, value) == 0)
            entry->fw_major = static_cast<std::int16_t>(value);
        if (general(board, 34, v) == 0 && raw_read(board, v, value) == 0)
            entry->fw_minor = static_cast<std::int16_t>(value);
        // Runs after the revision is known, because the lookup of the control word depends on it.
        copy_control_bits(board, *entry);
    }
    entry->number = board;
    ++entry->opens;
    return 0;
}

int close_board(std::int32_t board)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    State &s = state();
    Board *entry = find(board);
    if (entry == nullptr)
        return ERR_PMAC_DEVICE_NOT_OPENED;
    int rc = 0;
    // The count also ends at zero or below for an entry opened fewer times than it was closed.
    if (--entry->opens <= 0) {
        copy_control_bits(board, *entry);
        s.entries.intr_terminate(static_cast<std::uint32_t>(board));
        if (s.entries.close(static_cast<std::uint32_t>(board)) == 0) {
            u_print_hook()("Failed to close PMAC Device %d\n", board);
            rc = ERR_PMAC_CLOSE_DEVICE;
        }
        *entry = Board{};
    }
    // Unbinding runs on every close that leaves no board open, whether or not this close
    // succeeded.
    if (open_boards() == 0)
        unbind();
    return rc;
}

int open_boards() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    int n = 0;
    for (const Board &b : state().boards)
        n += b.number != -1 ? 1 : 0;
    return n;
}

// Returns and clears this board's bits together with loose_state. Loose bits therefore go to
// whichever board asks first, including a board outside the table.
unsigned take_state(std::int32_t board) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    const std::size_t slot = slot_of(board);
    unsigned bits = state().loose_state;
    state().loose_state = 0;
    if (slot < state().state_bytes.size()) {
        bits |= state().state_bytes[slot];
        state().state_bytes[slot] = 0;
    }
    return bits;
}

// Reads lines while the library reports output pending, stopping at kDrainRounds or on an empty or
// failed read. The state characters of each line are recorded for take_state.
void drain(std::int32_t board)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    State &s = state();
    if (!s.bound)
        return;
    const auto b = static_cast<std::uint32_t>(board);
    bool drained = false;
    std::array<char, kLineChars + 1> line{};
    for (int round = 0; round < kDrainRounds && s.entries.read_ready(b) != 0; ++round) {
        const std::int32_t n = s.entries.get_line(b, line.data(), static_cast<std::uint32_t>(line.size()));
        if (n <= 0)
            break;
        note_state(board, line.data(), std::min(static_cast<std::size_t>(n), kLineChars));
        drained = true;
    }
    const Board *entry = find(board);
    Var v;
    // Done only after something was read and only for boards in the table. A revision without
    // interrupt id 8 skips the write.
    if (drained && entry != nullptr && lookup(Family::Interrupt, 8, 0, entry->fw_major, entry->fw_minor, v) == 0)
        raw_write(board, v, 0);
}

// Drains first, so earlier output and its state characters are consumed before the command is
// sent. The answer is scanned for state characters too. A negative count is failure; zero is an
// empty answer.
bool respond(std::int32_t board, const char *command, std::string &out)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    State &s = state();
    out.clear();
    if (!s.bound)
        return false;
    drain(board);
    std::array<char, kLineChars + 1> text{};
    const std::int32_t n = s.entries.response(static_cast<std::uint32_t>(board), text.data(),
                                              static_cast<std::uint32_t>(text.size()), command);
    if (n < 0)
        return false;
    const std::size_t len = std::min(static_cast<std::size_t>(n), kLineChars);
    note_state(board, text.data(), len);
    out.assign(text.data(), len);
    return true;
}

// The lock spans the drain and the access, so no other caller's traffic falls between them.
int read(std::int32_t board, const Var &var, double &value)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    drain(board);
    return raw_read(board, var, value);
}

int write(std::int32_t board, const Var &var, double value)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    drain(board);
    return raw_write(board, var, value);
}

}  // namespace vx::motion::pmac
