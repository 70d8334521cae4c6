// The bridge's server side. One thread accepts; each connection has a reader
// thread that puts frames on the bus and answers requests. Bus frames reach the
// master from whatever thread transmitted them, under the connection's send
// lock, so a frame and a reply never interleave their bytes.
#include "sim/canbus/bridge_sim.hpp"

#include <cstdio>
#include <string>

#include "core/byte_order.hpp"
#include "sim/canbus/canopen_ids.hpp"

namespace vx::sim {
namespace {

// How long the server threads sleep in one wait before they look at their stop
// flag again (real time: it is not a device delay).
constexpr std::uint32_t kPollSliceMs = 50;

// A management request as the call log names it.
std::string request_entry(const wire::Message &request)
{
    // Gives the call-log line for a management request, matching the list in call_log.hpp;
    // answer() calls it under lock_ so the log order matches the order the requests took effect.
    switch (request.type) {
    case wire::kGetFirmware:
        return "firmware";
    case wire::kGetConfig:
        return "get-config";
    case wire::kSetConfig:
        // The body holds the node ID in byte 0 and the big-endian bit rate in bytes 1-4, so node 5
        // at 500 kbit/s logs "set-config 5 500".
        return "set-config " + std::to_string(request.body[0]) + " " +
               std::to_string(load_be<std::uint32_t>(&request.body[1]));
    case wire::kGetLastError:
        return "last-error";
    case wire::kReset:
        return "reset";
    case wire::kGetNodeTable:
        return "node-table";
    // Setting and reading the digital output log the same entry.
    case wire::kSetDigitalOut:
    case wire::kGetDigitalOut:
        return "digital-out";
    default:
        // A type without a name logs its decimal number: type 0x18 gives "request 24".
        return "request " + std::to_string(request.type);
    }
}

}  // namespace

// Nothing runs yet: start() opens the listener, attaches to the bus and starts the accepting
// thread.
BridgeSim::BridgeSim(CanBus &bus, const BridgeSettings &settings, CanopenNode *own_node, CallLog *log)
    : bus_(bus), settings_(settings), own_node_(own_node), log_(log)
{
}

// Read under lock_ because set_mac may run on another thread.
std::array<std::uint8_t, 6> BridgeSim::mac() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return settings_.mac;
}

void BridgeSim::set_mac(const std::array<std::uint8_t, 6> &mac)
{
    std::lock_guard<std::mutex> guard(lock_);
    settings_.mac = mac;
}

// Without a call log, entries are dropped.
void BridgeSim::log(std::string entry)
{
    if (log_ != nullptr)
        log_->add(std::move(entry));
}

// Logs only NMT commands and the request that opens an SDO transfer; segments, aborts and other
// traffic leave no entry.
void BridgeSim::log_frame(const wire::CanFrame &frame)
{
    // Byte 0 is the command and byte 1 the node, so data 01 00 logs "nmt 01 0".
    if (frame.cob_id == cob::kNmt && frame.dlc >= 2) {
        char text[32];
        std::snprintf(text, sizeof text, "nmt %02X %u", frame.data[0], static_cast<unsigned>(frame.data[1]));
        log(text);
        return;
    }
    // SDO requests use COB-ID 0x600 plus the node ID: 0x605 gives node 5, and any COB-ID that
    // leaves the node outside 1-127 is not an SDO request.
    const int node = frame.cob_id - cob::kSdoRequest;
    if (node < 1 || node > 127 || frame.dlc != 8)
        return;
    // Only the request that opens a transfer names the object.
    const int ccs = frame.data[0] >> 5;
    // Command specifier 1 opens a download (a write) and 2 opens an upload (a read).
    if (ccs != 1 && ccs != 2)
        return;
    char text[48];
    // The index is little-endian in bytes 1-2 and the sub-index is byte 3, so 40 18 10 01 sent to
    // node 5 logs "sdo-read 5 1018 1".
    std::snprintf(text, sizeof text, "%s %d %04X %u", ccs == 1 ? "sdo-write" : "sdo-read", node,
                  static_cast<unsigned>(load_le<std::uint16_t>(&frame.data[1])), static_cast<unsigned>(frame.data[3]));
    log(text);
}

// stop() joins both server threads before the members they use are destroyed.
BridgeSim::~BridgeSim()
{
    stop();
}

