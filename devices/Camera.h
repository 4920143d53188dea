#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IFactoryCamera.h"
#include "comm/IOHandler.h"
#include "devices/Request.h"
#include "protocol/Message.h"

class AO;
class Comm;
class FW;
class QVAPILogger;
class Sensor;
class TEC;

namespace qv::Capabilities {
// The capability flags a camera starts from, by model: a row for models 0 and 4 only. Another
// model keeps the flags that earlier answers stored.
extern const std::map<qv::ICamera::Model, std::map<qv::ICamera::Capability, bool>> c_defaultCapabilities;
}  // namespace qv::Capabilities

// One field of the serial word (bit 0 the least significant).
struct SerialField {
    unsigned shift;
    unsigned width;
    constexpr std::uint32_t mask() const { return (1u << width) - 1u; }
    constexpr std::uint32_t of(std::uint32_t word) const { return (word >> shift) & mask(); }
    constexpr std::uint32_t into(std::uint32_t value) const { return (value & mask()) << shift; }
};

// The layout of the serial word, which both composes the serial text and is written into the
// camera's flash. Bits 12 and 13 are read by nobody.
struct SerialWord {
    static constexpr SerialField year{25, 7};  // two digits, year modulo 100
    static constexpr SerialField month{21, 4};
    static constexpr SerialField day{16, 5};
    static constexpr SerialField pattern{14, 2};  // colour pattern of the sensor
    static constexpr SerialField unit{0, 12};
    // A word with every bit set reads as colour pattern 0, whatever bits 14 and 15 hold.
    static constexpr std::uint32_t c_unset = 0xFFFFFFFFu;
};

// One discovered camera. It keeps what the camera last reported, builds and queues its own
// requests, takes the responses of its own endpoint, owns its parts (sensors, cooler, filter wheel,
// adaptive-optics unit) and lends them its transport, its endpoint and its logger, and writes the
// trace lines of its own and its parts' exchanges.
//
// Threads and locks: host threads call every public operation; responses are handled on the
// transport's threads (an I/O-pool or listen thread for the network, the exchange thread for USB).
// Lock order: the initialisation lock, then a device's queue mutex, then `mutex`, then a part's
// own mutex. `mutex` is never held while a request is queued, sent or waited for. The logger
// pointer has a lock of its own, taken alone, so that any thread may log while it holds `mutex`.
// The initialisation lock keeps the initialisations of one camera (the gateway's and the host's)
// one after the other; it is held through their waits, and no response path takes it.
//
// Out of service: a camera that leaves the gateway's list is retired rather than destroyed, so
// that the pointers the host holds to it and to its parts stay valid until deleteGateway. From
// then on every request of the camera and its parts is refused before anything is queued, and
// the connection getters answer as for a camera without a connection; found again, the camera
// takes its own transport back into service. A sensor that an initialisation replaces goes out of
// service for good in the same way, alone.
class Camera : public qv::Factory::IFactoryCamera, public IOHandler {
public:
    // Has no value of its own beyond the initial 2; nothing gives it a meaning.
    enum CameraType : std::uint32_t {};

    // Whether a refusal is logged at ERROR through the camera's logger before it is thrown.
    enum class Refusal { Logged, Silent };

    Camera();
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // qv::ICamera, in its slot order.
    bool initialize() override;
    qv::IPromise* queryInfo() override;
    qv::IPromise* queryStatus() override;
    qv::IPromise* queryNetworkSettings() override;
    qv::IPromise* queryCapability(qv::ICamera::Capability capability) override;
    qv::IPromise* pulseGuide(qv::EPulseGuideDirection direction, unsigned int duration, bool abort) override;
    qv::IPromise* setNetworkSettings(qv::TNetworkSettings const& settings) override;
    qv::ICamera::Info getInfo() const override;
    void getSerial(char* buffer, unsigned long& length) const override;
    std::uint32_t getConnectionType() const override;
    void getConnectionInfo(char* buffer, unsigned long& length) const override;
    qv::ICamera::Status getStatus() const override;
    bool getCapability(qv::ICamera::Capability capability) const override;
    qv::TNetworkSettings getNetworkSettings() const override;
    qv::ISensor* getSensor(unsigned int index) const override;
    qv::ITEC* getTEC() const override;
    qv::IAO* getAO() const override;
    qv::IFW* getFW() const override;

