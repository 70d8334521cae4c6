// Position instruments: the unit table, the counter arithmetic, every device
// type through its driver, and the reading in a unit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "core/errors.h"
#include "position_fixture.hpp"

namespace {

using vx::test::PositionTest;

// Checks pi_unit_factor against the expected factors. Codes missing from the table (10, 27, 40,
// 73, -1) give 0. The test then checks the mapping between type numbers and names in both
// directions.
TEST(PositionUnits, TableAndNames)
{
    struct Case {
        int unit;
        double factor;
    } cases[] = {
        {11, 1e10}, {12, 100}, {13, 3.280839895013123}, {14, 39.37007874015748}, {15, 1},
        {16, 39370078.74015748}, {17, 1e6}, {18, 1e6}, {19, 1000}, {20, 39370.07874015748},
        {21, 39370078740.15748}, {22, 1e9}, {23, 1}, {24, 6.32991528e-07}, {25, 6.32991501e-07},
        {26, 0.0005}, {31, 3437.746770784939}, {32, 206264.80624709636}, {33, 57.29577951308232},
        {36, 1}, {41, 1e20}, {44, 1550.0031000062}, {52, 1e18}, {61, 1e30}, {64, 61023.74409473228},
        {72, 1e27}, {10, 0}, {27, 0}, {40, 0}, {73, 0}, {-1, 0},
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the long decimals must match
    // almost to full precision.
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(pi_unit_factor(c.unit), c.factor) << c.unit;
    EXPECT_STREQ(pi_type_name(0), "None");
    EXPECT_STREQ(pi_type_name(11), "Renishaw_StepNet");
    // Type 13 has no name and gives a null pointer; an unknown name such as Orbis2 gives -1.
    EXPECT_EQ(pi_type_name(13), nullptr);
    EXPECT_EQ(pi_type_from_name("metronics"), 9);
    EXPECT_EQ(pi_type_from_name("ZEncoder"), 6);
    EXPECT_EQ(pi_type_from_name("Orbis2"), -1);
}

TEST_F(PositionTest, TypesWithoutADevice)
{
    // Types 0, 5, 13 and -1 have no driver. Both initialisation and reading fail with the same
    // code, and each prints one line.
    for (int type : {0, 5, 13, -1}) {
        dmi.devType = type;
        capture.clear();
        EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_NO_ACTIVE_DMI_FOR_INSTR) << type;
        EXPECT_EQ(capture.text(), "pi_dmiCtrl_initDmi: ERR_NO_ACTIVE_DMI_FOR_INSTR\n");
        capture.clear();
        EXPECT_EQ(pi_dmiCtrl_readPos(&dmi), ERR_NO_ACTIVE_DMI_FOR_INSTR);
        EXPECT_EQ(capture.text(), "pi_dmiCtrl_readPos: ERR_NO_ACTIVE_DMI_FOR_INSTR\n");
    }
    double v = 0;
    dmi.devType = 0;
    EXPECT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), ERR_NO_ACTIVE_DMI_FOR_INSTR);
    // A failed read still writes HUGE_VAL to the output.
    EXPECT_EQ(v, HUGE_VAL);
    dmi.devType = 2;
    // A null output pointer is ERR_BAD_PARAM, even for type 2, which has a driver.
    EXPECT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, nullptr), ERR_BAD_PARAM);
    EXPECT_EQ(pi_dmiCtrl_initDmi(nullptr, 0), ERR_NO_ACTIVE_DMI_FOR_INSTR);
}

TEST_F(PositionTest, CountersFollowTheStageInAnyUnit)
{
    attach_boards();
    for (int type : {1, 2}) {
        dmi.devType = type;
        // The handle and the initialised flag are reset so that each type starts uninitialised and
        // its first read initialises it.
        dmi.handle = -1;
        dmi.initialised = 0;
        move_stage(2, 5.0);
        double v = 1;
        // The first reading initialises: the counter starts from zero here.
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), 0) << capture.text();
        EXPECT_EQ(v, 0.0);
        move_stage(2, 6.5);
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), 0);
        // 6.5 - 5.0 = 1.5. The tolerance covers rounding to whole counts.
        EXPECT_NEAR(v, 1.5, 1e-5) << type;
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 22, &v), 0);
        // In the table, unit 22's factor is 1e9 against unit 19's 1000, so the same 1.5 reads
        // 1.5e6.
        EXPECT_NEAR(v, 1.5e6, 10) << type;
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 14, &v), 0);
        // Unit 14's factor is 39.37007874 against 1000: 1.5 × 39.37007874 / 1000 = 1.5 / 25.4,
        // about 0.0591.
        EXPECT_NEAR(v, 1.5 / 25.4, 1e-6);
        // Unit 23 has no meaning for a counter: no value, no failure.
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 23, &v), 0);
        EXPECT_EQ(v, HUGE_VAL);
        // Unit 33 behaves like 23: HUGE_VAL with a return of 0.
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 33, &v), 0);
        EXPECT_EQ(v, HUGE_VAL);
    }
}