// A second call while listening only returns true. Port 0 asks for an ephemeral port, and port_
// records the port that was chosen.
bool BridgeSim::start()
{
    if (listener_.valid())
        return true;
    listener_ = platform::Socket::listen_on(settings_.address, 0);
    if (!listener_.valid())
        return false;
    port_ = listener_.local_port();
    // Cleared again so a bridge can be restarted after stop().
    stopping_ = false;
    bus_.attach(this);
    // If the accepting thread cannot start, the bus attachment and the listener are undone.
    if (!acceptor_.start([this] { accept_loop(); })) {
        bus_.detach(this);
        listener_.close();
        return false;
    }
    return true;
}

// Order matters: the acceptor is joined first (it checks stopping_ at least every poll slice),
// then the bridge leaves the bus so on_frame stops, then the connection's reader is joined, and
// only then does the listener close.
void BridgeSim::stop()
{
    stopping_ = true;
    acceptor_.join();
    bus_.detach(this);
    replace_connection(nullptr);
    listener_.close();
}

// A resets count of 0 is never counted down in answer(), so the error stays until it is set again.
void BridgeSim::set_last_error(std::uint32_t error, std::uint32_t resets)
{
    std::lock_guard<std::mutex> guard(lock_);
    last_error_ = error;
    error_resets_ = resets;
}

// Also cancels a pair sent with set-config, so the next connection does not overwrite the scripted
// pair.
void BridgeSim::set_config(std::uint8_t node, std::uint32_t bit_rate)
{
    std::lock_guard<std::mutex> guard(lock_);
    settings_.config_node = node;
    settings_.config_bit_rate = bit_rate;
    pending_ = false;
}

void BridgeSim::config(std::uint8_t &node, std::uint32_t &bit_rate) const
{
    std::lock_guard<std::mutex> guard(lock_);
    node = settings_.config_node;
    bit_rate = settings_.config_bit_rate;
}

std::uint32_t BridgeSim::resets() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return resets_;
}

std::uint32_t BridgeSim::connections() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return connections_;
}

// False as soon as the reader marks the connection as stopping, even before it is replaced.
bool BridgeSim::connected() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return connection_ != nullptr && !connection_->stopping;
}

void BridgeSim::disconnect()
{
    replace_connection(nullptr);
}

// The swap happens under lock_, but the teardown happens after releasing it: answer() takes lock_
// on the reader thread, so joining that reader while holding lock_ could deadlock. shutdown() ends
// the reader's blocked read so that join() returns.
void BridgeSim::replace_connection(std::shared_ptr<Connection> next)
{
    std::shared_ptr<Connection> old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old = std::move(connection_);
        connection_ = std::move(next);
    }
    if (old) {
        old->stopping = true;
        old->socket.shutdown();
        old->reader.join();
    }
}

// accept_one waits at most one poll slice, so stop() is noticed within about 50 ms.
void BridgeSim::accept_loop()
{
    while (!stopping_) {
        platform::Socket socket = listener_.accept_one(kPollSliceMs);
        if (!socket.valid())
            continue;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A connection that arrives before restart_until_ is refused: its socket goes out of
            // scope at continue and closes.
            if (Clock::now() < restart_until_) {
                if (log_ != nullptr)
                    log_->add("connect-refused");
                continue;  // still restarting: the socket closes at once
            }
            if (log_ != nullptr)
                log_->add("connect");
            ++connections_;
            // A set-config pair takes effect here. For example, after set-config 5 500 and a
            // reconnect, get-config reports node 5 at 500 kbit/s.
            if (pending_) {
                settings_.config_node = pending_node_;
                settings_.config_bit_rate = pending_bit_rate_;
                pending_ = false;
            }
        }
        // The new connection replaces and tears down the old one before its own reader starts.
        auto connection = std::make_shared<Connection>();
        connection->socket = std::move(socket);
        replace_connection(connection);
        // If the reader thread cannot start, the connection that was just installed is dropped
        // again.
        if (!connection->reader.start([this, connection] { serve(connection); }))
            replace_connection(nullptr);
    }
}

