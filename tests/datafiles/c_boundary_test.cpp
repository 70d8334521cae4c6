// NULL at the C boundary: every reader and writer of the core, data-file and
// configuration layers refuses a NULL path, record or output pointer with its
// module's usual code (ERR_BAD_PARAM in core, ERR_INVALID_PARAM above it), and
// never touches memory through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "config/ramp_cfg.h"
#include "config/ramp_file.h"
#include "config/zoom_cal.h"
#include "core/calfile_lexer.h"
#include "core/directories.h"
#include "core/errors.h"
#include "core/file_list.h"
#include "core/log_file.h"
#include "core/system_error.h"
#include "core/timing.h"
#include "datafiles/coord_pairs.h"
#include "datafiles/dat_file.h"
#include "datafiles/primitives.h"
#include "datafiles/xyz_file.h"
#include "support/test_support.hpp"

namespace {

// One probe: the name printed if it fails, a closure making the call with one null argument, and
// the code it must return. Calls returning void or a pointer are wrapped so the expected outcome
// yields 0.
struct Case {
    const char *call;
    std::function<int()> run;
    int expected;
};

}  // namespace

TEST(CBoundary, ReadersAndWritersRefuseNull)
{
    // An existing file supplies the non-null path arguments, so each case has exactly one null
    // argument. Its content is checked at the end.
    vx::test::TempDir dir;
    const std::string path = dir.file("any");
    const char *p = path.c_str();
    vx::test::write_file(path, "some text\n");
    // Zero-initialised records supply the non-null record arguments; only their addresses are
    // passed.
    data_ident id{};
    data_header h{};
    intens_matrix in{};
    phase_matrix ph{};
    coord_pair_list list{};
    RampSpec spec{};
    // Targets for ramp_cfg_read's output pointers; specs starts null.
    RampSpec *specs = nullptr;
    int count = 0;
    rr_ramp_hdr_t ramp{};
    uint16_t samples[1] = {0};
    hvs_zoom_cal_table table{};
    // Shared status slot. Each sb_read_* case sets it to 0 before its call, so a code left by an
    // earlier case cannot pass for the expected one.
    int status = 0;

    // Cases expecting 0 are calls with no error code to give. They must return 0, nullptr or
    // nothing, and reaching the next case shows they did not read through the null pointer.
    const Case cases[] = {
        {"xyz_read_file path", [&] { return xyz_read_file(nullptr, &id, &h, &in, &ph); }, ERR_INVALID_PARAM},
        {"xyz_read_file ident", [&] { return xyz_read_file(p, nullptr, &h, &in, &ph); }, ERR_INVALID_PARAM},
        {"xyz_read_file phase", [&] { return xyz_read_file(p, &id, &h, &in, nullptr); }, ERR_INVALID_PARAM},
        {"xyz_write_file path", [&] { return xyz_write_file(nullptr, &id, &h, &in, &ph); }, ERR_INVALID_PARAM},
        {"xyz_write_file header", [&] { return xyz_write_file(p, &id, nullptr, &in, &ph); }, ERR_INVALID_PARAM},
        {"dat_write_file path", [&] { return dat_write_file(nullptr, &id, &h, &in, &ph); }, ERR_INVALID_PARAM},
        {"dat_write_stream stream", [&] { return dat_write_stream(nullptr, &id, &h, &in, &ph); }, ERR_INVALID_PARAM},
        {"dat_write_int16_array stream", [&] { return dat_write_int16_array(samples, 1, nullptr); }, ERR_INVALID_PARAM},
        {"coord_pairs_read_file path", [&] { return coord_pairs_read_file(nullptr, &list); }, ERR_INVALID_PARAM},
        {"coord_pairs_read_file list", [&] { return coord_pairs_read_file(p, nullptr); }, ERR_INVALID_PARAM},
        {"coord_pairs_write_file path", [&] { return coord_pairs_write_file(nullptr, &list); }, ERR_INVALID_PARAM},
        {"coord_pairs_write_file list", [&] { return coord_pairs_write_file(p, nullptr); }, ERR_INVALID_PARAM},
        {"u_copy_file source", [&] { return u_copy_file(nullptr, p); }, ERR_INVALID_PARAM},
        {"u_copy_file target", [&] { return u_copy_file(p, nullptr); }, ERR_INVALID_PARAM},
        {"u_file_exists", [&] { return u_file_exists(nullptr); }, 0},
        {"u_trim", [&] { return u_trim(nullptr); }, 0},
        {"ramp_cfg_read path", [&] { return ramp_cfg_read(nullptr, &specs, &count); }, ERR_INVALID_PARAM},
        {"ramp_cfg_read specs", [&] { return ramp_cfg_read(p, nullptr, &count); }, ERR_INVALID_PARAM},
        {"ramp_cfg_read count", [&] { return ramp_cfg_read(p, &specs, nullptr); }, ERR_INVALID_PARAM},
        {"ramp_cfg_write path", [&] { return ramp_cfg_write(nullptr, &spec, 1); }, ERR_INVALID_PARAM},
        {"ramp_cfg_write specs", [&] { return ramp_cfg_write(p, nullptr, 1); }, ERR_INVALID_PARAM},
        {"ramp_cfg_check", [&] { return ramp_cfg_check(nullptr, &ramp); }, ERR_INVALID_PARAM},
        {"ramp_file_read path", [&] { return ramp_file_read(nullptr, &ramp, nullptr); }, ERR_INVALID_PARAM},
        {"ramp_file_read header", [&] { return ramp_file_read(p, nullptr, nullptr); }, ERR_INVALID_PARAM},
        {"ramp_file_write path", [&] { return ramp_file_write(nullptr, &ramp, samples); }, ERR_INVALID_PARAM},
        {"ramp_file_write header", [&] { return ramp_file_write(p, nullptr, samples); }, ERR_INVALID_PARAM},
        {"ramp_file_dump", [&] { ramp_file_dump(nullptr, nullptr, nullptr, 0); return 0; }, 0},
        {"hvs_zoom_cal_read path", [&] { return hvs_zoom_cal_read(nullptr, &table, nullptr, 0); }, ERR_INVALID_PARAM},
        {"hvs_zoom_cal_read table", [&] { return hvs_zoom_cal_read(p, nullptr, nullptr, 0); }, ERR_INVALID_PARAM},
        {"hvs_zoom_cal_load", [&] { return hvs_zoom_cal_load(nullptr, nullptr, 0); }, ERR_INVALID_PARAM},
        {"hvs_zoom_cal_setup", [&] { return hvs_zoom_cal_setup(nullptr); }, ERR_INVALID_PARAM},
        {"hvs_zoom_settings_free", [&] { hvs_zoom_settings_free(nullptr); hvs_zoom_settings_init(nullptr); return 0; }, 0},
        {"u_log_to_file", [&] { return u_log_to_file(nullptr, "text", 0, 0); }, ERR_BAD_PARAM},
        {"u_find_file found", [&] { return u_find_file("name", nullptr); }, ERR_BAD_PARAM},
        {"u_list_file", [&] { return u_list_file(nullptr, nullptr); }, 0},
        {"sb_read_int file", [&] { status = 0; sb_read_int(nullptr, &status, 0, 1); return status; }, ERR_BAD_PARAM},
        {"sb_read_double status", [&] { return static_cast<int>(sb_read_double(nullptr, nullptr, 0, 1)); }, 0},
        {"sb_read_word file", [&] { status = 0; return sb_read_word(nullptr, &status) == nullptr ? status : -1; }, ERR_BAD_PARAM},
        {"sb_read_keyword file", [&] { status = 0; sb_read_keyword(nullptr, &status); return status; }, ERR_BAD_PARAM},
        {"sb_peek_kind file", [&] { status = 0; sb_peek_kind(nullptr, &status); return status; }, ERR_BAD_PARAM},
        {"u_system_error_text", [&] { return u_system_error_text(2, nullptr) == nullptr ? 0 : -1; }, 0},
        {"u_format_time", [&] { return u_format_time(0, nullptr) == nullptr ? 0 : -1; }, 0},
        {"phase_matrix_alloc", [&] { phase_matrix_init(nullptr); phase_matrix_free(nullptr); return phase_matrix_alloc(nullptr); }, ERR_INVALID_PARAM},
        {"intens_matrix_resize", [&] { return intens_matrix_resize(nullptr, nullptr, 1, 0); }, ERR_INVALID_PARAM},
        {"coord_pair_list_resize", [&] { coord_pair_list_init(nullptr); coord_pair_list_clear(nullptr); return coord_pair_list_resize(nullptr, 1, 0); }, ERR_INVALID_PARAM},
    };
    // Held across the loop so the messages functions print when they refuse stay out of the test
    // output.
    vx::test::PrintCapture quiet;
    for (const Case &c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.call;
    // The file must be unchanged: a writer given a valid path but a null record must return before
    // it truncates or rewrites the file.
    EXPECT_EQ(vx::test::read_file(path), "some text\n");
}
