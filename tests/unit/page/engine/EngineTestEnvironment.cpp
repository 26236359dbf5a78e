#include <gtest/gtest.h>
#include <jsc/jsc.h>

namespace {

// Engine options must be set before the first context exists. Frequent collections make the
// protection tests meaningful and shake out any value we forget to hold.
class EngineTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { jsc_options_set_uint("slowPathAllocsBetweenGCs", 100); }
};

[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

} // namespace
