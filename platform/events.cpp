// Named events: the process-wide name table in front of each platform's events.
#include "platform/events.hpp"

#include <map>
#include <mutex>
#include <string>

#include "platform/events_impl.hpp"

namespace vx::platform {
namespace {

struct Names {
    std::mutex lock;
    std::map<std::string, EventHandle> by_name;
    std::map<EventHandle, std::pair<std::string, int>> refs;
};

// Created on first use and kept for the life of the process: worker threads may
// still close their events while static objects are destroyed at exit.
Names &names()
{
    static Names *table = new Names;
    return *table;
}

}  // namespace

EventHandle create_event(bool manual_reset, bool initially_set, const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return detail::raw_create_event(manual_reset, initially_set);
    Names &t = names();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.by_name.find(name);
    if (found != t.by_name.end()) {
        ++t.refs[found->second].second;
        return found->second;
    }
    EventHandle event = detail::raw_create_event(manual_reset, initially_set);
    if (event == nullptr)
        return nullptr;
    try {
        t.by_name.emplace(name, event);
        t.refs.emplace(event, std::make_pair(std::string(name), 1));
    } catch (...) {
        t.by_name.erase(name);
        detail::raw_close_event(event);
        return nullptr;
    }
    return event;
}

EventHandle open_event(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    Names &t = names();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.by_name.find(name);
    if (found == t.by_name.end())
        return nullptr;
    ++t.refs[found->second].second;
    return found->second;
}

void close_event(EventHandle event)
{
    if (event == nullptr)
        return;
    Names &t = names();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto found = t.refs.find(event);
        if (found != t.refs.end()) {
            if (--found->second.second > 0)
                return;
            t.by_name.erase(found->second.first);
            t.refs.erase(found);
        }
    }
    detail::raw_close_event(event);
}

}  // namespace vx::platform
