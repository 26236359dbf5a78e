#pragma once

#include "net/FormField.h"
#include "util/Value.h"

#include <string>
#include <string_view>
#include <vector>

// The fields of a dictionary: keys in ascending ordinal order, a nested dictionary as key[sub]
// (also sorted), an array as key[] in array order, numbers as their numeric text, booleans as
// 1 and 0, null (and undefined) as a field without a value.
std::vector<FormField> formFieldsFromDictionary(const Value::Dictionary&);

// key=value pairs joined by "&", each side escaped with formEscapedString().
std::string urlEncodedForm(const std::vector<FormField>&);

// Percent-encodes (UTF-8, upper-case hex) everything but ASCII letters, digits, "-._~", "/"
// and "?": the URL query set minus the delimiters ":#[]@!$&'()*+,;=".
std::string formEscapedString(std::string_view);

// The text a number is sent as: integers without a fraction, others in their shortest form.
std::string formTextForNumber(double);
