/*
 * Collects entries under one mutex so any thread may add them. Once kCap entries are stored, each
 * further add only counts a drop, and clear() resets both the entries and the count.
 */
#include "sim/canbus/call_log.hpp"

namespace vx::sim {

void CallLog::add(std::string entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.size() < kCap)
        entries_.push_back(std::move(entry));
    else
        ++dropped_;
}

std::vector<std::string> CallLog::entries() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
}

std::size_t CallLog::dropped() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return dropped_;
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
    dropped_ = 0;
}

}  // namespace vx::sim
