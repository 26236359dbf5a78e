#pragma once

#include "MainLoopTesting.h"

#include "util/GRefPtr.h"

#include <functional>
#include <gio/gio.h>
#include <map>
#include <string>
#include <string_view>

// Runs tests/fixtures/https/server.py with certificates made by make-certs.sh (a test CA; good,
// expired, wrong-host and self-signed server certificates), one loopback port per certificate.
class HttpsTestServer {
public:
    // Throws std::runtime_error when the server cannot be started within the time-out.
    HttpsTestServer();
    ~HttpsTestServer();

    // "https://127.0.0.1:<port of the named certificate>"
    std::string origin(const std::string& certificate) const;
    std::string caFile() const { return m_folder + "/ca.pem"; }

private:
    std::string m_folder;
    GRefPtr<GSubprocess> m_process;
    std::map<std::string, int> m_ports;
};

// Bytes as the server's "hex=" query value, which it answers as the body.
std::string hexQueryValue(std::string_view bytes);
