/*
 * Position instruments: the displacement-measuring device of a system (an
 * interferometer counter, a linear encoder, a serial gauge, the motion
 * controller's Z encoder) behind one entry, with the library's unit table.
 *
 * pi_dmiCtrl_initDmi opens and initialises the configured device and resets
 * the running position; absolute devices (types 3, 6, 7, 9) are zeroed at once.
 * pi_dmiCtrl_readPos takes one reading into the running position: counts for
 * the counting types 1 and 2 (wrap and overflow handled in 64-bit and modular
 * arithmetic), millimetres for the others, less the zero offset, and with
 * direction 24 the sign reversed where the device says so.
 * pi_dmiCtrl_readPosUnits initialises on first use, reads, and gives the
 * position in a unit of the unit table; HUGE_VAL when no value can be given.
 *
 * Where the drivers live:
 *   1 Orbis, 2 KMI, 3 Heid   the counter driver module "DmiCounters.dll"
 *                            (position/dmi_driver_module.h)
 *   7 USDED2                 the driver module "USDED2.dll"
 *   4 LCDMI                  the position node (48) on the CAN bus
 *   6 ZEncoder               the motion controller's Z axis (pi_dmi.mc)
 *   8, 9, 10, 11, 12         serial gauges on pi_dmi.portName
 *                            (position/serial_gauge.h)
 *   5 MicroLYNX              no driver: always fails
 *
 * A resolution divisor that is zero or not finite fails the initialisation of
 * the types that divide by it; a reading that is FLT_MAX or beyond, or not
 * finite, is a read error, never a position.
 *
 * Every failure returns a catalogue code and is printed once, with its name.
 */
#ifndef VEXA_POSITION_POSITION_H
#define VEXA_POSITION_POSITION_H

#include "core/vexa_api.h"

#include <stdint.h>

#include "position/position_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unit codes: length 11-22, the laser wavelengths 24 and 25, angle 31-36, area
 * 41-52 and volume 61-72 (the squares and cubes of the lengths). */
#define PI_UNIT_ANGSTROM 11
#define PI_UNIT_CENTIMETER 12
#define PI_UNIT_FOOT 13
#define PI_UNIT_INCH 14
#define PI_UNIT_METER 15
#define PI_UNIT_MICROINCH 16
#define PI_UNIT_MICROMETER 17
#define PI_UNIT_MICRON 18
#define PI_UNIT_MILLIMETER 19
#define PI_UNIT_MIL 20
#define PI_UNIT_NANOINCH 21
#define PI_UNIT_NANOMETER 22
#define PI_UNIT_WAVELENGTH_24 24
#define PI_UNIT_WAVELENGTH_25 25

/* Units per metre (per radian, square metre, cubic metre) of a unit code; 0 for
 * a code the table does not hold. */
VEXA_API double pi_unit_factor(int32_t unit);

/* The configuration name of a device type ("None", "Orbis", ...), or NULL. */
VEXA_API const char *pi_type_name(int32_t type);
/* The type of a configuration name (case ignored), or -1. */
VEXA_API int32_t pi_type_from_name(const char *name);

/* A record with no device: type 0, closed, direction 25. */
VEXA_API void pi_dmi_init(pi_dmi *dmi);

VEXA_API int pi_dmiCtrl_initDmi(pi_dmi *dmi, int32_t argument);
VEXA_API int pi_dmiCtrl_readPos(pi_dmi *dmi);
VEXA_API int pi_dmiCtrl_readPosUnits(pi_dmi *dmi, int32_t unit, double *position);

/* Closes the device the record holds (serial port, driver handle). */
VEXA_API int pi_dmiCtrl_close(pi_dmi *dmi);

#ifdef __cplusplus
}
#endif

#endif
