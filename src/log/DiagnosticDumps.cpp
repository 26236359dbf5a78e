/*
 * Walks nested values and renders them either as one returned text or as separate log lines that
 * are also collected in a vector. In each family a dispatcher looks at the kind of value and hands
 * containers to the dictionary or array function, which calls the dispatcher again for its
 * elements with the depth one higher. The public functions enter these walks at depth 0, and the
 * depth limit is checked in the dispatchers.
 */
#include "log/DiagnosticDumps.h"

#include "log/Log.h"

namespace {

// `depth` counts the containers entered since the public call, whatever level the caller began at.

std::string plainText(const Value& value)
{
    return value.isString() ? value.asString() : value.description();
}

// Declared ahead because it and the two container functions call each other.
std::string dumpObjectAt(const Value&, const DumpFormatters&, int32_t level, int depth);

// The opening brace gets no indentation, since it continues the line that holds the key. At level
// 1 the entries are indented by 8 spaces and the closing brace by 4.
std::string dumpDictionaryAt(
    const Value::Dictionary& dictionary, const DumpFormatters& formatters, int32_t level, int depth)
{
    std::string text = "{\n";
    std::string indent = getIndentStr(level + 1);
    for (const auto& [key, value] : dictionary) {
        auto formatter = formatters.find(key);
        // An entry with an empty formatter falls back to the ordinary dump, because calling an
        // empty std::function throws.
        std::string valueText = formatter != formatters.end() && formatter->second
            ? formatter->second(value, level + 1)
            : dumpObjectAt(value, formatters, level + 1, depth + 1);
        text += indent;
        text += key;
        text += " = ";
        text += valueText;
        text += '\n';
    }
    text += getIndentStr(level);
    text += '}';
    return text;
}

std::string dumpArrayAt(const Value::Array& array, const DumpFormatters& formatters, int32_t level, int depth)
{
    std::string text = "(\n";
    std::string indent = getIndentStr(level + 1);
    for (size_t index = 0; index < array.size(); ++index) {
        text += indent;
        text += '[';
        text += std::to_string(index);
        text += "] = ";
        text += dumpObjectAt(array[index], formatters, level + 1, depth + 1);
        text += '\n';
    }
    text += getIndentStr(level);
    text += ')';
    return text;
}

std::string dumpObjectAt(const Value& value, const DumpFormatters& formatters, int32_t level, int depth)
{
    if (value.isDictionary() || value.isArray()) {
        // The outermost container is at depth 0, so with a limit of 128 those at depths 0 to 127
        // are opened and one at depth 128 is replaced by the text. Plain values are still written
        // there.
        if (depth >= maxDumpDepth)
            return std::string(dumpDepthLimitText);
        return value.isDictionary() ? dumpDictionaryAt(value.asDictionary(), formatters, level, depth)
                                    : dumpArrayAt(value.asArray(), formatters, level, depth);
    }
    return plainText(value);
}

void addLine(std::string line, std::vector<std::string>& lines)
{
    // Logging comes first, because the move below gives the text away.
    Log::msg(line);
    lines.push_back(std::move(line));
}

void debugDumpObjectAt(
    const Value&, std::string_view name, std::string_view prefix, std::vector<std::string>& lines, int depth);

void debugDumpDictionaryAt(const Value::Dictionary& dictionary, std::string_view name, std::string_view prefix,
    std::vector<std::string>& lines, int depth)
{
    addLine(std::string(prefix) + std::string(name) + ": {", lines);
    std::string inner = std::string(prefix) + '\t';
    for (const auto& [key, value] : dictionary)
        debugDumpObjectAt(value, key, inner, lines, depth + 1);
    addLine(std::string(prefix) + "},", lines);
}

void debugDumpArrayAt(const Value::Array& array, std::string_view name, std::string_view prefix,
    std::vector<std::string>& lines, int depth)
{
    addLine(std::string(prefix) + std::string(name) + ": [", lines);
    std::string inner = std::string(prefix) + '\t';
    // The temporary name lives until the call returns, so the string_view parameter stays valid
    // throughout the recursion below it.
    for (size_t index = 0; index < array.size(); ++index)
        debugDumpObjectAt(array[index], std::to_string(index) + ":", inner, lines, depth + 1);
    addLine(std::string(prefix) + "],", lines);
}

void debugDumpObjectAt(
    const Value& value, std::string_view name, std::string_view prefix, std::vector<std::string>& lines, int depth)
{
    bool container = value.isDictionary() || value.isArray();
    if (container && depth < maxDumpDepth) {
        if (value.isDictionary())
            debugDumpDictionaryAt(value.asDictionary(), name, prefix, lines, depth);
        else
            debugDumpArrayAt(value.asArray(), name, prefix, lines, depth);
        return;
    }
    // A container gets this far only at the depth limit; it then takes one line, like a plain
    // value.
    std::string text = container ? std::string(dumpDepthLimitText) : plainText(value);
    std::string line;
    // The 5 covers the fixed characters around the text: colon, space and quote before it, quote
    // and comma after it.
    line.reserve(prefix.size() + name.size() + text.size() + 5);
    line.append(prefix).append(name).append(": \"").append(text).append("\",");
    addLine(std::move(line), lines);
}

} // namespace

std::string getIndentStr(int32_t level)
{
    // A negative level has to stop here, as the cast to size_t would turn it into a huge count.
    if (level <= 0)
        return {};
    return std::string(static_cast<size_t>(level) * 4, ' ');
}

std::string dumpObject(const Value& value, const DumpFormatters& formatters, int32_t level)
{
    return dumpObjectAt(value, formatters, level, 0);
}

std::string dumpDictionary(const Value::Dictionary& dictionary, const DumpFormatters& formatters, int32_t level)
{
    // Depth 0 stands for this dictionary itself, whatever the level, so its values are at depth 1.
    return dumpDictionaryAt(dictionary, formatters, level, 0);
}

std::string dumpArray(const Value::Array& array, const DumpFormatters& formatters, int32_t level)
{
    return dumpArrayAt(array, formatters, level, 0);
}

void debugDumpObject(
    const Value& value, std::string_view name, std::string_view prefix, std::vector<std::string>& lines)
{
    debugDumpObjectAt(value, name, prefix, lines, 0);
}

void debugDumpDictionary(const Value::Dictionary& dictionary, std::string_view name, std::string_view prefix,
    std::vector<std::string>& lines)
{
    debugDumpDictionaryAt(dictionary, name, prefix, lines, 0);
}

void debugDumpArray(
    const Value::Array& array, std::string_view name, std::string_view prefix, std::vector<std::string>& lines)
{
    debugDumpArrayAt(array, name, prefix, lines, 0);
}
