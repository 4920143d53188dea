#pragma once

#include <cstdint>

// Type codes of the frame. Each has a fixed underlying type so that any value read from the wire
// is a defined value of the enumeration.

// Start-of-header value; the only one in use.
enum SohType : std::uint32_t { StartOfHeader = 0xA5 };

enum HeaderType : std::uint32_t { RequestHeaderType = 0, ResponseHeaderType = 1 };

enum FooterType : std::uint32_t { NoFooterType = 0, SeqCrc16FooterType = 1 };

// The command number of a frame.
enum BodyType : std::uint32_t {
    GetCameraInfoType = 0,
    GetSensorInfoType = 1,
    GetSensorSettingsType = 2,
    SetSensorSettingsType = 3,
    GetSensorCalibrationType = 4,
    SetSensorCalibrationType = 5,
    GetCameraStatusType = 6,
    GetSubframeType = 7,
    SetSubframeType = 8,
    StartExposureType = 9,
    AbortExposureType = 10,
    ShutterControlType = 11,
    SetCoolerType = 12,
    SetFanSpeedType = 13,
    SetNetworkType = 14,
    GetNetworkType = 15,
    StartDownloadType = 16,
    FWInitType = 17,
    FWGetStatusType = 18,
    FWGotoType = 19,
    AOInitType = 20,
    AOGetStatusType = 21,
    AOGotoType = 22,
    PulseGuideType = 23,
    EchoRequestType = 24,
    PacketRequestType = 25,
    ConfigControlType = 26,
    ConfigDataUploadType = 27,
    ConfigDataDownloadType = 28,
    ReadMemoryWordType = 29,
    WriteMemoryWordType = 30,
    ReadMemoryConfigType = 31,
    WriteMemoryConfigType = 32,
    ReservedBodyType = 33,
    ErrorBodyType = 34,
    GetCameraCapabilityType = 35,
    SetSerialNumberType = 81,
    UnlockSpecialCommandsType = 158,
};
