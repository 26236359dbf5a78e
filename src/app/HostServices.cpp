/*
 * Starts a list of services in the order they were added and stops them in reverse, with a bounded
 * wait for each stop that hands back a join. startAll() and startThrough() share the cursor
 * m_started, so mixing them does not start a service twice. stopAll() sets m_stopped for good,
 * which rules out further starts, and then empties the list.
 */
#include "app/HostServices.h"

#include "log/Log.h"
#include "util/Boundary.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Shared by quit and the helper thread, so either may end first.
struct JoinState {
    std::mutex lock;
    std::condition_variable ended;
    bool done { false };
};

} // namespace

HostServices::~HostServices()
{
    stopAll();
}

void HostServices::add(Service service)
{
    m_services.push_back(std::move(service));
}

void HostServices::startAll()
{
    startThrough({});
}

void HostServices::startThrough(const std::string& name)
{
    size_t through = m_services.size();
    if (!name.empty()) {
        auto named = std::find_if(
            m_services.begin(), m_services.end(), [&](const Service& service) { return service.name == name; });
        // With services A, B and C, the name "B" is at index 1, so through is 2 and A and B start.
        // An unknown name starts them all, as an empty one does.
        through = named == m_services.end() ? m_services.size() : size_t(named - m_services.begin()) + 1;
    }
    while (!m_stopped && m_started < through) {
        const Service& service = m_services[m_started++];
        if (service.start)
            service.start();
    }
}

void HostServices::stopAll()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Goes over the whole list, not just the first m_started entries: a stop must cope with its
    // start never having run.
    for (auto service = m_services.rbegin(); service != m_services.rend(); ++service) {
        Join join;
        if (service->stop)
            join = service->stop();
        if (join)
            joinWithin(*service, std::move(join));
    }
    m_services.clear();
}

bool HostServices::joinWithin(const Service& service, Join join)
{
    auto state = std::make_shared<JoinState>();
    std::thread helper([state, join = std::move(join)] {
        atBoundary("Stopping a service", [&] { join(); });
        std::lock_guard lock(state->lock);
        state->done = true;
        state->ended.notify_all();
    });
    bool ended = false;
    {
        std::unique_lock lock(state->lock);
        // The predicate catches a join that ended before this wait began, whose notification would
        // otherwise be missed, and ignores spurious wake-ups.
        ended = state->ended.wait_for(lock, service.joinBound, [&] { return state->done; });
    }
    if (ended) {
        // Destroying a std::thread that is still joinable ends the process, so both ways out
        // either join or detach. Here done is already set, and only the thread's last steps remain
        // to wait for.
        helper.join();
        return true;
    }
    // The join owns what it touches: it may finish after the host is gone, or end with the process.
    Log::msgFormat("Quit: %@ did not stop within %@ ms; the quit goes on without it", service.name,
        std::to_string(service.joinBound.count()));
    helper.detach();
    return false;
}

std::vector<std::string> HostServices::names() const
{
    std::vector<std::string> names;
    for (const auto& service : m_services)
        names.push_back(service.name);
    return names;
}
