/*
 * Joins the function path and its arguments as string literals into one call, with commas between
 * the arguments.
 */
#include "wire/PageInvocation.h"

#include "util/ScriptLiteral.h"

std::string PageInvocation::text() const
{
    std::string text = function + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            text += ", ";
        text += stringToJavascriptStringLiteral(arguments[i]);
    }
    text += form == Form::Statement ? ");" : ")";
    return text;
}
