#pragma once

#include "net/HttpClient.h"
#include "net/PWinapp_Serializer.h"
#include "script/ScriptCallback.h"

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace nettest {

inline std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

inline std::string zlibCompress(std::string_view text)
{
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    out.resize(size);
    return out;
}

inline std::string md5(std::string_view text)
{
    return PWinapp_Serializer::MD5WithData({ reinterpret_cast<const uint8_t*>(text.data()), text.size() });
}

// "compressed;<md5 of compressed>;<md5 of raw>;<compressed length>;0;<compressed>"
inline std::string compressedEnvelope(std::string_view xml)
{
    std::string packed = zlibCompress(xml);
    return "compressed;" + md5(packed) + ";" + md5(xml) + ";" + std::to_string(packed.size()) + ";0;" + packed;
}

inline std::string rawEnvelope(std::string_view xml)
{
    return "raw;;;0;" + std::to_string(xml.size()) + ";" + std::string(xml);
}

// Records every call the code under test makes on a page function.
class RecordingCallback final : public ScriptCallback {
public:
    struct Call {
        Value::Array arguments;
        std::string description;
    };
    void invokeAsyncWithArguments(Value::Array arguments, std::string description) override
    {
        calls.push_back({ std::move(arguments), std::move(description) });
    }
    std::vector<Call> calls;
};

// Keeps the requests; the test completes them by hand.
class FakeHttpClient final : public HttpClient {
public:
    struct Sent {
        HttpRequest request;
        Completion completion;
    };
    void send(HttpRequest request, Completion completion) override
    {
        sent.push_back({ std::move(request), std::move(completion) });
    }
    std::vector<Sent> sent;
};

// A response refused by status, or (status 0) one that never came, with the client's text.
inline HttpResponse withStatus(long status, std::optional<std::string> transportError = std::nullopt)
{
    HttpResponse response;
    response.statusCode = status;
    response.transportError = std::move(transportError);
    return response;
}

// Names a parameterised case after its "name" field, in the characters a test name may hold.
struct CaseName {
    template <typename Info> std::string operator()(const Info& info) const
    {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    }
};

inline HttpResponse okResponse(std::string_view body)
{
    HttpResponse response;
    response.statusCode = 200;
    response.body.assign(body.begin(), body.end());
    response.bodyLength = body.size();
    return response;
}

} // namespace nettest
