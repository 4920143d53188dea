// The camera's factory and service commands over UDP and USB: what they send, what their answers
// leave in the camera's records, and what they refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>

#include "comm/comm.h"
#include "protocol/bodies/AOInitResponseBody.h"
#include "tests/devices/DeviceTestKit.h"

namespace {

using namespace devtest;
using Factory = qv::Factory::IFactoryCamera;

// Bytes 0, 1, 2 and so on; counting(104) ends at 103, so a shifted or shortened copy does not
// compare equal.
Bytes counting(std::size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// A camera of firmware revision `revision` (by default one that sends the memory configuration's
// tail word), as discovery reported it.
struct FactoryRig {
    // The default of 17 lies above revision 13, from which the memory configuration is 64 bytes
    // long in both directions. The revision is set before a test sends anything, because the
    // camera chooses the record's layout by it.
    explicit FactoryRig(Link link, unsigned revision = 17) : camera(std::make_shared<TestCamera>()), rig(link, camera) {
        qv::ICamera::Info info;
        info.model = static_cast<qv::ICamera::Model>(0);
        info.firmwareRevision = revision;
        camera->setCameraInfo(info);
    }
    // Runs before the members are destroyed, so the link is closed while the camera and the rig
    // still exist.
    ~FactoryRig() { rig.transport()->close(); }

    // Must stay above `rig`: members are initialised in the order they are declared, and the rig's
    // constructor is given this pointer.
    std::shared_ptr<TestCamera> camera;
    DeviceRig rig;
};

// One factory command: what it sends and what its answer leaves behind.
struct CommandCase {
    const char* what;
    // Takes the factory interface, not the camera class, so each command is called the way a user
    // of that interface calls it.
    std::function<qv::IPromise*(Factory&)> send;
    BodyType type;
    MessagePriority priority;
    const char* contextName;
    // False for commands that are finished by sending alone; their context then carries no
    // response object.
    bool expectsResponse;
    Bytes requestBody;
    Bytes replyBody;
    std::function<void(const Factory&)> stored;  // null: the records stay as they were
};

unsigned char c_threeBytes[] = {0xAA, 0xBB, 0xCC};

// Multi-byte numbers travel low byte first. The serial word holds the unit in bits 0 to 11, the
// first argument from bit 14, the day from bit 16, the month from bit 21 and the year from bit 25.
// For (1, 210315, 42) that is 42 + 0x4000 = 0x402A below and 21 * 512 + 3 * 32 + 15 = 0x2A6F
// above, so 0x2A6F402A goes out as 2A 40 6F 2A.
const std::vector<CommandCase>& commandCases() {
    // Configuration uploads and downloads start with a length byte and a four-byte address: 65536
    // becomes 0, 0, 1, 0. Both configuration control rows are answered with 0x9C, yet only the
    // status query stores it. What happens to an answer therefore depends on the request it
    // belongs to, not on its type alone.
    static const std::vector<CommandCase> cases = {
        {"unlockFactoryFunctions", [](Factory& c) { return c.unlockFactoryFunctions(); }, UnlockSpecialCommandsType,
         PriorityNormal, "Camera::UnlockSpecialCommands", false, {}, {}, nullptr},
        // Both date forms give the same word.
        {"setSerial YYMMDD", [](Factory& c) { return c.setSerial(1, 210315, 42); }, SetSerialNumberType,
         PriorityNormal, "Camera::SetSerialNumber", false, {0x2A, 0x40, 0x6F, 0x2A}, {}, nullptr},
        {"setSerial YYYYMMDD", [](Factory& c) { return c.setSerial(1, 20210315, 42); }, SetSerialNumberType,
         PriorityNormal, "Camera::SetSerialNumber", false, {0x2A, 0x40, 0x6F, 0x2A}, {}, nullptr},
        {"setSerial highest unit", [](Factory& c) { return c.setSerial(2, 991231, 4095); }, SetSerialNumberType,
         PriorityNormal, "Camera::SetSerialNumber", false, {0xFF, 0x8F, 0x9F, 0xC7}, {}, nullptr},
        {"queryConfigStatus", [](Factory& c) { return c.queryConfigStatus(); }, ConfigControlType, PriorityNormal,
         "Camera::setConfigStatus", true, {0, 0}, {0x9C},
         [](const Factory& c) { EXPECT_EQ(c.getConfigStatus(), static_cast<Factory::ConfigStatus>(156)); }},
        {"execConfigCommand sector erase", [](Factory& c) { return c.execConfigCommand(qv::flashSectorErase, 3); },
         ConfigControlType, PriorityNormal, "Camera::setConfigStatus", true, {2, 3}, {0x9C}, nullptr},
        {"setConfigData", [](Factory& c) { return c.setConfigData(65536, c_threeBytes, 3); }, ConfigDataUploadType,
         PriorityNormal, "Camera::ConfigDataUpload", true, {3, 0, 0, 1, 0, 0xAA, 0xBB, 0xCC}, {}, nullptr},
        // Only the low 8 bits of the length go out: 300 is sent as 44.
        {"queryConfigDataDownload", [](Factory& c) { return c.queryConfigDataDownload({300, 16}); },
         ConfigDataDownloadType, PriorityHigh, "Camera::queryConfigDataDownload", true, {0x2C, 0x10, 0, 0, 0},
         counting(104),
         [](const Factory& c) {
             const auto data = c.getConfigDataBuffer();
             // All 104 bytes are compared, so this also fixes the size of the buffer.
             EXPECT_EQ(Bytes(data.begin(), data.end()), counting(104));
         }},
        {"queryReadMemoryWord", [](Factory& c) { return c.queryReadMemoryWord({7}); }, ReadMemoryWordType,
         PriorityHigh, "Camera::queryReadMemoryWord", true, {7}, {0x34, 0x12},
         [](const Factory& c) { EXPECT_EQ(c.getReadMemoryBuffer(), 4660u); }},
        {"queryMemoryConfig", [](Factory& c) { return c.queryMemoryConfig(); }, ReadMemoryConfigType, PriorityHigh,
         "Camera::queryMemoryConfig", true, {}, Bytes(64, 0x11),
         [](const Factory& c) { EXPECT_EQ(c.getMemoryConfig().leadWord, 0x1111u); }},
        {"setMemoryConfig", [](Factory& c) { return c.setMemoryConfig({}); }, WriteMemoryConfigType, PriorityHigh,
         "Camera::setMemoryConfig", true, Bytes(64, 0), {}, nullptr},
    };
    return cases;
}

// Serves both for a camera that has done nothing and for commands whose answers must leave no
// trace. The memory configuration is sampled at its start, at a float and at its tail word.
void expectFreshRecords(const Factory& camera) {
    EXPECT_EQ(camera.getConfigStatus(), Factory::NoConfigStatus);
    EXPECT_EQ(camera.getReadMemoryBuffer(), 0u);
    const auto data = camera.getConfigDataBuffer();
    EXPECT_EQ(Bytes(data.begin(), data.end()), Bytes(104, 0));
    const auto record = camera.getMemoryConfig();
    EXPECT_EQ(record.leadWord, 0u);
    EXPECT_EQ(record.floatA, 0.0f);
    EXPECT_EQ(record.tailWord, 0u);
}

TEST(CameraFactory, AFreshCameraHasEmptyRecords) {
    Camera camera;
    EXPECT_EQ(Factory::NoConfigStatus, 15u);
    expectFreshRecords(camera);
}

TEST(CameraFactory, EachCommandSendsItsBodyAndItsAnswerIsStored) {
    for (const Link link : qvtest::c_links) {
        for (const auto& command : commandCases()) {
            SCOPED_TRACE(testing::Message() << link << " " << command.what);
            // A new camera and link for every command, so no record or request of an earlier one
            // can satisfy the checks.
            FactoryRig on(link);
            // Scripted before the command goes out, so the answer is ready when the request
            // arrives. Commands that expect no answer get one scripted as well.
            on.rig.answer(command.type, Reply(command.replyBody));

            qv::IPromise* promise = command.send(*on.camera);
            const auto context = on.camera->contextOf(promise);
            // Ends the test at once when there is no context, since the next lines dereference it.
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->priority, command.priority);
            EXPECT_EQ(context->name, command.contextName);
            EXPECT_EQ(context->expectsResponse, command.expectsResponse);
            // The response object exists exactly when an answer is expected.
            EXPECT_EQ(context->response != nullptr, command.expectsResponse);

            // Those without an answer are done once sent.
            const Outcome outcome = settle(promise);
            EXPECT_EQ(outcome.status, qv::IPromise::StatusDone) << outcome.error;
            // A command without an answer can be done before the other end has received it, so the
            // request is waited for before the list is read.
            ASSERT_TRUE(on.rig.waitForRequests(1));
            const auto sent = on.rig.requests();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bodyType, static_cast<unsigned>(command.type));
            EXPECT_EQ(sent[0].body, command.requestBody);
            if (command.stored) {
                command.stored(*on.camera);
            } else {
                // A write such as setMemoryConfig does not update the camera's own record; only a
                // query does.
                expectFreshRecords(*on.camera);
            }
        }
    }
}

