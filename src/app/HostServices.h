#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The host's composition root: the services in the one order they are started in, each with how
// it stops. Stopping runs that order backwards. A service that ends a thread of its own returns
// the blocking rest of its stop (a join) from `stop`: the join runs on a helper thread and quit
// waits for it at most `joinBound`; past it the join is left to finish on its own (it owns what it
// touches) while the quit goes on, with one line in the log.
class HostServices {
public:
    using Join = std::function<void()>;
    struct Service {
        std::string name;
        std::function<void()> start; // may be empty
        std::function<Join()> stop; // on the main thread, at once; may be empty, may return none
        std::chrono::milliseconds joinBound { 0 };
    };

    HostServices() = default;
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // Declares the next service; the order of these calls is the order of start.
    void add(Service);

    // A service this root owns: built by the caller, started here, destroyed at its stop.
    template <typename T> T& own(std::string name, std::unique_ptr<T> service)
    {
        T& object = *service;
        std::shared_ptr<T> owned(std::move(service));
        add({ std::move(name), {},
            [owned]() mutable {
                owned.reset();
                return Join();
            },
            std::chrono::milliseconds(0) });
        return object;
    }

    // A slot the caller reads: filled by `build` at its start (left empty when `build` decides the
    // service cannot run), emptied at its stop, in the declared order.
    template <typename T> void hold(std::string name, std::unique_ptr<T>& slot, std::function<void()> build = {})
    {
        add({ std::move(name), std::move(build),
            [&slot] {
                slot.reset();
                return Join();
            },
            std::chrono::milliseconds(0) });
    }

    // Runs the start of each declared service not yet started, in the declared order; after
    // stopAll, nothing.
    void startAll();
    // The same, up to and including the service of that name: the rest waits for startAll.
    void startThrough(const std::string& name);
    // Stops every declared service in the reverse order, once; later calls do nothing.
    void stopAll();

    std::vector<std::string> names() const;

private:
    // Waited for at most the service's bound; false when it was left running.
    static bool joinWithin(const Service&, Join);

    std::vector<Service> m_services;
    size_t m_started { 0 };
    bool m_stopped { false };
};
