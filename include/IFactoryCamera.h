#pragma once

#include <array>
#include <cstdint>

#include "ConfigTypes.h"
#include "Export.h"
#include "ICamera.h"
#include "MemoryTypes.h"

namespace qv::Factory {

// The camera's factory and service operations, on top of its ordinary ones. Every camera object
// answers as one: the host treats its qv::ICamera* as a qv::Factory::IFactoryCamera*.
class QV_API IFactoryCamera : public ICamera {
public:
    // The status byte of the last flash read-status answer; 15 until one has arrived.
    enum ConfigStatus : std::uint32_t {
        NoConfigStatus = 15,
    };

    virtual IPromise* unlockFactoryFunctions() = 0;
    // Packs the colour pattern, the date code and the unit number into the serial word and writes
    // it into the camera.
    virtual IPromise* setSerial(unsigned int pattern, unsigned int date, unsigned int id) = 0;
    virtual IPromise* queryConfigStatus() = 0;
    virtual IPromise* execConfigCommand(ConfigControlCommand command, unsigned char parameter) = 0;
    virtual ConfigStatus getConfigStatus() const = 0;
    virtual IPromise* queryReadMemoryWord(ReadMemory::Query query) = 0;
    virtual std::uint16_t getReadMemoryBuffer() const = 0;
    virtual IPromise* queryConfigDataDownload(ConfigData::Query query) = 0;
    virtual IPromise* setConfigData(unsigned int address, unsigned char* data, unsigned long length) = 0;
    virtual std::array<unsigned char, 104> getConfigDataBuffer() const = 0;
    virtual IPromise* queryMemoryConfig() = 0;
    virtual IPromise* setMemoryConfig(MemoryConfig::Payload payload) = 0;
    virtual MemoryConfig::Payload getMemoryConfig() const = 0;
};

}  // namespace qv::Factory