// Runs on the connection's reader thread. Valid frames go onto the bus with this bridge as sender,
// so CanBus does not echo them back to the master; every other message is answered as a request.
void BridgeSim::serve(const std::shared_ptr<Connection> &connection)
{
    wire::read_messages(
        connection->socket, [&] { return !connection->stopping; },
        [&](const wire::Message &message) {
            wire::CanFrame frame;
            if (wire::decode_frame(message, frame)) {
                log_frame(frame);
                bus_.transmit(frame, this);
            }
            else
                answer(*connection, message);
        });
    // The master sees the end of the connection; the object goes when the
    // bridge replaces or drops it.
    connection->stopping = true;
    // Shutting down rather than closing leaves the socket to the Connection object, which
    // replace_connection() still uses.
    connection->socket.shutdown();
}

// send_lock keeps a reply from the reader thread and a bus frame from a transmitting node from
// interleaving their bytes.
bool BridgeSim::send(Connection &connection, const std::vector<std::uint8_t> &bytes)
{
    std::lock_guard<std::mutex> guard(connection.send_lock);
    return connection.socket.send_all(bytes.data(), bytes.size());
}

// The body starts with status 1 (done); only the unknown-type branch and a refused digital-output
// request change it to 0.
void BridgeSim::answer(Connection &connection, const wire::Message &request)
{
    std::vector<std::uint8_t> body{1};
    bool reset = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (log_ != nullptr)
            log_->add(request_entry(request));
        switch (request.type) {
        case wire::kGetFirmware:
            body.push_back(settings_.firmware_major);
            body.push_back(settings_.firmware_minor);
            break;
        case wire::kGetConfig:
            // The body becomes status, node, then a 4-byte big-endian bit rate: 6 bytes, the reply
            // length that well_formed expects.
            body.push_back(settings_.config_node);
            body.resize(6);
            store_be<std::uint32_t>(&body[2], settings_.config_bit_rate);
            break;
        case wire::kSetConfig:
            // Only stored as pending; accept_loop applies it when the next connection arrives.
            pending_node_ = request.body[0];
            pending_bit_rate_ = load_be<std::uint32_t>(&request.body[1]);
            pending_ = true;
            break;
        case wire::kGetLastError:
            body.resize(5);
            store_be<std::uint32_t>(&body[1], last_error_);
            break;
        // With set_last_error(E, 2), the first reset leaves the error with one reset to go and the
        // second reset clears it. restart_until_ makes accept_loop refuse connections for the
        // restart time.
        case wire::kReset:
            ++resets_;
            if (error_resets_ > 0 && --error_resets_ == 0)
                last_error_ = 0;
            restart_until_ = Clock::now() + scaled(settings_.restart_ms);
            reset = true;
            break;
        // The table comes from the heartbeats that on_frame recorded.
        case wire::kGetNodeTable: {
            const auto table = heartbeats_.table(Clock::now());
            body.insert(body.end(), table.begin(), table.end());
            break;
        }
        case wire::kGetDigitalOut:
        case wire::kSetDigitalOut: {
            // Goes through object 0x6200 sub-index 1 of the bridge's own node. The status is 0
            // when there is no node or the node refuses the write or read, and a get reply always
            // carries its value byte.
            std::vector<std::uint8_t> value{0};
            if (request.type == wire::kSetDigitalOut) {
                value[0] = request.body[0];
                body[0] = own_node_ != nullptr && own_node_->write_object(0x6200, 1, value) ? 1 : 0;
            } else {
                body[0] = own_node_ != nullptr && own_node_->read_object(0x6200, 1, value) ? 1 : 0;
                body.push_back(value.empty() ? 0 : value[0]);
            }
            break;
        }
        default:
            body[0] = 0;
            break;
        }
    }
    // The reply type is the request type with 0x80 set. It is sent before a reset closes the
    // connection, so the master receives the answer first.
    send(connection, wire::encode(static_cast<std::uint8_t>(request.type | wire::kReplyFlag), body.data(), body.size()));
    // Marking the connection as stopping ends serve()'s read loop, and shutdown() shows the master
    // the close.
    if (reset) {
        connection.stopping = true;
        connection.socket.shutdown();
    }
}

// Called on the transmitting thread with the bus lock held. The shared_ptr copy keeps the
// Connection alive through send() even if replace_connection() runs at the same time.
void BridgeSim::on_frame(const CanFrame &frame)
{
    heartbeats_.heard(frame, Clock::now());
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connection = connection_;
    }
    if (connection && !connection->stopping)
        send(*connection, wire::encode_frame(frame));
}

}  // namespace vx::sim
