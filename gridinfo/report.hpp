// gridinfo's report of a data set: what file it is, the identification, the header
// fields that say what was measured, the geometry and the phase statistics.
#ifndef VEXA_GRIDINFO_REPORT_HPP
#define VEXA_GRIDINFO_REPORT_HPP

#include <cstdio>
#include <string>

#include "gridinfo/data_set_file.hpp"
#include "gridinfo/phase_stats.hpp"

namespace vx::gridinfo {

// The report as text, one "name  value" line per item.
std::string report_text(const char *path, const LoadedDataSet &ds, const PhaseStats &stats, const Lengths &lengths);

}  // namespace vx::gridinfo

#endif
