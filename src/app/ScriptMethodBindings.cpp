#include "app/ScriptMethodBindings.h"

#include "app/PageScriptMethods.h"
#include "net/RequestScriptMethods.h"
#include "script/MethodDispatcher.h"
#include "store/PreferenceScriptMethods.h"

#include <array>

namespace {

constexpr std::array s_landed { Subsystem::Page, Subsystem::Log, Subsystem::Preferences, Subsystem::Requests };

} // namespace

std::span<const Subsystem> landedSubsystems()
{
    return s_landed;
}

void bindAllScriptMethods(MethodDispatcher& methods, const ScriptServices& services)
{
    bindPageMethods(methods, services.delegate);
    bindLogMethods(methods, services.delegate);
    bindPreferenceMethods(methods, services.preferences);
    bindRequestMethods(methods, services.requests, services.uploads);
}
