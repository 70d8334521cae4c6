// The generic CANopen node. One mutex guards everything; the loop takes frames
// from the inbox, runs the timers and the derived node's tick, and transmits
// what they queued after letting go of the lock.
#include "sim/canbus/canopen_node.hpp"

#include <algorithm>

namespace vx::sim {
namespace {

// Client command specifiers (top three bits of byte 0).
constexpr int kCcsDownloadSegment = 0;
// Specifiers 1 and 2 open a transfer and carry the object's index and sub-index; 0 and 3 are
// segments of a transfer already open.
constexpr int kCcsInitiateDownload = 1;
constexpr int kCcsInitiateUpload = 2;
constexpr int kCcsUploadSegment = 3;
// Values 5 to 7 are unknown and get a command abort in handle_sdo.
constexpr int kCcsAbort = 4;

// Copies at most 8 bytes: a 10-byte payload gives DLC 8. Bytes past the DLC stay zero.
CanFrame make_frame(std::uint16_t cob_id, const std::uint8_t *bytes, std::size_t count)
{
    CanFrame f;
    f.cob_id = cob_id;
    f.dlc = static_cast<std::uint8_t>(std::min<std::size_t>(count, 8));
    std::copy(bytes, bytes + f.dlc, f.data.begin());
    return f;
}

// The index is little-endian: bytes 18 10 give 0x1018.
std::uint16_t object_index(const CanFrame &f)
{
    return load_le<std::uint16_t>(&f.data[1]);
}

// A negative index or sub-index matches any value, so a fault with index -1 and sub-index 1 hits
// sub-index 1 of every object.
bool fault_matches(const SdoFault &fault, std::uint16_t index, std::uint8_t sub)
{
    return (fault.index < 0 || fault.index == index) && (fault.sub_index < 0 || fault.sub_index == sub);
}

}  // namespace

// Builds the object dictionary that every node has. Derived nodes add their own objects after
// this.
CanopenNode::CanopenNode(CanBus &bus, std::uint8_t id, const NodeIdentity &identity) : bus_(bus), id_(id)
{
    add_object(0x1000, 0, Access::read_only, 4, identity.device_type);
    // The error register starts at 0; emergency() overwrites it.
    add_object(0x1001, 0, Access::read_only, 1, 0);
    add_object(0x1002, 0, Access::read_only, 4, 0);
    // The device name is longer than four bytes: reading it takes a segmented
    // upload.
    add_domain(0x1008, 0, Access::read_only, 0, identity.name.size());
    bytes_of(0x1008, 0).assign(identity.name.begin(), identity.name.end());
    // The heartbeat time is 2 bytes and writable; heartbeat_interval() reads it.
    add_object(0x1017, 0, Access::read_write, 2, HeartbeatTable::kNominalIntervalMs);
    // Sub-index 0 holds the highest sub-index of the identity object, which is 4.
    add_object(0x1018, 0, Access::read_only, 1, 4);
    add_object(0x1018, 1, Access::read_only, 4, identity.vendor);
    add_object(0x1018, 2, Access::read_only, 4, identity.product);
    add_object(0x1018, 3, Access::read_only, 4, identity.revision);
    add_object(0x1018, 4, Access::read_only, 4, identity.serial);
}

CanopenNode::~CanopenNode()
{
    stop();
}

// A node that is not stopped is already started. Booting happens under the lock before the thread
// exists. The node attaches to the bus only once its loop runs, so no frame is queued without a
// consumer, and a failed start reverts to stopped.
bool CanopenNode::start()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (life_ != Life::stopped)
            return true;
        quit_ = false;
        boot(Clock::now());
    }
    if (!thread_.start([this] { run(); })) {
        std::lock_guard<std::mutex> guard(lock_);
        life_ = Life::stopped;
        return false;
    }
    bus_.attach(this);
    return true;
}

// Detaching first means on_frame is not called again. quit_ is set under the lock so the notify
// cannot slip in between run()'s check and its wait. Setting life_ to stopped lets start() run
// again.
void CanopenNode::stop()
{
    bus_.detach(this);
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    life_ = Life::stopped;
}

