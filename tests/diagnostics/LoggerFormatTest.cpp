/*
 * Checks the text the logger produces for time stamps, body type names, severities and whole
 * plain-text lines. The tests are mostly tables of an input with the literal string expected for
 * it. Stamps built by one helper go either through the XML form, which is shifted by four hours,
 * or through the formatter and the plain-text line, which are not shifted. No logger is
 * constructed here, so neither a file nor a writer thread takes part.
 */
#include <gtest/gtest.h>

#include <date/date.h>

#include "diagnostics/Logger.h"

namespace {

using namespace std::chrono;
using logging::TimeStamp;

// Adds the parts to midnight UTC of the day, as a count since the clock's epoch. Days before 1970
// give negative counts: the last microsecond of 1969 is -1.
TimeStamp at(date::year_month_day day, hours h, minutes m, seconds s, microseconds us) {
    return TimeStamp(date::sys_days(day).time_since_epoch() + h + m + s + us);
}

struct TimeText {
    TimeStamp time;
    const char* expected;
};

TEST(LoggerFormat, XmlTimeStampIsFourHoursEarlierWithMicroseconds) {
    using date::year;
    // The shift has to carry through the calendar. 01:00 on 1 March becomes 21:00 on 29 February
    // in 2024 but on 28 February in 2023. January and July rows both move by four hours, so the
    // offset does not follow daylight saving.
    const TimeText cases[] = {
        {at(year{2024} / 5 / 17, hours(2), minutes(30), seconds(0), microseconds(1)), "2024-05-16 22:30:00.000001"},
        {at(year{2025} / 1 / 1, hours(3), minutes(59), seconds(59), microseconds(999999)),
         "2024-12-31 23:59:59.999999"},
        {at(year{2024} / 3 / 1, hours(1), minutes(0), seconds(0), microseconds(0)), "2024-02-29 21:00:00.000000"},
        {at(year{2023} / 3 / 1, hours(1), minutes(0), seconds(0), microseconds(0)), "2023-02-28 21:00:00.000000"},
        {at(year{2024} / 7 / 4, hours(15), minutes(4), seconds(5), microseconds(60)), "2024-07-04 11:04:05.000060"},
    };
    for (const TimeText& c : cases) {
        EXPECT_EQ(logging::xmlTimeStamp(c.time), c.expected);
    }
}

TEST(LoggerFormat, TimeStampsAreRightWhereTheFormattedSecondIsKeptAndWhereItChanges) {
    using date::year;
    // The order of the rows matters. The second repeats the first one's second, the third moves
    // on, the fourth goes back, and the fifth has the same time of day on the next day. The last
    // is negative, so its second must be rounded down, not towards zero, to stay in 1969.
    const TimeText cases[] = {
        {at(year{2024} / 5 / 17, hours(2), minutes(30), seconds(0), microseconds(1)), "2024-05-17 02:30:00.000001"},
        {at(year{2024} / 5 / 17, hours(2), minutes(30), seconds(0), microseconds(999999)),
         "2024-05-17 02:30:00.999999"},
        {at(year{2024} / 5 / 17, hours(2), minutes(30), seconds(1), microseconds(0)), "2024-05-17 02:30:01.000000"},
        // An entry that overtook others carries an earlier time.
        {at(year{2024} / 5 / 17, hours(2), minutes(29), seconds(59), microseconds(500000)),
         "2024-05-17 02:29:59.500000"},
        {at(year{2024} / 5 / 18, hours(2), minutes(29), seconds(59), microseconds(500000)),
         "2024-05-18 02:29:59.500000"},
        {at(year{1969} / 12 / 31, hours(23), minutes(59), seconds(59), microseconds(999999)),
         "1969-12-31 23:59:59.999999"},
    };
    // One formatter serves all rows, so anything it keeps from one call is put to the test by the
    // next.
    logging::TimeStampFormatter formatter;
    for (const TimeText& c : cases) {
        EXPECT_EQ(formatter.format(c.time), c.expected);
    }
}

TEST(LoggerFormat, BodyTypeNames) {
    struct Case {
        std::uint32_t type;
        const char* name;
    };
    // 35 is the last named type in the table and 36 the first invalid one.
    const Case cases[] = {
        {0, "GetCameraInfo"},       {10, "AbortExposure"},      {24, "EchoRequest"},
        {32, "WriteMemoryConfig"},  {33, "ReservedBodyType"},   {34, "ErrorBodyType"},
        {35, "GetCameraCapability"}, {36, "Invalid body type"},  {81, "Invalid body type"},
        {158, "Invalid body type"}, {0xFFFFFFFFu, "Invalid body type"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVAPILogger::messageBodyToString(static_cast<BodyType>(c.type)), c.name) << c.type;
    }
}

TEST(LoggerFormat, SeverityWords) {
    const char* words[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", ""};
    // The position in the table is the numeric severity, so reordering the enumeration breaks this
    // loop. Value 6 is expected to give an empty word.
    for (std::int32_t value = 0; value <= 6; ++value) {
        EXPECT_EQ(logging::severityWord(static_cast<logging::ELogSeverity>(value)), words[value]) << value;
    }
    EXPECT_EQ(logging::severityWord(static_cast<logging::ELogSeverity>(-1)), "");
}

TEST(LoggerFormat, PlainTextLineHasUnshiftedTimeSeverityAndIndent) {
    LogMessageData entry;
    entry.timestamp = at(date::year{2024} / 5 / 17, hours(2), minutes(30), seconds(0), microseconds(1));
    entry.severity = logging::WARN;
    entry.indentLevel = logging::Indent1;
    // The message brings its own line end, and the expected lines contain no second one.
    entry.message = "Number of Sensors: 2\n";
    EXPECT_EQ(QVAPILogger::constructLogMessage(entry), "2024-05-17 02:30:00.000001 [WARN] \t- Number of Sensors: 2\n");
    // Indent1 put a tab, a dash and a space before the message; Indent0 puts nothing there.
    entry.indentLevel = logging::Indent0;
    entry.severity = logging::FATAL;
    EXPECT_EQ(QVAPILogger::constructLogMessage(entry), "2024-05-17 02:30:00.000001 [FATAL] Number of Sensors: 2\n");
}

}  // namespace