// The bits that count are those of mask 0x1C. Status 0xE3 has none of them set and so confirms
// parameter 240, while 0x06 has bit 2 set and fails. For 15 all three must be set: 0xFC passes,
// and 0x18 fails because bit 2 is clear. Any other parameter tried here, 0 or 7, fails whatever
// the status says.
TEST(CameraFactory, AFlashWriteSucceedsOnlyWhenItsStatusBitsMatchItsParameter) {
    struct Case {
        unsigned char parameter;
        unsigned char status;
        bool succeeds;
    };
    // Status bits 2 to 4 read 0 after writing 0xF0 and all set after writing 0x0F.
    const Case cases[] = {{240, 0x00, true}, {240, 0x02, true}, {240, 0xE3, true}, {240, 0x06, false},
                          {240, 0x1C, false}, {15, 0x1C, true},  {15, 0xFC, true},  {15, 0x18, false},
                          {15, 0x00, false},  {0, 0x00, false},  {0, 0x1C, false},  {7, 0x1C, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << int(c.parameter) << " status " << int(c.status));
        FactoryRig on(Link::Udp);
        // Switched on before the command, because the failing cases look for their message in the
        // log afterwards.
        on.rig.useLogger();
        on.rig.answer(ConfigControlType, Reply({c.status}));
        const Outcome outcome = settle(on.camera->execConfigCommand(qv::flashWriteStatus, c.parameter));
        // The first byte selects the flash command: 1 writes the status, where the table above
        // shows 0 for the query and 2 for a sector erase. The second byte is the parameter.
        EXPECT_EQ(on.rig.requests().at(0).body, (Bytes{1, c.parameter}));
        if (c.succeeds) {
            EXPECT_EQ(outcome.status, qv::IPromise::StatusDone) << outcome.error;
        } else {
            // The failure is known only once the answer has come, so it is reported through the
            // promise and not thrown by the call.
            EXPECT_EQ(outcome.status, qv::IPromise::StatusError);
            EXPECT_EQ(outcome.error, "Could not write setting to EEPROM");
            const auto logged = startingWith(writtenLog(on.rig), "Could not write setting to EEPROM");
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].severity, "ERROR");
        }
        // A write never changes the stored flash status.
        EXPECT_EQ(on.camera->getConfigStatus(), Factory::NoConfigStatus);
    }
}

