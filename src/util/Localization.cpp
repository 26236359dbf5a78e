/*
 * Finds the text for a key, fills in its arguments and encodes the result. Lookups share one
 * process-wide table behind s_tableLock; installing another swaps the pointer and leaves the old
 * table unchanged, so a lookup in progress keeps the one it holds. The table is built from the
 * default folder at the first lookup unless one was installed before, with English filling the
 * gaps of the chosen language. GetString and localizedStringWithKey both go through
 * localizedString and differ in what they return when filling fails.
 */
#include "util/Localization.h"

#include "util/GUniquePtr.h"
#include "util/HTMLEncoding.h"
#include "util/URLEncoding.h"

#include <cmath>
#include <cstdlib>
#include <glib.h>
#include <mutex>

namespace {

std::mutex s_tableLock;
std::shared_ptr<const StringTable> s_table;

// A language name becomes part of a path, so only plain locale names are taken.
bool isPlainLanguageName(std::string_view name)
{
    if (name.empty() || name == "C" || name == "POSIX")
        return false;
    // Drops names with a dot or slash. For de_DE.UTF-8 GLib also lists de_DE and de, which pass.
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == '@';
        if (!plain)
            return false;
    }
    return true;
}

void appendError(std::string* error, const std::string& text)
{
    if (!error)
        return;
    if (!error->empty())
        *error += "; ";
    *error += text;
}

std::string encoded(std::string text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::HTML:
        return htmlEncodedString(text);
    case TextEncoding::URL:
        return urlEncodedString(text);
    case TextEncoding::None:
        break;
    }
    return text;
}

std::shared_ptr<const StringTable> buildTable(
    const std::string& folder, std::span<const std::string> languages, bool& complete, std::string* error)
{
    auto pathFor = [&folder](std::string_view language) {
        GUniquePtr<char> path(g_build_filename(folder.c_str(), (std::string(language) + ".json").c_str(), nullptr));
        return std::string(path.get());
    };

    std::string reason;
    StringTable english;
    // Unlike the other languages, English is not checked for existence first: if it does not load,
    // the result counts as incomplete, but the build goes on.
    if (auto loaded = StringTable::load(pathFor("en"), &reason))
        english = std::move(*loaded);
    else {
        complete = false;
        appendError(error, reason);
    }

    auto table = std::make_shared<StringTable>();
    for (const auto& language : languages) {
        if (!isPlainLanguageName(language) || language == "en")
            continue;
        auto path = pathFor(language);
        // A language without a file is normal and passed over silently. A file that exists but
        // fails to load is reported, and the next language is tried.
        if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            continue;
        if (auto loaded = StringTable::load(path, &reason)) {
            *table = std::move(*loaded);
            break;
        }
        complete = false;
        appendError(error, reason);
    }
    table->addMissingFrom(english);
    return table;
}

} // namespace

TextEncoding textEncodingFromNumber(double number)
{
    // The comparison stays in double, since converting an out-of-range number to an integer is
    // undefined. 1.9 is cut to 1 and gives HTML; -1 and NaN give None.
    if (!std::isfinite(number))
        return TextEncoding::None;
    double integer = std::trunc(number);
    if (integer == 1)
        return TextEncoding::HTML;
    if (integer == 2)
        return TextEncoding::URL;
    return TextEncoding::None;
}

bool Localization::loadStringsFromFolder(const std::string& folder, std::string* error)
{
    auto languages = preferredLanguages();
    return loadStringsFromFolder(folder, languages, error);
}

bool Localization::loadStringsFromFolder(
    const std::string& folder, std::span<const std::string> languages, std::string* error)
{
    // appendError adds to what is there, so text from an earlier call must go first.
    if (error)
        error->clear();
    bool complete = true;
    setTable(buildTable(folder, languages, complete, error));
    return complete;
}

std::string Localization::defaultStringsFolder()
{
    // A variable that is set but empty counts as unset.
    if (const char* resources = g_getenv("PLIVOX_RESOURCES"); resources && *resources) {
        GUniquePtr<char> path(g_build_filename(resources, "strings", nullptr));
        return path.get();
    }
    GUniquePtr<char> executable(g_file_read_link("/proc/self/exe", nullptr));
    if (!executable)
        return "strings";
    GUniquePtr<char> binFolder(g_path_get_dirname(executable.get()));
    // For /opt/x/bin/app the path starts with /opt/x/bin/../share; the ".." stays in it for the
    // file system to resolve.
    GUniquePtr<char> path(g_build_filename(binFolder.get(), "..", "share", "plivox-desktop", "strings", nullptr));
    return path.get();
}

std::vector<std::string> Localization::preferredLanguages()
{
    std::vector<std::string> languages;
    // The array belongs to GLib and ends with a null pointer, so the names are copied and nothing
    // is freed.
    for (const char* const* name = g_get_language_names(); name && *name; ++name) {
        if (isPlainLanguageName(*name))
            languages.emplace_back(*name);
    }
    return languages;
}

std::shared_ptr<const StringTable> Localization::table()
{
    {
        std::lock_guard lock(s_tableLock);
        if (s_table)
            return s_table;
    }
    // Read outside the lock; a table installed meanwhile (loadStringsFromFolder) wins.
    bool complete = true;
    auto table = buildTable(defaultStringsFolder(), preferredLanguages(), complete, nullptr);
    // Two threads may both have built a table meanwhile. The check under the lock keeps the first
    // one installed, and both return it.
    std::lock_guard lock(s_tableLock);
    if (!s_table)
        s_table = std::move(table);
    return s_table;
}

void Localization::setTable(std::shared_ptr<const StringTable> table)
{
    std::lock_guard lock(s_tableLock);
    s_table = std::move(table);
}

StringFormatResult localizedString(
    const StringTable& table, std::string_view key, const std::vector<std::string>& arguments, TextEncoding encoding)
{
    const std::string* text = table.find(key);
    std::string_view format = text ? std::string_view(*text) : key;
    auto result = pxStringFormat(format, arguments);
    if (!result.succeeded()) {
        result.error = "The text of \"" + std::string(key) + "\" cannot be filled: " + result.error;
        return result;
    }
    // Encoding comes after filling so that it covers the arguments too: with HTML, the argument
    // A&B comes out as A&amp;B.
    result.text = encoded(std::move(result.text), encoding);
    return result;
}

std::string GetString(std::string_view key, const std::vector<std::string>& arguments, TextEncoding encoding)
{
    // Held for the whole call, because text below points into this table and setTable may replace
    // the shared one at any moment.
    auto table = Localization::table();
    auto result = localizedString(*table, key, arguments, encoding);
    if (result.succeeded())
        return std::move(result.text);
    const std::string* text = table->find(key);
    return encoded(text ? *text : std::string(key), encoding);
}

StringFormatResult localizedStringWithKey(
    std::string_view key, const std::vector<std::string>& arguments, double encoding)
{
    // The temporary shared_ptr lives to the end of the full expression, which keeps the table
    // alive during the call.
    return localizedString(*Localization::table(), key, arguments, textEncodingFromNumber(encoding));
}