// Called with lock_ held. Returns the node to the boot-up state until boot_at_, and forgets any
// open SDO transfer, any held-back replies and any queued frames. The flood and outbox_ are left
// alone; run() discards outbox_ while booting.
void CanopenNode::boot(Clock::time_point now)
{
    life_ = Life::booting;
    state_ = wire::kNmtBootUp;
    boot_at_ = now + scaled(boot_delay_ms_);
    transfer_ = Transfer{};
    delayed_.clear();
    inbox_.clear();
}

// The node stops answering, as if disconnected. on_frame ignores frames, timers() sends no
// heartbeat and run() discards the outbox while silent. A stopped node stays stopped.
void CanopenNode::drop_out()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (life_ != Life::stopped)
        life_ = Life::silent;
    flood_.remaining = 0;
    delayed_.clear();
    inbox_.clear();
}

// Only a silent node comes back, through a full boot, and the notify lets the loop wait for
// boot_at_.
void CanopenNode::restore()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (life_ != Life::silent)
            return;
        boot(Clock::now());
    }
    wake_.notify_all();
}

// While set, NMT start leaves the state unchanged (see handle_nmt).
void CanopenNode::refuse_start(bool refuse)
{
    std::lock_guard<std::mutex> guard(lock_);
    refuse_start_ = refuse;
}

// Reports 0 while booting, silent or stopped.
std::uint8_t CanopenNode::nmt_state() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return life_ == Life::running ? state_ : 0;
}

void CanopenNode::set_boot_delay(std::uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock_);
    boot_delay_ms_ = ms;
}

void CanopenNode::add_fault(const SdoFault &fault)
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back(fault);
}

void CanopenNode::clear_faults()
{
    std::lock_guard<std::mutex> guard(lock_);
    faults_.clear();
}

// The emergency frame carries the error code little-endian in bytes 0-1, the error register in
// byte 2 and the five manufacturer bytes. Node 5 sends it on COB-ID 0x085.
void CanopenNode::emergency(std::uint16_t code, std::uint8_t error_register,
                            const std::array<std::uint8_t, 5> &manufacturer)
{
    std::uint8_t bytes[8];
    store_le<std::uint16_t>(bytes, code);
    bytes[2] = error_register;
    std::copy(manufacturer.begin(), manufacturer.end(), bytes + 3);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emergencies are dropped unless the node is running and not stopped. In that case the
        // error register in 0x1001 is not updated either.
        if (life_ != Life::running || state_ == wire::kNmtStopped)
            return;
        set_value<std::uint8_t>(0x1001, 0, error_register);
        outbox_.push_back(make_frame(static_cast<std::uint16_t>(cob::kEmcy + id_), bytes, 8));
    }
    wake_.notify_all();
}

// Replaces any flood in progress, and the first slice goes out at once because next is now. An
// interval of 0 means slices of 64 frames on each loop pass (see timers).
void CanopenNode::flood(std::uint16_t cob_id, std::uint32_t count, std::uint32_t interval_ms,
                        const std::vector<std::uint8_t> &payload)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        flood_.frame = make_frame(cob_id, payload.data(), payload.size());
        flood_.remaining = count;
        flood_.interval = interval_ms == 0 ? Clock::duration{} : scaled(interval_ms);
        flood_.next = Clock::now();
    }
    wake_.notify_all();
}

bool CanopenNode::flooding() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return flood_.remaining > 0;
}

// Reads the raw bytes directly: no access check, fault or before_read hook applies.
bool CanopenNode::read_object(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t> &out) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const Object *o = find(index, sub);
    if (o == nullptr)
        return false;
    out = o->value;
    return true;
}

// Only the size is checked against the object's limits: access rights and the write hooks are
// bypassed.
bool CanopenNode::write_object(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &value)
{
    std::lock_guard<std::mutex> guard(lock_);
    Object *o = find(index, sub);
    if (o == nullptr || value.size() < o->min_size || value.size() > o->max_size)
        return false;
    o->value = value;
    return true;
}

void CanopenNode::on_frame(const CanFrame &frame)
{
    // Only what concerns this node is queued: the loop is not woken by the
    // traffic of the others.
    const bool mine = frame.cob_id == cob::kNmt || frame.cob_id == cob::kSdoRequest + id_;
    if (!mine)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Frames that arrive while booting are still queued, but handle() ignores them until the
        // node runs.
        if (life_ == Life::silent || life_ == Life::stopped)
            return;
        inbox_.push_back(frame);
    }
    wake_.notify_all();
}

