// The camera's serial text and the pieces it is made of.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "comm/comm.h"
#include "imaging/Sensor.h"
#include "tests/devices/DeviceTestKit.h"

namespace {

using namespace devtest;

// Checks the text a camera builds from its brand, chip, colour pattern, date and unit number, and
// the methods that give the single pieces. Identified places an information record and a sensor
// list straight into a camera attached to a rig, so most tests run without asking the device for
// anything. The record has to be in place before the sensors, because they are built from its
// model. Later tests cover failing pieces, the copy into a caller's buffer, and reads that run
// while a transport thread rewrites the record.
constexpr std::uint32_t serialWord(unsigned year, unsigned month, unsigned day, unsigned pattern, unsigned unit) {
    // Nothing is masked, so a value too large for its field spills into the next one: month 16
    // would set the lowest year bit. Year 20, month 3, day 15, pattern 1, unit 7 gives 0x286F4007.
    return (year << 25) | (month << 21) | (day << 16) | (pattern << 14) | unit;
}

// Chip texts of camera model 0: sensor model 1 has none ("???"), 2 is "694"; camera model 4 with
// sensor model 1024 is "1300".
constexpr unsigned c_noChip = 1, c_chip694 = 2, c_chip1300 = 1024;

// A camera that a test gives its information record and its sensor list directly.
class IdentityCamera : public Camera {
public:
    // One sensor per entry, of that sensor model; an empty entry stays empty.
    void giveSensors(const std::vector<std::optional<unsigned>>& models) {
        std::vector<std::shared_ptr<Sensor>> list;
        for (std::size_t id = 0; id < models.size(); ++id) {
            if (!models[id]) {
                // The null keeps its place in the list, so the sensors after it still sit at the
                // index that equals their ID.
                list.push_back(nullptr);
                continue;
            }
            auto sensor = std::make_shared<Sensor>(static_cast<unsigned char>(id), getInfo().model, *this);
            qv::ISensor::Info reported;
            reported.model = static_cast<qv::ISensor::Model>(*models[id]);
            sensor->setInfo(reported);
            list.push_back(std::move(sensor));
        }
        // The list is built before the mutex is taken; the lock covers just the exchange that
        // readers on other threads could see.
        std::lock_guard<std::mutex> lock(mutex);
        sensors = std::move(list);
    }
};

struct Identified {
    explicit Identified(unsigned model, std::uint32_t serial, const std::vector<std::optional<unsigned>>& sensors)
        : camera(std::make_shared<IdentityCamera>()), rig(Link::Udp, camera) {
        qv::ICamera::Info info;
        info.model = static_cast<qv::ICamera::Model>(model);
        info.serial = serial;
        // Must come before giveSensors(), which passes the model from this record to the Sensor
        // constructor.
        camera->setCameraInfo(info);
        camera->giveSensors(sensors);
    }
    // Declared before rig because members are initialised in declaration order and rig is
    // constructed from this pointer.
    std::shared_ptr<IdentityCamera> camera;
    DeviceRig rig;
};

TEST(CameraIdentity, TheSerialTextJoinsBrandChipColourDateAndUnit) {
    struct Case {
        unsigned model;
        std::uint32_t serial;
        std::vector<std::optional<unsigned>> sensors;
        const char* text;
    };
    const std::uint32_t march15 = serialWord(20, 3, 15, 1, 7);
    const Case cases[] = {
        {0, march15, {c_noChip}, "KA???C-20031507"},
        {5, march15, {c_noChip}, "KFX???C-20031507"},
        {4, serialWord(20, 3, 15, 0, 7), {c_chip1300}, "KE1300M-20031507"},
        // Every bit set: colour "M" whatever bits 14 and 15 say; the year takes three digits.
        {0, 0xFFFFFFFFu, {c_chip694}, "KA694M-12715314095"},
        {0, serialWord(5, 1, 2, 2, 123), {c_chip694}, "KA694S-050102123"},
        {6, serialWord(0, 0, 0, 0, 0), {c_chip694, c_noChip}, "KG???M-00000000"},
        // The first piece that cannot be made names the reason.
        {0, serialWord(20, 3, 15, 3, 7), {c_chip694}, "ERROR Unknown sensor color pattern. Got=3"},
        {255, march15, {}, "ERROR Unknown camera brand. Got=255"},
        {7, march15, {c_chip694}, "ERROR Unknown camera brand. Got=7"},
        {0, march15, {}, "ERROR Camera not initialized."},
        {0, march15, {std::nullopt}, "ERROR Sensor with ID=0 is not initialized."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new camera and rig for each case, so no record or sensor carries over.
        Identified on(c.model, c.serial, c.sensors);
        EXPECT_EQ(on.camera->getSerialString(), c.text);
    }
}

TEST(CameraIdentity, APieceThatCannotBeMadeIsLoggedThenHandedOutAsTheText) {
    Identified on(255, 0, {});
    on.rig.useLogger();
    EXPECT_EQ(on.camera->getSerialString(), "ERROR Unknown camera brand. Got=255");
    EXPECT_EQ(thrownText([&] { on.camera->getModelName(); }), "Unknown camera brand. Got=255");
    std::vector<std::string> errors;
    for (const auto& entry : writtenLog(on.rig)) {
        if (entry.severity == "ERROR") errors.push_back(entry.text);
    }
    // getSerialString() accounts for the first two entries, the failing piece and then the whole
    // error text; the direct getModelName() call adds the third.
    EXPECT_EQ(errors, (std::vector<std::string>{"Unknown camera brand. Got=255\n",
                                                "ERROR Unknown camera brand. Got=255\n",
                                                "Unknown camera brand. Got=255\n"}));
}

TEST(CameraIdentity, TheSensorPieceRefusesAMissingSensor) {
    Identified on(0, 0, {c_chip694});
    EXPECT_EQ(on.camera->getSensorModelName(0), "694");
    EXPECT_EQ(thrownText<std::out_of_range>([&] { on.camera->getSensorModelName(1); }),
              "Sensor with ID=1 is out of range. (expected: 0 <= ID < 1)");
    // An empty list is a different failure from a bad ID: std::out_of_range is not a
    // std::runtime_error, so this check tells them apart.
    Identified none(0, 0, {});
    EXPECT_THROW(none.camera->getSensorModelName(0), std::runtime_error);
}

TEST(CameraIdentity, ThePiecesReadTheSerialWord) {
    // 4095 is the largest unit number the text can show, as it takes the low 12 bits.
    Identified on(1, serialWord(99, 12, 31, 2, 4095), {c_chip694});
    EXPECT_EQ(on.camera->getModelName(), "KB");
    EXPECT_EQ(on.camera->getColorCode(), "S");
    EXPECT_EQ(on.camera->getSerialDateString(), "991231");
    EXPECT_EQ(on.camera->getSerialIdString(), "4095");
    // Date parts and unit number are padded to at least two digits, so unit 7 reads "07" while
    // 4095 keeps its four.
    Identified padded(0, serialWord(1, 2, 3, 0, 7), {c_chip694});
    EXPECT_EQ(padded.camera->getSerialDateString(), "010203");
    EXPECT_EQ(padded.camera->getSerialIdString(), "07");
}

TEST(CameraIdentity, GetSerialCutsTheTextToTheBuffer) {
    Identified on(0, serialWord(20, 3, 15, 1, 7), {c_noChip});
    const std::string text = "KA???C-20031507";
    struct Case {
        unsigned long length;
        unsigned long copied;
        bool terminated;  // a zero follows the text inside the buffer
    };
    const Case cases[] = {{0, 0, false}, {4, 4, false}, {text.size(), text.size(), false}, {64, text.size(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        char buffer[80];
        // The filler makes stray writes visible. The buffer is larger than the longest length
        // tried, 64, so the check at buffer[c.length] stays inside it.
        std::memset(buffer, 'x', sizeof buffer);
        unsigned long length = c.length;
        on.camera->getSerial(buffer, length);
        EXPECT_EQ(length, c.copied);
        EXPECT_EQ(std::string(buffer, c.copied), text.substr(0, c.copied));
        if (c.terminated) {
            EXPECT_EQ(buffer[c.copied], '\0');
        }
        // Nothing is written beyond the given length.
        EXPECT_EQ(buffer[c.length], 'x');
    }
}

// Image writers and the gateway read the serial text while the information handler writes the
// record on a transport thread.
TEST(CameraIdentity, TheSerialTextMayBeReadWhileAnswersArrive) {
    // The answer below carries this same word low byte first, 7, 0x40, 0x6F, 0x28, so the expected
    // text never changes and a half-written record would show up as a different one.
    Identified on(0, serialWord(20, 3, 15, 1, 7), {c_chip694});
    // Model 0, the same serial word, firmware revision 18, one sensor.
    on.rig.answer(GetCameraInfoType, Reply({0, 7, 0x40, 0x6F, 0x28, 18, 0, 0, 0, 1}));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            EXPECT_EQ(on.camera->getSerialString(), "KA694C-20031507");
            char buffer[32];
            unsigned long length = sizeof buffer;
            on.camera->getSerial(buffer, length);
            EXPECT_EQ(std::string(buffer, length), "KA694C-20031507");
        }
    });
    // Waiting for each query before sending the next makes the record be rewritten repeatedly
    // while the reader loops.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(settle(on.camera->queryInfo()).status, qv::IPromise::StatusDone);
    done = true;
    // The reader uses on and done by reference, so it must end before they go out of scope.
    reader.join();
}

}  // namespace