    // qv::Factory::IFactoryCamera, in its slot order.
    qv::IPromise* unlockFactoryFunctions() override;
    qv::IPromise* setSerial(unsigned int pattern, unsigned int date, unsigned int id) override;
    qv::IPromise* queryConfigStatus() override;
    qv::IPromise* execConfigCommand(qv::ConfigControlCommand command, unsigned char parameter) override;
    ConfigStatus getConfigStatus() const override;
    qv::IPromise* queryReadMemoryWord(qv::ReadMemory::Query query) override;
    std::uint16_t getReadMemoryBuffer() const override;
    qv::IPromise* queryConfigDataDownload(qv::ConfigData::Query query) override;
    qv::IPromise* setConfigData(unsigned int address, unsigned char* data, unsigned long length) override;
    std::array<unsigned char, 104> getConfigDataBuffer() const override;
    qv::IPromise* queryMemoryConfig() override;
    qv::IPromise* setMemoryConfig(qv::MemoryConfig::Payload payload) override;
    qv::MemoryConfig::Payload getMemoryConfig() const override;

    // IOHandler.
    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    // Set-up by the gateway, in this order, right after construction.
    void setCameraInfo(qv::ICamera::Info cameraInfo);
    void setEndpoint(std::shared_ptr<Endpoint> cameraEndpoint);
    // Stores the transport and enters the camera in its handler list.
    void setComm(std::shared_ptr<Comm> transport);

    // Set-up that nothing in the library itself calls.
    // Takes ownership of `transport` without entering the camera in its handler list.
    void setComm(Comm* transport);
    void setCameraStatus(qv::ICamera::Status cameraStatus);
    void setCameraType(CameraType type);
    CameraType getCameraType() const;
    void setState(qv::ICamera::State newState);
    // Replaces the sensor list (the camera's own list is left as it is). Sensors that leave the
    // list are retired as on a re-initialisation.
    void setSensors(const std::vector<std::shared_ptr<Sensor>>& newSensors);
    // Stores `sensor` at `index`, taking ownership of it; "Invalid sensor provided." (logged)
    // when it is null or no Sensor, std::out_of_range when `index` is beyond the sensor list. On
    // a refusal the caller keeps the sensor.
    void setSensor(unsigned int index, qv::ISensor* sensor);

    // The logger that the camera and all its parts write to; empty until the gateway hands the
    // camera its logger, and while it is empty nothing is logged.
    std::shared_ptr<QVAPILogger> getLogger() const;
    void setLogger(std::shared_ptr<QVAPILogger> cameraLogger);
    // Logs `text` at ERROR when the camera has a logger.
    void logError(const std::string& text) const;
    // Logs `text` at ERROR when asked to and the camera has a logger, then throws it as a
    // std::runtime_error.
    [[noreturn]] void refuse(const std::string& text, Refusal refusal = Refusal::Logged) const;

    // A copy of the endpoint; empty before the gateway has set it.
    std::shared_ptr<Endpoint> getEndpoint() const;
    // Stamps `request` for the camera's endpoint (sequence number and CRC over the network, the
    // expected response length over USB) under the camera's lock, so that requests of several
    // threads take distinct sequence numbers from the one endpoint, and returns the endpoint.
    // Refuses with "Camera has no valid endpoint." when there is none, logged as `refusal` says;
    // the request of a `sensor` that a re-initialisation replaced is refused with
    // c_sensorReplaced, as a retired camera's is with its reason.
    std::shared_ptr<Endpoint> stampRequest(Message& request, Refusal refusal, const Sensor* sensor = nullptr) const;
    std::shared_ptr<Comm> getComm() const;
    // The transport, which outlives every part of the camera. "No comm present." (logged) when
    // there is none.
    Comm* getCommRef() const;

    // The sensor list, index = sensor id. The reference is the camera's own list: copy it under
    // no lock only while no initialisation runs.
    const std::vector<std::shared_ptr<Sensor>>& getSensors() const;
    // A copy of the sensor list taken under the camera's lock, for readers on other threads.
    std::vector<std::shared_ptr<Sensor>> copySensors() const;

    // The trace lines of the camera's and its parts' exchanges ("Sending request: ",
    // "Receiving response: "), never for status polls, nothing without a logger.
    void logRequest(std::shared_ptr<Message> request) const;
    void logResponse(Message const& response) const;

