/*
 * Connects script calls to the presenter: a bound method first turns its arguments into strings
 * and goes on only when none is missing. The kinds share one lambda body driven by a table, while
 * the three removals are bound one by one. The lambdas hold references, so the presenter and the
 * commands must outlive the bindings.
 */
#include "notify/NotificationScriptMethods.h"

#include "notify/NotificationKinds.h"
#include "notify/NotificationPresenter.h"
#include "script/MethodDispatcher.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The call's strings, or none after raising the exception that names the first missing one.
std::optional<std::vector<std::string>> requiredStrings(MethodCall& call)
{
    std::vector<std::string> strings;
    for (size_t i = 0; i < call.row().parameters().size(); ++i) {
        // Null means there is no string here; an empty string is a value and passes.
        auto* text = call.string(i);
        if (!text) {
            call.raiseScriptException(
                std::string(call.row().scriptName) + ": argument " + std::to_string(i + 1) + " must be a string");
            return std::nullopt;
        }
        strings.push_back(*text);
    }
    return strings;
}

} // namespace

void bindNotificationMethods(
    MethodDispatcher& methods, NotificationPresenter& presenter, NotificationResponseCommands& commands)
{
    for (auto& kind : NotificationKinds::all()) {
        // The lambda refers to the table's entry without copying it, so the entries must stay in
        // place while the method is bound.
        methods.bind(kind.scriptName, [&kind, &presenter, &commands](MethodCall& call) {
            auto strings = requiredStrings(call);
            // The size is checked before the four indexes are read: a row with another parameter
            // count shows nothing.
            if (strings && strings->size() == 4)
                NotificationKinds::display(
                    kind, { (*strings)[0], (*strings)[1], (*strings)[2], (*strings)[3] }, presenter, commands);
            return Value();
        });
    }
    methods.bind("removeNotificationsForAccount", [&presenter](MethodCall& call) {
        if (auto strings = requiredStrings(call))
            presenter.removeNotificationsForAccount(strings->at(0));
        return Value();
    });
    methods.bind("removeNotificationsForChatObjectID", [&presenter](MethodCall& call) {
        if (auto strings = requiredStrings(call))
            presenter.removeNotificationsForChatObjectID(strings->at(0));
        return Value();
    });
    methods.bind("removeNotificationsForAccountAndChat", [&presenter](MethodCall& call) {
        // Needs a row of at least two parameters, since at(1) throws std::out_of_range on a
        // shorter one.
        if (auto strings = requiredStrings(call))
            presenter.removeNotificationsForAccount(strings->at(0), strings->at(1));
        return Value();
    });
}
