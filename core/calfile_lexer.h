/*
 * Lexer of the system calibration file.
 *
 * The calibration reader reads straight from the open file: it peeks at the kind
 * of the next token, reads words, keywords and bounded numbers. Every call takes
 * the file and a status variable (0 = fine, else an error code). A call whose
 * status is already nonzero does nothing and returns 0, NULL or SB_TOK_ERROR, so a
 * sequence of reads can be written without testing after each one: the first
 * failure sticks. ERR_EOF and ERR_EOL in the status mean end of file and end of
 * line.
 *
 * Messages go through sb_cal_error, which names the file once, before the first
 * message after a reset.
 */
#ifndef VEXA_CORE_CALFILE_LEXER_H
#define VEXA_CORE_CALFILE_LEXER_H

#include "core/vexa_api.h"

#include <stdio.h>

#include "core/print.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Token numbers. Punctuation and keywords are found in the keyword table; the end
 * of file, end of line, error and unknown-word tokens are what sb_read_keyword
 * returns when there is no keyword to find. The numbers are stored nowhere but
 * the reader's grammar; 63, 64, 65 and 144 are fixed.
 */
enum sb_token {
    SB_TOK_COMMA = 0,          /* "," */
    SB_TOK_COLON = 1,          /* ":" */
    SB_TOK_LBRACKET = 2,       /* "[" section start */
    SB_TOK_RBRACKET = 3,       /* "]" section end */
    /* sections */
    SB_TOK_SYSTEM = 4,         /* [system]: the instrument as a whole */
    SB_TOK_CAMERA = 5,         /* [camera] */
    SB_TOK_LIGHT = 6,          /* [light] */
    SB_TOK_MOTION = 7,         /* [motion]: the motion controller and position instrument */
    SB_TOK_ZOOM = 8,           /* [zoom]: zoom changer and turret */
    SB_TOK_END = 9,            /* closes a section */
    /* values of the per-system record (instrument/system_cal.h says where each goes) */
    SB_TOK_SYSTEM_TYPE = 10,         /* system type number */
    SB_TOK_INSTR_BOARD_TYPE = 11,    /* instrument board type (8: CAN board) */
    SB_TOK_INSTR_PORT = 12,          /* serial port of a serial instrument board */
    SB_TOK_WAVE_MONITOR_PORT = 13,   /* serial port of the wave monitor */
    SB_TOK_CAMERA_TYPE = 14,         /* camera type number */
    SB_TOK_LIGHT_TYPE = 15,          /* the current light source */
    SB_TOK_MOTION_SYSTEM_ID = 16,    /* the motion layer's system identifier */
    SB_TOK_MOTION_CFG_FILE = 17,     /* motion controller configuration file */
    SB_TOK_MOTION_DEVICE = 18,       /* its device (serial port or board) */
    SB_TOK_POSITION_INSTRUMENT = 19, /* position instrument type */
    SB_TOK_POSITION_PORT = 20,       /* its device */
    SB_TOK_CAN_BRIDGE_MAC = 21,      /* MAC address of the CAN bridge to use */
    SB_TOK_SLEEP_DELAY = 22,         /* idle time before the sleep mode, seconds */
    SB_TOK_ZOOM_TYPE = 23,           /* zoom kind (encoded, motorised, ...) */
    SB_TOK_NODES = 25,               /* [nodes]: the CAN nodes the instrument needs */
    SB_TOK_PIFOC_MODE = 26,
    SB_TOK_SCANNER_KIND = 27,
    SB_TOK_RAMP_MUX = 28,
    SB_TOK_CAMERA_CONTROL = 29,
    SB_TOK_LIVE_MODE = 30,
    SB_TOK_BINNING = 31,
    SB_TOK_SUBSAMPLING = 32,
    SB_TOK_FRAME_SKIP = 33,
    SB_TOK_AOI_ORIGIN = 34,
    SB_TOK_AGC_TARGET = 35,
    SB_TOK_AV_FLAG = 36,
    SB_TOK_ND_LEVEL = 37,
    SB_TOK_LED_PWM_FREQUENCY = 38,
    SB_TOK_LED_SETUP = 39,
    SB_TOK_ZOOM_POSITIONS = 40,
    SB_TOK_TURRET_TYPE = 41,
    SB_TOK_TURRET_POSITIONS = 42,
    SB_TOK_TRIPLE_PZT = 43,
    SB_TOK_LARGE_APERTURE = 44,
    SB_TOK_ZOOM_DIFFUSER = 45,
    SB_TOK_RING_SPOT_DIFFUSER = 46,
    SB_TOK_DUAL_BRUSH_MOTOR = 47,
    SB_TOK_FOCUS_ND_WHEEL = 48,
    SB_TOK_Z_PITCH_DIVISOR = 49,
    SB_TOK_FKEY_LABEL = 50,
    SB_TOK_POSITION_DIRECTION = 51,
    SB_TOK_POSITION_RESOLUTION = 52,
    SB_TOK_POSITION_CHANNEL = 53,
    SB_TOK_Z_REFERENCE = 54,

