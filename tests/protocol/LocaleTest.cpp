/*
 * Checks that message and endpoint texts keep the classic number format while the global locale
 * uses other separators.
 */
#include <gtest/gtest.h>

#include <locale>

#include "comm/types.h"
#include "protocol/bodies/SetCoolerRequestBody.h"

namespace {

// A locale that groups thousands with '.' and writes ',' as the decimal point.
struct GermanStyle : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits, so 6363 would print as 6.363.
    std::string do_grouping() const override { return "\3"; }
};

class HostLocale : public ::testing::Test {
protected:
    // The new locale owns the facet and deletes it. Streams take the global locale when they are
    // constructed, so it must be set before any text is made.
    void SetUp() override { previous_ = std::locale::global(std::locale(std::locale::classic(), new GermanStyle)); }
    void TearDown() override { std::locale::global(previous_); }

private:
    std::locale previous_;
};

TEST_F(HostLocale, TextsKeepTheClassicNumberFormat) {
    qv::V1::SetCoolerRequestBody cooler;
    cooler.setSetpoint(-12.34f);
    EXPECT_NE(cooler.getMessageDataString().find("Setpoint: -12.34"), std::string::npos)
        << cooler.getMessageDataString();
    EXPECT_EQ(NetEndpoint("10.0.0.1", 6363).toString(), "Net: ip=\"10.0.0.1\", port=6363");
}

}  // namespace
