#pragma once

#include <string>
#include <vector>

// A call of one of the page's own functions, sent as data: the page agent calls the function
// with these arguments; no text of the host's is ever compiled in the page.
struct PageInvocation {
    // How the call reads as script: "f()" or "f();". The page's exception handler is given that
    // text as the command's code, as it always has been.
    enum class Form { Expression, Statement };

    // A dotted path from the page's "pd" namespace, e.g. "pd.htmlApp.gotoChat".
    std::string function;
    std::vector<std::string> arguments;
    Form form { Form::Statement };
    std::string description;

    // The call as script text, each argument in the string literal form: what the page's
    // exception handler receives as the command's code.
    std::string text() const;
};
