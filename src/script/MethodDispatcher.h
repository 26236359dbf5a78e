#pragma once

#include "script/MethodCall.h"
#include "util/Value.h"

#include <array>
#include <functional>
#include <string_view>

// The host's handlers of the method table, one per script name. A row without a handler
// answers with a script exception that names the method; none answers with a made-up value.
class MethodDispatcher {
public:
    using Handler = std::function<Value(MethodCall&)>;

    // Binding a name that is not a host row of the table, or a row already bound, is a
    // programming error that must not pass unseen: it throws std::logic_error naming the row.
    void bind(std::string_view scriptName, Handler);
    void unbind(std::string_view scriptName);
    bool isBound(size_t methodIndex) const;

    // Runs the row's handler. A failure inside it goes to the exception hook (one raised as a
    // native failure has been there already) and the call answers undefined: nothing is thrown
    // out of here, nor into the page.
    Value dispatch(MethodCall&) const;

private:
    std::array<Handler, MethodTable::size> m_handlers;
};