TEST(CameraFactory, ConfigurationDataIsRefusedBeyondSixtyFourBytesOrWithoutData) {
    // Larger than the longest length tried, so even the refused 65 bytes describe memory that
    // exists.
    unsigned char data[80];
    // Values start at 1, so no data byte can be mistaken for one of the zero address bytes in
    // front of it.
    for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(i + 1);
    struct Case {
        unsigned char* data;
        unsigned long length;
        bool refused;
    };
    // Both sides of the limit, and a null pointer with and without a length. Null is accepted when
    // the length is 0, because there is nothing to read.
    const Case cases[] = {{data, 64, false}, {data, 65, true}, {nullptr, 0, false}, {nullptr, 5, true}};
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << " length " << c.length << (c.data ? "" : " without data"));
            FactoryRig on(link);
            on.rig.useLogger();
            on.rig.answer(ConfigDataUploadType, Reply());
            if (c.refused) {
                // The arguments are checked before anything is sent, so the refusal is an
                // exception and there is no promise to settle.
                EXPECT_EQ(thrownText([&] { on.camera->setConfigData(0, c.data, c.length); }),
                          "Invalid data buffer supplied for firmware upload");
                EXPECT_EQ(startingWith(writtenLog(on.rig), "Invalid data buffer supplied").size(), 1u);
                EXPECT_TRUE(on.rig.requests().empty());
                continue;
            }
            EXPECT_EQ(settle(on.camera->setConfigData(0, c.data, c.length)).status, qv::IPromise::StatusDone);
            // No separate wait is needed: the promise is done only after the answer, and that
            // follows the request.
            const auto sent = on.rig.requests();
            ASSERT_EQ(sent.size(), 1u);
            // One length byte and four bytes for address 0. With 64 data bytes the whole body is
            // 69 bytes long and starts with 0x40.
            Bytes expected = {static_cast<unsigned char>(c.length), 0, 0, 0, 0};
            // The null case appends nothing, so its expected body is the five leading bytes alone.
            expected.insert(expected.end(), data, data + (c.data ? c.length : 0));
            EXPECT_EQ(sent[0].body, expected);
        }
    }
}

