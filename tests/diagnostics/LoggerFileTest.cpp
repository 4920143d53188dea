/*
 * Checks on real files in a temporary folder that appending to an XML log leaves a well-formed
 * file, whatever the entry's text, the damage at the file's end or the kind of file in its place.
 * With c_neverWakes, writeToXMLFile writes at once while queued messages reach the file when the
 * logger is destroyed, and several checks rely on that order. The roll-size test instead uses
 * c_fastPeriod and waits for the logger's own writes. Results are compared as bytes with
 * savedForm, as entries through readLog, or through an outside XML reader.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <unistd.h>

#include "DiagnosticsTestSupport.h"
#include "StrictXmlReader.h"
#include "diagnostics/Logger.h"
#include "protocol/Message.h"
#include "support/Frames.h"

namespace {

using diagtest::c_fastPeriod;
using diagtest::c_neverWakes;
using diagtest::fileText;
using diagtest::readLog;
using diagtest::savedForm;
using diagtest::texts;
using diagtest::waitUntilWritten;
using diagtest::writeFile;
using Texts = std::vector<std::string>;
namespace fs = boost::filesystem;

constexpr std::string_view c_closing = "\n</QVAPILog>\n";

// Leaves severity, logId and threadId at their defaults; a test that checks them sets them itself.
// The timestamp ends in a single microsecond, so a lost decimal place would show.
LogMessageData entry(const std::string& text) {
    LogMessageData result;
    result.message = text;
    result.timestamp = logging::TimeStamp(std::chrono::microseconds(1715913000000001));
    return result;
}

// Gives the part of a log to which a test can attach its own tail. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value. A log shorter than the 13 bytes of
// c_closing also makes the subtraction wrap, and substr then throws.
std::string withoutClosing(const std::string& log) {
    EXPECT_GE(log.size(), c_closing.size());
    EXPECT_EQ(log.substr(log.size() - c_closing.size()), c_closing);
    return log.substr(0, log.size() - c_closing.size());
}

// Puts `content` in place of the file at `path` as a new file, one its logger has never written.
void replaceFile(const std::string& path, const std::string& content) {
    // The rename puts a different inode at the path, which writing in place would not do. The
    // sibling name keeps both on one file system, as rename needs.
    writeFile(path + ".new", content);
    fs::rename(path + ".new", path);
}

// GoogleTest builds a new fixture for each test, so no test sees another's log.
class LoggerFile : public ::testing::Test {
protected:
    diagtest::TempFolder temp;
    std::string logPath() const { return temp / "LOG.xml"; }
};

TEST_F(LoggerFile, AppendedEntriesAreByteForByteWhatAWholeFileSaveWrites) {
    LogMessageData odd = entry("a <b> & \"c\" 'd' >\n\tsecond line\n");
    // Needs more than 32 bits: the low half, 0x80000001, read as a signed 32-bit number is the
    // -2147483647 expected below. The thread id 0xFFFFFFFF likewise reads as -1.
    odd.logId = 0x180000001ull;
    odd.threadId = 0xFFFFFFFFu;
    odd.severity = static_cast<logging::ELogSeverity>(7);
    LogMessageData plain = entry("plain\n");
    plain.severity = logging::WARN;
    plain.logId = 7;
    plain.threadId = 4242;
    {
        QVAPILogger logger(temp.str(), c_neverWakes);
        ASSERT_TRUE(logger.writeToXMLFile(odd));
        ASSERT_TRUE(logger.writeToXMLFile(plain));
        // Compared while the logger is still alive, so the closing tag must already be in place
        // after each append, not added at shutdown.
        EXPECT_EQ(fileText(logPath()), savedForm(logPath()));
    }
    // Destroying the logger has now written its queued start message, which is why "Logging
    // initialized" comes third, after the two direct writes.
    EXPECT_EQ(fileText(logPath()), savedForm(logPath()));
    auto entries = readLog(logPath());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].severity, "");
    EXPECT_EQ(entries[0].threadId, "-1");
    EXPECT_EQ(entries[0].logId, "-2147483647");
    // The timestamp is 02:30 in UTC, so this expects local time in a zone four hours behind, which
    // falls on the previous day.
    EXPECT_EQ(entries[0].timeStamp, "2024-05-16 22:30:00.000001");
    EXPECT_EQ(entries[0].text, odd.message);
    EXPECT_EQ(entries[1].severity, "WARN");
    EXPECT_EQ(entries[1].threadId, "4242");
    EXPECT_EQ(entries[2].text, "Logging initialized\n");
}

// What a standard XML reader makes of a text: every line end, "\r\n" or a lone "\r", reads "\n".
std::string withXmlLineEnds(std::string text) {
    // Each pass removes one "\r" and leaves `at` on a "\n", so the search moves on and ends.
    // "a\r\nc\rd" becomes "a\nc\nd", and "\r\r\n" becomes two line ends.
    for (std::size_t at = 0; (at = text.find('\r', at)) != std::string::npos;) {
        if (at + 1 < text.size() && text[at + 1] == '\n') {
            text.erase(at, 1);
        } else {
            text[at] = '\n';
        }
    }
    return text;
}

// A GetNetwork answer whose SSID, as the camera sends it, holds the byte 0x01.
ResponseMessage networkAnswerWithControlByteInSsid() {
    // Byte 0 is the mode, bytes 1 and 2 the lengths of SSID and password; the SSID starts at 3 and
    // the password at 35, which leaves 32 bytes for the SSID. Unused bytes stay zero.
    qvtest::Bytes payload(99, 0);
    payload[0] = 0x04;  // WPA2
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the "D"
    // would become part of the escape.
    const std::string ssid = "Obs\x01" "Dome";
    payload[1] = static_cast<unsigned char>(ssid.size());
    payload[2] = 3;
    std::copy(ssid.begin(), ssid.end(), payload.begin() + 3);
    std::copy_n("pwd", 3, payload.begin() + 35);
    ResponseMessage answer(GetNetworkType, SeqCrc16FooterType);
    ByteBuffer frame = qvtest::toBuffer(qvtest::responseFrame(GetNetworkType, payload));
    answer.setBuffer(frame);
    EXPECT_TRUE(answer.validate());
    return answer;
}

TEST_F(LoggerFile, EveryTextIsWrittenSoThatAStandardXmlReaderReadsIt) {
    // Skipping returns from the current function, so this has to stand in the test body itself.
    QV_REQUIRE_STRICT_XML_READER();
    struct Case {
        const char* name;
        std::string text;
        std::string written;  // the text as the file holds it
    };
    // Tab, line feed, carriage return and 0x7F stay, while a forbidden byte becomes four visible
    // characters. A backslash is not escaped, so a text that already holds \x41 looks the same as
    // an escaped byte. In a broken sequence only the bad bytes change: E2 82 followed by "A" keeps
    // the "A". ZeroInside passes its length, 12, because a plain literal would end at the zero.
    const Case cases[] = {
        {"BackslashesAndMarkup", R"(C:\logs\x41 <a href="b">&amp;</a> \n)", R"(C:\logs\x41 <a href="b">&amp;</a> \n)"},
        {"TabLineFeedCarriageReturn", "a\tb\r\nc\rd", "a\tb\r\nc\rd"},
        {"ControlBytes", "\x01\x02\x08\x0B\x0C\x1F|\x7F", R"(\x01\x02\x08\x0B\x0C\x1F|)" "\x7F"},
        {"EscapeSequence", "\x1B[31mred\x1B[0m\x1B]0;title\x07", R"(\x1B[31mred\x1B[0m\x1B]0;title\x07)"},
        {"ZeroInside", std::string("before\0after", 12), R"(before\x00after)"},
        {"WellFormedUtf8AtTheEdges",
         "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
         "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
        {"NotCharacters", "\xEF\xBF\xBE|\xEF\xBF\xBF", R"(\xEF\xBF\xBE|\xEF\xBF\xBF)"},
        {"Latin1", "caf\xE9 \xB0" "C", R"(caf\xE9 \xB0C)"},
        {"StrayContinuationBytes", "\x80\xBF|", R"(\x80\xBF|)"},
        {"OverlongForms", "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF",
         R"(\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF)"},
        {"Surrogates", "\xED\xA0\x80 \xED\xBF\xBF", R"(\xED\xA0\x80 \xED\xBF\xBF)"},
        {"BeyondTheLastCharacter", "\xF4\x90\x80\x80 \xF5\x80 \xFE\xFF", R"(\xF4\x90\x80\x80 \xF5\x80 \xFE\xFF)"},
        {"SequenceCutShort", "\xE2\x82" "A \xF0\x9F\x98", R"(\xE2\x82A \xF0\x9F\x98)"},
    };
    ResponseMessage networkAnswer = networkAnswerWithControlByteInSsid();
    {
        // The scope ends before the file is read, since these messages are only queued until the
        // destructor writes them.
        QVAPILogger logger(temp.str(), c_neverWakes);
        for (const Case& c : cases) logger.logMsg(logging::INFO, c.text, logging::Indent0);
        logger.logResponseData(networkAnswer);
    }

    const diagtest::StrictRead read = diagtest::readStrictly(logPath());
    ASSERT_TRUE(read.parsed) << read.output;
    // Two more than the cases: the start message, queued first, and the network answer, queued
    // last. Case k is therefore text k + 1.
    ASSERT_EQ(read.texts.size(), std::size(cases) + 2);
    EXPECT_EQ(read.texts.front(), "Logging initialized\n");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(read.texts[k + 1], withXmlLineEnds(cases[k].written + "\n")) << cases[k].name;
    }
    // The three-character password appears as eight asterisks, so the log shows neither the
    // password nor its length.
    EXPECT_EQ(read.texts.back(),
              "GetNetwork Response Data | SSID: Obs\\x01Dome | Password: ******** | Network Mode: WPA2 | "
              "USA/Canada Mode: No | Hex Password: No\n");
    // Only the raw bytes can show this, because an XML reader turns "\r" into "\n" before handing
    // out the text.
    EXPECT_NE(fileText(logPath()).find("a\tb\r\nc\rd\n</Log>"), std::string::npos) << "line ends stay as they are";
}

TEST_F(LoggerFile, TornTailIsCutBackToTheLastCompleteEntryAndAppendedTo) {
    std::string emptyLog;
    std::string logOfAB;
    {
        QVAPILogger writer(temp / "model", c_neverWakes);
        // Taken before any entry is written directly; the start message is still queued, so this
        // is the bare head of a log.
        emptyLog = withoutClosing(fileText(writer.getLogFilePath()));
        ASSERT_TRUE(writer.writeToXMLFile(entry("A\n")));
        ASSERT_TRUE(writer.writeToXMLFile(entry("B\n")));
        logOfAB = withoutClosing(fileText(writer.getLogFilePath()));
    }
    // Laid out exactly as the logger lays out an entry, since the repaired file is later compared
    // byte for byte with its saved form.
    const std::string entryD =
        "\n    <Log severity=\"INFO\" threadId=\"1\" logId=\"5\" timeStamp=\"2024-01-01 00:00:00.000000\">D\n</Log>";
    struct Case {
        const char* name;
        std::string content;
        Texts kept;
    };
    // An entry counts only with its whole end tag: CutInANewEndTag stops at "</L", so D is lost,
    // while CompleteNewEntryThenCut keeps it. The 10000 zeros put the last entry far from the
    // file's end. The two Whole cases are valid XML that merely does not end in c_closing.
    const Case cases[] = {
        {"CutInTheClosingTag", logOfAB + "\n</QVAP", {"A\n", "B\n"}},
        {"CutInANewStartTag", logOfAB + "\n    <Log severity=\"INFO\" thr", {"A\n", "B\n"}},
        {"CutInANewEndTag", logOfAB + entryD.substr(0, entryD.size() - 3), {"A\n", "B\n"}},
        {"CompleteNewEntryThenCut", logOfAB + entryD + "\n</QVAPILo", {"A\n", "B\n", "D\n"}},
        {"ZerosAfterTheClosingTag", logOfAB + std::string(c_closing) + std::string(100, '\0'), {"A\n", "B\n"}},
        {"ZerosInPlaceOfALongTail", logOfAB + std::string(10000, '\0'), {"A\n", "B\n"}},
        {"CutInTheFirstEntry", emptyLog + "\n    <Log sev", {}},
        {"WholeWithoutTheLastLineBreak", logOfAB + "\n</QVAPILog>", {"A\n", "B\n"}},
        {"WholeWithMoreWhiteSpace", logOfAB + "\n\n  </QVAPILog>\r\n\n", {"A\n", "B\n"}},
    };
    for (const Case& c : cases) {
        QVAPILogger logger(temp / c.name, c_neverWakes);
        const std::string path = logger.getLogFilePath();
        // Done after the logger has been constructed, so the damage is met by the append and not
        // at start-up.
        replaceFile(path, c.content);
        EXPECT_TRUE(logger.writeToXMLFile(entry("C\n"))) << c.name;
        Texts expected = c.kept;
        expected.push_back("C\n");
        EXPECT_EQ(texts(readLog(path)), expected) << c.name;
        EXPECT_EQ(fileText(path), savedForm(path)) << c.name << ": nothing of the old tail is left";
    }
}

TEST_F(LoggerFile, FilesThatAreNotLogsAreNeverWritten) {
    QVAPILogger logger(temp.str(), c_neverWakes);
    // The link's target is a valid log, so the link can only be refused for being a link.
    const std::string validLog = fileText(logPath());
    const std::string elsewhere = temp / "elsewhere.xml";
    writeFile(elsewhere, validLog);
    struct Case {
        const char* name;
        std::string content;  // empty with `link`: a symbolic link to `elsewhere`
        bool link;
    };
    // NoRootStart ends just as a log does, so looking at the tail alone would accept it.
    const Case cases[] = {
        {"OtherRoot", "<Other>\n    <Log>x\n</Log>\n</Other>\n", false},
        {"NoRootStart", "    <Log>x\n</Log>\n</QVAPILog>\n", false},
        {"Empty", "", false},
        {"SymbolicLinkToALog", "", true},
    };
    for (const Case& c : cases) {
        // Removes a link itself and not its target, and clears the path, without which
        // create_symlink would fail.
        fs::remove(logPath());
        if (c.link) {
            fs::create_symlink(elsewhere, logPath());
        } else {
            writeFile(logPath(), c.content);
        }
        EXPECT_FALSE(logger.writeToXMLFile(entry("C\n"))) << c.name;
        // Reading follows the link, hence validLog for that case; the next check shows that the
        // link was not replaced by a regular file.
        EXPECT_EQ(fileText(logPath()), c.link ? validLog : c.content) << c.name;
        EXPECT_EQ(fs::is_symlink(logPath()), c.link) << c.name;
    }
    EXPECT_EQ(fileText(elsewhere), validLog);
}

TEST_F(LoggerFile, AppendToAFileAtTheRollSizeReadsAndWritesOnlyWhatTheBatchNeeds) {
    constexpr std::uint64_t c_batch = 1000;
    QVAPILogger logger(temp.str(), c_fastPeriod);
    // With "Logging initialized" and the batch, the file ends at its roll size.
    for (std::uint64_t i = 0; i < QVAPILogger::c_entriesPerFile - 1 - c_batch; ++i) {
        logger.logMsg(logging::DEBUG, "fill " + std::to_string(i), logging::Indent0);
    }
    // The filling must be on disk before the counters are read, or its writes would count towards
    // the batch.
    ASSERT_TRUE(waitUntilWritten(logger));
    const std::uint64_t sizeBefore = fs::file_size(logPath());
    // Makes the 16 KiB read limit below telling: reading the whole file would exceed it more than
    // 200 times over.
    ASSERT_GT(sizeBefore, 4000000u);

    const diagtest::IoCounts before = diagtest::processIo();
    for (std::uint64_t i = 0; i < c_batch; ++i) {
        logger.logMsg(logging::DEBUG, "batch " + std::to_string(i), logging::Indent0);
    }
    ASSERT_TRUE(waitUntilWritten(logger));
    const diagtest::IoCounts after = diagtest::processIo();

    const std::uint64_t growth = fs::file_size(logPath()) - sizeBefore;
    // A few bytes at the end of the file tell where to append; nothing before them is read.
    EXPECT_LT(after.read - before.read, 16u * 1024);
    // The new entries, and the closing tag once more for each write of them.
    EXPECT_GE(after.written - before.written, growth);
    // The worst case is one write per entry, which repeats the 13-byte closing tag 1000 times,
    // 13000 bytes in all.
    EXPECT_LE(after.written - before.written, growth + c_closing.size() * c_batch);
    auto entries = readLog(logPath());
    // The full count in one file shows that the log did not roll early.
    ASSERT_EQ(entries.size(), QVAPILogger::c_entriesPerFile);
    EXPECT_EQ(entries.back().text, "batch 999\n");
}

}  // namespace
