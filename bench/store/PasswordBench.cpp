// "passwordForAccount" from page script in the real host, against a bare libsecret lookup of the
// same item from this process, both on one gnome-keyring daemon in a private session. Each round
// starts the host, takes the page's figure and then the bare one while the host still runs, so a
// slow stretch of the machine falls on both sides; each figure is the median of the rounds.
// Target: the page's call costs at most 1.2 times the bare lookup.
#include "HostProcess.h"
#include "PrivateKeyring.h"
#include "TestSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <libsecret/secret.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const SecretSchema s_schema = { "bench", SECRET_SCHEMA_DONT_MATCH_NAME,
    { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } } };

bool lookUp()
{
    SecretValue* value = secret_password_lookup_binary_sync(
        &s_schema, nullptr, nullptr, "service", "Plivox Desktop", "account", "ann@https://bench.example", nullptr);
    if (!value)
        return false;
    secret_value_unref(value);
    return true;
}

// As the page measures: batches of calls, the median of the batch means, in microseconds.
double bareLookup()
{
    for (int i = 0; i < 50; ++i)
        lookUp();
    std::vector<double> means;
    for (int batch = 0; batch < 5; ++batch) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            if (!lookUp())
                return -1;
        }
        means.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 200);
    }
    std::sort(means.begin(), means.end());
    return means[2];
}

struct Round {
    double page { -1 };
    double bare { -1 };
};

// The page's figure, then the bare look-ups while the host still runs (idle by then), so that both
// sides share the machine's state.
Round measureRound(const TestSession& session, const std::string& bundle)
{
    Round round;
    HostProcess host(session, { .resources = bundle });
    auto line = host.waitForLine("BENCH ", 120s);
    if (line && line->find("passwordForAccount_us=") != std::string::npos) {
        round.page = std::stod(line->substr(line->find("passwordForAccount_us=") + 22));
        round.bare = bareLookup();
    } else
        std::fprintf(stderr, "store bench: %s\n", line ? line->c_str() : "the page did not report");
    host.terminate();
    return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    TestSession session;
    PrivateKeyring keyring(session.busAddress());
    if (!keyring.startDaemon()) {
        std::fprintf(stderr, "store bench: the keyring daemon did not start\n");
        return 1;
    }
    g_setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), TRUE);
    std::string bundle = session.makeBundle("bench/store/pages");

    const int rounds = 5;
    std::vector<double> page, bare, ratios;
    for (int round = 0; round < rounds; ++round) {
        // The page stores the item; the bare look-ups read that same item.
        auto [pageCall, bareCall] = measureRound(session, bundle);
        if (pageCall <= 0 || bareCall <= 0) {
            std::fprintf(
                stderr, "store bench: round %d failed (page %.1f, bare %.1f)\n", round + 1, pageCall, bareCall);
            return 1;
        }
        page.push_back(pageCall);
        bare.push_back(bareCall);
        ratios.push_back(pageCall / bareCall);
    }
    double ratio = median(page) / median(bare);
    std::printf("store: passwordForAccount from page script: %.1f us; bare libsecret lookup: %.1f us "
                "(medians of %d rounds)\n",
        median(page), median(bare), rounds);
    std::printf("store: page / bare: %.2f (target <= 1.2, %s); round by round", ratio, ratio <= 1.2 ? "ok" : "MISSED");
    for (double r : ratios)
        std::printf(" %.2f", r);
    std::printf("\n");
    return 0;
}
