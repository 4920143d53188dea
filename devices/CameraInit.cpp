// The camera's initialisation: status, capability flags, Wi-Fi settings, then its parts.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "comm/comm.h"
#include "devices/AO.h"
#include "devices/Camera.h"
#include "devices/FW.h"
#include "devices/TEC.h"
#include "imaging/Sensor.h"

namespace qv::Capabilities {

const std::map<qv::ICamera::Model, std::map<qv::ICamera::Capability, bool>> c_defaultCapabilities = {
    {qv::ICamera::Model{0},
     {{qv::ICamera::eSupportsFan, true},
      {qv::ICamera::eSupportsCooler, true},
      {qv::ICamera::eSupportsCoolerTemp, true},
      {qv::ICamera::eSupportsHeatSinkTemp, true},
      {qv::ICamera::eSupportsAdaptiveOptics, true},
      {qv::ICamera::eSupportsFilterWheel, true},
      {qv::ICamera::eSupportsGuidePort, true},
      {qv::ICamera::eSupportsWiFi, true},
      {qv::ICamera::eSupportsDefogHeater, true},
      {qv::ICamera::eSupportsSensorGainOffset, true}}},
    {qv::ICamera::Model{4},
     {{qv::ICamera::eSupportsFan, false},
      {qv::ICamera::eSupportsCooler, false},
      {qv::ICamera::eSupportsCoolerTemp, true},
      {qv::ICamera::eSupportsHeatSinkTemp, false},
      {qv::ICamera::eSupportsAdaptiveOptics, true},
      {qv::ICamera::eSupportsFilterWheel, false},
      {qv::ICamera::eSupportsGuidePort, true},
      {qv::ICamera::eSupportsWiFi, false},
      {qv::ICamera::eSupportsDefogHeater, false},
      {qv::ICamera::eSupportsSensorGainOffset, false}}},
};

}  // namespace qv::Capabilities

namespace {

// Older firmware does not answer capability queries: it keeps the model's defaults.
constexpr std::uint32_t c_firstRevisionWithCapabilityQueries = 18;
// Five of the ten flags in a default row; the other five are never asked for during initialisation
// and stay as the row set them.
constexpr qv::ICamera::Capability c_queriedCapabilities[] = {
    qv::ICamera::eSupportsFilterWheel, qv::ICamera::eSupportsGuidePort, qv::ICamera::eSupportsWiFi,
    qv::ICamera::eSupportsDefogHeater, qv::ICamera::eSupportsSensorGainOffset,
};
// Caps the sensors made, not the list's length: a reported count of 3 gives a list of three
// entries whose last stays null.
constexpr unsigned c_mostSensors = 2;
constexpr char c_lineEnd = '\n';

// How one of the initialisation's own waits ended.
struct Waited {
    bool done = false;
    std::string error;  // the promise's error text
};

// Waits on `promise`, reads its error text and releases it, whatever happens.
Waited waitAndRelease(qv::IPromise* promise) {
    // Released by a destructor, so the promise is given back even when the wait or the copying of
    // the text throws. The promise must not be null.
    struct Releaser {
        qv::IPromise* promise;
        ~Releaser() { promise->release(); }
    } releaser{promise};
    Waited waited;
    waited.done = promise->wait() == qv::IPromise::StatusDone;
    char text[255];
    // Goes in as the buffer's capacity and is then used as the number of characters to copy. The
    // text is read before the release, while the promise is still held.
    unsigned long length = sizeof text;
    promise->getLastError(text, length);
    waited.error.assign(text, length);
    return waited;
}

}  // namespace

bool Camera::initialize() {
    std::lock_guard<std::mutex> serialised(initMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = StateInitializing;
    }
    // Only std::runtime_error and its subclasses become a false return; anything else, such as
    // std::bad_alloc, passes through to the caller.
    try {
        const Waited polled = waitAndRelease(queryStatus());
        if (!polled.done) refuse(polled.error);

        const qv::ICamera::Info reported = getInfo();
        const auto defaults = qv::Capabilities::c_defaultCapabilities.find(reported.model);
        if (defaults != qv::Capabilities::c_defaultCapabilities.end()) {
            std::lock_guard<std::mutex> lock(mutex);
            // Replaces the whole map, so it must precede the queries, whose answers then overwrite
            // single flags. Model 4 at revision 17 keeps Wi-Fi false and skips the network query;
            // at revision 18 an answer of true would bring it about.
            capabilities = defaults->second;
        }
        // An unanswered capability keeps its default; the answers that come are stored.
        if (reported.firmwareRevision >= c_firstRevisionWithCapabilityQueries) {
            for (const auto capability : c_queriedCapabilities) waitAndRelease(queryCapability(capability));
        }
        bool hasWiFi = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Indexing inserts false for a missing flag, which makes this a write that needs the
            // lock. A model without a row and without a stored answer thus counts as having no
            // Wi-Fi.
            hasWiFi = capabilities[eSupportsWiFi];
        }
        if (hasWiFi) {
            const Waited network = waitAndRelease(queryNetworkSettings());
            // Unlike an unanswered capability, a failed network query ends the initialisation
            // before any part is touched.
            if (!network.done) refuse(network.error);
        }

        if (reported.sensorCount != 0) initializeSensors(reported.sensorCount);
        initializeTec();
        initializeFW();
        initializeAO();
        return true;
    } catch (const std::runtime_error& error) {
        logError(std::string("Failed to initialize camera") + c_lineEnd + error.what() + c_lineEnd);
        return false;
    }
}

