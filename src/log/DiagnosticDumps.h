#pragma once

#include "util/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Nested data (dictionaries, arrays, plain values) as readable text for the log.
//
// Two families:
//  - dumpObject / dumpDictionary / dumpArray build one text, four spaces per level:
//        {
//            key = value
//            list = (
//                [0] = x
//            )
//        }
//    Formatters render the values of chosen dictionary keys instead (wherever those keys are
//    nested; array elements never go through them). Crash reports dump native failures and
//    outgoing reports this way.
//  - debugDumpObject / debugDumpDictionary / debugDumpArray write one log line per element
//    (Log::msg, at the moment the line is made) and append the same line to `lines`, one tab
//    per level:
//        JSThrownException: {
//        <tab>message: "hello",
//        <tab>stack: [
//        <tab><tab>0:: "at f",
//        <tab>],
//        },
//    An array element is named "<index>:", so its line shows two colons ("0:: ..."). The capture
//    of the page's exceptions puts them into the log and the report this way.
//
// A plain value's text is its %@ rendering: a text as it is, a number in decimal, anything else
// its Value::description(). Texts are written whole; a caller that takes outside data bounds its
// size first. Containers nested deeper than maxDumpDepth are not descended into: they show as
// dumpDepthLimitText, so no input makes these recurse without bound.

// Renders one dictionary entry's value at the given level (its key's line's level + 1).
using DumpFormatter = std::function<std::string(const Value& value, int32_t level)>;
// Key → formatter, handed down unchanged to every depth.
using DumpFormatters = std::map<std::string, DumpFormatter, std::less<>>;

inline constexpr int32_t maxDumpDepth = 128;
inline constexpr std::string_view dumpDepthLimitText = "<nested too deep, left out>";

// "    " (four spaces) repeated level times; empty for 0 or less.
std::string getIndentStr(int32_t level);

// A dictionary to dumpDictionary, an array to dumpArray, anything else its own text.
std::string dumpObject(const Value&, const DumpFormatters& = {}, int32_t level = 0);
// "{\n", then "<indent level+1><key> = <text>\n" per entry in order, then "<indent level>}"
// (no final line break).
std::string dumpDictionary(const Value::Dictionary&, const DumpFormatters& = {}, int32_t level = 0);
// "(\n", then "<indent level+1>[<index>] = <text>\n" per element, then "<indent level>)".
std::string dumpArray(const Value::Array&, const DumpFormatters& = {}, int32_t level = 0);

// A dictionary to debugDumpDictionary, an array to debugDumpArray; anything else is the one
// line <prefix><name>: "<text>",
void debugDumpObject(const Value&, std::string_view name, std::string_view prefix, std::vector<std::string>& lines);
// <prefix><name>: {   then each entry as debugDumpObject(value, key, prefix + tab)   then <prefix>},
void debugDumpDictionary(
    const Value::Dictionary&, std::string_view name, std::string_view prefix, std::vector<std::string>& lines);
// <prefix><name>: [   then each element as debugDumpObject(element, "<i>:", prefix + tab)   then <prefix>],
void debugDumpArray(
    const Value::Array&, std::string_view name, std::string_view prefix, std::vector<std::string>& lines);
