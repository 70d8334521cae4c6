// The ramp loader of power-on (rr_build_ramp_table, can/can_ramps.h): the ramp
// configuration file of the ramp directory and the ramp data files it names.
//
// Decisions:
// - A ramp that cannot be used (its data file missing or bad, an entry that
//   disagrees with its file, a ramp made for another board) is left out with one
//   line naming it; the others still load, so that one bad file does not keep
//   the instrument from powering on.
// - A ramp keeps the ID its data file carries while that ID is free in the table;
//   a derived ramp ("+") or a clash gets the lowest free one.
// - The drive rate is the data file's sample clock (kHz): the ramp generator's
//   timer reload counts its 4 MHz clock down from 65536 - 4000 / rate.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "can/can_ramps.h"
#include "can/ramps.hpp"
#include "config/ramp_cfg.h"
#include "config/ramp_file.h"
#include "core/directories.h"
#include "core/error_text.hpp"
#include "core/errors.h"
#include "core/file_primitives.h"
#include "core/hook_block.hpp"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "platform/paths.hpp"

namespace {

constexpr const char *kWho = "rr_build_ramp_table";

// The letter and number of a data file's type suffix: "d10s81c25.b12345" is
// 'b' with 12345.
void file_type_of(const char *name, rr_ramp_record &r)
{
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr || !((dot[1] >= 'a' && dot[1] <= 'z') || (dot[1] >= 'A' && dot[1] <= 'Z')))
        return;
    r.fileTypeLetter = dot[1];
    const char *digits = dot + 2;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits, digits + std::strlen(digits), value);
    if (ec == std::errc() && end != digits)
        r.fileTypeValue = value;
}

// The record of one configuration entry from its data file's header.
rr_ramp_record record_from(const RampSpec &spec, const rr_ramp_hdr_t &h)
{
    rr_ramp_record r{};
    const bool pmi_family = h.rampType >= 1 && h.rampType <= 15;
    r.rampType = spec.rampType == RAMP_TYPE_PMI && pmi_family ? h.rampType : spec.rampType;
    r.rampId = h.rampID;
    r.nPoints = h.nPoints;
    r.rate = h.sampleClkFreq;
    r.timerReload = h.sampleClkFreq > 0 ? static_cast<std::int32_t>(std::round(65536.0 - 4000.0 / h.sampleClkFreq)) : 0;
    r.cameraRate = spec.cameraRate;
    r.grabSkip = spec.grabSkip;
    r.slope = spec.rampSlope;
    r.start = h.rampStart;
    r.end = h.rampEnd;
    for (int i = 0; i < 3; ++i)
        r.t[i] = h.rampTriple[i];
    r.scanLen = spec.rampType == RAMP_TYPE_PMI ? h.scanLen : spec.scanLen;
    r.nBuckets = h.nBuckets;
    r.rampMux = h.rampMux;
    r.instrBdType = h.instrBdType;
    r.direction = h.polar;
    r.slot = RR_SLOT_NOT_LOADED;
    return r;
}

bool id_taken(const sysInfo &si, std::int32_t id, std::int32_t except)
{
    for (std::int32_t i = 0; i < si.can.rampCount; ++i) {
        if (i != except && si.can.ramps[i].rampId == id)
            return true;
    }
    return false;
}

class Loader {
public:
    Loader(sysInfo &si, std::string dir) : si_(si), dir_(std::move(dir)) {}

    // Adds the ramp of one entry; non-zero only for a failure that ends the load.
    int add(const RampSpec &spec)
    {
        const bool derived = std::strcmp(spec.fileName, "+") == 0;
        if (derived) {
            if (!have_previous_) {
                left_out(spec.fileName, "no ramp before it to derive from");
                return 0;
            }
        } else if (const int rc = read(spec.fileName); rc != 0) {
            left_out(spec.fileName, vx::err_text(rc));
            have_previous_ = false;
            return 0;
        }
        // A derived ramp differs from its file on purpose: only a file's own entry
        // must agree with it.
        if (!derived && ramp_cfg_check(&spec, &header_) != 0) {
            left_out(name_.c_str(), "its entry does not match its data file");
            return 0;
        }
        rr_ramp_record r = record_from(spec, header_);
        std::snprintf(r.name, sizeof r.name, "%s", name_.c_str());
        file_type_of(r.name, r);
        if (!vx::can::ramp_made_for(si_, r.instrBdType)) {
            u_print_hook()("%s: ramp %s is made for instrBdType %d\n", kWho, r.name, r.instrBdType);
            return 0;
        }
        r.points = points_.get();
        if (const int rc = rr_add_ramp(&si_, &r))
            return rc;
        const std::int32_t last = si_.can.rampCount - 1;
        if (derived || r.rampId < 0 || r.rampId > RR_MAX_RAMP_ID || id_taken(si_, r.rampId, last))
            return rr_assign_ramp_id(&si_, last);
        return 0;
    }

private:
    int read(const char *file)
    {
        const std::string path = vx::platform::join_path(dir_, file);
        std::uint16_t *samples = nullptr;
        const int rc = ramp_file_read(path.c_str(), &header_, &samples);
        points_.reset(samples);
        if (rc != 0)
            return rc;
        if (header_.nPoints < 1)
            return ERR_CORRUPT_RAMP_FILE;
        name_ = file;
        have_previous_ = true;
        return 0;
    }

    void left_out(const char *name, const char *why)
    {
        u_print_hook()("%s: ramp %s left out: %s\n", kWho, name, why);
    }

    sysInfo &si_;
    std::string dir_;
    rr_ramp_hdr_t header_{};
    vx::HookPtr<std::uint16_t> points_;
    std::string name_;
    bool have_previous_ = false;
};

int build(sysInfo &si)
{
    rr_free_ramp_table(&si);
    const char *dir = u_ramps_dir();
    if (dir == nullptr)
        return ERR_NO_RAMP_INFO;
    const std::string path = vx::platform::join_path(dir, RR_RAMP_CONFIG_FILE);
    if (!u_file_exists(path.c_str()))
        return ERR_NO_RAMP_INFO;
    RampSpec *raw = nullptr;
    int count = 0;
    if (const int rc = ramp_cfg_read(path.c_str(), &raw, &count))
        return rc;
    vx::HookPtr<RampSpec> specs(raw);
    Loader loader(si, dir);
    for (int i = 0; i < count && si.can.rampCount < RR_MAX_RAMPS; ++i) {
        if (const int rc = loader.add(specs.get()[i])) {
            rr_free_ramp_table(&si);
            return rc;
        }
    }
    return si.can.rampCount > 0 ? 0 : ERR_NO_RAMP_INFO;
}

}  // namespace

extern "C" int rr_build_ramp_table(sysInfo *si)
{
    if (si == nullptr)
        return ERR_SYS_INFO_NOT_AVAIL;
    try {
        return build(*si);
    } catch (const std::bad_alloc &) {
        rr_free_ramp_table(si);
        return ERR_NO_MEM;
    }
}