TEST_F(PositionTest, Type1WrapIsASmallStep)
{
    attach_boards();
    dmi.devType = 1;
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    // Each pair is a count and a status. The raw step from 2147483000 to -2147483000 is
    // -4294966000; taken across the 32-bit boundary it is 4294967296 - 4294966000 = 1296 counts
    // forward.
    boards.script_counts(1, {{2147483000, 0}, {-2147483000, 0}});
    ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
    const double before = dmi.position;
    ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
    EXPECT_EQ(dmi.position - before, 1296.0);
    // The new raw count is kept for the next step, and the wrap check is left clear.
    EXPECT_EQ(dmi.lastCount, -2147483000);
    EXPECT_EQ(dmi.wrapCheck, 0);
}

TEST_F(PositionTest, Type1ErrorStatusWhileWrapCheckingIsAReadError)
{
    attach_boards();
    dmi.devType = 1;
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    // Status 1 on the first read still gives a position of 1000, with signalValid cleared. Status
    // 2 on the next read is refused.
    boards.script_counts(1, {{1000, 1}, {2000, 2}});
    ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
    EXPECT_EQ(dmi.signalValid, 0);
    EXPECT_EQ(dmi.position, 1000.0);
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_readPos(&dmi), ERR_POS_INSTR_READ);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::readPosOrbis - Error reading the position instrument\n"
                              "pi_dmiCtrl_readPos: ERR_POS_INSTR_READ\n");
    // A failed read leaves the record as it was.
    EXPECT_EQ(dmi.position, 1000.0);
    EXPECT_EQ(dmi.lastCount, 1000);
}

TEST_F(PositionTest, Type2OverflowAndDirection)
{
    attach_boards();
    // Direction 25 keeps the sign and 24 negates it; every other step is the same.
    for (int direction : {25, 24}) {
        dmi.direction = direction;
        dmi.devType = 2;
        dmi.handle = -1;
        ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
        // Counts -5, then 10 with status 6. The expected total is -5 + 10 - 2147483643 =
        // -2147483638, negated for direction 24.
        boards.script_counts(2, {{-5, 0}, {10, 6}});
        ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
        ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
        const double sign = direction == 24 ? -1.0 : 1.0;
        EXPECT_EQ(dmi.position, sign * (-5.0 + 10.0 - (2147483648.0 - 5.0))) << direction;
    }
    // From above: the counter passed its largest value.
    dmi.direction = 25;
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    // From 2147483000, a count of 100 with status 6 adds the distance up to 2147483647 (647) and
    // then 100, giving 2147483747. The third read has status 3 and fails.
    boards.script_counts(2, {{2147483000, 0}, {100, 6}, {7, 3}});
    ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
    ASSERT_EQ(pi_dmiCtrl_readPos(&dmi), 0);
    EXPECT_EQ(dmi.position, 2147483000.0 + (2147483647.0 - 2147483000.0) + 100.0);
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_readPos(&dmi), ERR_POS_INSTR_READ);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::readPosKmi - pi_kmi_pos status: 3\n"
                              "pi_dmiCtrl_readPos: ERR_POS_INSTR_READ\n");
}

TEST_F(PositionTest, Type2CounterRunsPastItsRangeWithTheStage)
{
    // A counter so fine that a 60 mm move overflows 32 bits twice.
    vx::sim::DmiBoards::Board b;
    // At 1e8 counts per mm, 60 mm is 6e9 counts, beyond 32 bits (about 4.29e9). Each 2.5 mm step
    // is 2.5e8 counts, so every read sees a step well inside the range.
    b.counts_per_mm = 1e8;
    boards.configure(2, b);
    ASSERT_TRUE(boards.attach());
    dmi.devType = 2;
    // This reverses the fixture's counts_per_mm formula: with this divisor, type 2's conversion
    // expects exactly 1e8 counts per mm, the same as the board.
    dmi.resolution = 1e8 / (256.0 / (pi_unit_factor(25) * 1000.0));
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    for (double mm = 0; mm <= 60.0; mm += 2.5) {
        move_stage(2, mm);
        double v = 0;
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), 0) << mm;
        EXPECT_NEAR(v, mm, 1e-6);
    }
}

TEST_F(PositionTest, ResolutionDivisorMustBeUsable)
{
    attach_boards();
    // Zero, NaN and infinity are each refused at initialisation for both counter types, with a
    // single log line.
    for (double bad : {0.0, std::nan(""), HUGE_VAL}) {
        for (int type : {1, 2}) {
            dmi.devType = type;
            dmi.resolution = bad;
            capture.clear();
            EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_INIT) << type << " " << bad;
            EXPECT_EQ(capture.text(), "pi_dmiCtrl_initDmi: ERR_POS_INSTR_INIT\n");
        }
    }
}