// The initial value is stored little-endian in the first min(size, 8) bytes: size 2 with 1000
// gives E8 03.
void CanopenNode::add_object(std::uint16_t index, std::uint8_t sub, Access access, std::size_t size,
                             std::uint64_t initial)
{
    Object o;
    o.access = access;
    o.min_size = size;
    o.max_size = size;
    o.value.assign(size, 0);
    for (std::size_t i = 0; i < size && i < 8; ++i)
        o.value[i] = static_cast<std::uint8_t>(initial >> (8 * i));
    objects_[{index, sub}] = std::move(o);
}

// A variable-size object whose value starts empty; writes must stay within min_size and max_size.
void CanopenNode::add_domain(std::uint16_t index, std::uint8_t sub, Access access, std::size_t min_size,
                             std::size_t max_size)
{
    Object o;
    o.access = access;
    o.min_size = min_size;
    o.max_size = max_size;
    objects_[{index, sub}] = std::move(o);
}

// at() throws std::out_of_range when the object does not exist.
std::vector<std::uint8_t> &CanopenNode::bytes_of(std::uint16_t index, std::uint8_t sub)
{
    return objects_.at({index, sub}).value;
}

// A non-zero return is an abort code that makes store() refuse the write.
std::uint32_t CanopenNode::before_write(std::uint16_t, std::uint8_t, const std::vector<std::uint8_t> &)
{
    return 0;
}

void CanopenNode::after_write(std::uint16_t, std::uint8_t) {}

void CanopenNode::begin_download(std::uint16_t, std::uint8_t) {}

void CanopenNode::before_read(std::uint16_t, std::uint8_t) {}

// Runs on each loop pass while the node is running, with lock_ held.
void CanopenNode::tick(Clock::time_point) {}

// The earliest request wins. run() resets wake_at_ to max on every pass before tick, so a node
// that needs another wake-up asks again on each pass.
void CanopenNode::wake_at(Clock::time_point t)
{
    wake_at_ = std::min(wake_at_, t);
}

// TPDO n of node 5 uses COB-ID 0x80 + 0x100·n + 5, so PDO 2 gives 0x285. It takes no lock, as tick
// runs with lock_ held.
void CanopenNode::send_pdo(int which, const std::vector<std::uint8_t> &payload)
{
    if (!operational() || which < 1 || which > 4)
        return;
    const auto cob_id = static_cast<std::uint16_t>(0x080 + 0x100 * which + id_);
    outbox_.push_back(make_frame(cob_id, payload.data(), payload.size()));
}

void CanopenNode::queue_frame(const CanFrame &frame)
{
    outbox_.push_back(frame);
}

CanopenNode::Object *CanopenNode::find(std::uint16_t index, std::uint8_t sub)
{
    const auto it = objects_.find({index, sub});
    return it == objects_.end() ? nullptr : &it->second;
}

const CanopenNode::Object *CanopenNode::find(std::uint16_t index, std::uint8_t sub) const
{
    const auto it = objects_.find({index, sub});
    return it == objects_.end() ? nullptr : &it->second;
}

// Entries are ordered by (index, sub), so lower_bound of (index, 0) finds the index's first entry
// if any. This separates a missing sub-index from a missing object.
bool CanopenNode::index_exists(std::uint16_t index) const
{
    const auto it = objects_.lower_bound({index, 0});
    return it != objects_.end() && it->first.first == index;
}

// An interval of 0 means the nominal interval rather than no heartbeat: 0 gives the nominal value
// and 200 gives scaled(200).
Clock::duration CanopenNode::heartbeat_interval() const
{
    const auto ms = value<std::uint16_t>(0x1017, 0);
    return scaled(ms == 0 ? HeartbeatTable::kNominalIntervalMs : ms);
}

// Collects the earliest time the loop must act. The result is max() when nothing is scheduled,
// which makes run() wait without a timeout.
Clock::time_point CanopenNode::next_deadline() const
{
    Clock::time_point t = wake_at_;
    if (life_ == Life::booting)
        t = std::min(t, boot_at_);
    if (life_ == Life::running)
        t = std::min(t, next_heartbeat_);
    for (const auto &d : delayed_)
        t = std::min(t, d.first);
    if (flood_.remaining > 0)
        t = std::min(t, flood_.next);
    return t;
}

