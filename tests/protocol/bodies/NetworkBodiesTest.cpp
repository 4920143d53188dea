/*
 * Checks the 99-byte network settings payload in both directions, for the request that sets it and
 * the response that reports it. Expected payloads come from one helper that takes the length bytes
 * separately from the texts, so a test can announce lengths that do not match the data. The two
 * bodies treat excess text differently: the request's setters cut it, while the response's setters
 * throw and keep the old value. Lengths received are limited when texts are taken out, and the
 * password appears in log and error texts as a fixed mask.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "protocol/bodies/BodyBytes.h"
#include "protocol/bodies/GetNetworkResponseBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"

namespace {

using namespace qv_test;
using qv::V1::GetNetworkResponseBody;
using qv::V1::SetNetworkRequestBody;

const std::string c_secret = "Tr0ub4dor&3";  // stands for any password: never in a text
// The mask has eight characters for passwords of 10, 11 or 64 bytes alike, so the log text does
// not give away the length.
const std::string c_mask = "********";

// Three head bytes, a 32-byte SSID field from offset 3 and a 64-byte password field from offset 35
// make 99 bytes. The length bytes are written as given and are not checked against the texts.
Bytes networkPayload(unsigned char flags, unsigned char ssidLength, unsigned char passwordLength,
                     const Bytes& ssidField, const Bytes& passwordField) {
    Bytes payload = {flags, ssidLength, passwordLength};
    Bytes ssid = ssidField;
    ssid.resize(32, 0);
    Bytes password = passwordField;
    password.resize(64, 0);
    return concat({payload, ssid, password});
}

TEST(SetNetworkRequestBody, SerialisesTheNinetyNineByteLayoutAndMasksThePassword) {
    SetNetworkRequestBody body;
    body.setSsid("abc");
    body.setPassword("0123456789");
    body.setUsaCanadaMode(true);
    body.setHexPassword(false);
    body.setNetworkMode(qv::eWPA2);

    EXPECT_EQ(body.getBufferLength(), 99u);
    // 0x44 is mode 4 (WPA2) in the low four bits plus 0x40 for the USA/Canada mode; the hex
    // password bit 0x80 stays clear.
    EXPECT_EQ(serialised(body), networkPayload(0x44, 3, 10, textBytes("abc"), textBytes("0123456789")));
    EXPECT_EQ(body.getMessageDataString(),
              "Request Data | SSID: abc | Password: ******** | Network Mode: WPA2 | USA/Canada Mode: Yes | "
              "Hex Password: No");
}

TEST(SetNetworkRequestBody, CutsOverlongTextsToTheirFields) {
    SetNetworkRequestBody body;
    const std::string ssid(40, 's');
    // 64 + 8 = 72 bytes, whose end must vanish. The 40-byte SSID loses 8 bytes in the same way,
    // and the stored lengths are those of the cut texts, 32 and 64.
    const std::string password = std::string(64, 'p') + "overflow";
    body.setSsid(ssid);
    body.setPassword(password);
    EXPECT_EQ(body.ssidLength, 32);
    EXPECT_EQ(body.passwordLength, 64);
    EXPECT_EQ(body.getSsid(), ssid.substr(0, 32));
    EXPECT_EQ(body.getPassword(), password.substr(0, 64));
    EXPECT_EQ(serialised(body), networkPayload(0, 32, 64, textBytes(ssid.substr(0, 32)), textBytes(password.substr(0, 64))));

    body.setSsid("ab");  // a shorter text clears what the longer one left behind
    EXPECT_EQ(serialised(body), networkPayload(0, 2, 64, textBytes("ab"), textBytes(password.substr(0, 64))));
}

TEST(SetNetworkRequestBody, ModeTouchesOnlyTheLowFourBits) {
    SetNetworkRequestBody body;
    body.setHexPassword(true);
    body.setUsaCanadaMode(true);
    // Bits 0x10 and 0x20 belong to neither the mode nor the two switches. Together with 0x80, 0x40
    // and mode 7 they give 0xF7, and they must survive the setters that follow.
    body.flags |= 0x30;
    body.setNetworkMode(static_cast<qv::ENetworkMode>(7));
    EXPECT_EQ(body.flags, 0xF7);
    EXPECT_EQ(body.getNetworkMode(), 7u);
    // Mode 7 has no name, so the text has nothing between the label and the next separator.
    EXPECT_NE(body.getMessageDataString().find(" | Network Mode:  | "), std::string::npos);
    body.setNetworkMode(static_cast<qv::ENetworkMode>(0x12));  // only the low 4 bits count
    EXPECT_EQ(body.flags, 0xF2);
    // Clearing 0x40 turns 0xF2 into 0xB2; the hex password bit and the mode stay as they were.
    body.setUsaCanadaMode(false);
    EXPECT_EQ(body.flags, 0xB2);
    EXPECT_TRUE(body.getHexPassword());
    EXPECT_FALSE(body.getUsaCanadaMode());
}

TEST(NetworkModeTexts, NameTheFiveModes) {
    // The array has a place for each 4-bit mode. Entries 5 to 15 are null, which the loop turns
    // into the expected empty name.
    const char* const names[16] = {"AdHoc", "Open", "WEP", "WPA", "WPA2"};
    for (unsigned mode = 0; mode < 16; ++mode) {
        SetNetworkRequestBody body;
        body.setNetworkMode(static_cast<qv::ENetworkMode>(mode));
        const std::string name = names[mode] ? names[mode] : "";
        EXPECT_NE(body.getMessageDataString().find(" | Network Mode: " + name + " | "), std::string::npos) << mode;
    }
}

TEST(SetNetworkRequestBody, ParsesLengthsAsReceivedButNeverReadsPastItsFields) {
    const auto body =
        parsedAs<SetNetworkRequestBody>(networkPayload(0x83, 200, 250, repeated(32, 'S'), textBytes(c_secret)));
    EXPECT_EQ(body.flags, 0x83);
    // The length bytes stay as received, 200 and 250, beyond their fields of 32 and 64. The limit
    // is applied by the getters, so code that uses the raw members has to limit them itself.
    EXPECT_EQ(body.ssidLength, 200);
    EXPECT_EQ(body.passwordLength, 250);
    EXPECT_EQ(body.getSsid(), std::string(32, 'S'));
    EXPECT_EQ(body.getPassword().size(), 64u);
    const std::string text = body.getMessageDataString();
    EXPECT_EQ(text.find(c_secret), std::string::npos) << text;
    EXPECT_NE(text.find(" | Password: " + c_mask + " | "), std::string::npos) << text;
}

TEST(GetNetworkResponseBody, ParsesTextsByTheirLengths) {
    // 0xC3 combines the hex password bit 0x80, the USA/Canada bit 0x40 and mode 3, which is WPA.
    const Bytes payload = networkPayload(0xC3, 4, 11, textBytes("home"), textBytes(c_secret));
    const auto body = parsedAs<GetNetworkResponseBody>(payload);
    EXPECT_EQ(body.ssid, "home");
    EXPECT_EQ(body.password, c_secret);
    EXPECT_EQ(body.getNetworkMode(), qv::eWPA);
    EXPECT_TRUE(body.getUsaCanadaMode());
    EXPECT_TRUE(body.getHexPassword());
    EXPECT_EQ(body.getMessageDataString(),
              "Response Data | SSID: home | Password: ******** | Network Mode: WPA | USA/Canada Mode: Yes | "
              "Hex Password: Yes");
    // The texts fill exactly their announced lengths here, so writing the parsed body gives back
    // the received bytes.
    EXPECT_EQ(serialised(body), payload);
    EXPECT_EQ(GetNetworkResponseBody(toBuffer(payload)).ssid, "home");
}

TEST(GetNetworkResponseBody, ZeroSsidLengthGivesAnEmptySsid) {
    // The field holds text, but the length byte decides: with 0 announced, none of it is taken.
    const auto body = parsedAs<GetNetworkResponseBody>(networkPayload(0, 0, 0, textBytes("ignored"), {}));
    EXPECT_EQ(body.ssid, "");
    EXPECT_EQ(body.password, "");
}

// The lengths come from the camera. An SSID length beyond its 32-byte field must not pull the
// password into the SSID, which is logged in clear.
TEST(GetNetworkResponseBody, ClampsWireLengthsToTheFieldsAndKeepsThePasswordOutOfTexts) {
    struct Case {
        unsigned char ssidLength;
        unsigned char passwordLength;
        std::size_t ssidKept;
        std::size_t passwordKept;
    };
    // The first row sits exactly at both limits and the second is one beyond each. An SSID length
    // of 96 = 32 + 64 would, unclamped, take in the whole password field as well.
    const Case cases[] = {{32, 64, 32, 64}, {33, 65, 32, 64}, {96, 200, 32, 64}, {255, 255, 32, 64}};
    // The rest of the password field is filled with a visible character, so even a leak of its
    // tail would be seen by the search for '#' below.
    const Bytes passwordField = concat({textBytes(c_secret), repeated(64 - c_secret.size(), '#')});
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.ssidLength});
        const auto body = parsedAs<GetNetworkResponseBody>(
            networkPayload(0x04, c.ssidLength, c.passwordLength, repeated(32, 'N'), passwordField));
        EXPECT_EQ(body.ssid, std::string(c.ssidKept, 'N'));
        EXPECT_EQ(body.password.size(), c.passwordKept);
        EXPECT_EQ(body.password.substr(0, c_secret.size()), c_secret);
        const std::string text = body.getMessageDataString();
        EXPECT_EQ(text.find(c_secret), std::string::npos) << text;
        EXPECT_EQ(text.find('#'), std::string::npos) << text;
        EXPECT_NE(text.find(" | Password: " + c_mask + " | "), std::string::npos) << text;
    }
}

TEST(GetNetworkResponseBody, ClampsWireLengthsToTheBytesPresent) {
    Bytes payload = networkPayload(0, 20, 64, textBytes("network-name-twenty!"), textBytes(c_secret));
    payload.resize(10);  // 7 SSID bytes arrived, no password bytes
    const auto cut = parsedAs<GetNetworkResponseBody>(payload);
    EXPECT_EQ(cut.ssid, "network");
    EXPECT_EQ(cut.password, "");

    payload = networkPayload(0, 4, 64, textBytes("name"), textBytes(c_secret));
    // The password field starts at 3 + 32 = 35, so 5 password bytes arrive although 64 are
    // announced.
    payload.resize(35 + 5);
    EXPECT_EQ(parsedAs<GetNetworkResponseBody>(payload).password, c_secret.substr(0, 5));
}

TEST(GetNetworkResponseBody, SettersRefuseOverlongTextsWithoutShowingThePassword) {
    GetNetworkResponseBody body;
    body.setSsid(std::string(32, 'a'));
    body.setPassword(c_secret);
    const std::string longSsid(33, 'b');
    try {
        body.setSsid(longSsid);
        // Reached only when the setter does not throw, which turns a missing exception into a
        // failure.
        ADD_FAILURE() << "a 33-byte SSID was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid SSID length: '" + longSsid + "' uses 33/32 available characters.");
    }
    // 65 bytes is the first length refused. The message may quote the SSID as it is, but here it
    // must show the mask in place of the text.
    const std::string longPassword = c_secret + std::string(65 - c_secret.size(), 'x');
    try {
        body.setPassword(longPassword);
        ADD_FAILURE() << "a 65-byte password was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid password length: '" + c_mask + "' uses 65/64 available characters.");
        EXPECT_EQ(std::string(error.what()).find(c_secret), std::string::npos);
    }
    // A refused text must leave the earlier value in place, so the length check has to come before
    // the assignment.
    EXPECT_EQ(body.ssid, std::string(32, 'a'));
    EXPECT_EQ(body.password, c_secret);
    body.setPassword(std::string(64, 'y'));
    EXPECT_EQ(body.password.size(), 64u);
}

TEST(GetNetworkResponseBody, FlagSettersKeepTheOtherBits) {
    GetNetworkResponseBody body;
    // 0x34 is mode 4 plus the two bits no setter owns. Hex password makes it 0xB4, USA/Canada 0xF4
    // and WEP (2) 0xF2; clearing 0x80 then leaves 0x72.
    body.flags = 0x34;
    body.setHexPassword(true);
    EXPECT_TRUE(body.getHexPassword());
    EXPECT_EQ(body.flags, 0xB4);
    body.setUsaCanadaMode(true);
    body.setNetworkMode(qv::eWEP);
    EXPECT_EQ(body.flags, 0xF2);
    body.setHexPassword(false);
    EXPECT_EQ(body.flags, 0x72);
    EXPECT_EQ(body.getNetworkMode(), qv::eWEP);
}

// Texts stored directly in the members are cut to their fields when serialised.
TEST(GetNetworkResponseBody, SerialisesStoredTextsWithinTheirFields) {
    GetNetworkResponseBody body;
    // Writing the members directly bypasses the length check of the setters, so serialising has to
    // cut the texts itself. The length bytes must match what was written, 32 and 64, not the
    // stored 40 and 70.
    body.ssid = std::string(40, 'n');
    body.password = std::string(70, 'p');
    EXPECT_EQ(serialised(body), networkPayload(0, 32, 64, repeated(32, 'n'), repeated(64, 'p')));
}

}  // namespace