    // Takes the camera out of service for `reason`: every request of the camera and its parts is
    // refused with `reason` from now on, whatever was queued or in flight ends with it, the
    // transport closes, and the downloads and FITS writers end. Once only; call it holding no
    // lock of the camera.
    void retire(const std::string& reason);
    // Puts a retired camera found again at `found` back into service, with `reported` as its
    // information record: the transport opens again, for the new connection.
    void reinstate(qv::ICamera::Info reported, std::shared_ptr<Endpoint> found);
    // Why a camera that left the gateway's list refuses what it is asked.
    static constexpr const char* c_leftGateway = "The camera has left the gateway.";
    // Why a sensor that an initialisation replaced refuses what it is asked.
    static constexpr const char* c_sensorReplaced = "The sensor has been replaced by the camera's initialisation.";

    // Whether the camera failed to answer an information query: true means it did not answer.
    bool checkConnection();

    // The serial text: brand code, chip text of sensor 0, colour letter, "-", date digits, unit
    // number digits. Never throws: a piece that cannot be made turns the text into "ERROR " and
    // the reason (logged). Composed from a copy of the information record and the sensor list
    // taken under `mutex`; it then takes sensor 0's lock, so call it holding neither.
    std::string getSerialString() const;
    // The pieces of the serial text. Each refuses (logged, thrown) what it cannot name.
    std::string getModelName() const;
    std::string getSensorModelName(unsigned int index) const;
    std::string getColorCode() const;
    std::string getSerialDateString() const;
    std::string getSerialIdString() const;

    // Stores the status byte of a flash read-status answer.
    void setConfigStatusInternal(ConfigStatus newStatus);

    // Whether `sender` is the camera's endpoint (false while the camera has none): the first test
    // of every response handler of the camera and its parts.
    bool isThisCamera(const std::shared_ptr<Endpoint>& sender) const;

    // The response's body as `Body`. A body that is missing or of another class fails the
    // exchange: `text` is logged at ERROR and thrown, and the response dispatch turns it into the
    // promise's error.
    template <class Body>
    const Body& bodyOf(Message const& response, const std::string& text = c_invalidStructure) const {
        const auto* body = dynamic_cast<const Body*>(response.getBody().get());
        if (body == nullptr) refuse(text);
        return *body;
    }
    static constexpr const char* c_invalidStructure = "Invalid message structure.";

    // The body of `request` to fill, as `Body`. The body factory makes one for every request the
    // camera and its parts send, so a missing one is refused with "Could not generate request
    // body" (logged).
    template <class Body>
    Body& bodyToFill(const Request& request) const {
        auto* body = request.body<Body>();
        if (body == nullptr) refuse("Could not generate request body");
        return *body;
    }

    // Hands `device`'s first context that is neither sent nor handled to `transport`, then traces
    // its request: the sending step that the camera and every part share. Called by the device's
    // queue with the queue's mutex held; over USB the exchange, response handling included, has
    // ended when the transport returns, so its response is traced before its request.
    void sendNext(IOHandler& device, Comm& transport) const;

