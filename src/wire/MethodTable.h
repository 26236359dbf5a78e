#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The script-callable methods of __pdNative: one row per method, in the table's order.
// Both processes use this one table; a method's index in it is its id on the wire.

enum class ParameterKind : uint8_t {
    String, // a missing value (null, undefined, too few arguments) arrives as none
    Number, // the script value's number conversion
    Boolean,
    Object, // any script value, converted to a Value
    StringArray, // the array's string elements; null or undefined arrive as none
    Function, // a page function, held by the agent and named by a callback id
};

enum class ResultKind : uint8_t { None, String, Number, Boolean, Object };

// Where a call is answered: in the agent from its arguments and bundle data, or by the host.
enum class AnsweredBy : uint8_t { Host, Agent };

// The part of the program that answers a row. Each part binds its own rows in one function of
// its own; the agent answers its rows itself.
enum class Subsystem : uint8_t {
    Page, // the window and the page's own state
    Log,
    Diagnostics, // breadcrumbs, scopes, the page's exceptions
    Preferences,
    Requests, // server requests and uploads
    Keyring,
    Avatars,
    Notifications,
    Sounds,
    Idle,
    FileDialogs,
    LoginItem,
    Shell, // quit handshake, about box
    Agent,
};

struct MethodRow {
    std::string_view scriptName;
    std::string_view nativeName;
    std::array<ParameterKind, 6> parameterStorage;
    uint8_t parameterCount;
    ResultKind result;
    Subsystem subsystem;
    AnsweredBy answeredBy;

    std::span<const ParameterKind> parameters() const { return { parameterStorage.data(), parameterCount }; }
};

class MethodTable {
public:
    static constexpr size_t size = 52;
    static constexpr size_t maxParameters = 6;

    static std::span<const MethodRow> rows();
    static const MethodRow& row(size_t index);
    static std::optional<size_t> indexOf(std::string_view scriptName);

    // What the page is told when it calls a row that this build does not answer yet.
    static std::string notAvailableMessage(std::string_view scriptName);
};
