// The simulated serial instrument board: it takes framed commands (count byte,
// payload, additive checksum) and answers each with the next scripted reply, or
// with its default reply when the script is empty.
//
// A scripted reply is the raw bytes to put on the line: one or more frames built
// with frame() (corrupt() spoils a frame's checksum), any garbage, or nothing at
// all (the board stays silent for that command). unsolicited() sends a status
// frame at once, outside any exchange.
//
// Control requests (sim/control/): "script HEX", "default ack|silence",
// "default echo HEX", "unsolicited HEX", "requests" (the frames, as HEX words),
// "bad_checksums".
#ifndef VEXA_SIM_INSTRUMENT_BOARD_SIM_H
#define VEXA_SIM_INSTRUMENT_BOARD_SIM_H

#include <deque>
#include <mutex>

#include "sim/serial/serial_line_sim.hpp"

namespace vx::sim {

class InstrumentBoardSim : public SerialLineSim {
public:
    enum class DefaultReply {
        kAcknowledge,  // 0xFF
        kEchoCommand,  // the command code and the configured data
        kSilence,
    };

    InstrumentBoardSim() = default;
    ~InstrumentBoardSim() override;

    // A frame around payload: its count byte, the payload, the checksum.
    static Bytes frame(const Bytes &payload);
    // The same frame with a wrong checksum.
    static Bytes corrupt(Bytes framed);

    // The next command is answered with exactly these bytes.
    void script(const Bytes &raw);
    void set_default(DefaultReply reply, const Bytes &echo_data = {});
    bool unsolicited(const Bytes &payload);

    // The command frames received so far (count byte to checksum), and how many
    // of them had a wrong checksum.
    std::vector<Bytes> requests() const;
    int bad_checksums() const;

    std::string control(const std::vector<std::string> &request) override;

protected:
    void on_bytes(const std::uint8_t *bytes, std::size_t count) override;

private:
    mutable std::mutex lock_;
    Bytes pending_;
    std::deque<Bytes> script_;
    DefaultReply default_reply_ = DefaultReply::kAcknowledge;
    Bytes echo_data_;
    std::vector<Bytes> requests_;
    int bad_checksums_ = 0;
};

}  // namespace vx::sim

#endif