    // The response handlers, each true when it took the response.
    bool onGetCameraInfo(Message const& response, const std::shared_ptr<Endpoint>& sender);
    bool onGetCameraStatus(Message const& response, const std::shared_ptr<Endpoint>& sender);
    bool onGetCapability(Message const& response, const std::shared_ptr<Endpoint>& sender,
                         const std::shared_ptr<MessageContext>& context = nullptr);
    bool onGetNetwork(Message const& response, const std::shared_ptr<Endpoint>& sender);

protected:
    // An acknowledgement with an empty body: taken when it comes from the camera's endpoint.
    bool onEmptyResponse(const std::shared_ptr<Endpoint>& sender) const;
    // The factory answers. A body that is missing or of another class is not taken.
    bool onConfigControlResponse(Message const& response, std::shared_ptr<Endpoint> sender,
                                 std::shared_ptr<MessageContext> context);
    bool onConfigDataDownload(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onReadMemoryWord(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onReadMemoryConfig(Message const& response, std::shared_ptr<Endpoint> sender,
                            std::shared_ptr<MessageContext> context);

    // The part steps of initialize(), each refusing with a std::runtime_error. Sensors are
    // re-initialised in place while their count stays; otherwise the old ones go out of service
    // (their requests are refused, they leave the transport, their downloads are cancelled) and
    // are kept (retiredSensors) until the camera goes, so that a pointer the host holds stays
    // valid. The cooler is reset in place; the wheel and the adaptive-optics unit are made once
    // and initialised every time.
    void initializeSensors(unsigned long count);
    void initializeTec();
    void initializeFW();
    void initializeAO();

    // The camera's own requests, by the one recipe: a request (and response template) of `type`
    // on the camera's transport ("No comm present." without one), and its queueing once the body
    // is filled.
    Request makeRequest(BodyType type) const;
    qv::IPromise* queueRequest(const Request& request, MessagePriority priority, std::string name);
    // The trace line of a request or response: `verb` + body-type name + where it goes or comes
    // from, written to `log`, the logger that its data line goes to as well.
    void trace(QVAPILogger& log, const char* verb, const char* portLabel, const char* addressLabel,
               BodyType type) const;

    qv::ICamera::State state = StateConstructed;
    CameraType cameraType = static_cast<CameraType>(2);
    qv::ICamera::Info info;
    std::vector<std::shared_ptr<Sensor>> sensors;
    qv::ICamera::Status status;
    qv::TNetworkSettings networkSettings;
    std::array<unsigned char, 104> configDataBuffer{};
    std::uint16_t readMemoryBuffer = 0;
    qv::MemoryConfig::Payload memoryConfig;
    std::shared_ptr<TEC> tec;
    std::shared_ptr<FW> fw;
    std::shared_ptr<AO> ao;
    std::shared_ptr<Comm> comm;
    std::shared_ptr<Endpoint> endpoint;
    ConfigStatus configStatus = NoConfigStatus;
    std::map<qv::ICamera::Capability, bool> capabilities;
    mutable std::mutex mutex;

private:
    // What the serial text is made of, copied under `mutex`.
    struct SerialSource {
        qv::ICamera::Info info;
        std::vector<std::shared_ptr<Sensor>> sensors;
    };
    SerialSource serialSource() const;
    // Sensors that left the sensor list go out of service in two steps. In the same hold of
    // `mutex` as they leave it, they join retiredSensors, from where their requests are refused;
    // then, holding no lock of the camera, they leave the transport's handler list and their
    // downloads end. They are kept for the host's pointers.
    void setAsideLocked(const std::vector<std::shared_ptr<Sensor>>& replaced);
    void retireSensors(const std::vector<std::shared_ptr<Sensor>>& replaced);
    // Ends with `error` every exchange still queued on the camera and its parts, sensors that a
    // re-initialisation replaced included.
    void failEveryQueue(const std::exception_ptr& error);
    // The camera's parts as queues, and its sensors, current and replaced, copied under `mutex`.
    std::vector<std::shared_ptr<IOHandler>> partQueues() const;
    std::vector<std::shared_ptr<Sensor>> everySensor() const;
    // The endpoint, or none while the camera is retired: what the connection getters answer by.
    std::shared_ptr<Endpoint> connectedEndpoint() const;
    std::string composeSerial(const SerialSource& source) const;
    std::string brandOf(const qv::ICamera::Info& record) const;
    std::string chipOf(const SerialSource& source, unsigned int index) const;
    std::string colourOf(const qv::ICamera::Info& record) const;

    // The common part of the factory data answers: taken only from the camera's endpoint with a
    // body of class `Body`, which `store` copies into a record under `mutex`.
    template <class Body, class Store>
    bool storeAnswer(Message const& response, const std::shared_ptr<Endpoint>& sender, Store store);

    // The transport, which outlives every part of the camera; `refusal` (logged, thrown) when
    // there is none.
    Comm& transportOr(const char* refusal) const;
    // The part in `slot`, made and entered in the transport's handler list the first time.
    template <class Part>
    std::shared_ptr<Part> ensurePart(std::shared_ptr<Part>& slot, const char* name, Comm& transport);
    // Sensor `index` made, registered, stored and initialised; "Could not Initialize Sensor ..."
    // when one of the last three fails.
    void createSensor(unsigned index, unsigned created, qv::ICamera::Model model, Comm& transport);

    std::mutex initMutex_;
    mutable std::mutex loggerMutex_;  // over `logger` only; taken alone
    std::shared_ptr<QVAPILogger> logger;
    // Sensors that a re-initialisation replaced: out of service, kept for the host's pointers.
    // Guarded by `mutex`; declared last so that they go first, after the destructor has closed
    // the transport.
    std::vector<std::shared_ptr<Sensor>> retiredSensors;
    // Why the camera is out of service; empty while it is in service. Guarded by `mutex`.
    std::string retiredFor_;
};
