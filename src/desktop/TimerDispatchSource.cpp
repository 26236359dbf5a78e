#include "desktop/TimerDispatchSource.h"

TimerDispatchSource::TimerDispatchSource(
    IdleClock& clock, int64_t durationMS, int64_t leewayMS, std::function<void()> handler)
    : m_timer(clock.startRepeating(durationMS, leewayMS, std::move(handler)))
{
}

void TimerDispatchSource::stop()
{
    // Moved out first: the handle's destructor may run code that looks at this timer again.
    auto timer = std::move(m_timer);
}