void CanopenNode::run()
{
    std::vector<CanFrame> out;
    std::unique_lock<std::mutex> guard(lock_);
    while (!quit_) {
        const Clock::time_point deadline = next_deadline();
        // The loop waits only while nothing is queued and no deadline has passed. continue
        // re-evaluates after every wake-up, whether notified or spurious.
        if (inbox_.empty() && outbox_.empty() && Clock::now() < deadline) {
            if (deadline == Clock::time_point::max())
                wake_.wait(guard);
            else
                wake_.wait_until(guard, deadline);
            continue;
        }
        const Clock::time_point now = Clock::now();
        wake_at_ = Clock::time_point::max();
        // Requests are handled before the timers run, so a frame handled here and a heartbeat due
        // now go out in the same batch.
        while (!inbox_.empty()) {
            const CanFrame frame = inbox_.front();
            inbox_.pop_front();
            handle(frame, now);
        }
        timers(now);
        if (life_ == Life::running)
            tick(now);
        // Frames queued while silent or booting never reach the bus. The boot-up heartbeat
        // survives because timers() has already set the node to running.
        if (life_ == Life::silent || life_ == Life::booting)
            outbox_.clear();
        // The node transmits after releasing lock_. Another node's thread can hold the bus lock
        // and call this node's on_frame, which needs lock_, so transmitting with lock_ held could
        // deadlock.
        out.swap(outbox_);
        guard.unlock();
        for (const CanFrame &f : out)
            bus_.transmit(f, this);
        out.clear();
        guard.lock();
    }
}

void CanopenNode::timers(Clock::time_point now)
{
    // Boot completes here: the node becomes pre-operational, sends its boot-up message as a
    // heartbeat with state 0, and schedules the first regular heartbeat.
    if (life_ == Life::booting && now >= boot_at_) {
        life_ = Life::running;
        state_ = wire::kNmtPreOperational;
        const std::uint8_t boot_up = wire::kNmtBootUp;
        outbox_.push_back(make_frame(static_cast<std::uint16_t>(cob::kHeartbeat + id_), &boot_up, 1));
        next_heartbeat_ = now + heartbeat_interval();
    }
    if (life_ != Life::running)
        return;
    // Each heartbeat carries the current state, and heartbeats continue while the node is stopped
    // (0x04).
    if (now >= next_heartbeat_) {
        outbox_.push_back(make_frame(static_cast<std::uint16_t>(cob::kHeartbeat + id_), &state_, 1));
        next_heartbeat_ = now + heartbeat_interval();
    }
    // Held-back SDO replies go out once due, in the order they were held.
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->first <= now) {
            outbox_.push_back(it->second);
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    // A flood pauses while the node is stopped; its remaining count is kept.
    if (flood_.remaining > 0 && now >= flood_.next && state_ != wire::kNmtStopped) {
        // A burst goes out in slices so that SDO requests still get through.
        const std::uint32_t burst = flood_.interval == Clock::duration{} ? 64u : 1u;
        for (std::uint32_t i = 0; i < burst && flood_.remaining > 0; ++i, --flood_.remaining)
            outbox_.push_back(flood_.frame);
        flood_.next = now + flood_.interval;
    }
}

// A stopped node still obeys NMT but ignores SDO requests.
void CanopenNode::handle(const CanFrame &frame, Clock::time_point now)
{
    if (life_ != Life::running)
        return;
    if (frame.cob_id == cob::kNmt)
        handle_nmt(frame);
    else if (state_ != wire::kNmtStopped)
        handle_sdo(frame, now);
}

void CanopenNode::handle_nmt(const CanFrame &frame)
{
    // Byte 1 is the addressed node; 0 addresses every node.
    if (frame.dlc < 2 || (frame.data[1] != 0 && frame.data[1] != id_))
        return;
    switch (frame.data[0]) {
    case 0x01:
        if (!refuse_start_)
            state_ = wire::kNmtOperational;
        break;
    case 0x02:
        state_ = wire::kNmtStopped;
        break;
    case 0x80:
        state_ = wire::kNmtPreOperational;
        break;
    case 0x81:
    case 0x82:
        // Resets go through boot(), which also clears the inbox: requests still queued behind the
        // reset in this pass are dropped.
        boot(Clock::now());
        break;
    default:
        break;
    }
}

