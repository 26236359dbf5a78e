#pragma once

#include <string>

// Posts one report to the error-reporting service. Accepted means the server took it (an
// HTTP 2xx answer); anything else leaves the report in the spool for a later try.
class ReportSender {
public:
    struct Outcome {
        bool accepted { false };
        long status { 0 }; // HTTP status, 0 when no answer came
        std::string failure; // why it was not accepted
    };

    virtual ~ReportSender() = default;
    virtual Outcome send(const std::string& endpoint, const std::string& apiKey, const std::string& json) = 0;
};

// libcurl, in the calling thread, with the system's trust store and host-name checks.
class CurlReportSender final : public ReportSender {
public:
    Outcome send(const std::string& endpoint, const std::string& apiKey, const std::string& json) override;
};
