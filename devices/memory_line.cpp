#include "devices/memory_line.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <new>

namespace vx::devices {

// What the test's MemoryLine and the library's open port share. The input is a
// queue of bytes and pause marks.
struct MemoryLineState {
    static constexpr int kPause = -1;

    mutable std::mutex lock;
    std::deque<int> input;
    MemoryLine::Bytes written;
    MemoryLine::Responder responder;
    SerialSettings settings;
    SerialTimeouts timeouts;
    bool dtr = false;
    bool fail_writes = false;
    bool open = false;
    bool gone = false;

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

    bool close() override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (closed_)
            return false;
        closed_ = true;
        state_->open = false;
        return true;
    }

    bool set_queues(std::uint32_t, std::uint32_t) override { return usable(); }
    bool set_event_mask(bool) override { return usable(); }

    bool get_settings(SerialSettings &settings) override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        settings = state_->settings;
        return true;
    }

    bool set_settings(const SerialSettings &settings) override
    {
        // What a port driver refuses.
        if (settings.baud == 0 || settings.data_bits < 5 || settings.data_bits > 8 ||
            settings.parity > 4 || settings.stop_bits > 2)
            return false;
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        state_->settings = settings;
        return true;
    }

    bool get_timeouts(SerialTimeouts &timeouts) override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        timeouts = state_->timeouts;
        return true;
    }

    bool set_timeouts(const SerialTimeouts &timeouts) override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        state_->timeouts = timeouts;
        return true;
    }

    bool status(SerialStatus &status) override
    {
        status = SerialStatus{};
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        status.in_queue = static_cast<std::uint32_t>(state_->arrived());
        return true;
    }

    bool read(void *buffer, std::size_t count, std::size_t &done) override
    {
        done = 0;
        if (buffer == nullptr && count != 0)
            return false;
        auto *bytes = static_cast<std::uint8_t *>(buffer);
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        std::deque<int> &input = state_->input;
        while (done < count && !input.empty() && input.front() != MemoryLineState::kPause) {
            bytes[done++] = static_cast<std::uint8_t>(input.front());
            input.pop_front();
        }
        // The read ran into the silence and timed out there; the silence is over.
        if (done < count && !input.empty())
            input.pop_front();
        return true;
    }

    bool write(const void *bytes, std::size_t count, std::size_t &done) override
    {
        done = 0;
        if (bytes == nullptr && count != 0)
            return false;
        const auto *data = static_cast<const std::uint8_t *>(bytes);
        MemoryLine::Responder responder;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (!usable_locked() || state_->fail_writes)
                return false;
            state_->written.insert(state_->written.end(), data, data + count);
            responder = state_->responder;
        }
        done = count;
        // Outside the lock: the responder answers through deliver().
        if (responder)
            responder(std::span<const std::uint8_t>(data, count));
        return true;
    }

    bool purge(bool input, bool) override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        // Only what has arrived; what comes after a pause is still on its way.
        if (input)
            state_->input.erase(state_->input.begin(),
                                state_->input.begin() + static_cast<long>(state_->arrived()));
        return true;
    }

    bool set_dtr(bool on) override
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!usable_locked())
            return false;
        state_->dtr = on;
        return true;
    }

private:
    bool usable_locked() const { return !closed_ && !state_->gone; }
    bool usable() const
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        return usable_locked();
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
    registered_ = r.lines.emplace(name, state_).second;
}

MemoryLine::~MemoryLine()
{
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->gone = true;
    }
    if (!registered_)
        return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.lines.erase(port_name_.substr(sizeof kMemoryLinePrefix - 1));
}

void MemoryLine::deliver(std::span<const std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->input.insert(state_->input.end(), bytes.begin(), bytes.end());
}

void MemoryLine::pause()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->input.push_back(MemoryLineState::kPause);
}

void MemoryLine::respond(Responder responder)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->responder = std::move(responder);
}

void MemoryLine::fail_writes(bool fail)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->fail_writes = fail;
}

MemoryLine::Bytes MemoryLine::written() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->written;
}

void MemoryLine::clear_written()
{
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->written.clear();
}

std::size_t MemoryLine::queued() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->arrived();
}

bool MemoryLine::is_open() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->open;
}

SerialSettings MemoryLine::settings() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->settings;
}

SerialTimeouts MemoryLine::timeouts() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->timeouts;
}

bool MemoryLine::dtr() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->dtr;
}

std::unique_ptr<SerialLine> open_memory_line(const char *name)
{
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
    if (port == nullptr) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->open = false;
    }
    return port;
}

}  // namespace vx::devices