// Takes the first matching fault in the order they were added. A positive times counts down and
// removes the fault at 0; a fault whose times is not above 0 matches every time.
bool CanopenNode::take_fault(std::uint16_t index, std::uint8_t sub, SdoFault &out)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!fault_matches(*it, index, sub))
            continue;
        out = *it;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return true;
    }
    return false;
}

// Faults apply only to the requests that open a transfer; segments are always handled normally.
void CanopenNode::handle_sdo(const CanFrame &frame, Clock::time_point now)
{
    if (frame.dlc != 8)
        return;
    const int ccs = frame.data[0] >> 5;
    if (ccs == kCcsInitiateDownload || ccs == kCcsInitiateUpload) {
        const std::uint16_t index = object_index(frame);
        const std::uint8_t sub = frame.data[3];
        SdoFault fault;
        if (take_fault(index, sub, fault)) {
            switch (fault.kind) {
            case SdoFault::Kind::abort:
                transfer_ = Transfer{};
                sdo_abort(index, sub, fault.value);
                return;
            case SdoFault::Kind::silent:
                transfer_ = Transfer{};
                return;
            // The normal handler runs now, so a write is stored at once, and only the frames it
            // queued move to delayed_ with their due time.
            case SdoFault::Kind::delay: {
                // Answer normally, then hold the answer back.
                const std::size_t before = outbox_.size();
                if (ccs == kCcsInitiateDownload)
                    sdo_initiate_download(frame);
                else
                    sdo_initiate_upload(frame, nullptr);
                for (std::size_t i = before; i < outbox_.size(); ++i)
                    delayed_.emplace_back(now + scaled(fault.value), outbox_[i]);
                outbox_.resize(before);
                return;
            }
            // On a download, a short_reply fault is used up but the request is handled normally
            // through the switch below.
            case SdoFault::Kind::short_reply:
                if (ccs == kCcsInitiateUpload) {
                    sdo_initiate_upload(frame, &fault);
                    return;
                }
                break;
            }
        }
    }
    switch (ccs) {
    case kCcsInitiateDownload:
        sdo_initiate_download(frame);
        break;
    case kCcsDownloadSegment:
        sdo_download_segment(frame);
        break;
    case kCcsInitiateUpload:
        sdo_initiate_upload(frame, nullptr);
        break;
    case kCcsUploadSegment:
        sdo_upload_segment(frame);
        break;
    // A client abort closes the transfer without a reply.
    case kCcsAbort:
        transfer_ = Transfer{};
        break;
    // Specifiers 5 to 7 get a command abort.
    default:
        transfer_ = Transfer{};
        sdo_abort(object_index(frame), frame.data[3], sdo_abort::kCommand);
        break;
    }
}

// Returns an SDO abort code, or 0 when the write may proceed. Without a known size the length
// checks are skipped. A fixed 2-byte object given 4 bytes gives kLength; a domain with maximum 10
// given 12 bytes gives kTooLong.
std::uint32_t CanopenNode::check_write(std::uint16_t index, std::uint8_t sub, std::size_t size, bool size_known)
{
    const Object *o = find(index, sub);
    if (o == nullptr)
        return index_exists(index) ? sdo_abort::kNoSubIndex : sdo_abort::kNoObject;
    if (o->access == Access::read_only)
        return sdo_abort::kReadOnly;
    // A fixed-size object gets the plain length mismatch; a domain says which
    // way the length is wrong.
    const bool fixed = o->min_size == o->max_size;
    if (size_known && size > o->max_size)
        return fixed ? sdo_abort::kLength : sdo_abort::kTooLong;
    if (size_known && size < o->min_size)
        return fixed ? sdo_abort::kLength : sdo_abort::kTooShort;
    return 0;
}

// The hook can still veto after the checks pass. The value changes only when both agree, and
// after_write then sees the new value.
std::uint32_t CanopenNode::store(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t> &data)
{
    if (const std::uint32_t code = check_write(index, sub, data.size(), true))
        return code;
    if (const std::uint32_t code = before_write(index, sub, data))
        return code;
    Object *o = find(index, sub);
    o->value.assign(data.begin(), data.end());
    after_write(index, sub);
    return 0;
}

