// Grabbing on an instrument with a serial board of type 6: the measurement
// mode's integration period goes to the board as its integration code before
// the grab starts.
#include <gtest/gtest.h>

#include <cstdio>

#include "acq_fixture.hpp"
#include "core/errors.h"
#include "devices/board_link.h"
#include "devices/device_table.h"
#include "sim/instrument_board/instrument_board_sim.hpp"

using vx::test::AcqFixture;
using vx::test::PrintCapture;
using vx::sim::Bytes;

namespace {

class BoardIntegration : public AcqFixture {
protected:
    void SetUp() override
    {
        AcqFixture::SetUp();
        if (!board_.start())
            GTEST_SKIP() << "the serial board simulator needs a pseudo-terminal (POSIX only)";
        ASSERT_EQ(dev_init_cntrl(0), 0);
        write_cal("[system]\nsystem_type: 3\ninstr_board_type: 6\ninstr_port: \"" + board_.port_name() +
                  "\"\nend\n[camera]\ncamera_type: 2\ncamera_control: 1\nend\n");
        start_camera();
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(ur_initUZ(&info_), 0);
    }
    void TearDown() override
    {
        if (info_.board.port.handle != VX_INVALID_HANDLE)
            ur_closeUZ(&info_.board.port);
        AcqFixture::TearDown();
    }

    vx::sim::InstrumentBoardSim board_;
};

}  // namespace

TEST_F(BoardIntegration, TheIntegrationCodeGoesToTheBoardBeforeTheGrab)
{
    // The open mode (B, the live display's) integrates 20 ms: code 5 x 32 + 28.
    ASSERT_EQ(pl_grab_frames(1, 0), 0);
    const std::vector<Bytes> sent = board_.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{4, 1, 0x00, 188, 189}));
    EXPECT_EQ(sent[1], (Bytes{3, 41, 1, 42}));

    // A board that does not answer: the grab does not start.
    board_.set_default(vx::sim::InstrumentBoardSim::DefaultReply::kSilence);
    PrintCapture capture;
    EXPECT_EQ(pl_grab_frames(1, 0), ERR_UZ_COMM);
    EXPECT_NE(capture.text().find("pl_grab_frames: integration period cannot be set\n"), std::string::npos)
        << capture.text();
}
