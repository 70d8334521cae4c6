// The virtual instrument's assembly and its control protocol.
//
// Control protocol: text lines over TCP, one command per line, words separated
// by blanks, numbers decimal or 0x-hexadecimal, "*" for "any" in a fault's object
// index or sub-index. Every command answers zero or more data lines and then one
// line "ok" (perhaps with a value) or "error <reason>".
//
//   bridges                        "bridge <ip> <mac> <port>" per bridge
//   nodes                          "node <id> <present> <nmt-state>" per node
//   present <node> <0|1>           fit or remove a node
//   drop <node> | restore <node>   the node falls silent | boots again
//   refuse-start <node> <0|1>      the node stays pre-operational
//   boot-delay <node> <ms>         for its next boot
//   fault <node> abort <index> <sub> <code> [times]
//   fault <node> silent <index> <sub> [times]
//   fault <node> short <index> <sub> <bytes> [times]
//   fault <node> delay <index> <sub> <ms> [times]
//   clear-faults [node]
//   emcy <node> <code> <register> [5 manufacturer bytes]
//   pdo <node> <1-4> [bytes]       the node sends a PDO (buttons, keys)
//   flood <node> <cob-id> <count> <interval-ms> [bytes]
//   read <node> <index> <sub>      "ok <bytes in hex>"
//   write <node> <index> <sub> [bytes]
//   turret <position> | zoom <position>
//   home-fails <node> <0|1>        the ND wheel's next home search fails
//   bridge-error <value> [resets]  the bridge reports an error
//   bridge-config <node> <bit-rate>
//   bridge-drop                    the bridge drops its connection
//   bridge-mac <xx:xx:xx:xx:xx:xx> the bridge answers with another MAC address
//   bridge-status <byte>           the bridge's status byte (bit 3 12 V good)
//   hide-bridge <count>            the next count enumerations find no bridge
//   missing <node>...              the nodes are not fitted, in the order given
//   bus-drop | bus-restore         every node falls silent | boots again
//   pzt-fault <node> <byte>        a PZT node's fault bits
//   pi-ramp <n> <amplitude> <velocity>   the digital scanner's PI ramp n
//   pi-tables <count>              the DDL tables a load reports
//   log                            "call <entry>" per entry of the call log
//   log-clear                      empties the call log
//   world                          "ok light=.. nd=.. transmission=.. zoom=.. turret=.."
#include "sim/vi/virtual_instrument.hpp"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace vx::sim {
namespace {

// Longest wait of one accept or receive: the control threads recheck stopping_ at least this
// often, which bounds how long stop() waits to join them.
constexpr std::uint32_t kPollSliceMs = 50;

// Node ids fitted for each family; the all case, and any value the switch does not name, fall
// through to the full list. Every list holds the bridge node, which the constructor hands to
// BridgeSim through node(kBridge).
std::vector<std::uint8_t> family_nodes(InstrumentFamily family)
{
    using namespace node_id;
    switch (family) {
    case InstrumentFamily::kr:
        return {kBridge, kLed, kTriplePzt, kBrushMotor};
    case InstrumentFamily::hvs:
        return {kBridge, kLargeAperture, kTriplePzt, kFocusNdWheel, kAuxMotor, kRingSpot, kZoomDiffuser, kWand, kWand2};
    case InstrumentFamily::all:
        break;
    }
    return {kBridge,   kLargeAperture, kLed,     kTriplePzt,    kBrushMotor, kFocusNdWheel,
            kAuxMotor, kRingSpot,      kZoomDiffuser, kWand, kWand2};
}

// Succeeds only when the whole word is a number, so "1.5x" or an empty word fails; std::from_chars
// also takes no leading plus sign.
bool parse_float(const std::string &word, float &out)
{
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

// Two upper-case hex digits per byte with no separators, e.g. {0x0A, 0xFF} gives "0AFF" and no
// bytes give an empty string; two holds the digits and the terminator.
std::string hex_bytes(const std::vector<std::uint8_t> &bytes)
{
    std::string out;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// A command line taken apart, with number parsing that reports failure.
class Words {
public:
    // Splits on any run of white space, so repeated blanks or tabs make no empty words.
    explicit Words(const std::string &line)
    {
        std::istringstream in(line);
        std::string w;
        while (in >> w)
            words_.push_back(w);
    }
    std::size_t size() const { return words_.size(); }
    const std::string &operator[](std::size_t i) const { return words_[i]; }

    // The number at i, or fallback when i is past the end; ok_ goes false on a
    // bad number or a value above max.
    std::uint64_t number(std::size_t i, std::uint64_t max, std::uint64_t fallback = 0)
    {
        if (i >= words_.size())
            return fallback;
        const std::string &w = words_[i];
        // A word is hexadecimal only with digits after the prefix: "0x1F" gives 31, while a bare
        // "0x" is parsed as decimal, stops after the 0 and fails. The value is returned even when
        // ok_ turns false, so callers check ok() before using it; ok_ never turns back to true.
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const char *first = w.data() + (hex ? 2 : 0);
        const char *last = w.data() + w.size();
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(first, last, v, hex ? 16 : 10);
        if (ec != std::errc() || end != last || v > max)
            ok_ = false;
        return v;
    }
    // -1 for "*", else the number.
    int any_or(std::size_t i, std::uint64_t max)
    {
        // Used for a fault's index and sub-index; with max at most 0xFFFF the cast to int keeps
        // the value.
        if (i < words_.size() && words_[i] == "*")
            return -1;
        return static_cast<int>(number(i, max));
    }
    // One byte per remaining word; a word above 0xFF clears ok_ but is still pushed, cut to its
    // low byte, so the result only counts when ok() holds.
    std::vector<std::uint8_t> bytes_from(std::size_t i)
    {
        std::vector<std::uint8_t> out;
        for (; i < words_.size(); ++i)
            out.push_back(static_cast<std::uint8_t>(number(i, 0xFF)));
        return out;
    }
    bool ok() const { return ok_; }

private:
    std::vector<std::string> words_;
    bool ok_ = true;
};

}  // namespace

// One node per id of the family, each with the configured boot delay and marked present; nothing
// starts here. Only the two wand ids reach the default branch, which makes a plain node with a
// generic identity.
VirtualInstrument::VirtualInstrument(const InstrumentConfig &config) : config_(config)
{
    for (std::uint8_t id : family_nodes(config.family)) {
        std::unique_ptr<CanopenNode> n;
        switch (id) {
        case node_id::kBridge:
            n = std::make_unique<BridgeNode>(bus_, config.bridge.firmware_major, config.bridge.firmware_minor);
            break;
        case node_id::kLed:
            n = std::make_unique<LedNode>(bus_, world_, config.led_product);
            break;
        case node_id::kTriplePzt:
        case node_id::kLargeAperture:
            n = std::make_unique<PztNode>(bus_, id);
            break;
        case node_id::kBrushMotor:
            n = std::make_unique<BrushMotorNode>(bus_, world_, config.brush_motor_product, config.zoom_positions,
                                                 config.turret_positions);
            break;
        case node_id::kFocusNdWheel:
            n = std::make_unique<MotorDriverNode>(bus_, world_, id, MotorDriverNode::Mechanism::nd_wheel);
            break;
        case node_id::kAuxMotor:
            n = std::make_unique<MotorDriverNode>(bus_, world_, id, MotorDriverNode::Mechanism::aux_motor);
            break;
        case node_id::kRingSpot:
            n = std::make_unique<MotorDriverNode>(bus_, world_, id, MotorDriverNode::Mechanism::ring_spot);
            break;
        case node_id::kZoomDiffuser:
            n = std::make_unique<MotorDriverNode>(bus_, world_, id, MotorDriverNode::Mechanism::diffuser_only);
            break;
        default: {
            NodeIdentity identity;
            identity.product = product_id::kGeneric;
            identity.name = "Wand";
            n = std::make_unique<CanopenNode>(bus_, id, identity);
            break;
        }
        }
        n->set_boot_delay(config.boot_delay_ms);
        nodes_[id] = std::move(n);
        present_[id] = true;
    }
    // Made last, because it is handed the already built bridge node together with the call log
    // that "log" reports.
    bridge_ = std::make_unique<BridgeSim>(bus_, config.bridge, node(node_id::kBridge), &call_log_);
}

VirtualInstrument::~VirtualInstrument()
{
    stop();
}

// A failure returns false at once, leaving whatever already started running until stop(). Absent
// nodes are skipped here and started later by set_present.
bool VirtualInstrument::start()
{
    // The bridge first: it learns the nodes from their boot-up messages.
    if (!bridge_->start())
        return false;
    for (auto &[id, n] : nodes_) {
        if (present_[id] && !n->start())
            return false;
    }
    control_ = platform::Socket::listen_on(platform::kLoopbackAddress, config_.control_port);
    if (!control_.valid())
        return false;
    // Taken from the socket rather than the configuration, and reported by address().
    control_port_ = control_.local_port();
    // Cleared before the accept thread starts so control_loop does not exit at once after an
    // earlier stop().
    stopping_ = false;
    return control_thread_.start([this] { control_loop(); });
}

// The accept thread is joined first so no client can be added while the client threads are joined;
// each of those notices stopping_ within a poll slice while waiting for input. Then the listening
// socket, the bridge and every node stop, present or not.
void VirtualInstrument::stop()
{
    stopping_ = true;
    control_thread_.join();
    {
        std::lock_guard<std::mutex> guard(clients_lock_);
        for (auto &c : clients_)
            c.thread->join();
        clients_.clear();
    }
    control_.close();
    bridge_->stop();
    for (auto &[id, n] : nodes_)
        n->stop();
}

std::string VirtualInstrument::address() const
{
    return platform::address_text(platform::kLoopbackAddress) + ":" + std::to_string(control_port_);
}

// nullptr for an id no node was built or added for.
CanopenNode *VirtualInstrument::node(std::uint8_t id)
{
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

// nullptr when the family has no brush motor node, e.g. hvs.
BrushMotorNode *VirtualInstrument::brush_motor()
{
    return dynamic_cast<BrushMotorNode *>(node(node_id::kBrushMotor));
}

MotorDriverNode *VirtualInstrument::motor_driver(std::uint8_t id)
{
    return dynamic_cast<MotorDriverNode *>(node(id));
}

std::vector<std::uint8_t> VirtualInstrument::node_ids() const
{
    std::vector<std::uint8_t> ids;
    for (const auto &entry : nodes_)
        ids.push_back(entry.first);
    return ids;
}

// Rejects nullptr and an id already in use, keeping the first node. Before start() the control
// socket is not valid yet, so the node is only stored and start() later starts it with the rest;
// afterwards it is started here and its result returned.
bool VirtualInstrument::add_node(std::unique_ptr<CanopenNode> node)
{
    if (node == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(execute_lock_);
    const std::uint8_t id = node->id();
    if (nodes_.count(id) != 0)
        return false;
    node->set_boot_delay(config_.boot_delay_ms);
    CanopenNode *added = node.get();
    nodes_[id] = std::move(node);
    present_[id] = true;
    return !control_.valid() || added->start();
}

// Unknown ids fail; asking for the state a node already has succeeds without starting or stopping
// it, so a repeated "present 5 1" boots it once.
bool VirtualInstrument::set_present(std::uint8_t id, bool present)
{
    CanopenNode *n = node(id);
    if (n == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(execute_lock_);
    if (present_[id] == present)
        return true;
    present_[id] = present;
    if (present)
        return n->start();
    n->stop();
    return true;
}

// Acts on every node, including those marked absent; present_ is left as it is.
void VirtualInstrument::drop_bus()
{
    for (auto &[id, n] : nodes_)
        n->drop_out();
}

void VirtualInstrument::restore_bus()
{
    for (auto &[id, n] : nodes_)
        n->restore();
}

void VirtualInstrument::hide_bridge(std::uint32_t count)
{
    hidden_enumerations_ = count;
}

bool VirtualInstrument::present(std::uint8_t id) const
{
    const auto it = present_.find(id);
    return it != present_.end() && it->second;
}

// Each accepted connection gets its own thread and a done flag that the thread sets when
// serve_control returns. Timeouts of accept_one come back as invalid sockets and only recheck
// stopping_.
void VirtualInstrument::control_loop()
{
    while (!stopping_) {
        platform::Socket socket = control_.accept_one(kPollSliceMs);
        if (!socket.valid())
            continue;
        Client c{std::make_unique<platform::Thread>(), std::make_shared<std::atomic<bool>>(false)};
        // The socket goes into a shared_ptr so the thread's lambda captures a pointer and moves
        // the socket out when it runs; if the thread cannot start, the connection is dropped with
        // it.
        auto client = std::make_shared<platform::Socket>(std::move(socket));
        if (!c.thread->start([this, client, done = c.done] {
                serve_control(std::move(*client));
                *done = true;
            }))
            continue;
        std::lock_guard<std::mutex> guard(clients_lock_);
        // Every bridge discovery is a connection of its own: the ended ones are
        // joined here, so a long run does not keep one ended thread per power-on.
        std::erase_if(clients_, [](Client &old) {
            if (!*old.done)
                return false;
            old.thread->join();
            return true;
        });
        clients_.push_back(std::move(c));
    }
}

// Reassembles lines from arbitrary receive chunks and answers each in turn, so a client can send
// several commands at once; a closed connection or a receive error (n <= 0) ends the thread, a
// timeout only rechecks stopping_.
void VirtualInstrument::serve_control(platform::Socket socket)
{
    std::string pending;
    char buffer[1024];
    while (!stopping_) {
        const long n = socket.receive(buffer, sizeof buffer, kPollSliceMs);
        if (n == platform::kReceiveTimeout)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::string reply = execute(line);
            // A failed send ends the connection; lines still in pending are dropped.
            if (!socket.send_all(reply.data(), reply.size()))
                return;
        }
        // A line longer than any command is not one: drop the client.
        if (pending.size() > 4096)
            return;
    }
}

// Commands without a node are matched first by their first word; everything else reads a node id
// from word 1. Every reply ends in a line starting ok or error. set_present takes execute_lock_
// itself, so execute must not hold it.
std::string VirtualInstrument::execute(const std::string &line)
{
    Words w(line);
    // A blank or all-white-space line.
    if (w.size() == 0)
        return "error empty command\n";
    const std::string &cmd = w[0];
    std::string out;

    if (cmd == "bridges") {
        // Logged even when the enumeration is hidden.
        call_log_.add("enumerate");
        std::uint32_t hidden = hidden_enumerations_.load();
        // Atomic count-down: on a lost race compare_exchange_weak reloads hidden and the loop
        // retries, stopping at 0. hidden keeps the value before the decrement, so after
        // hide-bridge 2 the first two calls answer a bare ok and the third lists the bridge.
        while (hidden > 0 && !hidden_enumerations_.compare_exchange_weak(hidden, hidden - 1)) {
        }
        if (hidden > 0)
            return "ok\n";
        const auto mac = bridge_->mac();
        char text[96];
        std::snprintf(text, sizeof text, "bridge %s %02X:%02X:%02X:%02X:%02X:%02X %u\n",
                      platform::address_text(bridge_->address()).c_str(), mac[0], mac[1], mac[2], mac[3], mac[4],
                      mac[5], static_cast<unsigned>(bridge_->port()));
        return text + std::string("ok\n");
    }
    if (cmd == "nodes") {
        for (const auto &[id, n] : nodes_) {
            out += "node " + std::to_string(id) + " " + (present(id) ? "1" : "0") + " " +
                   std::to_string(n->nmt_state()) + "\n";
        }
        return out + "ok\n";
    }
    // The answer is the ok line itself, carrying the values; no data lines come before it.
    if (cmd == "world") {
        const WorldState s = world_.snapshot();
        char text[160];
        std::snprintf(text, sizeof text, "ok light=%.6f nd=%d transmission=%.6f zoom=%d turret=%d\n", s.light_level,
                      static_cast<int>(s.nd_position), s.nd_transmission, static_cast<int>(s.zoom_position),
                      static_cast<int>(s.turret_position));
        return text;
    }
    if (cmd == "bridge-error") {
        const auto value = static_cast<std::uint32_t>(w.number(1, 0xFFFFFFFF));
        // resets is 1 when omitted. The size check is needed because a missing value word returns
        // 0 with ok() intact.
        const auto resets = static_cast<std::uint32_t>(w.number(2, 0xFFFFFFFF, 1));
        if (!w.ok() || w.size() < 2)
            return "error usage: bridge-error <value> [resets]\n";
        bridge_->set_last_error(value, resets);
        return "ok\n";
    }
    if (cmd == "bridge-config") {
        const auto n = static_cast<std::uint8_t>(w.number(1, 0xFF));
        const auto rate = static_cast<std::uint32_t>(w.number(2, 0xFFFFFFFF));
        if (!w.ok() || w.size() != 3)
            return "error usage: bridge-config <node> <bit-rate>\n";
        bridge_->set_config(n, rate);
        return "ok\n";
    }
    if (cmd == "bridge-drop") {
        bridge_->disconnect();
        return "ok\n";
    }
    // %c catches anything after the sixth byte, raising the count to 7 and failing; %2x also
    // accepts single-digit fields such as 0:1:2:3:4:5.
    if (cmd == "bridge-mac") {
        unsigned v[6];
        char tail;
        if (w.size() != 2 || std::sscanf(w[1].c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                                         &v[5], &tail) != 6)
            return "error usage: bridge-mac <xx:xx:xx:xx:xx:xx>\n";
        std::array<std::uint8_t, 6> mac{};
        for (std::size_t i = 0; i < mac.size(); ++i)
            mac[i] = static_cast<std::uint8_t>(v[i]);
        bridge_->set_mac(mac);
        return "ok\n";
    }
    if (cmd == "bridge-status" || cmd == "hide-bridge" || cmd == "pi-tables") {
        // The bound depends on the command: one byte for bridge-status, 16 bits for pi-tables, 32
        // bits for hide-bridge. All three need the bridge node to exist, hide-bridge included.
        const std::uint64_t value = w.number(1, cmd == "bridge-status" ? 0xFF : cmd == "pi-tables" ? 0xFFFF : 0xFFFFFFFF);
        auto *bridge_node = dynamic_cast<BridgeNode *>(node(node_id::kBridge));
        if (!w.ok() || w.size() != 2 || bridge_node == nullptr)
            return "error usage: " + cmd + " <value>\n";
        if (cmd == "bridge-status")
            bridge_node->set_status(static_cast<std::uint8_t>(value));
        else if (cmd == "pi-tables")
            bridge_node->set_ddl_tables(static_cast<std::uint16_t>(value));
        else
            hide_bridge(static_cast<std::uint32_t>(value));
        return "ok\n";
    }
    if (cmd == "pi-ramp") {
        auto *bridge_node = dynamic_cast<BridgeNode *>(node(node_id::kBridge));
        // Capped at kPiRamps here; other ranges, such as 0, are left to set_pi_ramp, whose false
        // also yields the usage error.
        const auto n = static_cast<int>(w.number(1, BridgeNode::kPiRamps));
        float amplitude = 0, velocity = 0;
        if (!w.ok() || w.size() != 4 || bridge_node == nullptr || !parse_float(w[2], amplitude) ||
            !parse_float(w[3], velocity) || !bridge_node->set_pi_ramp(n, amplitude, velocity))
            return "error usage: pi-ramp <1-100> <amplitude> <velocity>\n";
        return "ok\n";
    }
    if (cmd == "missing" && w.size() >= 2) {
        std::vector<std::uint8_t> ids;
        for (std::size_t i = 1; i < w.size(); ++i)
            ids.push_back(static_cast<std::uint8_t>(w.number(i, 127)));
        if (!w.ok())
            return "error usage: missing <node>...\n";
        for (std::uint8_t id : ids) {
            if (!set_present(id, false))
                return "error unknown node " + std::to_string(id) + "\n";
        }
        return "ok\n";
    }
    if (cmd == "bus-drop" || cmd == "bus-restore") {
        if (cmd == "bus-drop")
            drop_bus();
        else
            restore_bus();
        return "ok\n";
    }
    if (cmd == "log") {
        for (const std::string &entry : call_log_.entries())
            out += "call " + entry + "\n";
        return out + "ok\n";
    }
    if (cmd == "log-clear") {
        call_log_.clear();
        return "ok\n";
    }
    if (cmd == "turret" || cmd == "zoom") {
        const auto position = static_cast<std::uint8_t>(w.number(1, 0xFF));
        // nullptr in families without the brush motor node; the motor decides which positions
        // exist.
        BrushMotorNode *motor = brush_motor();
        if (!w.ok() || w.size() != 2 || motor == nullptr)
            return "error usage: " + cmd + " <position> (needs the brush motor node)\n";
        const bool done = cmd == "turret" ? motor->turn_turret(position) : motor->move_zoom(position);
        return done ? "ok\n" : "error position out of range\n";
    }
    // With a node id this command falls through to the per-node clear-faults below.
    if (cmd == "clear-faults" && w.size() == 1) {
        for (auto &entry : nodes_)
            entry.second->clear_faults();
        return "ok\n";
    }

    // Everything else names a node first.
    const auto id = static_cast<std::uint8_t>(w.number(1, 127));
    CanopenNode *n = w.ok() && w.size() >= 2 ? node(id) : nullptr;
    if (n == nullptr)
        return "error unknown command or node: " + line + "\n";

    if (cmd == "present") {
        // number(2, 1) rejects anything but 0 or 1, so 2 fails rather than meaning on.
        const bool on = w.number(2, 1) == 1;
        return w.ok() && w.size() == 3 && set_present(id, on) ? "ok\n" : "error usage: present <node> <0|1>\n";
    }
    if (cmd == "drop") {
        n->drop_out();
        return "ok\n";
    }
    if (cmd == "restore") {
        n->restore();
        return "ok\n";
    }
    if (cmd == "pzt-fault") {
        const auto faults = static_cast<std::uint8_t>(w.number(2, 0xFF));
        auto *pzt = dynamic_cast<PztNode *>(n);
        if (!w.ok() || w.size() != 3 || pzt == nullptr)
            return "error usage: pzt-fault <node> <byte> (a PZT node)\n";
        pzt->set_faults(faults);
        return "ok\n";
    }
    if (cmd == "refuse-start" || cmd == "home-fails") {
        const bool on = w.number(2, 1) == 1;
        if (!w.ok() || w.size() != 3)
            return "error usage: " + cmd + " <node> <0|1>\n";
        if (cmd == "refuse-start") {
            n->refuse_start(on);
        } else {
            // home-fails needs a motor driver node; refuse-start works on any node.
            MotorDriverNode *driver = motor_driver(id);
            if (driver == nullptr)
                return "error not a motor driver node\n";
            driver->fail_home(on);
        }
        return "ok\n";
    }
    if (cmd == "boot-delay") {
        const auto ms = static_cast<std::uint32_t>(w.number(2, 0xFFFFFFFF));
        if (!w.ok() || w.size() != 3)
            return "error usage: boot-delay <node> <ms>\n";
        n->set_boot_delay(ms);
        return "ok\n";
    }
    if (cmd == "clear-faults") {
        n->clear_faults();
        return "ok\n";
    }
    if (cmd == "fault" && w.size() >= 5) {
        SdoFault f;
        const std::string &kind = w[2];
        // Each may be "*", stored as -1.
        f.index = w.any_or(3, 0xFFFF);
        f.sub_index = w.any_or(4, 0xFF);
        std::size_t next = 5;
        // Only abort, short and delay carry a value at word 5 (code, byte count or ms), which
        // pushes the optional times one word later.
        if (kind == "abort" || kind == "short" || kind == "delay") {
            f.value = static_cast<std::uint32_t>(w.number(5, 0xFFFFFFFF));
            next = 6;
            if (w.size() < 6)
                return "error usage: fault <node> " + kind + " <index> <sub> <value> [times]\n";
        }
        if (kind == "abort")
            f.kind = SdoFault::Kind::abort;
        else if (kind == "silent")
            f.kind = SdoFault::Kind::silent;
        else if (kind == "short")
            f.kind = SdoFault::Kind::short_reply;
        else if (kind == "delay")
            f.kind = SdoFault::Kind::delay;
        else
            return "error unknown fault kind: " + kind + "\n";
        // times is -1 when omitted; more than one word after it is rejected. E.g. "fault 5 silent
        // 0x1000 * 3" has times 3 at word 5.
        f.times = w.size() > next ? static_cast<int>(w.number(next, 0x7FFFFFFF)) : -1;
        if (!w.ok() || w.size() > next + 1)
            return "error bad number in: " + line + "\n";
        n->add_fault(f);
        return "ok\n";
    }
    if (cmd == "emcy" && (w.size() == 4 || w.size() == 9)) {
        const auto code = static_cast<std::uint16_t>(w.number(2, 0xFFFF));
        const auto reg = static_cast<std::uint8_t>(w.number(3, 0xFF));
        // bytes_from yields no bytes for the 4-word form or five for the 9-word form; the array
        // starts zeroed, so the short form sends five zero manufacturer bytes.
        const std::vector<std::uint8_t> rest = w.bytes_from(4);
        std::array<std::uint8_t, 5> manufacturer{};
        std::copy(rest.begin(), rest.end(), manufacturer.begin());
        if (!w.ok())
            return "error bad number in: " + line + "\n";
        n->emergency(code, reg, manufacturer);
        return "ok\n";
    }
    // 3 to 11 words allow up to eight payload bytes, a CAN frame's limit.
    if (cmd == "pdo" && w.size() >= 3 && w.size() <= 11) {
        const auto which = static_cast<int>(w.number(2, 4));
        const std::vector<std::uint8_t> payload = w.bytes_from(3);
        // which 0 passes number() and is rejected here.
        if (!w.ok() || which < 1)
            return "error usage: pdo <node> <1-4> [bytes]\n";
        // The CANopen transmit-PDO identifier, e.g. PDO 1 from node 5 gives 0x080 + 0x100 + 5 =
        // 0x185; it is sent once, with no interval.
        const auto cob_id = static_cast<std::uint16_t>(0x080 + 0x100 * which + id);
        n->flood(cob_id, 1, 0, payload);
        return "ok\n";
    }
    // Up to 13 words keep the payload at eight bytes; the COB-ID is bounded by wire::kMaxCobId.
    if (cmd == "flood" && w.size() >= 5 && w.size() <= 13) {
        const auto cob_id = static_cast<std::uint16_t>(w.number(2, wire::kMaxCobId));
        const auto count = static_cast<std::uint32_t>(w.number(3, 0xFFFFFFFF));
        const auto interval = static_cast<std::uint32_t>(w.number(4, 0xFFFFFFFF));
        const std::vector<std::uint8_t> payload = w.bytes_from(5);
        if (!w.ok())
            return "error bad number in: " + line + "\n";
        n->flood(cob_id, count, interval, payload);
        return "ok\n";
    }
    // read takes exactly the object address and passes an empty vector that read_object fills;
    // write sends the remaining words as the object's data, which may be none.
    if ((cmd == "read" && w.size() == 4) || (cmd == "write" && w.size() >= 4)) {
        const auto index = static_cast<std::uint16_t>(w.number(2, 0xFFFF));
        const auto sub = static_cast<std::uint8_t>(w.number(3, 0xFF));
        std::vector<std::uint8_t> bytes = w.bytes_from(4);
        if (!w.ok())
            return "error bad number in: " + line + "\n";
        if (cmd == "read")
            return n->read_object(index, sub, bytes) ? "ok " + hex_bytes(bytes) + "\n" : "error no such object\n";
        return n->write_object(index, sub, bytes) ? "ok\n" : "error no such object or wrong length\n";
    }
    // Also reached by node commands with the wrong word count, e.g. emcy with five words.
    return "error unknown command or arguments: " + line + "\n";
}

}  // namespace vx::sim