// A unit number wider than its 12 bits would spill into the colour and date of the word that is
// written into the camera's flash.
TEST(CameraFactory, ASerialUnitNumberAbove4095IsRefused) {
    for (const Link link : qvtest::c_links) {
        SCOPED_TRACE(link);
        FactoryRig on(link);
        on.rig.useLogger();
        // 4096 is the first number that needs a thirteenth bit. Its neighbour 4095 is accepted in
        // the command table, so the two fix the limit exactly.
        EXPECT_EQ(thrownText([&] { on.camera->setSerial(1, 210315, 4096); }),
                  "Serial unit number out of range. Got=4096 (expected: 0 <= ID <= 4095)");
        EXPECT_EQ(startingWith(writtenLog(on.rig), "Serial unit number out of range.").size(), 1u);
        // The check has to come before sending: a request already on its way could no longer be
        // held back.
        EXPECT_TRUE(on.rig.requests().empty());
    }
}

// The record's place on the wire: lead word 0x0102, float A 1.0, tail word 0xBEEF.
qv::MemoryConfig::Payload sampleRecord() {
    qv::MemoryConfig::Payload record;
    record.leadWord = 0x0102;
    record.floatA = 1.0f;
    // The last word has two different bytes, so a wrong byte order or a shift by one word is
    // noticed.
    record.wordsC = {1, 2, 3, 0x0A0B};
    record.tailWord = 0xBEEF;
    return record;
}

// The wire form of sampleRecord(), written out by hand so that it does not rely on the code under
// test. The float starts at byte 12: 1.0 is 0x3F800000, whose two low bytes are zero, which leaves
// 0x80 at 14 and 0x3F at 15. The four words start at byte 24 and the tail word at 32. `length`
// must be at least 32, or 34 with the tail.
Bytes sampleRecordBytes(std::size_t length, bool withTail) {
    Bytes bytes(length, 0);
    bytes[0] = 0x02;
    bytes[1] = 0x01;
    bytes[14] = 0x80;
    bytes[15] = 0x3F;
    bytes[24] = 1;
    bytes[26] = 2;
    bytes[28] = 3;
    bytes[30] = 0x0B;
    bytes[31] = 0x0A;
    if (withTail) {
        bytes[32] = 0xEF;
        bytes[33] = 0xBE;
    }
    return bytes;
}

TEST(CameraFactory, TheMemoryConfigurationFollowsTheFirmwareRevisionOverBothLinks) {
    struct Case {
        unsigned revision;
        std::size_t answerLength;
        bool answerHasTail;
        // Also decides whether a written record carries the tail word.
        bool tailKept;
        std::size_t writeLength;
    };
    // Revision 13 is the boundary. Below it a record is read as 32 bytes but written as 128; from
    // it on both are 64 bytes and include the tail word.
    const Case cases[] = {
        {12, 32, false, false, 128},
        // Below revision 13 only the first 32 bytes are read, however many come.
        {12, 64, true, false, 128},
        {13, 64, true, true, 64},
        {18, 64, true, true, 64},
    };
    for (const Link link : qvtest::c_links) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << link << " revision " << c.revision << ", " << c.answerLength
                                            << " bytes answered");
            FactoryRig on(link, c.revision);
            on.rig.answer(ReadMemoryConfigType, Reply(sampleRecordBytes(c.answerLength, c.answerHasTail)));
            on.rig.answer(WriteMemoryConfigType, Reply());

            EXPECT_EQ(settle(on.camera->queryMemoryConfig()).status, qv::IPromise::StatusDone);
            const auto record = on.camera->getMemoryConfig();
            EXPECT_EQ(record.leadWord, 0x0102u);
            EXPECT_EQ(record.floatA, 1.0f);
            EXPECT_EQ(record.wordsC[3], 0x0A0Bu);
            // In the second case the answer does hold 0xBEEF at bytes 32 and 33, yet revision 12
            // has to leave the field at 0.
            EXPECT_EQ(record.tailWord, c.tailKept ? 0xBEEFu : 0u);

            EXPECT_EQ(settle(on.camera->setMemoryConfig(sampleRecord())).status, qv::IPromise::StatusDone);
            // Filtered by type, because the query before it is in the list of requests too.
            const auto written = on.rig.requests(WriteMemoryConfigType);
            ASSERT_EQ(written.size(), 1u);
            // The record handed over has its tail word set in every case. For revision 12 that
            // word must be dropped, so bytes 32 to 127 are all zero.
            EXPECT_EQ(written[0].body, sampleRecordBytes(c.writeLength, c.tailKept));
        }
    }
}

