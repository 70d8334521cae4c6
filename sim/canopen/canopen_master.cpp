// The stand-in's CANopen master.
#include "sim/canopen/canopen_master.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "core/byte_order.hpp"
#include "platform/system.hpp"
#include "platform/time_scale.hpp"

namespace vx::sim {
namespace {

// COB-ID bases: SDO requests go to 0x600 + node, replies come from 0x580 + node, and emergencies
// from 0x080 + node.
constexpr std::uint16_t kSdoRequestBase = 0x600;
constexpr std::uint16_t kSdoResponseBase = 0x580;
constexpr std::uint16_t kEmcyBase = 0x080;
// Socket waits last at most this long, so loops can check their stop flags and deadlines between
// waits.
constexpr std::uint32_t kPollSliceMs = 50;

// These are standard CANopen SDO abort codes that the client sends on its own behalf.
constexpr std::uint32_t kAbortToggle = 0x05030000;
constexpr std::uint32_t kAbortTimeout = 0x05040000;
constexpr std::uint32_t kAbortCommand = 0x05040001;
constexpr std::uint32_t kAbortTooLong = 0x06070012;

// The count is narrowed to 32 bits of milliseconds, which is ample for the short waits it
// measures.
std::uint32_t elapsed_ms(Clock::time_point since)
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// CAN_Connect takes the four address bytes of an enumeration entry as one
// 32-bit value, in the entry's byte order: the key of the bridge table.
std::uint32_t bytes_from_address(std::uint32_t address)
{
    // Writes the address big-endian and reads the bytes back in host order. For example,
    // 0x11223344 becomes 0x44332211 on a little-endian host, matching what a caller builds from
    // the entry's first four bytes.
    std::uint8_t b[4];
    store_be<std::uint32_t>(b, address);
    std::uint32_t v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

// The time scale of this module: the stand-in is a library of its own and does
// not share the host program's; the environment sets it for a test run.
void adopt_time_scale()
{
    // With no variable set, the current scale is kept.
    const auto text = platform::env_value("VEXA_SIM_TIME_SCALE");
    if (!text)
        return;
    try {
        platform::set_time_scale(std::stod(*text));
    } catch (...) {
        // Not a number: keep the scale there is.
    }
}

// The trailing %c makes any character after the sixth byte give 7 conversions, so such text is
// refused. Each field takes one or two hex digits.
bool parse_mac(const std::string &text, std::uint8_t *mac)
{
    unsigned v[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(v[i]);
    return true;
}

}  // namespace

// Disconnecting here stops the receive and delivery threads before the members they use are
// destroyed.
CanopenMaster::~CanopenMaster()
{
    disconnect();
}

// ---- discovery and connection ---------------------------------------------------

bool CanopenMaster::ask_simulator(std::vector<std::array<std::uint8_t, 10>> &found)
{
    // The variable holds host:port. Without it there is nothing to find, which counts as success
    // with no bridges.
    const auto where = platform::env_value("VEXA_SIM_ADDRESS");
    if (!where)
        return true;  // nothing on this network
    // rfind splits at the last colon, so only the text after it is the port.
    const std::size_t colon = where->rfind(':');
    std::uint32_t address = 0;
    if (colon == std::string::npos || !platform::parse_address(where->substr(0, colon), address))
        return false;
    unsigned long port = 0;
    try {
        port = std::stoul(where->substr(colon + 1));
    } catch (...) {
        return false;
    }
    // Port 0 and anything above 16 bits are refused.
    if (port == 0 || port > 0xFFFF)
        return false;
    platform::Socket s = platform::Socket::connect_to(address, static_cast<std::uint16_t>(port), kConnectTimeoutMs);
    const std::string ask = "bridges\n";
    if (!s.valid() || !s.send_all(ask.data(), ask.size()))
        return false;
    std::string reply;
    char buffer[512];
    const Clock::time_point start = Clock::now();
    // The reply is read until it holds "ok\n" or "error", or until kConnectTimeoutMs passes in
    // total, in slices of kPollSliceMs.
    while (reply.find("ok\n") == std::string::npos && reply.find("error") == std::string::npos) {
        if (elapsed_ms(start) > kConnectTimeoutMs)
            return false;
        const long n = s.receive(buffer, sizeof buffer, kPollSliceMs);
        if (n == platform::kReceiveTimeout)
            continue;
        // A closed connection or a socket error before the end of the reply fails the whole query.
        if (n <= 0)
            return false;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    std::istringstream lines(reply);
    std::string line;
    // Only lines of the form "bridge <ip> <mac> <port>" count; others are skipped. A reply that
    // ends in an error still yields the bridge lines before it.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, ip, mac;
        unsigned long bridge_port = 0;
        if (!(words >> kind >> ip >> mac >> bridge_port) || kind != "bridge")
            continue;
        std::array<std::uint8_t, 10> entry{};
        std::uint32_t bridge_address = 0;
        if (!platform::parse_address(ip, bridge_address) || !parse_mac(mac, &entry[4]) || bridge_port > 0xFFFF)
            continue;
        // Each 10-byte entry is the address big-endian in bytes 0-3 and the MAC in bytes 4-9.
        store_be<std::uint32_t>(entry.data(), bridge_address);
        found.push_back(entry);
        std::lock_guard<std::mutex> guard(connect_lock_);
        // Each listed bridge is remembered under its connect key, so a later connect can find it;
        // a bridge listed again replaces the older entry.
        bridges_[bytes_from_address(bridge_address)] = Bridge{bridge_address, static_cast<std::uint16_t>(bridge_port)};
    }
    return true;
}

std::int32_t CanopenMaster::enumerate_bridges(std::uint8_t *entries, std::int32_t capacity)
{
    // A query that fails returns -1 and copies nothing.
    if (entries == nullptr || capacity < 0)
        return -1;
    std::vector<std::array<std::uint8_t, 10>> found;
    if (!ask_simulator(found))
        return -1;
    // Bridges beyond capacity are neither copied nor counted, but they are still remembered for
    // connect. A capacity of 0 only refreshes that table.
    const std::size_t n = std::min(found.size(), static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(entries + i * CAN_BRIDGE_ENTRY_BYTES, found[i].data(), CAN_BRIDGE_ENTRY_BYTES);
    return static_cast<std::int32_t>(n);
}

std::int32_t CanopenMaster::connect(std::uint32_t address_bytes)
{
    // The time scale is reread before each connection, and any previous connection is closed
    // first.
    adopt_time_scale();
    disconnect();
    std::unique_lock<std::mutex> guard(connect_lock_);
    auto it = bridges_.find(address_bytes);
    if (it == bridges_.end()) {
        // Not seen yet: look again, as a caller may connect to a known address.
        guard.unlock();
        std::vector<std::array<std::uint8_t, 10>> found;
        const bool asked = ask_simulator(found);
        guard.lock();
        it = bridges_.find(address_bytes);
        if (!asked || it == bridges_.end())
            return can_status::kError;
    }
    // The socket is opened while connect_lock_ is still held, so a concurrent disconnect cannot
    // run between opening and the threads starting.
    socket_ = platform::Socket::connect_to(it->second.address, it->second.port, kConnectTimeoutMs);
    if (!socket_.valid())
        return can_status::kTransmission;
    // heartbeats_ and the flags are reset before the threads start, so nothing left over from an
    // earlier connection is read.
    heartbeats_.clear();
    stopping_ = false;
    connected_ = true;
    // All three threads must start; if any fails, the ones already running are stopped again.
    if (!receiver_.start([this] { receive_loop(); }) || !pdo_thread_.start([this] { pdo_delivery_loop(); }) ||
        !emcy_thread_.start([this] { emcy_delivery_loop(); })) {
        stop_threads();
        return can_status::kError;
    }
    // Learn the nodes the bridge knows, and start those waiting for it. A
    // bridge that closes at once (restarting) fails the connect here.
    std::vector<std::uint8_t> table;
    // The node table is the first request. It needs the receiver running, because the reply
    // arrives through receive_loop.
    if (simple_request(wire::kGetNodeTable, {}, &table) != can_status::kOk || table.size() != wire::kNodeTableBytes) {
        stop_threads();
        return can_status::kTransmission;
    }
    const Clock::time_point now = Clock::now();
    // Entry 0 is skipped because node IDs start at 1.
    for (std::uint8_t node = 1; node < wire::kNodeTableBytes; ++node) {
        if (table[node] == 0)
            continue;
        heartbeats_.seed(node, table[node], now);
        // Sends NMT start to each node the table lists as pre-operational.
        if (table[node] == wire::kNmtPreOperational)
            send_frame(0x000, {0x01, node, 0, 0, 0, 0, 0, 0}, 2);
    }
    return can_status::kOk;
}

// It must run with no other thread left in request or sdo_exchange, since those wait on
// reply_ready_.
void CanopenMaster::stop_threads()
{
    {
        // Under the locks the waiters check their flags with: no wake-up lost.
        std::lock_guard<std::mutex> queues(queue_lock_);
        std::lock_guard<std::mutex> replies(reply_lock_);
        stopping_ = true;
        connected_ = false;
        queue_changed_.notify_all();
        reply_ready_.notify_all();
    }
    // Shutting the socket down ends a receive that is in progress, so the receiver can be joined.
    // The socket is closed only after all three threads have joined.
    socket_.shutdown();
    receiver_.join();
    pdo_thread_.join();
    emcy_thread_.join();
    socket_.close();
}

std::int32_t CanopenMaster::disconnect()
{
    std::lock_guard<std::mutex> guard(connect_lock_);
    // Without an open socket there is nothing to stop, and disconnect returns kOk at once.
    if (!socket_.valid())
        return can_status::kOk;
    stop_threads();
    // The queues are emptied after the delivery threads have ended, so no item from this
    // connection reaches a handler of the next one.
    std::lock_guard<std::mutex> queues(queue_lock_);
    pdos_.clear();
    emergencies_.clear();
    return can_status::kOk;
}

// ---- the receive side --------------------------------------------------------------

void CanopenMaster::receive_loop()
{
    wire::MessageReader reader;
    std::uint8_t buffer[4096];
    // The loop ends on stop, on a receive error or close, or when the reader reports malformed
    // input.
    while (!stopping_) {
        const long n = socket_.receive(buffer, sizeof buffer, kPollSliceMs);
        if (n == platform::kReceiveTimeout)
            continue;
        if (n <= 0)
            break;
        reader.feed(buffer, static_cast<std::size_t>(n));
        wire::Message message;
        while (reader.next(message)) {
            wire::CanFrame frame;
            if (wire::decode_frame(message, frame)) {
                dispatch(frame);
            } else if ((message.type & wire::kReplyFlag) != 0) {
                std::lock_guard<std::mutex> guard(reply_lock_);
                if (message.type == (awaited_reply_ | wire::kReplyFlag)) {
                    reply_ = message.body;
                    awaited_reply_ = 0;
                    reply_ready_.notify_all();
                }
            }
        }
        if (reader.failed())
            break;
    }
    // The bridge went away (or is restarting): whoever waits learns it now.
    connected_ = false;
    std::lock_guard<std::mutex> guard(reply_lock_);
    reply_ready_.notify_all();
}

void CanopenMaster::dispatch(const wire::CanFrame &frame)
{
    const Clock::time_point now = Clock::now();
    // When heard names a node waiting to be started, the master sends it NMT start and the frame
    // goes no further.
    if (const std::uint8_t waiting = heartbeats_.heard(frame, now)) {
        send_frame(0x000, {0x01, waiting, 0, 0, 0, 0, 0, 0}, 2);
        return;
    }
    // The bounds exclude 0x580 and 0x600, leaving nodes 1-127.
    if (frame.cob_id > kSdoResponseBase && frame.cob_id < kSdoResponseBase + 0x80) {
        std::lock_guard<std::mutex> guard(reply_lock_);
        // Only an 8-byte reply from the node being awaited is taken; any other SDO frame is
        // dropped.
        if (awaited_sdo_node_ != 0 && frame.cob_id == kSdoResponseBase + awaited_sdo_node_ && frame.dlc == 8) {
            sdo_reply_ = frame.data;
            awaited_sdo_node_ = 0;
            reply_ready_.notify_all();
        }
        return;
    }
    std::lock_guard<std::mutex> guard(queue_lock_);
    // These bounds likewise cover nodes 1-127 and exclude 0x080 itself.
    if (frame.cob_id > kEmcyBase && frame.cob_id < kEmcyBase + 0x80) {
        // With no emergency handler registered, emergencies are dropped instead of queued.
        if (emcy_handler_.load() == nullptr)
            return;
        // A full queue loses its oldest entry, and the next emergency queued carries flag 1.
        if (emergencies_.size() >= kEmcyQueueCap) {
            emergencies_.pop_front();
            emcy_overrun_ = true;
        }
        Emergency e{};
        e.node = static_cast<std::uint8_t>(frame.cob_id - kEmcyBase);
        e.cob_id = frame.cob_id;
        // The handler's 12 bytes: the error code as a 32-bit word, the error
        // register, the five manufacturer bytes, two spare.
        const std::uint32_t code = load_le<std::uint16_t>(frame.data.data());
        // The code is copied into bytes 0-3 in host byte order; bytes 10-11 stay zero from the
        // value-initialisation.
        std::memcpy(e.data.data(), &code, sizeof code);
        e.data[4] = frame.data[2];
        std::copy(frame.data.begin() + 3, frame.data.end(), e.data.begin() + 5);
        e.flag = emcy_overrun_ ? 1 : 0;
        emcy_overrun_ = false;
        emergencies_.push_back(e);
        queue_changed_.notify_all();
        return;
    }
    // Only subscribed COB-IDs are queued; every other frame is dropped here.
    if (!subscribed_.test(frame.cob_id))
        return;
    // A full PDO queue drops its oldest record; the overrun goes to the handler with the next
    // batch.
    if (pdos_.size() >= kPdoQueueCap) {
        pdos_.pop_front();
        pdo_overrun_ = true;
    }
    PdoRecord r{};
    r.cobId = frame.cob_id;
    r.word1 = frame.dlc;
    // The arrival time in milliseconds is narrowed to 32 bits, so it wraps around.
    r.word2 = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    std::copy(frame.data.begin(), frame.data.end(), r.data);
    pdos_.push_back(r);
    // The arrival counter, not the queue size, tells the delivery loop that something new came in.
    ++pdo_arrivals_;
    queue_changed_.notify_all();
}

bool CanopenMaster::on_delivery_thread() const
{
    const std::thread::id self = std::this_thread::get_id();
    // register_events uses this test to decide whether taking the handler locks would block on the
    // handler call this thread is making.
    return self == pdo_thread_id_.load() || self == emcy_thread_id_.load();
}

void CanopenMaster::pdo_delivery_loop()
{
    pdo_thread_id_ = std::this_thread::get_id();
    std::uint64_t delivered = 0;
    std::unique_lock<std::mutex> guard(queue_lock_);
    while (!stopping_) {
        // One call per batch of arrivals: a handler that leaves PDOs waiting is
        // called again when more arrive, never in a loop.
        if (pdos_.empty() || pdo_arrivals_ == delivered) {
            queue_changed_.wait(guard);
            continue;
        }
        delivered = pdo_arrivals_;
        const auto waiting = static_cast<std::int32_t>(pdos_.size());
        const std::int32_t overrun = pdo_overrun_ ? 1 : 0;
        pdo_overrun_ = false;
        // The handler is called without queue_lock_, so it can call get_pdo. It runs under
        // pdo_handler_lock_, so register_events waits for that call to finish.
        guard.unlock();
        {
            std::lock_guard<std::mutex> calling(pdo_handler_lock_);
            if (CAN_PdoHandler handler = pdo_handler_.load())
                handler(waiting, overrun);
        }
        guard.lock();
    }
    pdo_thread_id_ = std::thread::id();
}

void CanopenMaster::emcy_delivery_loop()
{
    emcy_thread_id_ = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(queue_lock_);
    // Unlike PDOs, each emergency is taken off the queue before its handler is called, one call
    // per emergency.
    while (!stopping_) {
        if (emergencies_.empty()) {
            queue_changed_.wait(guard);
            continue;
        }
        const Emergency e = emergencies_.front();
        emergencies_.pop_front();
        guard.unlock();
        {
            std::lock_guard<std::mutex> calling(emcy_handler_lock_);
            if (CAN_EmcyHandler handler = emcy_handler_.load())
                handler(e.node, e.cob_id, e.data.data(), e.flag);
        }
        guard.lock();
    }
    emcy_thread_id_ = std::thread::id();
}

// ---- sending and management requests ---------------------------------------------------

bool CanopenMaster::send_message(const std::vector<std::uint8_t> &bytes)
{
    // send_lock_ keeps messages from different threads from interleaving on the stream. Nothing is
    // sent once the connection is down.
    std::lock_guard<std::mutex> guard(send_lock_);
    return connected_ && socket_.send_all(bytes.data(), bytes.size());
}

bool CanopenMaster::send_frame(std::uint16_t cob_id, const std::array<std::uint8_t, 8> &data, std::uint8_t dlc)
{
    wire::CanFrame f;
    f.cob_id = cob_id;
    f.dlc = dlc;
    f.data = data;
    return send_message(wire::encode_frame(f));
}

std::optional<std::vector<std::uint8_t>> CanopenMaster::request(std::uint8_t type, const std::vector<std::uint8_t> &body)
{
    // request_lock_ allows one management request at a time, because only one reply type can be
    // awaited.
    std::lock_guard<std::mutex> one_at_a_time(request_lock_);
    {
        std::lock_guard<std::mutex> guard(reply_lock_);
        // The awaited type is set before sending, so a reply arriving at once is not missed.
        awaited_reply_ = type;
        reply_.reset();
    }
    if (!send_message(wire::encode(type, body.data(), body.size())))
        return std::nullopt;
    std::unique_lock<std::mutex> guard(reply_lock_);
    // The wait ends when the reply arrives, when the link breaks, or after the scaled request
    // timeout; in the last two cases the result is empty.
    reply_ready_.wait_for(guard, scaled(kRequestTimeoutMs), [&] { return reply_.has_value() || !connected_; });
    awaited_reply_ = 0;
    std::optional<std::vector<std::uint8_t>> reply = std::move(reply_);
    reply_.reset();
    return reply;
}

std::int32_t CanopenMaster::simple_request(std::uint8_t type, const std::vector<std::uint8_t> &body,
                                           std::vector<std::uint8_t> *answer)
{
    if (!connected_)
        return can_status::kNotConnected;
    const auto reply = request(type, body);
    // An empty result with the link still up was a timeout; otherwise the link broke.
    if (!reply)
        return connected_ ? can_status::kTimeout : can_status::kTransmission;
    // The first reply byte is the bridge's status, and 1 means success. The bytes after it are the
    // answer.
    if (reply->empty() || (*reply)[0] != 1)
        return can_status::kError;
    if (answer != nullptr)
        answer->assign(reply->begin() + 1, reply->end());
    return can_status::kOk;
}

std::int32_t CanopenMaster::firmware_version(std::uint8_t *major, std::uint8_t *minor)
{
    if (major == nullptr || minor == nullptr)
        return can_status::kError;
    std::vector<std::uint8_t> a;
    const std::int32_t status = simple_request(wire::kGetFirmware, {}, &a);
    // The output values are written only on success.
    if (status == can_status::kOk) {
        *major = a[0];
        *minor = a[1];
    }
    return status;
}

std::int32_t CanopenMaster::get_configuration(std::uint8_t *node, std::uint32_t *bit_rate)
{
    if (node == nullptr || bit_rate == nullptr)
        return can_status::kError;
    std::vector<std::uint8_t> a;
    const std::int32_t status = simple_request(wire::kGetConfig, {}, &a);
    if (status == can_status::kOk) {
        *node = a[0];
        *bit_rate = load_be<std::uint32_t>(&a[1]);
    }
    return status;
}

std::int32_t CanopenMaster::set_configuration(std::uint8_t node, std::uint32_t bit_rate)
{
    std::vector<std::uint8_t> body(5);
    body[0] = node;
    // The body is the node ID followed by the bit rate big-endian, five bytes in all.
    store_be<std::uint32_t>(&body[1], bit_rate);
    return simple_request(wire::kSetConfig, body, nullptr);
}

std::int32_t CanopenMaster::last_error(std::uint32_t *error)
{
    if (error == nullptr)
        return can_status::kError;
    std::vector<std::uint8_t> a;
    const std::int32_t status = simple_request(wire::kGetLastError, {}, &a);
    if (status == can_status::kOk)
        *error = load_be<std::uint32_t>(a.data());
    return status;
}

std::int32_t CanopenMaster::reset_bridge()
{
    return simple_request(wire::kReset, {}, nullptr);
}

// ---- nodes ---------------------------------------------------------------------------------

std::int32_t CanopenMaster::enumerate_nodes(std::uint8_t *table)
{
    if (table == nullptr)
        return can_status::kError;
    std::vector<std::uint8_t> a;
    const std::int32_t status = simple_request(wire::kGetNodeTable, {}, &a);
    if (status == can_status::kOk) {
        // Any nonzero NMT state in the table reads as CAN_NODE_PRESENT.
        for (std::size_t i = 0; i < CAN_NODE_TABLE_SIZE; ++i)
            table[i] = a[i] != 0 ? CAN_NODE_PRESENT : 0;
    }
    return status;
}

std::int32_t CanopenMaster::find_node(std::uint8_t node, std::uint8_t *state)
{
    if (state == nullptr || node == 0 || node > 127)
        return can_status::kError;
    if (!connected_)
        return can_status::kNotConnected;
    *state = heartbeats_.state(node, Clock::now()) != 0 ? CAN_NODE_PRESENT : 0;
    return can_status::kOk;
}

std::int32_t CanopenMaster::node_state(std::uint8_t node, std::uint8_t *state)
{
    if (state == nullptr || node == 0 || node > 127)
        return can_status::kError;
    if (!connected_)
        return can_status::kNotConnected;
    // Any state other than the three NMT states shown, including never heard, reads as kUnknown.
    switch (heartbeats_.state(node, Clock::now())) {
    case wire::kNmtOperational:
        *state = node_state::kOperational;
        break;
    case wire::kNmtPreOperational:
        *state = node_state::kPreOperational;
        break;
    case wire::kNmtStopped:
        *state = node_state::kStopped;
        break;
    default:
        *state = node_state::kUnknown;
        break;
    }
    return can_status::kOk;
}

// ---- SDO client ----------------------------------------------------------------------------------

CanopenMaster::SdoOutcome CanopenMaster::sdo_exchange(std::uint8_t node, const std::array<std::uint8_t, 8> &request,
                                                      std::array<std::uint8_t, 8> &reply)
{
    {
        std::lock_guard<std::mutex> guard(reply_lock_);
        // The node is set before the request goes out, so that dispatch accepts the reply even if
        // it comes at once.
        awaited_sdo_node_ = node;
        sdo_reply_.reset();
    }
    if (!send_frame(static_cast<std::uint16_t>(kSdoRequestBase + node), request))
        return SdoOutcome::broken;
    std::unique_lock<std::mutex> guard(reply_lock_);
    // Waits until the reply comes, the link breaks, or the scaled SDO timeout passes.
    reply_ready_.wait_for(guard, scaled(kSdoTimeoutMs), [&] { return sdo_reply_.has_value() || !connected_; });
    awaited_sdo_node_ = 0;
    if (!sdo_reply_)
        return connected_ ? SdoOutcome::timeout : SdoOutcome::broken;
    reply = *sdo_reply_;
    sdo_reply_.reset();
    // A reply whose top three bits are 4 (0x80) is an abort from the server; anything else goes
    // back to the caller to check.
    return (reply[0] >> 5) == 4 ? SdoOutcome::aborted : SdoOutcome::done;
}

void CanopenMaster::sdo_abort(std::uint8_t node, std::uint16_t index, std::uint8_t sub, std::uint32_t code)
{
    // A client abort frame: 0x80, then the index and sub, and the code little-endian in bytes 4-7.
    std::array<std::uint8_t, 8> a{0x80, 0, 0, sub, 0, 0, 0, 0};
    store_le<std::uint16_t>(&a[1], index);
    store_le<std::uint32_t>(&a[4], code);
    send_frame(static_cast<std::uint16_t>(kSdoRequestBase + node), a);
}

std::int32_t CanopenMaster::sdo_finish(SdoOutcome outcome, std::uint32_t abort_code, std::uint32_t bytes,
                                       SdoResult *result)
{
    // The byte count always goes into reserved. result is 1 only for a finished transfer.
    result->reserved = bytes;
    result->result = outcome == SdoOutcome::done ? 1 : 0;
    result->abortCode = abort_code;
    switch (outcome) {
    case SdoOutcome::done:
    // A server abort still returns kOk; the caller finds the failure in result and abortCode.
    case SdoOutcome::aborted:
        return can_status::kOk;
    case SdoOutcome::timeout:
        return can_status::kTimeout;
    case SdoOutcome::too_small:
        return can_status::kBufferTooSmall;
    case SdoOutcome::broken:
        break;
    }
    // A broken exchange reports kNotConnected if the link is down, and otherwise kTransmission.
    return connected_ ? can_status::kTransmission : can_status::kNotConnected;
}

std::int32_t CanopenMaster::sdo_read(std::uint8_t node, std::uint16_t index, std::uint8_t sub, void *data,
                                     std::uint32_t count, SdoResult *result)
{
    if (result == nullptr || (data == nullptr && count > 0) || node == 0 || node > 127)
        return can_status::kError;
    *result = SdoResult{};
    if (!connected_)
        return can_status::kNotConnected;
    // sdo_lock_ allows one SDO transfer at a time, because replies are matched by node alone.
    std::lock_guard<std::mutex> one_at_a_time(sdo_lock_);
    auto *out = static_cast<std::uint8_t *>(data);
    std::array<std::uint8_t, 8> req{0x40, 0, 0, sub, 0, 0, 0, 0};
    store_le<std::uint16_t>(&req[1], index);
    std::array<std::uint8_t, 8> rep{};
    SdoOutcome o = sdo_exchange(node, req, rep);
    // On timeout the transfer is aborted at the node, then reported as a timeout.
    if (o == SdoOutcome::timeout)
        sdo_abort(node, index, sub, kAbortTimeout);
    if (o == SdoOutcome::aborted)
        return sdo_finish(o, load_le<std::uint32_t>(&rep[4]), 0, result);
    if (o != SdoOutcome::done)
        return sdo_finish(o, 0, 0, result);
    // The reply must be an upload response (top bits 2); anything else is aborted with
    // kAbortCommand.
    if ((rep[0] >> 5) != 2) {
        sdo_abort(node, index, sub, kAbortCommand);
        return sdo_finish(SdoOutcome::aborted, kAbortCommand, 0, result);
    }
    if ((rep[0] & 0x02) != 0) {
        // Expedited: the data is in the reply.
        const std::uint32_t n = (rep[0] & 0x01) != 0 ? 4u - ((rep[0] >> 2) & 0x03u) : 4u;
        if (n > count)
            return sdo_finish(SdoOutcome::too_small, 0, 0, result);
        std::memcpy(out, &rep[4], n);
        return sdo_finish(SdoOutcome::done, 0, n, result);
    }
    const std::uint32_t size = (rep[0] & 0x01) != 0 ? load_le<std::uint32_t>(&rep[4]) : 0;
    // The transfer is refused before any segment when the announced size exceeds the buffer.
    // Without a size, the check happens per segment.
    if ((rep[0] & 0x01) != 0 && size > count) {
        sdo_abort(node, index, sub, kAbortTooLong);
        return sdo_finish(SdoOutcome::too_small, 0, 0, result);
    }
    std::uint32_t received = 0;
    bool toggle = false;
    for (;;) {
        // An upload segment request (0x60) with bit 4 as the toggle, which starts clear and flips
        // after each segment.
        req = {static_cast<std::uint8_t>(0x60 | (toggle ? 0x10 : 0)), 0, 0, 0, 0, 0, 0, 0};
        o = sdo_exchange(node, req, rep);
        if (o == SdoOutcome::timeout)
            sdo_abort(node, index, sub, kAbortTimeout);
        if (o == SdoOutcome::aborted)
            return sdo_finish(o, load_le<std::uint32_t>(&rep[4]), received, result);
        if (o != SdoOutcome::done)
            return sdo_finish(o, 0, received, result);
        // Each reply must be an upload segment (top bits 0) with the same toggle as the request;
        // the code sent tells which test failed.
        if ((rep[0] >> 5) != 0 || ((rep[0] & 0x10) != 0) != toggle) {
            const std::uint32_t code = (rep[0] >> 5) != 0 ? kAbortCommand : kAbortToggle;
            sdo_abort(node, index, sub, code);
            return sdo_finish(SdoOutcome::aborted, code, received, result);
        }
        // Bits 1-3 count the unused bytes. For example, 0x15 gives 7 - 2 = 5 data bytes, toggle
        // set, and bit 0 marks the last segment.
        const std::uint32_t n = 7u - ((rep[0] >> 1) & 0x07u);
        // A segment that would overflow the buffer aborts the transfer; the bytes already copied
        // are still counted in result.
        if (received + n > count) {
            sdo_abort(node, index, sub, kAbortTooLong);
            return sdo_finish(SdoOutcome::too_small, 0, received, result);
        }
        std::memcpy(out + received, &rep[1], n);
        received += n;
        toggle = !toggle;
        if ((rep[0] & 0x01) != 0)
            break;
    }
    return sdo_finish(SdoOutcome::done, 0, received, result);
}

std::int32_t CanopenMaster::sdo_write(std::uint8_t node, std::uint16_t index, std::uint8_t sub, const void *data,
                                      std::uint32_t count, SdoResult *result)
{
    if (result == nullptr || (data == nullptr && count > 0) || node == 0 || node > 127)
        return can_status::kError;
    *result = SdoResult{};
    if (!connected_)
        return can_status::kNotConnected;
    std::lock_guard<std::mutex> one_at_a_time(sdo_lock_);
    const auto *in = static_cast<const std::uint8_t *>(data);
    std::array<std::uint8_t, 8> req{0, 0, 0, sub, 0, 0, 0, 0};
    store_le<std::uint16_t>(&req[1], index);
    // One to four bytes go expedited; zero bytes and more than four take the segmented path.
    const bool expedited = count >= 1 && count <= 4;
    if (expedited) {
        // Expedited with size, and bits 2-3 count the unused bytes. For example, 2 bytes give 0x23
        // | 0x08 = 0x2B.
        req[0] = static_cast<std::uint8_t>(0x23 | ((4 - count) << 2));
        std::memcpy(&req[4], in, count);
    } else {
        // A segmented download announces the total size in bytes 4-7.
        req[0] = 0x21;
        store_le<std::uint32_t>(&req[4], count);
    }
    std::array<std::uint8_t, 8> rep{};
    SdoOutcome o = sdo_exchange(node, req, rep);
    if (o == SdoOutcome::timeout)
        sdo_abort(node, index, sub, kAbortTimeout);
    if (o == SdoOutcome::aborted)
        return sdo_finish(o, load_le<std::uint32_t>(&rep[4]), 0, result);
    if (o != SdoOutcome::done)
        return sdo_finish(o, 0, 0, result);
    // The node must answer with a download response (top bits 3).
    if ((rep[0] >> 5) != 3) {
        sdo_abort(node, index, sub, kAbortCommand);
        return sdo_finish(SdoOutcome::aborted, kAbortCommand, 0, result);
    }
    if (expedited)
        return sdo_finish(SdoOutcome::done, 0, count, result);
    std::uint32_t sent = 0;
    bool toggle = false;
    // The loop runs at least once, so a zero-byte write sends one empty last segment, 0x0F.
    do {
        const std::uint32_t n = std::min<std::uint32_t>(7, count - sent);
        const bool last = sent + n == count;
        // Bit 4 is the toggle, bits 1-3 the unused bytes, and bit 0 marks the last segment. For
        // example, 3 final bytes with the toggle set give 0x10 | 0x08 | 0x01 = 0x19.
        req = {static_cast<std::uint8_t>((toggle ? 0x10 : 0) | ((7 - n) << 1) | (last ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0};
        if (n > 0)
            std::memcpy(&req[1], in + sent, n);
        o = sdo_exchange(node, req, rep);
        if (o == SdoOutcome::timeout)
            sdo_abort(node, index, sub, kAbortTimeout);
        if (o == SdoOutcome::aborted)
            return sdo_finish(o, load_le<std::uint32_t>(&rep[4]), sent, result);
        if (o != SdoOutcome::done)
            return sdo_finish(o, 0, sent, result);
        // Each reply must be a segment response (top bits 1) with the toggle just sent.
        if ((rep[0] >> 5) != 1 || ((rep[0] & 0x10) != 0) != toggle) {
            const std::uint32_t code = (rep[0] >> 5) != 1 ? kAbortCommand : kAbortToggle;
            sdo_abort(node, index, sub, code);
            return sdo_finish(SdoOutcome::aborted, code, sent, result);
        }
        sent += n;
        toggle = !toggle;
    } while (sent < count);
    return sdo_finish(SdoOutcome::done, 0, sent, result);
}

// ---- events and PDOs -----------------------------------------------------------------------------

std::int32_t CanopenMaster::register_events(CAN_PdoHandler pdo, CAN_EmcyHandler emcy)
{
    // From a handler itself, waiting for the call in progress would wait for
    // ourselves: swap without the locks then.
    if (on_delivery_thread()) {
        pdo_handler_ = pdo;
        emcy_handler_ = emcy;
        return can_status::kOk;
    }
    // Both handler locks are taken in the same order as elsewhere, so each swap waits for any
    // handler call in progress to end.
    std::lock_guard<std::mutex> p(pdo_handler_lock_);
    std::lock_guard<std::mutex> e(emcy_handler_lock_);
    pdo_handler_ = pdo;
    emcy_handler_ = emcy;
    return can_status::kOk;
}

std::int32_t CanopenMaster::register_pdo(const PdoRecord *subscription)
{
    // The COB-ID must be within the range the subscription set covers.
    if (subscription == nullptr || subscription->cobId > wire::kMaxCobId)
        return can_status::kError;
    std::lock_guard<std::mutex> guard(queue_lock_);
    // Subscribing adds to the set; records already queued are not affected.
    subscribed_.set(subscription->cobId);
    return can_status::kOk;
}

std::int32_t CanopenMaster::unregister_pdos()
{
    std::lock_guard<std::mutex> guard(queue_lock_);
    // Clears every subscription; records already queued stay there for get_pdo.
    subscribed_.reset();
    return can_status::kOk;
}

std::int32_t CanopenMaster::get_pdo(PdoRecord *next)
{
    if (next == nullptr)
        return can_status::kError;
    std::lock_guard<std::mutex> guard(queue_lock_);
    // An empty queue reports kNoPdo. Each call removes one record, the oldest.
    if (pdos_.empty())
        return can_status::kNoPdo;
    *next = pdos_.front();
    pdos_.pop_front();
    return can_status::kOk;
}

}  // namespace vx::sim