void CanopenNode::sdo_initiate_download(const CanFrame &frame)
{
    const std::uint16_t index = object_index(frame);
    const std::uint8_t sub = frame.data[3];
    const bool expedited = (frame.data[0] & 0x02) != 0;
    const bool size_indicated = (frame.data[0] & 0x01) != 0;
    transfer_ = Transfer{};
    if (expedited) {
        // The size bit, and bits 2-3 as the count of unused bytes: 0x2B gives 2 bytes and 0x23
        // gives 4. Without the size bit all 4 bytes are stored, so a 2-byte object gets kLength.
        const std::size_t n = size_indicated ? 4u - ((frame.data[0] >> 2) & 0x03u) : 4u;
        const std::vector<std::uint8_t> data(frame.data.begin() + 4, frame.data.begin() + 4 + static_cast<std::ptrdiff_t>(n));
        if (const std::uint32_t code = store(index, sub, data)) {
            sdo_abort(index, sub, code);
            return;
        }
    } else {
        // In a segmented download, the size from bytes 4-7 is checked before any segment arrives.
        const std::size_t size = size_indicated ? load_le<std::uint32_t>(&frame.data[4]) : 0;
        if (const std::uint32_t code = check_write(index, sub, size, size_indicated)) {
            sdo_abort(index, sub, code);
            return;
        }
        transfer_.active = true;
        transfer_.download = true;
        transfer_.index = index;
        transfer_.sub = sub;
        transfer_.size_known = size_indicated;
        transfer_.size = size;
        begin_download(index, sub);
    }
    // The confirmation echoes the request's index bytes and sub-index.
    sdo_reply({0x60, frame.data[1], frame.data[2], sub, 0, 0, 0, 0});
}

bool CanopenNode::segment_in_order(const CanFrame &frame, bool download)
{
    // An unexpected segment gets a command abort with index 0 and sub-index 0.
    if (!transfer_.active || transfer_.download != download) {
        sdo_abort(0, 0, sdo_abort::kCommand);
        return false;
    }
    if (((frame.data[0] & 0x10) != 0) != transfer_.toggle) {
        const Transfer old = transfer_;
        transfer_ = Transfer{};
        sdo_abort(old.index, old.sub, sdo_abort::kToggle);
        return false;
    }
    return true;
}