// Each of these answers would be stored if it came from the camera itself, as the command table
// shows, so the sender is the one thing that can keep the records empty.
TEST(CameraFactory, AnAnswerFromAnotherEndpointChangesNoRecord) {
    struct Case {
        std::function<qv::IPromise*(Factory&)> send;
        BodyType type;
        Bytes replyBody;
    };
    const std::vector<Case> cases = {
        {[](Factory& c) { return c.queryConfigStatus(); }, ConfigControlType, {0x9C}},
        {[](Factory& c) { return c.queryConfigDataDownload({104, 0}); }, ConfigDataDownloadType, counting(104)},
        {[](Factory& c) { return c.queryReadMemoryWord({1}); }, ReadMemoryWordType, {0x34, 0x12}},
        {[](Factory& c) { return c.queryMemoryConfig(); }, ReadMemoryConfigType, Bytes(64, 0x11)},
    };
    for (const Link link : qvtest::c_links) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << link << " " << c.type);
            FactoryRig on(link);
            on.rig.useLogger();
            // Counted before the command is sent. Waiting for the log to grow proves that the
            // foreign answer has arrived; without it the checks below could pass merely by running
            // too early.
            const auto before = on.rig.loggedCount();
            Reply reply(c.replyBody);
            reply.foreignSender = true;
            on.rig.answer(c.type, reply);
            qv::IPromise* promise = c.send(*on.camera);
            // Request and answer are traced, each with its data line; the answer is not taken.
            ASSERT_TRUE(on.rig.waitForLogged(before + 4));
            EXPECT_NE(promise->getStatus(), qv::IPromise::StatusDone);
            // Released by hand and not settled, since the answer it waits for was not accepted.
            promise->release();
            expectFreshRecords(*on.camera);
        }
    }
}

TEST(CameraFactory, AnAnswerWithABodyOfAnotherClassIsNotTaken) {
    // The type in the message changes while its body stays of one unrelated class, so each kind of
    // answer has to check the body itself and not rely on the type.
    for (const BodyType type : {ConfigControlType, ConfigDataDownloadType, ReadMemoryWordType, ReadMemoryConfigType}) {
        SCOPED_TRACE(type);
        FactoryRig on(Link::Udp);
        on.rig.answer(ConfigControlType, Reply({0x9C}));
        // A context whose request is a configuration command, as the flash answer needs one.
        qv::IPromise* promise = on.camera->queryConfigStatus();
        const auto context = on.camera->contextOf(promise);
        ResponseMessage response(type, SeqCrc16FooterType);
        response.setBody(std::make_shared<qv::V1::AOInitResponseBody>());
        // Sender and context are the right ones, which leaves the body as the reason for refusal.
        EXPECT_FALSE(on.camera->receiveMessage(response, on.rig.cameraEndpoint(), context));
        // A message without any body must be turned down in the same way, not dereferenced.
        response.setBody(nullptr);
        EXPECT_FALSE(on.camera->receiveMessage(response, on.rig.cameraEndpoint(), context));
        // Lets the real exchange finish before the records are read. The flash status is not among
        // the checks below, because the real answer stores 0x9C there.
        settle(promise);
        // Only the scripted answer of the real exchange was stored.
        EXPECT_EQ(on.camera->getReadMemoryBuffer(), 0u);
        EXPECT_EQ(on.camera->getMemoryConfig().leadWord, 0u);
        EXPECT_EQ(on.camera->getConfigDataBuffer()[1], 0u);
    }
}

}  // namespace
