// Byte streams: the base of files, memory streams and the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vok/base/String.h"

namespace vok::base {

class Streamable {
public:
    // A stream that is the log target detaches itself from the log when destroyed.
    virtual ~Streamable();

    // Reads up to size bytes; returns the number read (0 at the end or on error).
    virtual std::size_t read(void* dest, std::size_t size) = 0;
    // Writes size bytes; returns the number written.
    virtual std::size_t write(const void* src, std::size_t size) = 0;
    virtual bool streamIsOk() const = 0;
    virtual bool eof() const = 0;

    void writeStr(const char* text);
    void writeStr(const String& text);
    void writeStr(const std::string& text);

    // Reads until delim (not stored) or the end; delim 0 reads all remaining text.
    // Returns false when nothing could be read.
    bool readStr(String& out, char delim);
    // Reads one line without its line feed (a carriage return before it is dropped too).
    bool readLine(std::string& out);
};

// Appends the rest of the stream to out in blocks. False, with out holding what was read so far,
// when the stream holds more than maxBytes: a caller's cap on what one file may cost in memory.
bool readStream(Streamable& in, std::size_t maxBytes, std::vector<unsigned char>& out);
bool readStream(Streamable& in, std::size_t maxBytes, std::string& out);

// A stream with a known size and a position: files and memory.
class LocalStreamable : public Streamable {
public:
    virtual std::uint64_t size() const = 0;
    virtual std::uint64_t tell() const = 0;
    virtual bool seek(std::uint64_t pos) = 0;

    // Reads everything from the current position to the end.
    std::vector<unsigned char> readAll();
};

// An in-memory stream, readable and writable.
class MemStreamable : public LocalStreamable {
public:
    MemStreamable() = default;
    MemStreamable(const void* data, std::size_t size);
    explicit MemStreamable(std::vector<unsigned char> data);

    std::size_t read(void* dest, std::size_t size) override;
    std::size_t write(const void* src, std::size_t size) override;
    bool streamIsOk() const override { return true; }
    bool eof() const override { return pos_ >= data_.size(); }
    std::uint64_t size() const override { return data_.size(); }
    std::uint64_t tell() const override { return pos_; }
    bool seek(std::uint64_t pos) override;

    const std::vector<unsigned char>& data() const { return data_; }

private:
    std::vector<unsigned char> data_;
    std::size_t pos_ = 0;
};

Streamable& operator<<(Streamable& s, int value);
Streamable& operator<<(Streamable& s, unsigned value);
Streamable& operator<<(Streamable& s, long value);
Streamable& operator<<(Streamable& s, unsigned long value);
Streamable& operator<<(Streamable& s, long long value);
Streamable& operator<<(Streamable& s, unsigned long long value);
Streamable& operator<<(Streamable& s, double value);
Streamable& operator<<(Streamable& s, const char* text);
Streamable& operator<<(Streamable& s, const String& text);
Streamable& operator<<(Streamable& s, const std::string& text);

}  // namespace vok::base
