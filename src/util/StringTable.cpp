/*
 * Reads a flat JSON object into a sorted key-to-text map and serves lookups from it. load() reads
 * the file and leaves the rest to parse(); both return nothing on failure and fill `error` only if
 * the caller passed one.
 */
#include "util/StringTable.h"

#include "util/GUniquePtr.h"

#include <glib.h>
#include <nlohmann/json.hpp>

std::optional<StringTable> StringTable::parse(std::string_view json, std::string* error)
{
    // With exceptions switched off, a syntax error comes back as a discarded value, tested first
    // below.
    auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        if (error)
            *error = document.is_discarded() ? "not valid JSON" : "not a JSON object";
        return std::nullopt;
    }
    StringTable table;
    for (auto& [key, text] : document.items()) {
        if (text.is_string())
            table.m_entries.emplace(key, text.get<std::string>());
    }
    return table;
}

std::optional<StringTable> StringTable::load(const std::string& path, std::string* error)
{
    GUniquePtr<char> contents;
    gsize length = 0;
    GUniquePtr<GError> readError;
    if (!g_file_get_contents(path.c_str(), &GOutPtr(contents), &length, &GOutPtr(readError))) {
        if (error)
            *error = readError->message;
        return std::nullopt;
    }
    std::string parseError;
    auto table = parse(std::string_view(contents.get(), length), &parseError);
    if (!table && error)
        *error = path + ": " + parseError;
    return table;
}

const std::string* StringTable::find(std::string_view key) const
{
    // The map's transparent comparator allows the search without building a std::string.
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

void StringTable::set(std::string key, std::string text)
{
    m_entries.insert_or_assign(std::move(key), std::move(text));
}

void StringTable::addMissingFrom(const StringTable& other)
{
    // insert() leaves an existing key alone, so this table's own texts win.
    for (const auto& entry : other.m_entries)
        m_entries.insert(entry);
}
