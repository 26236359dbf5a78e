#pragma once

#include <curl/curl.h>

// Certificate checks of every request: the chain must validate against the system trust store
// and the certificate must match the host name; no pinning.
//
// PLIVOX_EXTRA_CA_FILE (for tests): a PEM file of CA certificates trusted in addition to the
// system store. Read when a request is set up, so a test can change it between requests.
class CurlTrustStore {
public:
    static void apply(CURL*);
};
