#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A localized-strings table: key ("general.OK") to template, read from a JSON object.
class StringTable {
public:
    StringTable() = default;

    // Entries whose value is not a string are left out; a text that is not a JSON object is an error.
    static std::optional<StringTable> parse(std::string_view json, std::string* error = nullptr);
    static std::optional<StringTable> load(const std::string& path, std::string* error = nullptr);

    const std::string* find(std::string_view key) const;
    void set(std::string key, std::string text);
    // Takes every entry of the other table whose key this one lacks.
    void addMissingFrom(const StringTable&);

    size_t size() const { return m_entries.size(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};