void CanopenNode::sdo_download_segment(const CanFrame &frame)
{
    if (!segment_in_order(frame, true))
        return;
    Transfer &t = transfer_;
    const bool toggle = t.toggle;
    // Bits 1-3 count the unused bytes. Byte 0 = 0x0B carries 2 data bytes and marks the last
    // segment.
    const std::size_t n = 7u - ((frame.data[0] >> 1) & 0x07u);
    t.data.insert(t.data.end(), frame.data.begin() + 1, frame.data.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    // This copy outlives the reset of t, so the abort and the store still know the object and the
    // data.
    const Transfer copy = t;
    // Limits are checked as segments arrive, so an oversized transfer aborts early. kTooShort is
    // ignored at this point because later segments can still add bytes.
    const std::uint32_t too_long = check_write(t.index, t.sub, t.data.size(), true);
    if (too_long == sdo_abort::kTooLong || too_long == sdo_abort::kLength ||
        (t.size_known && t.data.size() > t.size)) {
        t = Transfer{};
        sdo_abort(copy.index, copy.sub, too_long != 0 ? too_long : sdo_abort::kTooLong);
        return;
    }
    const bool last = (frame.data[0] & 0x01) != 0;
    if (last) {
        t = Transfer{};
        // A declared size must match exactly at the end, and store() repeats the full checks and
        // runs the hooks.
        if (copy.size_known && copy.data.size() != copy.size) {
            sdo_abort(copy.index, copy.sub, sdo_abort::kLength);
            return;
        }
        if (const std::uint32_t code = store(copy.index, copy.sub, copy.data)) {
            sdo_abort(copy.index, copy.sub, code);
            return;
        }
    } else {
        t.toggle = !t.toggle;
    }
    // The confirmation carries the toggle of the segment it answers, captured before the flip.
    sdo_reply({static_cast<std::uint8_t>(0x20 | (toggle ? 0x10 : 0)), 0, 0, 0, 0, 0, 0, 0});
}

void CanopenNode::sdo_initiate_upload(const CanFrame &frame, const SdoFault *fault)
{
    const std::uint16_t index = object_index(frame);
    const std::uint8_t sub = frame.data[3];
    transfer_ = Transfer{};
    const Object *o = find(index, sub);
    if (o == nullptr) {
        sdo_abort(index, sub, index_exists(index) ? sdo_abort::kNoSubIndex : sdo_abort::kNoObject);
        return;
    }
    if (o->access == Access::write_only) {
        sdo_abort(index, sub, sdo_abort::kWriteOnly);
        return;
    }
    // The hook may refresh the value, so the object is looked up again afterwards.
    before_read(index, sub);
    std::vector<std::uint8_t> data = find(index, sub)->value;
    // A short_reply fault truncates the answer: value 1 on a 4-byte object gives a 1-byte
    // expedited reply, and value 0 gives a segmented upload of size 0.
    if (fault != nullptr && fault->value < data.size())
        data.resize(fault->value);
    if (!data.empty() && data.size() <= 4) {
        // Bits 2-3 hold 4 minus the data length, so 2 bytes give 0x4B.
        std::array<std::uint8_t, 8> reply{static_cast<std::uint8_t>(0x43 | ((4 - data.size()) << 2)),
                                          frame.data[1], frame.data[2], sub, 0, 0, 0, 0};
        std::copy(data.begin(), data.end(), reply.begin() + 4);
        sdo_reply(reply);
        return;
    }
    // Longer or empty values are announced with their size in bytes 4-7 and kept in transfer_ for
    // the segments.
    std::array<std::uint8_t, 8> reply{0x41, frame.data[1], frame.data[2], sub, 0, 0, 0, 0};
    store_le<std::uint32_t>(&reply[4], static_cast<std::uint32_t>(data.size()));
    transfer_.active = true;
    transfer_.index = index;
    transfer_.sub = sub;
    transfer_.size = data.size();
    transfer_.data = std::move(data);
    sdo_reply(reply);
}

void CanopenNode::sdo_upload_segment(const CanFrame &frame)
{
    if (!segment_in_order(frame, false))
        return;
    Transfer &t = transfer_;
    const bool toggle = t.toggle;
    // Each segment carries up to 7 bytes. A 10-byte value sends 7 bytes (byte 0 = 0x00) and then 3
    // bytes (0x10 | 4 << 1 | 1 = 0x19). An empty value answers 0x0F at once.
    const std::size_t n = std::min<std::size_t>(7, t.data.size() - t.offset);
    const bool last = t.offset + n == t.data.size();
    std::array<std::uint8_t, 8> reply{};
    reply[0] = static_cast<std::uint8_t>((toggle ? 0x10 : 0) | ((7 - n) << 1) | (last ? 1 : 0));
    std::copy(t.data.begin() + static_cast<std::ptrdiff_t>(t.offset),
              t.data.begin() + static_cast<std::ptrdiff_t>(t.offset + n), reply.begin() + 1);
    t.offset += n;
    t.toggle = !t.toggle;
    if (last)
        t = Transfer{};
    sdo_reply(reply);
}

// Every SDO answer goes on 0x580 plus the node ID as 8 bytes.
void CanopenNode::sdo_reply(const std::array<std::uint8_t, 8> &bytes)
{
    outbox_.push_back(make_frame(static_cast<std::uint16_t>(cob::kSdoResponse + id_), bytes.data(), 8));
}

void CanopenNode::sdo_abort(std::uint16_t index, std::uint8_t sub, std::uint32_t code)
{
    // The abort frame carries 0x80, the index little-endian in bytes 1-2, the sub-index in byte 3
    // and the code little-endian in bytes 4-7.
    std::array<std::uint8_t, 8> bytes{0x80, 0, 0, sub, 0, 0, 0, 0};
    store_le<std::uint16_t>(&bytes[1], index);
    store_le<std::uint32_t>(&bytes[4], code);
    sdo_reply(bytes);
}

}  // namespace vx::sim