TEST_F(PositionTest, InitialisationStatusAndDriverFailures)
{
    vx::sim::DmiBoards::Board b;
    // Initialisation status 3 from the board makes both counter types fail with ERR_POS_INSTR_READ
    // and print the status.
    b.init_status = 3;
    boards.configure(1, b);
    boards.configure(2, b);
    ASSERT_TRUE(boards.attach());
    dmi.devType = 1;
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_READ);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::initOrbis - pi_orbis_init status: 3\n"
                              "pi_dmiCtrl_initDmi: ERR_POS_INSTR_READ\n");
    capture.clear();
    dmi.devType = 2;
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_READ);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::initKmi - pi_kmi_init status: 3\n"
                              "pi_dmiCtrl_initDmi: ERR_POS_INSTR_READ\n");
    // The handle was assigned even though initialisation failed, which is why the later cases
    // reset it to -1 by hand.
    EXPECT_NE(dmi.handle, -1);
    b.init_status = 0;
    // The open call on the board now fails with ERR_POS_INSTR_COMM. Type 3 passes that code on,
    // while type 7 returns ERR_CANT_ACCESS_USDED2 and prints the board's code in its line.
    b.fail = ERR_POS_INSTR_COMM;
    boards.configure(3, b);
    capture.clear();
    dmi.devType = 3;
    dmi.handle = -1;
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_COMM);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::initHeid - Error calling pi_heid_open: ERR_POS_INSTR_COMM\n"
                              "pi_dmiCtrl_initDmi: ERR_POS_INSTR_COMM\n");
    boards.configure(7, b);
    capture.clear();
    dmi.devType = 7;
    dmi.handle = -1;
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_CANT_ACCESS_USDED2);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::initUsded2 - Error calling pi_usded2_open: ERR_POS_INSTR_COMM\n"
                              "pi_dmiCtrl_initDmi: ERR_CANT_ACCESS_USDED2\n");
}

TEST_F(PositionTest, AbsoluteDevicesAreZeroedAtInitialisation)
{
    attach_boards();
    // Types 3 and 7 are zeroed at their first read, at 12.0. The move to 14.5 is 2.5, and unit
    // 12's factor of 100 against unit 19's 1000 gives 2.5 × 100 / 1000 = 0.25.
    for (int type : {3, 7}) {
        dmi.devType = type;
        dmi.handle = -1;
        dmi.initialised = 0;
        move_stage(2, 12.0);
        double v = 1;
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 12, &v), 0) << capture.text();
        EXPECT_EQ(v, 0.0);
        move_stage(2, 14.5);
        ASSERT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 12, &v), 0);
        EXPECT_NEAR(v, 0.25, 1e-9) << type;
        EXPECT_DOUBLE_EQ(dmi.zeroOffset, 12.0);
    }
}

TEST_F(PositionTest, AReadingOfFltMaxIsAReadErrorNotAPosition)
{
    attach_boards();
    dmi.devType = 3;
    ASSERT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), 0);
    vx::sim::DmiBoards::Board b;
    // FLT_MAX, its negative, infinity and NaN from the board are each a read error, and the output
    // becomes HUGE_VAL.
    for (double bad : {double(FLT_MAX), -double(FLT_MAX), HUGE_VAL, std::nan("")}) {
        b.mm = bad;
        boards.configure(3, b);
        capture.clear();
        double v = 0;
        EXPECT_EQ(pi_dmiCtrl_readPosUnits(&dmi, 19, &v), ERR_POS_INSTR_READ) << bad;
        EXPECT_EQ(v, HUGE_VAL);
        EXPECT_EQ(capture.text(), "pi_dmiCtrl::readPosHeid - Error calling pi_heid_pos: ERR_POS_INSTR_READ\n"
                                  "pi_dmiCtrl_readPos: ERR_POS_INSTR_READ\n");
    }
    // With mm cleared, only status 4 is left set, and the read fails on that status.
    b.mm.reset();
    b.status = 4;
    boards.configure(3, b);
    capture.clear();
    EXPECT_EQ(pi_dmiCtrl_readPos(&dmi), ERR_POS_INSTR_READ);
    EXPECT_EQ(capture.text(), "pi_dmiCtrl::readPosHeid - pi_heid_pos status: 4\n"
                              "pi_dmiCtrl_readPos: ERR_POS_INSTR_READ\n");
}

TEST_F(PositionTest, MissingDriverModule)
{
    vx::test::TempDir empty;
    // The module directory is empty, so the driver module cannot be loaded and type 2's open fails
    // with ERR_POS_INSTR_COMM. The loader's message is searched only up to its colon, not compared
    // in full.
    vx::platform::set_env_value(vx::platform::kModuleDirVariable, vx::test::tree_path(empty.path().string()).c_str());
    dmi.devType = 2;
    EXPECT_EQ(pi_dmiCtrl_initDmi(&dmi, 0), ERR_POS_INSTR_COMM);
    const std::string out = capture.text();
    EXPECT_NE(out.find("pi_dmiCtrl: cannot load the driver module DmiCounters.dll: "), std::string::npos) << out;
    EXPECT_NE(out.find("pi_dmiCtrl::initKmi - Error calling pi_kmi_open: ERR_POS_INSTR_COMM\n"
                       "pi_dmiCtrl_initDmi: ERR_POS_INSTR_COMM\n"),
              std::string::npos);
}

}  // namespace
