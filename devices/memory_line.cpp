/*
 * Implements the memory line: the test's MemoryLine and the library's MemoryPort share one
 * MemoryLineState, and its mutex guards every access. The constructor registers the state by name
 * in a process-wide registry. open_memory_line claims the state and wraps it in a MemoryPort, and
 * the destructor marks it gone and unregisters it. Delivered bytes and pause marks queue in input
 * for the port's reads. The port's writes append to written and then call the responder, which may
 * deliver a reply.
 */
#include "devices/memory_line.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <new>

namespace vx::devices {

// What the test's MemoryLine and the library's open port share. The input is a
// queue of bytes and pause marks.
struct MemoryLineState {
    // No byte, read as 0 to 255, can equal this, so pause marks share the deque with the bytes;
    // each mark ends one read short.
    static constexpr int kPause = -1;

    mutable std::mutex lock;
    // Bytes as ints in arrival order with pause marks among them: deliver() and pause() push at
    // the back, while the port's read and purge take from the front.
    std::deque<int> input;
    MemoryLine::Bytes written;
    MemoryLine::Responder responder;
    SerialSettings settings;
    SerialTimeouts timeouts;
    bool dtr = false;
    bool fail_writes = false;
    // Set by open_memory_line and cleared by MemoryPort::close, so a second open fails while a
    // port holds the line.
    bool open = false;
    // Set by the MemoryLine's destructor; from then on the port's calls fail, although the state
    // lives on through the port's shared_ptr.
    bool gone = false;

    // Counts the bytes before the first pause mark: with input {0x41, 0x42, kPause, 0x43} it gives
    // 2, and with an empty queue or a leading mark it gives 0.
    std::size_t arrived() const
    {
        std::size_t n = 0;
        while (n < input.size() && input[n] != kPause)
            ++n;
        return n;
    }
};

namespace {

// The registered lines by name.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<MemoryLineState>> lines;
};

Registry &registry()
{
    // Allocated once and never freed, so a MemoryLine destroyed late in static destruction still
    // finds it.
    static Registry *r = new Registry;
    return *r;
}

class MemoryPort final : public SerialLine {
public:
    explicit MemoryPort(std::shared_ptr<MemoryLineState> state) : state_(std::move(state)) {}
    ~MemoryPort() override { close(); }

    vx_handle handle() const override
    {
        return const_cast<vx_handle>(static_cast<const void *>(this));
    }

    // A second close returns false. Clearing open frees the line for a new port, and the
    // destructor calls this, so dropping a port frees the line too.
    bool close() override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (closed_)
            return false;
        closed_ = true;
        state_->open = false;
        return true;
    }

    bool set_queues(std::uint32_t, std::uint32_t) override
    {
        return with_state([](MemoryLineState &) {});
    }
    bool set_event_mask(bool) override
    {
        return with_state([](MemoryLineState &) {});
    }
    bool get_settings(SerialSettings &settings) override
    {
        return with_state([&](MemoryLineState &s) { settings = s.settings; });
    }

    bool set_settings(const SerialSettings &settings) override
    {
        // What a port driver refuses.
        if (settings.baud == 0 || settings.data_bits < 5 || settings.data_bits > 8 ||
            settings.parity > 4 || settings.stop_bits > 2)
            return false;
        return with_state([&](MemoryLineState &s) { s.settings = settings; });
    }

    bool get_timeouts(SerialTimeouts &timeouts) override
    {
        return with_state([&](MemoryLineState &s) { timeouts = s.timeouts; });
    }
    bool set_timeouts(const SerialTimeouts &timeouts) override
    {
        return with_state([&](MemoryLineState &s) { s.timeouts = timeouts; });
    }

    bool status(SerialStatus &status) override
    {
        // Only in_queue is filled, with the bytes before the next pause; bytes behind a pause are
        // not counted until a read consumes the mark.
        status = SerialStatus{};
        return with_state([&](MemoryLineState &s) {
            status.in_queue = static_cast<std::uint32_t>(s.arrived());
        });
    }

    // Returns true even when short, and done tells how many bytes came. With input {1, 2, kPause,
    // 3} and count 3, it copies 1 and 2, pops the mark, and the next read gets 3. With count 2 it
    // fills up and leaves the mark, so the next read returns nothing and consumes the mark.
    bool read(void *buffer, std::size_t count, std::size_t &done) override
    {
        done = 0;
        if (buffer == nullptr && count != 0)
            return false;
        auto *bytes = static_cast<std::uint8_t *>(buffer);
        return with_state([&](MemoryLineState &s) {
            std::deque<int> &input = s.input;
            while (done < count && !input.empty() && input.front() != MemoryLineState::kPause) {
                bytes[done++] = static_cast<std::uint8_t>(input.front());
                input.pop_front();
            }
            // The read ran into the silence and timed out there; the silence is over.
            if (done < count && !input.empty())
                input.pop_front();
        });
    }

