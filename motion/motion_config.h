/*
 * The controller configuration file of the serial and PMAC families.
 *
 * A text file read line by line (at most 511 characters a line). The first word
 * of a line is a keyword, matched without regard to case; a line beginning with
 * '#' is a comment and an empty line is ignored. Values follow the keyword,
 * separated by blanks or tabs; numbers are read the same way whatever the
 * host's locale.
 *
 * Controller keywords:
 *   NAME <name>                 configuration name (at most 15 characters)
 *   VERSION <major> <minor>     configuration version
 *   CONFIG <name> <major> <minor>   both at once
 * AXIS <n> <letter> opens the section of axis n (0 to 7); the letter is one of
 * a b r A B P R T X Y Z. An axis with a section is active unless GOT_AXIS 0 says
 * otherwise (defaults: microsteps 1, pitch 1, rate multiplier 16, no limits, no
 * home, family Z-stop distance). In a section:
 *   GOT_AXIS 0|1          STEPS_PER_REV <steps>      MICROSTEP <microsteps>
 *   PITCH_GEARRATIO <pitch>   MULT <rate multiplier>    GOT_LIMITS 0|1
 *   HOME_TYPE <type>      TRAVEL <min> <max>         HOME_ZERO <zero offset>
 *   PROG_RATE <1..16383>  PROG_ACCEL <1..32767>      BACKLASH <distance>
 *   Z_RANGE <Z-stop distance>   MOTOR_NUM <motor or node number>
 *   CAN_CLOSED_LOOP <amplifier node>   the axis is closed through a CAN amplifier
 *   AXIS_COMP <file>      correction table: lines "<machine> <corrected>", both
 *                         strictly increasing; its inverse corrects move targets
 * The other keywords of the table (controller settings kept by the controller
 * itself) are accepted with at least one value and otherwise ignored.
 *
 * Every bad line is reported as "-***- <what> in Line <n> of configuration file
 * -***-" and reading goes on, up to 20 bad lines; any bad line makes the read
 * fail with ERR_MC_CONFIG. An active axis whose steps, pitch or microsteps give
 * no counts per unit is a bad configuration too.
 */
#ifndef VEXA_MOTION_MOTION_CONFIG_H
#define VEXA_MOTION_MOTION_CONFIG_H

#include "core/vexa_api.h"

#include "motion/motion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of keywords the reader knows. */
#define MC_CONFIG_KEYWORDS 145

/* Fills config_name, config_major, config_minor and the eight axis records of
 * mc from the file (correction tables it held are released first). 0,
 * ERR_CANT_OPEN_FILE ("-***- ERROR: Can't open file %s -***-"), ERR_MC_CONFIG,
 * ERR_NO_MEM or ERR_INVALID_PARAM. On failure no correction table is left. */
VEXA_API int mc_read_config(const char *path, mc_info *mc);

/* Releases the correction tables of every axis, or of one. */
VEXA_API void mc_free_corrections(mc_info *mc);
VEXA_API void mc_free_axis_corrections(mc_axis *axis);

/* The keyword's index in the sorted table (case ignored), or -1. */
VEXA_API int mc_config_keyword(const char *word);

#ifdef __cplusplus
}
#endif

#endif
