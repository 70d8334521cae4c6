// The serial gauges among the position instruments (types 8 KMI501, 9
// METRONICS, 10 QMXKMI501, 11 Renishaw_StepNet, 12 StepNet): one ASCII line
// protocol at 9600 baud, 8 data bits, no parity, one stop bit.
//
// The host sends a request ending in CR; the gauge answers with one line ending
// in CR:
//   "ID?"          -> "ID <name>"   the type's configuration name ("METRONICS")
//   "INIT <arg>"   -> "OK"          the caller's argument (0 for METRONICS)
//   "POS?"         -> "POS <value>" millimetres (METRONICS) or a signed count
//                                   (the others: millimetres = count / divisor)
// Any request may be answered "ERR <code>" instead. Numbers are plain decimals
// (a '.' for the fraction) whatever the host's locale.
#ifndef VEXA_POSITION_SERIAL_GAUGE_HPP
#define VEXA_POSITION_SERIAL_GAUGE_HPP

#include <cstddef>

namespace vx::position::gauge {

// The longest reply line accepted, terminator not counted.
constexpr std::size_t kMaxLine = 64;

// True for the types whose position is a count.
constexpr bool reports_counts(int type)
{
    return type == 8 || type == 10 || type == 11 || type == 12;
}

}  // namespace vx::position::gauge

#endif