    bool write(const void *bytes, std::size_t count, std::size_t &done) override
    {
        done = 0;
        if (bytes == nullptr && count != 0)
            return false;
        const auto *data = static_cast<const std::uint8_t *>(bytes);
        MemoryLine::Responder responder;
        bool failing = false;
        if (!with_state([&](MemoryLineState &s) {
                failing = s.fail_writes;
                if (failing)
                    return;
                s.written.insert(s.written.end(), data, data + count);
                // A copy, so it can be called after the lock is released even if respond()
                // replaces it meanwhile.
                responder = s.responder;
            }) ||
            failing)
            return false;
        done = count;
        // Outside the lock: the responder answers through deliver().
        if (responder)
            responder(std::span<const std::uint8_t>(data, count));
        return true;
    }

    bool purge(bool input, bool) override
    {
        // Only what has arrived; what comes after a pause is still on its way.
        return with_state([input](MemoryLineState &s) {
            // With input {1, 2, kPause, 3} this leaves {kPause, 3}, so the next read still ends
            // short at the mark.
            if (input)
                s.input.erase(s.input.begin(), s.input.begin() + static_cast<long>(s.arrived()));
        });
    }

    bool set_dtr(bool on) override
    {
        return with_state([on](MemoryLineState &s) { s.dtr = on; });
    }

private:
    // Runs use(state) under the line's lock, unless the port is closed or the
    // line gone (false).
    template <typename Use>
    bool with_state(Use use)
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (closed_ || state_->gone)
            return false;
        use(*state_);
        return true;
    }

    std::shared_ptr<MemoryLineState> state_;
    bool closed_ = false;  // under state_->lock
};

}  // namespace

MemoryLine::MemoryLine(const std::string &name)
    : state_(std::make_shared<MemoryLineState>()), port_name_(kMemoryLinePrefix + name)
{
    if (name.empty())
        return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // emplace leaves an existing entry alone and reports false for a taken name; the unregistered
    // line can still be fed and inspected, but no port can open it.
    registered_ = r.lines.emplace(name, state_).second;
}

MemoryLine::~MemoryLine()
{
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Marked gone before unregistering, so a port still open fails from here on although it
        // keeps the state alive.
        state_->gone = true;
    }
    // Only a line that registered removes its name, so a line whose name was taken never erases
    // the other line's entry.
    if (!registered_)
        return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.lines.erase(port_name_.substr(sizeof kMemoryLinePrefix - 1));
}

namespace {

// change(state) or the value of get(state), under the line's lock.
template <typename Change>
void change_locked(MemoryLineState &state, Change change)
{
    std::lock_guard<std::mutex> guard(state.lock);
    change(state);
}

template <typename Get>
auto get_locked(const MemoryLineState &state, Get get)
{
    std::lock_guard<std::mutex> guard(state.lock);
    return get(state);
}

}  // namespace

void MemoryLine::deliver(std::span<const std::uint8_t> bytes)
{
    change_locked(*state_, [&](MemoryLineState &s) {
        s.input.insert(s.input.end(), bytes.begin(), bytes.end());
    });
}

void MemoryLine::pause()
{
    change_locked(*state_, [](MemoryLineState &s) { s.input.push_back(MemoryLineState::kPause); });
}

void MemoryLine::respond(Responder responder)
{
    change_locked(*state_, [&](MemoryLineState &s) { s.responder = std::move(responder); });
}

void MemoryLine::fail_writes(bool fail)
{
    change_locked(*state_, [fail](MemoryLineState &s) { s.fail_writes = fail; });
}

void MemoryLine::clear_written()
{
    change_locked(*state_, [](MemoryLineState &s) { s.written.clear(); });
}

MemoryLine::Bytes MemoryLine::written() const
{
    return get_locked(*state_, [](const MemoryLineState &s) { return s.written; });
}

std::size_t MemoryLine::queued() const
{
    return get_locked(*state_, [](const MemoryLineState &s) { return s.arrived(); });
}

bool MemoryLine::is_open() const
{
    return get_locked(*state_, [](const MemoryLineState &s) { return s.open; });
}

SerialSettings MemoryLine::settings() const
{
    return get_locked(*state_, [](const MemoryLineState &s) { return s.settings; });
}

SerialTimeouts MemoryLine::timeouts() const
{
    return get_locked(*state_, [](const MemoryLineState &s) { return s.timeouts; });
}

bool MemoryLine::dtr() const
{
    return get_locked(*state_, [](const MemoryLineState &s) { return s.dtr; });
}

std::unique_ptr<SerialLine> open_memory_line(const char *name)
{
    // Takes the registry's lock to find the state, then the line's lock to claim it, never both at
    // once; an unregistered name, a line already open or a gone one gives null.
    std::shared_ptr<MemoryLineState> state;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        const auto found = r.lines.find(name);
        if (found == r.lines.end())
            return nullptr;
        state = found->second;
    }
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->open || state->gone)
            return nullptr;
        state->open = true;
    }
    std::unique_ptr<SerialLine> port(new (std::nothrow) MemoryPort(state));
    // If the port cannot be allocated, the claim is undone so the line can be opened again.
    if (port == nullptr) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->open = false;
    }
    return port;
}

}  // namespace vx::devices