void Camera::initializeSensors(unsigned long count) {
    // Fetched before the list changes, so a camera without a transport keeps the sensors it had.
    Comm& transport = transportOr("Could not register Sensors with communicator.");
    const qv::ICamera::Model model = getInfo().model;
    std::vector<std::shared_ptr<Sensor>> current;
    std::vector<std::shared_ptr<Sensor>> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Going from 1 sensor to 2 sets the old one aside and leaves two null entries to fill; 2
        // to 2 replaces nothing and both are initialised again in place.
        if (sensors.size() != count) {
            replaced = std::move(sensors);
            sensors.assign(count, nullptr);
            setAsideLocked(replaced);
        }
        // The loop below works on this copy because createSensor takes `mutex` itself, and the
        // lock is not recursive.
        current = sensors;
    }
    // A replaced sensor may still be the host's: it stays, out of service.
    retireSensors(replaced);
    const auto created = static_cast<unsigned>(std::min<unsigned long>(count, c_mostSensors));
    for (unsigned index = 0; index < created; ++index) {
        // An entry that an earlier, failed initialisation left empty is made now.
        if (current[index]) {
            current[index]->initialize();
        } else {
            createSensor(index, created, model, transport);
        }
    }
}

void Camera::createSensor(unsigned index, unsigned created, qv::ICamera::Model model, Comm& transport) {
    auto sensor = std::make_shared<Sensor>(static_cast<unsigned char>(index), model, *this);
    try {
        // Registered before it is stored: if this throws, the entry stays null and the next
        // initialisation makes a new sensor. If only initialize() fails, the stored sensor is kept
        // and initialised again next time.
        transport.addHandler(sensor.get());
        {
            std::lock_guard<std::mutex> lock(mutex);
            sensors[index] = sensor;
        }
        sensor->initialize();
    } catch (const std::runtime_error& error) {
        // The index counts from 0, so the second of two sensors reads "1/2", with the cause on the
        // next line.
        refuse("Could not Initialize Sensor " + std::to_string(index) + "/" + std::to_string(created) + c_lineEnd +
               error.what());
    }
}

template <class Part>
std::shared_ptr<Part> Camera::ensurePart(std::shared_ptr<Part>& slot, const char* name, Comm& transport) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A part already made is returned as it is, which keeps it from entering the handler list
        // twice.
        if (slot) return slot;
    }
    auto part = std::make_shared<Part>(*this);
    try {
        transport.addHandler(part.get());
    } catch (const std::exception& error) {
        // Turns any standard exception into the std::runtime_error that initialize() catches. The
        // slot is still empty, so a later initialisation tries again.
        refuse(std::string("Could not initialize ") + name + " " + c_lineEnd + error.what());
    }
    // The test and this store are separate holds of `mutex`; initMutex_, held by initialize(),
    // keeps a second initialisation from filling the slot in between.
    std::lock_guard<std::mutex> lock(mutex);
    slot = part;
    return part;
}

void Camera::initializeTec() {
    Comm& transport = transportOr("Could not register TEC with communicator.");
    {
        // Reset under the camera's lock, so that a status poll's readings land either before
        // (and are cleared) or after, never half-way.
        std::lock_guard<std::mutex> lock(mutex);
        // On the first run this is empty, and the block must end before ensurePart, which locks
        // `mutex` again.
        if (tec) {
            tec->setEnabled(false);
            tec->setSetpoint(0);
            tec->setCoolerPower(0);
            tec->setSensorTemperature(0);
            tec->setHeatSinkTemperature(0);
            return;
        }
    }
    // It sends nothing: its readings come from the camera's status polls.
    ensurePart(tec, "TEC", transport);
}

void Camera::initializeFW() {
    Comm& transport = transportOr("Could not register FW with communicator.");
    // Whatever the capability flags say; its outcome does not fail the initialisation.
    waitAndRelease(ensurePart(fw, "FW", transport)->initialize());
}

void Camera::initializeAO() {
    Comm& transport = transportOr("Could not register AO with communicator.");
    // The outcome is dropped here too: an exchange that ends in an error still lets initialize()
    // return true, and only a thrown std::runtime_error makes it false.
    waitAndRelease(ensurePart(ao, "AO", transport)->initialize());
}
