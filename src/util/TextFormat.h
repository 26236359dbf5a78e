#pragma once

#include <string>
#include <string_view>
#include <vector>

// The outcome of filling a template: the text, or why the template could not be filled.
struct StringFormatResult {
    std::string text; // empty when the template was malformed
    std::string error; // empty when the template was filled

    bool succeeded() const { return error.empty(); }
};

// Fills numbered placeholders in one pass: "{0}", "{1}", ... insert that argument, "{}" inserts
// argument 0, "{{" is a literal "{", and a "{" that ends the template produces nothing. Arguments
// are inserted as they are, never scanned again. An absent argument list is the empty list.
//
// A placeholder without its "}", with anything but digits inside, or naming an argument that is
// not there is an error: the caller decides what to show, so a broken template is never passed
// off as text.
StringFormatResult pxStringFormat(std::string_view format, const std::vector<std::string>& arguments);