    SB_TOK_EOF = 63,
    SB_TOK_EOL = 64,
    SB_TOK_ERROR = 65,
    SB_TOK_UNKNOWN = 144
};

/* The token of word (case-insensitive) in the keyword table, or -1; nothing is
 * printed. The reader uses it for words it has taken apart itself (a keyword
 * with its colon attached, "keyword:"). */
VEXA_API int sb_find_keyword(const char *word);

/* Longest word sb_read_word returns; a longer one is split. */
#define SB_WORD_MAX 81

/* Kinds sb_peek_kind reports. */
enum sb_kind {
    SB_KIND_END = 0,    /* line end, carriage return, '#', end of file */
    SB_KIND_NUMBER = 1, /* '-', '.', digit */
    SB_KIND_WORD = 2,   /* letter */
    SB_KIND_SECTION = 3,/* '[' */
    SB_KIND_COLON = 4,  /* ':' */
    SB_KIND_OTHER = 5   /* anything else, or the status was already set */
};

/* The kind of the next token after blanks and tabs, without consuming it. */
VEXA_API int sb_peek_kind(FILE *file, int *status);

/* The next word, allocated through the allocation hooks (release with u_mem_free),
 * or NULL. Skips blanks and tabs. A line feed is left in the file and gives
 * ERR_EOL; '#' starts a comment and gives ERR_EOL; end of file gives ERR_EOF.
 * ",", ":", "[" and "]" are one-character words; a double quote starts a quoted
 * word that may hold blanks. Carriage returns are dropped. */
VEXA_API char *sb_read_word(FILE *file, int *status);

/* The token of the next word (case-insensitive). End of file and end of line give
 * SB_TOK_EOF and SB_TOK_EOL and clear the status; an unknown word is reported,
 * sets ERR_SB_CALFILE_SYNTAX and gives SB_TOK_UNKNOWN; any other failure gives
 * SB_TOK_ERROR. */
VEXA_API int sb_read_keyword(FILE *file, int *status);

/* A decimal integer in [min, max], on the current line; 0 on failure (ERR_EOF,
 * ERR_SB_CALFILE_SYNTAX, or ERR_SB_CALFILE_VALUE_RANGE after a message). */
VEXA_API int sb_read_int(FILE *file, int *status, int min, int max);

/* A real number in [min, max]; the _ex form chooses for each bound whether it is
 * inclusive. 0 on failure, as sb_read_int. */
VEXA_API double sb_read_double(FILE *file, int *status, double min, double max);
VEXA_API double sb_read_double_ex(FILE *file, int *status, double min, double max, int min_inclusive,
                         int max_inclusive);

/* The reader's reporter: prints the formatted message and a newline through the
 * print hook, the first one after a reset preceded by the source's name. */
VEXA_API void sb_cal_error(const char *format, ...) U_PRINTF_LIKE(1, 2);
/* Starts counting for a file (its path) or for a text in memory (its name, or
 * NULL). */
VEXA_API void sb_cal_error_reset_file(const char *path);
VEXA_API void sb_cal_error_reset_info(const char *name);
/* Messages since the last reset. */
VEXA_API int sb_cal_error_count(void);

/* The writer's twin reporter. path may be NULL. */
VEXA_API void sb_cal_write_error(const char *format, ...) U_PRINTF_LIKE(1, 2);
VEXA_API void sb_cal_write_error_reset(const char *path);

#ifdef __cplusplus
}
#endif

#endif
