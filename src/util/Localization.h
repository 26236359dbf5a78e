#pragma once

#include "util/StringTable.h"
#include "util/TextFormat.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How GetString encodes the filled text. The script passes it as a number: 1 is HTML, 2 is
// URL, anything else none.
enum class TextEncoding { None = 0, HTML = 1, URL = 2 };
TextEncoding textEncodingFromNumber(double);

// The process-wide localized-strings table: <strings folder>/<language>.json for the first of
// the user's languages that has one, over en.json, which supplies every key the other lacks.
class Localization {
public:
    // Loads and installs the table of that folder. Returns false with a reason when a file could
    // not be read; what could be read is installed all the same. Without a call, the first lookup
    // loads defaultStringsFolder().
    static bool loadStringsFromFolder(const std::string& folder, std::string* error = nullptr);
    static bool loadStringsFromFolder(
        const std::string& folder, std::span<const std::string> languages, std::string* error = nullptr);

    // $PLIVOX_RESOURCES/strings, or share/plivox-desktop/strings beside the executable's folder.
    static std::string defaultStringsFolder();
    // The locale's language names (g_get_language_names) that can name a file, best first.
    static std::vector<std::string> preferredLanguages();

    static std::shared_ptr<const StringTable> table();
    // nullptr forgets the table: the next lookup loads the default folder again.
    static void setTable(std::shared_ptr<const StringTable>);
};

// Looks the key up (a missing key is its own template), fills it and encodes the whole text.
// A malformed template (which is a fault in the table) gives the error; the text is then empty.
StringFormatResult localizedString(
    const StringTable&, std::string_view key, const std::vector<std::string>& arguments, TextEncoding);

// The text a user sees. A template that cannot be filled comes back unfilled (still encoded), so
// the user sees the table's text rather than nothing; use localizedString() to learn of it.
std::string GetString(
    std::string_view key, const std::vector<std::string>& arguments = {}, TextEncoding = TextEncoding::None);

// The script method "getLocalizedString": the result, or an error text that the page agent
// raises in the page as a script exception.
StringFormatResult localizedStringWithKey(
    std::string_view key, const std::vector<std::string>& arguments, double encoding);
