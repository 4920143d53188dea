#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_protocol: well-formed frames of several body types, each
behind the selector byte that picks its type, footer and firmware revision."""
import os
import struct

TYPES = list(range(36)) + [81, 158]
REVISIONS = [1, 12, 13, 255]
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def selector(body_type, footer, revision=1):
    return TYPES.index(body_type) + 38 * footer + 76 * REVISIONS.index(revision)


def frame(body_type, body, response, footer, sequence=1, status=0):
    if response:
        header = struct.pack("<BBBBBBI", 0xA5, body_type, 1, footer, status, 0, len(body))
    else:
        header = struct.pack("<BBBBBI", 0xA5, body_type, 0, footer, 0, len(body))
    raw = header + body
    if footer:
        raw += bytes([sequence]) + struct.pack("<H", crc16(raw + bytes([sequence])))
    return raw


def seed(name, body_type, body, response, footer=1, revision=1, status=0):
    data = bytes([selector(body_type, footer, revision)]) + frame(body_type, body, response, footer, status=status)
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def main():
    os.makedirs(HERE, exist_ok=True)
    info = bytes([2]) + struct.pack("<HHBBBffBBbbBBff", 2750, 2200, 2, 1, 1, 4.54, 4.54, 1, 0, -10, 30, 4, 8, 0.5, 0.001)
    seed("sensor_info_response", 1, info, True)
    seed("sensor_setting_request", 2, bytes([4]), False)
    seed("sensor_setting_response", 3, bytes([1, 0x90, 0x01]), True)
    seed("calibration_query_usb", 4, bytes([0xFF]), False, footer=0)
    seed("calibration_response", 4, bytes([10, 2, 1, 2, 3, 4]) + struct.pack("<HHHHf", 256, 512, 768, 1024, 1.75), True)
    seed("calibration_change", 5, bytes([10, 2, 1, 2, 3, 4]) + struct.pack("<HHHHf?", 256, 512, 768, 1024, 1.0, True), False)
    seed("subframe_response", 7, struct.pack("<HHHHBB", 100, 50, 640, 480, 2, 2), True)
    seed("subframe_change", 8, struct.pack("<HHHHBB", 100, 50, 640, 480, 2, 2), False)
    seed("start_exposure", 9, struct.pack("<fBB", 2.5, 5, 2), False)
    seed("shutter_control", 11, bytes([3]), False)
    seed("start_download_response", 16, struct.pack("<HHfIf", 2000, 3000, 1.0, 512, 10.0), True)
    seed("packet_response", 25, struct.pack("<H8H", 7, *range(100, 108)), True)
    seed("packet_response_usb", 25, struct.pack("<H5H", 8, *range(5)), True, footer=0)
    seed("packet_request", 25, struct.pack("<H3H", 3, 3, 7, 9) + bytes(994), False)
    seed("read_memory_word", 29, bytes([42]), False)
    seed("read_memory_word_response", 29, struct.pack("<H", 0x1234), True)
    seed("write_memory_word", 30, struct.pack("<BH", 5, 258), False)
    seed("memory_config_response_rev13", 31, bytes(range(64)), True, revision=13)
    seed("memory_config_response_rev1", 31, bytes(range(32)), True)
    seed("memory_config_write_rev1", 32, bytes(range(32)) + bytes(96), False)
    seed("camera_info_response", 0, bytes(range(1, 11)), True)
    seed("camera_status_busy", 6, bytes(range(12)), True, status=0x81)
    seed("abort_exposure", 10, b"", False)
    seed("echo", 24, b"hello", True)


if __name__ == "__main__":
    main()
