#pragma once
// Answers read from bytes, for the fuzz target of the store clients: while a
// stand-in's tape is on, each of its answers (flags, numbers, texts, counts,
// events, whether an interface or an error is there) is taken from the next
// bytes, whatever the calls before it did. Counts may exceed what the buffer
// holds (the stand-in writes no more than the buffer takes, as a library
// keeping the layer's sizes does, but reports the count it likes), texts may
// be null, long, or any bytes. A spent tape answers zeros, which is the
// ordinary answer at each point (an interface there, no error, no events).
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct TStandInTape {
  bool on = false;
  std::vector<uint8_t> bytes;
  size_t at = 0;
  // The texts answered so far stay alive until the tape is set again, as a
  // library's own strings outlive the call that gave them.
  std::deque<std::string> texts;

  void Set(const uint8_t* data, size_t size) {
    on = true;
    bytes.assign(data, data + size);
    at = 0;
    texts.clear();
  }
  uint8_t Byte() { return at < bytes.size() ? bytes[at++] : 0; }
  bool Flag() { return (Byte() & 1) != 0; }
  uint32_t Bits32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(Byte()) << (8 * i);
    return value;
  }
  int32_t Int32() { return static_cast<int32_t>(Bits32()); }
  uint64_t UInt64() { return uint64_t(Bits32()) | (uint64_t(Bits32()) << 32); }
  // Any bits, NaN and the infinities included.
  float Float() {
    const uint32_t bits = Bits32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Mostly a small count; a first byte of 0xF0 or more takes four bytes (huge
  // or negative).
  int32_t Count() {
    const uint8_t b = Byte();
    return b < 0xF0 ? int32_t(b % 24) : Int32();
  }
  // Null for 0xFF; 0xFE gives 20,000 bytes (more than a log line holds);
  // otherwise that many bytes of the tape (a NUL among them ends the text
  // early, as C strings do).
  const char* Text() {
    const uint8_t n = Byte();
    if (n == 0xFF) return nullptr;
    std::string& text = texts.emplace_back();
    if (n == 0xFE) {
      text.assign(20000, char(Byte() | 1));
    } else {
      for (uint8_t i = 0; i < n && at < bytes.size(); ++i) text.push_back(char(bytes[at++]));
    }
    return text.c_str();
  }
};
