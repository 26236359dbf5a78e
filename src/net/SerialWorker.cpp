#include "net/SerialWorker.h"

#include "util/Boundary.h"
#include "util/GRefPtr.h"

// What the main context's side keeps: deliveries by number, run from the lowest once its work
// is done. Posted completions hold it weakly, so they do nothing after the worker is gone.
struct SerialWorker::Shared {
    GRefPtr<GMainContext> context;
    uint64_t nextNumber { 1 };
    std::map<uint64_t, std::pair<bool, Delivery>> deliveries; // number -> (work done, delivery)

    void workDone(uint64_t number)
    {
        auto found = deliveries.find(number);
        if (found == deliveries.end())
            return;
        found->second.first = true;
        // In order: a later piece that finished first waits for the ones before it.
        while (!deliveries.empty() && deliveries.begin()->second.first) {
            Delivery delivery = std::move(deliveries.begin()->second.second);
            deliveries.erase(deliveries.begin());
            atBoundary("Delivering finished work", [&] { delivery(); });
        }
    }
};

SerialWorker::SerialWorker(GMainContext* context)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->context = GRefPtr<GMainContext>(context ? context : g_main_context_default());
}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialWorker::submit(Work work, Delivery delivery)
{
    uint64_t number = m_shared->nextNumber++;
    m_shared->deliveries.emplace(number, std::make_pair(false, std::move(delivery)));
    {
        std::lock_guard lock(m_lock);
        m_queue.emplace_back(number, std::move(work));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

size_t SerialWorker::pending() const
{
    return m_shared->deliveries.size();
}

void SerialWorker::run()
{
    std::weak_ptr<Shared> shared = m_shared;
    GRefPtr<GMainContext> context = m_shared->context;
    while (true) {
        std::pair<uint64_t, Work> next;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        atBoundary("Background work", [&] { next.second(); });

        // Its own source on the context, never g_main_context_invoke(): that may run the
        // delivery here, on this thread, when nobody holds the context at that moment.
        struct Done {
            std::weak_ptr<Shared> shared;
            uint64_t number;
        };
        auto source = adoptGRef(g_idle_source_new());
        g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source.get(),
            [](gpointer data) noexcept -> gboolean {
                atBoundary("Finishing background work", [&] {
                    auto* done = static_cast<Done*>(data);
                    if (auto shared = done->shared.lock())
                        shared->workDone(done->number);
                });
                return G_SOURCE_REMOVE;
            },
            new Done { shared, next.first }, [](gpointer data) noexcept { delete static_cast<Done*>(data); });
        g_source_attach(source.get(), context.get());
        // What the work holds is freed only now, while the main thread delivers its result.
        next.second = nullptr;
    }
}
