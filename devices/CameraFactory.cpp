#include "devices/Camera.h"

#include <stdexcept>

namespace {

[[noreturn]] void notBuiltYet() { throw std::logic_error("The method or operation is not implemented."); }

}  // namespace

qv::IPromise* Camera::unlockFactoryFunctions() { notBuiltYet(); }
qv::IPromise* Camera::setSerial(unsigned int, unsigned int, unsigned int) { notBuiltYet(); }
qv::IPromise* Camera::queryConfigStatus() { notBuiltYet(); }
qv::IPromise* Camera::execConfigCommand(qv::ConfigControlCommand, unsigned char) { notBuiltYet(); }
qv::Factory::IFactoryCamera::ConfigStatus Camera::getConfigStatus() const { notBuiltYet(); }
qv::IPromise* Camera::queryReadMemoryWord(qv::ReadMemory::Query) { notBuiltYet(); }
std::uint16_t Camera::getReadMemoryBuffer() const { notBuiltYet(); }
qv::IPromise* Camera::queryConfigDataDownload(qv::ConfigData::Query) { notBuiltYet(); }
qv::IPromise* Camera::setConfigData(unsigned int, unsigned char*, unsigned long) { notBuiltYet(); }
std::array<unsigned char, 104> Camera::getConfigDataBuffer() const { notBuiltYet(); }
qv::IPromise* Camera::queryMemoryConfig() { notBuiltYet(); }
qv::IPromise* Camera::setMemoryConfig(qv::MemoryConfig::Payload) { notBuiltYet(); }
qv::MemoryConfig::Payload Camera::getMemoryConfig() const { notBuiltYet(); }
