/*
 * Exercises the ramp configuration module. ramp_cfg_read parses a text file into an allocated
 * RampSpec array and prints, for each rejected line, a reason, the line and an explanation,
 * followed by an accepted count. It gives up entirely on an overlong line, on the error after
 * twenty, or on a failed allocation. ramp_cfg_write produces the fixed column layout that reads
 * back unchanged, ramp_cfg_check compares a spec with a ramp file header, and ramp_type_name maps
 * type numbers to names. The RampCfg fixture owns the returned array, and the allocation tests
 * swap the u_mem hooks and must put them back before asserting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/ramp_cfg.h"
#include "core/errors.h"
#include "core/memory.h"
#include "support/test_support.hpp"

namespace {

using vx::test::PrintCapture;
using vx::test::TempDir;

// Zero-padded fields show that leading zeros parse; this exact line is also what the reader prints
// as the sample in its format help.
const std::string kSample =
    " SWLI d10s81c25.b12345      010.20 025.00 00 00 0.250 081.0000 000.00 1.00000 0";
// Compared byte for byte twice: it follows "Format description and sample:" when a file has no
// ramps, and it is the header block the writer emits.
const std::string kFormatBlock =
    "#\n"
    "# RT  = RampType: PMI, SWLI, BTW, or BTWX where X is a filter number\n"
    "# FN  = FileName: name of ramp data file or \"+\" if derived from previous\n"
    "# SL  = ScanLen: scan length in microns for SWLI or BTW ramps\n"
    "# CR  = CameraRate: frame rate in Hz\n"
    "# CI  = CameraInterlace: 1 if interlaced fields, otherwise 0\n"
    "# GS  = GrabSkip: (GrabSkip+1 specifies camera frame sampling)\n"
    "# FPF = FringesPerFrame: normal 0.125 or 0.25, subnyquist 0.75 or 1.25\n"
    "# RS  = RampSlope: nm/frm for SWLI or BTW ramps\n"
    "# OM  = ObjMag: nominal objective magnification, required for BTW ramps\n"
    "# SC  = ScanCal: factor near 1.0 to calibrate SWLI or BTW ramps\n"
    "# H   = Optional hide flag: 0 is normal, 1 to hide ramp from user\n"
    "#\n"
    "# RT    FN                     SL    CR   CI GS  FPF    RS       OM   SC      H";

struct RampCfg : ::testing::Test {
    TempDir dir;
    RampSpec *specs = nullptr;
    int count = 0;
    // path is built from dir in its initializer, which works because members initialize in
    // declaration order and dir is declared first.
    std::string path = dir.file("ramps.cfg");

    void TearDown() override { u_mem_free(specs); }

    // The previous array is freed and specs nulled before each read because ramp_cfg_read refuses
    // a non-null *specs with ERR_INVALID_PARAM, as ArgumentsAndMissingFile shows.
    int read_text(const std::string &text)
    {
        vx::test::write_file(path, text);
        u_mem_free(specs);
        specs = nullptr;
        return ramp_cfg_read(path.c_str(), &specs, &count);
    }
};

TEST_F(RampCfg, SampleLineIsAccepted)
{
    PrintCapture capture;
    ASSERT_EQ(read_text("# ramps\n\n" + kSample + "\n"), 0);
    ASSERT_EQ(count, 1);
    const RampSpec &s = specs[0];
    EXPECT_EQ(s.rampType, RAMP_TYPE_SWLI);
    EXPECT_STREQ(s.fileName, "d10s81c25.b12345");
    EXPECT_FLOAT_EQ(s.scanLen, 10.2f);
    EXPECT_FLOAT_EQ(s.cameraRate, 25.0f);
    EXPECT_EQ(s.cameraInterlace, 0);
    EXPECT_EQ(s.grabSkip, 0);
    EXPECT_FLOAT_EQ(s.fringesPerFrame, 0.25f);
    EXPECT_FLOAT_EQ(s.rampSlope, 81.0f);
    EXPECT_FLOAT_EQ(s.objMag, 0.0f);
    EXPECT_FLOAT_EQ(s.scanCal, 1.0f);
    EXPECT_EQ(s.hide, 0);
    // A fully accepted file prints nothing, not even the accepted count.
    EXPECT_EQ(capture.text(), "");
}

TEST_F(RampCfg, AcceptedVariants)
{
    PrintCapture capture;
    // Covers "+" as the file name, BTW2 setting wavelenSelect to 2 while plain BTW leaves it 0, a
    // missing Hide field, and trailing comments, plus values just inside the bounds such as
    // GrabSkip 99, FringesPerFrame 9.99 and ScanCal 0.50001 and 1.49999.
    ASSERT_EQ(read_text("PMI + 0 30 0 0 0.25 0 0 0\n"
                        "BTW2 b.r 5 30 1 99 9.99 3999.9 999 0.50001 1 # note\n"
                        "BTW b.r 5 50000 0 0 1 1 1 1.49999\n"
                        "SWLI s.r 5 30 0 0 1 1 0 1 #\n"),
              0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(specs[0].rampType, RAMP_TYPE_PMI);
    EXPECT_STREQ(specs[0].fileName, "+");
    EXPECT_EQ(specs[1].rampType, RAMP_TYPE_BTW);
    EXPECT_EQ(specs[1].wavelenSelect, 2);
    EXPECT_EQ(specs[1].hide, 1);
    EXPECT_EQ(specs[2].wavelenSelect, 0);
    EXPECT_FLOAT_EQ(specs[2].scanCal, 1.49999f);
    EXPECT_EQ(specs[3].hide, 0);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(RampCfg, EachBadFieldHasItsReasonAndExplanation)
{
    const std::string long_name(81, 'n');
    const struct {
        std::string line;
        std::string reason;
        std::string explanation;
    } cases[] = {
        {"FOO a 1 30 0 0 0.25 81 0 1", "Invalid RampType value (field 1)",
         "Allowed RampType values are SWLI, PMI, BTW, and BTWX\n"
         "where X is a wavelength index in the range [1,4]\n"},
        {"BTW5 a 1 30 0 0 0.25 81 5 1", "Invalid BTW wavelength index (field 1)",
         "Wavelength index must be an integer in the range [1,4]\n"},
        {"BTWX a 1 30 0 0 0.25 81 5 1", "Invalid BTW wavelength index (field 1)",
         "Wavelength index must be an integer in the range [1,4]\n"},
        {"SWLI " + long_name + " 1 30 0 0 0.25 81 0 1", "FileName is too long (field 2)",
         "The FileName may be up to 80 characters\n"},
        {"PMI + 5 30 0 0 0.25 0 0 0", "Invalid ScanLen value 5 (field 3)",
         "For PMI ramps, the ScanLen value must be 0\n"
         "For SWLI or BTW ramps, it must be greater than 0 and less than 1000 (um)\n"},
        {"SWLI a x 30 0 0 0.25 81 0 1", "Invalid ScanLen value 0 (field 3)",
         "For PMI ramps, the ScanLen value must be 0\n"
         "For SWLI or BTW ramps, it must be greater than 0 and less than 1000 (um)\n"},
        {"SWLI a 1 0 0 0 0.25 81 0 1", "Invalid CameraRate value 0 (field 4)",
         "The CameraRate value must be greater than 0 and less than 50000 (Hz)\n"},
        {"SWLI a 1 30 2 0 0.25 81 0 1", "Invalid CameraInterlace value 2 (field 5)",
         "The CameraInterlace value must be 0 or 1\n"},
        {"SWLI a 1 30 0 100 0.25 81 0 1", "Invalid GrabSkip value 100 (field 6)",
         "The GrabSkip value must be greater than or equal to 0 and less than 100\n"},
        {"SWLI a 1 30 0 0 10 81 0 1", "Invalid FringesPerFrame value 10 (field 7)",
         "The FringesPerFrame value must be greater than 0 and less than 10\n"},
        {"SWLI a 1 30 0 0 0.25 0 0 1", "Invalid RampSlope value 0 (field 8)",
         "For PMI ramps, the RampSlope value may be 0\n"
         "For SWLI or BTW ramps, it must be greater than 0 and less than 4000 (nm/frm)\n"},
        {"BTW1 a 1 30 0 0 0.25 81 0 1", "Invalid ObjMag value 0 (field 9)",
         "For PMI or SWLI ramps, the ObjMag value may be 0\n"
         "For BTW ramps, it must be greater than 0 and less than 1000\n"},
        {"SWLI a 1 30 0 0 0.25 81 0 1.5", "Invalid ScanCal value 1.5 (field 10)",
         "For PMI ramps, the ScanCal value must be 0\n"
         "For SWLI or BTW ramps, it must be greater than 0.5 and less than 1.5\n"},
        {"SWLI a 1 30 0 0 0.25 81 0 1 2", "Invalid Hide value 2 (field 11)",
         "The Hide value must be blank, 0 or 1\n"},
        {"SWLI a 1 30 0 0 0.25", "Missing RampSlope value (field 8)", ""},
    };
    for (const auto &c : cases) {
        PrintCapture capture;
        ASSERT_EQ(read_text(kSample + "\n" + c.line + "\n"), 0) << c.line;
        EXPECT_EQ(count, 1);
        EXPECT_EQ(capture.text(), "Error reading ramp config file \"" + path + "\"\n" + c.reason +
                                      " in line 2:\n  " + c.line + "\n" + c.explanation +
                                      "Accepted 1 of 2 ramp specs in ramp config file \"" + path +
                                      "\"\n");
    }
}

TEST_F(RampCfg, NotANumberIsNoValue)
{
    PrintCapture capture;
    // nan in ScanCal and in ScanLen fails the range checks like any other bad value, so only the
    // sample survives.
    ASSERT_EQ(read_text(kSample + "\nSWLI a 1 30 0 0 0.25 81 0 nan\nSWLI a nan 30 0 0 0.25 81 0 1\n"),
              0);
    EXPECT_EQ(count, 1);
}

TEST_F(RampCfg, FileWithoutRampsShowsTheFormat)
{
    PrintCapture capture;
    // A file with only comments and blanks is an error, leaves specs null, and prints the format
    // help with the sample.
    EXPECT_EQ(read_text("# nothing here\n\n   \n"), ERR_CORRUPT_RAMP_CFG_FILE);
    EXPECT_EQ(specs, nullptr);
    EXPECT_EQ(capture.text(), "No acceptable ramp specs in ramp config file \"" + path +
                                  "\"\nFormat description and sample:\n" + kFormatBlock + "\n" +
                                  kSample + "\n");
}

TEST_F(RampCfg, OverlongLineStopsTheReader)
{
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += kSample + "\n";
    text += std::string(249, 'x') + "\n" + kSample + "\n";
    PrintCapture capture;
    EXPECT_EQ(read_text(text), ERR_CORRUPT_RAMP_CFG_FILE);
    EXPECT_EQ(specs, nullptr);
    EXPECT_EQ(capture.text(), "Error reading ramp config file \"" + path +
                                  "\"\nLine longer than 200 characters in line 7\n");
    // 200 characters and the line end are still one too many.
    EXPECT_EQ(read_text(kSample + std::string(200 - kSample.size(), ' ') + "\n"),
              ERR_CORRUPT_RAMP_CFG_FILE);
    // 199 characters plus the line end are accepted, so a line may hold at most 199 characters
    // before its newline.
    EXPECT_EQ(read_text(kSample + std::string(199 - kSample.size(), ' ') + "\n"), 0);
}

TEST_F(RampCfg, CountsAcceptedAndStopsAfterTwentyErrors)
{
    const std::string bad = "SWLI a 1 30 0 0 0.25 0 0 1\n";
    PrintCapture capture;
    ASSERT_EQ(read_text(kSample + "\n" + bad + kSample + "\n" + bad + kSample + "\n"), 0);
    EXPECT_EQ(count, 3);
    EXPECT_NE(capture.text().find("Accepted 3 of 5 ramp specs in ramp config file \"" + path + "\"\n"),
              std::string::npos);

    std::string many = kSample + "\n";
    for (int i = 0; i < 25; ++i)
        many += bad;
    capture.clear();
    EXPECT_EQ(read_text(many), ERR_CORRUPT_RAMP_CFG_FILE);
    EXPECT_EQ(specs, nullptr);
    const std::string out = capture.text();
    EXPECT_NE(out.find("in line 22:"), std::string::npos);
    EXPECT_EQ(out.find("in line 23:"), std::string::npos);
    // The fatal stop is the last word: no "Accepted" count for records it drops.
    const std::string too_many = "Too many errors reading ramp config file \"" + path + "\"\n";
    ASSERT_GE(out.size(), too_many.size());
    EXPECT_EQ(out.substr(out.size() - too_many.size()), too_many);
    EXPECT_EQ(out.find("Accepted"), std::string::npos);
}

// A global counter, because the hook is a plain function pointer with no context argument.
int g_reallocs = 0;

void *counting_realloc(void *block, size_t size)
{
    ++g_reallocs;
    return std::realloc(block, size);
}

// The record array grows geometrically: 20000 records take a few dozen reallocations,
// not one per five records, so an allocator that copies on every realloc still
// costs linear time.
TEST_F(RampCfg, ManyRecordsTakeFewReallocations)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += kSample + "\n";
    u_mem_hooks hooks;
    // Passing null as the first argument and hooks as the second fetches the current hooks, so
    // only reallocate is replaced and the other hooks stay as they were.
    u_set_mem_hooks(nullptr, &hooks);
    hooks.reallocate = counting_realloc;
    u_set_mem_hooks(&hooks, nullptr);
    g_reallocs = 0;
    const int rc = read_text(text);
    // The hooks are reset before any ASSERT, which returns from the test, so a failure cannot
    // leave the counting hook active for later tests.
    u_set_mem_hooks(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count, 20000);
    // Doubling from one slot, for example, passes 20000 after 15 steps (2^15 = 32768), inside the
    // bound of 20; growing by five records each time would take 4000.
    EXPECT_LT(g_reallocs, 20);
}

void *refuse_realloc(void *, size_t)
{
    return nullptr;
}

TEST_F(RampCfg, OutOfMemoryIsFatal)
{
    vx::test::write_file(path, kSample + "\n" + kSample + "\n");
    u_mem_hooks hooks;
    u_set_mem_hooks(nullptr, &hooks);
    // Every reallocation fails, so growing the array for the first record already fails.
    hooks.reallocate = refuse_realloc;
    u_set_mem_hooks(&hooks, nullptr);
    PrintCapture capture;
    const int rc = ramp_cfg_read(path.c_str(), &specs, &count);
    u_set_mem_hooks(nullptr, nullptr);
    EXPECT_EQ(rc, ERR_NO_MEM);
    EXPECT_EQ(specs, nullptr);
    const std::string out = capture.text();
    EXPECT_EQ(out.rfind("Error reading ramp config file \"" + path + "\"\nOut of memory in line 1:\n  " +
                            kSample + "\n",
                        0),
              0u);
    EXPECT_EQ(out.find("in line 2"), std::string::npos);
}

TEST_F(RampCfg, ArgumentsAndMissingFile)
{
    RampSpec one{};
    RampSpec *held = &one;
    // A non-null *specs is refused, so callers must free and null the pointer first, as read_text
    // does.
    EXPECT_EQ(ramp_cfg_read(path.c_str(), &held, &count), ERR_INVALID_PARAM);
    EXPECT_EQ(ramp_cfg_read(path.c_str(), nullptr, &count), ERR_INVALID_PARAM);
    PrintCapture capture;
    EXPECT_EQ(ramp_cfg_read(dir.file("absent.cfg").c_str(), &specs, &count), ERR_CANT_OPEN_FILE);
    EXPECT_EQ(capture.text(), "Cannot open ramp config file \"" + dir.file("absent.cfg") + "\"\n");
    EXPECT_EQ(ramp_cfg_write(path.c_str(), nullptr, 0), ERR_INVALID_PARAM);
    // The writer reports a file it cannot create, here in a directory that does not exist, as
    // ERR_CANT_OPEN_FILE.
    EXPECT_EQ(ramp_cfg_write(dir.file("no/dir/x").c_str(), &one, 1), ERR_CANT_OPEN_FILE);
}

TEST_F(RampCfg, WriterGroupsRampsAndReadsBack)
{
    RampSpec in[4] = {};
    // The field order is type, wavelenSelect, fileName, scanLen, cameraRate, cameraInterlace,
    // grabSkip, fringesPerFrame, rampSlope, objMag, scanCal and hide, matching the written
    // columns.
    in[0] = {RAMP_TYPE_SWLI, 0, "a.r", 10.2f, 25, 0, 0, 0.25f, 81, 0, 1, 0};
    in[1] = {RAMP_TYPE_SWLI, 0, "a.r", 20.5f, 25.5f, 1, 2, 0.125f, 40.5f, 5, 1.01234f, 1};
    in[2] = {RAMP_TYPE_BTW, 3, "a.r", 5, 25, 0, 0, 0.75f, 100, 20, 0.9f, 0};
    in[3] = {RAMP_TYPE_PMI, 0, "+", 0, 30, 0, 0, 1.25f, 0, 0, 0, 0};
    ASSERT_EQ(ramp_cfg_write(path.c_str(), in, 4), 0);
    // A blank line is written each time the ramp type changes, so the two SWLI rows stay together;
    // BTW with wavelenSelect 3 is written as BTW3, and the number columns use 2, 3, 4, 2 and 5
    // decimals.
    EXPECT_EQ(vx::test::read_file(path),
              vx::test::native_lines(
                  "# Lumetrix Ramp Configuration File\n" + kFormatBlock + "\n\n"
                  " SWLI a.r                     10.20  25.00  0  0 0.250  81.0000   0.00 1.00000 0\n"
                  " SWLI a.r                     20.50  25.50  1  2 0.125  40.5000   5.00 1.01234 1\n"
                  "\n"
                  " BTW3 a.r                      5.00  25.00  0  0 0.750 100.0000  20.00 0.90000 0\n"
                  "\n"
                  " PMI  +                        0.00  30.00  0  0 1.250   0.0000   0.00 0.00000 0\n"));

    PrintCapture capture;
    ASSERT_EQ(ramp_cfg_read(path.c_str(), &specs, &count), 0);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(specs[i].rampType, in[i].rampType);
        EXPECT_EQ(specs[i].wavelenSelect, in[i].wavelenSelect);
        EXPECT_STREQ(specs[i].fileName, in[i].fileName);
        EXPECT_FLOAT_EQ(specs[i].scanLen, in[i].scanLen);
        EXPECT_FLOAT_EQ(specs[i].cameraRate, in[i].cameraRate);
        EXPECT_EQ(specs[i].cameraInterlace, in[i].cameraInterlace);
        EXPECT_EQ(specs[i].grabSkip, in[i].grabSkip);
        EXPECT_FLOAT_EQ(specs[i].fringesPerFrame, in[i].fringesPerFrame);
        EXPECT_FLOAT_EQ(specs[i].rampSlope, in[i].rampSlope);
        EXPECT_FLOAT_EQ(specs[i].objMag, in[i].objMag);
        EXPECT_FLOAT_EQ(specs[i].scanCal, in[i].scanCal);
        EXPECT_EQ(specs[i].hide, in[i].hide);
    }
    EXPECT_EQ(capture.text(), "");
}

TEST(RampCfgCheck, EntryMustMatchItsRampFile)
{
    RampSpec spec = {RAMP_TYPE_SWLI, 0, "a.r", 10, 25, 0, 0, 0.25f, 81, 0, 1, 0};
    rr_ramp_hdr_t ramp{};
    ramp.rampType = 0;
    ramp.cameraRate = 25.05f;
    ramp.fringesPerFrame = 0.25f;
    ramp.scanLen = 10;
    ramp.rampSlope = 81;
    {
        PrintCapture capture;
        // The header's cameraRate of 25.05 matches the spec's 25, while 25.2 fails below, so the
        // rate comparison allows some difference between 0.05 and 0.2.
        EXPECT_EQ(ramp_cfg_check(&spec, &ramp), 0);
        EXPECT_EQ(capture.text(), "");
    }
    const struct {
        void (*change)(RampSpec &, rr_ramp_hdr_t &);
        const char *message;
    } cases[] = {
        {[](RampSpec &s, rr_ramp_hdr_t &) { s.rampType = RAMP_TYPE_PMI; }, "rampType"},
        {[](RampSpec &, rr_ramp_hdr_t &r) { r.cameraRate = 25.2f; }, "cameraRate"},
        {[](RampSpec &, rr_ramp_hdr_t &r) { r.cameraInterlace = 1; }, "cameraInterlace"},
        {[](RampSpec &, rr_ramp_hdr_t &r) { r.grabSkip = 1; }, "grabSkip"},
        {[](RampSpec &, rr_ramp_hdr_t &r) { r.fringesPerFrame = 0.26f; }, "fringesPerFrame"},
        {[](RampSpec &, rr_ramp_hdr_t &r) { r.scanLen = 10.5f; }, "scanLen"},
        {[](RampSpec &, rr_ramp_hdr_t &r) { r.rampSlope = 80; }, "rampSlope"},
    };
    for (const auto &c : cases) {
        RampSpec s = spec;
        rr_ramp_hdr_t r = ramp;
        // Each case changes one field on fresh copies, so every message names exactly one
        // mismatch.
        c.change(s, r);
        PrintCapture capture;
        EXPECT_EQ(ramp_cfg_check(&s, &r), ERR_INVALID_PARAM) << c.message;
        EXPECT_EQ(capture.text(), std::string("Error: mismatched ") + c.message + "\n");
    }
    // A PMI-family ramp file (type 1 to 15) accepts a PMI entry or its own type and
    // does not compare scan length or slope.
    ramp.rampType = 12;
    ramp.scanLen = 99;
    spec.rampType = RAMP_TYPE_PMI;
    EXPECT_EQ(ramp_cfg_check(&spec, &ramp), 0);
    spec.rampType = 12;
    EXPECT_EQ(ramp_cfg_check(&spec, &ramp), 0);
    spec.rampType = RAMP_TYPE_SWLI;
    PrintCapture capture;
    EXPECT_EQ(ramp_cfg_check(&spec, &ramp), ERR_INVALID_PARAM);
}

TEST(RampTypeName, Table)
{
    // Type 0 is SWLI, which is why the header's rampType 0 matched RAMP_TYPE_SWLI in the check
    // test; 8 and negative numbers have no name and give "?".
    EXPECT_STREQ(ramp_type_name(0), "SWLI");
    EXPECT_STREQ(ramp_type_name(3), "PMI");
    EXPECT_STREQ(ramp_type_name(13), "PMI");
    EXPECT_STREQ(ramp_type_name(8), "?");
    EXPECT_STREQ(ramp_type_name(17), "BTW");
    EXPECT_STREQ(ramp_type_name(19), "FR");
    EXPECT_STREQ(ramp_type_name(-1), "?");
}

}  // namespace
