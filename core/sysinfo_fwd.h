/*
 * The per-instrument record, sysInfo, by name only.
 *
 * Instrument-layer operations take a sysInfo pointer. Their headers need no more
 * than this declaration; the record itself is assembled in instrument/sysinfo.h
 * from the sub-records that each layer declares in its own leaf header.
 */
#ifndef VEXA_CORE_SYSINFO_FWD_H
#define VEXA_CORE_SYSINFO_FWD_H

typedef struct sysInfo sysInfo;

#endif
