// The device drivers under the position-instrument dispatcher (internal). Each
// returns 0 or a catalogue code; open fills dmi.handle.
#ifndef VEXA_POSITION_DRIVERS_HPP
#define VEXA_POSITION_DRIVERS_HPP

#include <cstdint>

#include "position/position_record.h"

namespace vx::position {

struct Reading {
    std::int32_t count = 0;   // types 1 and 2
    double mm = 0;            // the others
    std::int32_t status = 0;  // types 1, 2 and 3
};

// The counter driver module (types 1, 2, 3) and the USDED2 module (type 7).
int orbis_init(pi_dmi &dmi, std::int32_t &status);
int orbis_pos(pi_dmi &dmi, Reading &r);
int kmi_open(pi_dmi &dmi);
int kmi_init(pi_dmi &dmi, std::int32_t &status);
int kmi_pos(pi_dmi &dmi, Reading &r);
int heid_open(pi_dmi &dmi);
int heid_init(pi_dmi &dmi, std::int32_t &status);
int heid_pos(pi_dmi &dmi, Reading &r);
int usded2_open(pi_dmi &dmi);
int usded2_pos(pi_dmi &dmi, Reading &r);
void module_close(pi_dmi &dmi);

// The position node on the CAN bus (type 4).
int lcdmi_open(pi_dmi &dmi);
int lcdmi_init(pi_dmi &dmi);
int lcdmi_read(pi_dmi &dmi, Reading &r);

// The serial gauges (types 8 to 12).
int gauge_open(pi_dmi &dmi);
int gauge_init(pi_dmi &dmi, std::int32_t argument);
int gauge_read(pi_dmi &dmi, Reading &r);
int gauge_close(pi_dmi &dmi);

}  // namespace vx::position

#endif
