/*
 * Implements shared text and block I/O on top of each stream's raw read and write: string writing,
 * delimiter and line reading, size-bounded whole-stream reads, and number formatting through
 * operator<<. Seekable LocalStreamable streams get a faster delimiter search that reads in blocks
 * and seeks back. MemStreamable keeps its bytes in a vector with a position that writes may
 * extend. Every Streamable detaches itself from the log when destroyed, so the log sink never
 * writes through a dangling pointer.
 */
#include "vok/base/Streamable.h"

#include "LogTarget.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <sstream>

namespace vok::base {

namespace {

// Reads up to and including delim into out (delim not stored). Seekable streams read in blocks
// and step back to just after the delimiter; others read byte by byte. Returns the number of
// bytes consumed.
std::size_t readUntil(Streamable& s, std::string& out, char delim) {
    std::size_t consumed = 0;
    if (auto* local = dynamic_cast<LocalStreamable*>(&s)) {
        char block[512];
        for (;;) {
            std::uint64_t start = local->tell();
            std::size_t n = local->read(block, sizeof block);
            if (n == 0) break;
            const void* hit = std::memchr(block, delim, n);
            if (hit) {
                std::size_t len = static_cast<const char*>(hit) - block;
                out.append(block, len);
                consumed += len + 1;
                // Rewinds to just past the delimiter so the next read starts there; e.g. start 100
                // with the delimiter at block offset 7 seeks to 108 and adds 8 to consumed.
                local->seek(start + len + 1);
                break;
            }
            out.append(block, n);
            consumed += n;
        }
        return consumed;
    }
    char c;
    // A stream that cannot seek cannot give bytes back, so it reads one byte at a time to stop
    // exactly after the delimiter.
    while (s.read(&c, 1) == 1) {
        ++consumed;
        if (c == delim) break;
        out += c;
    }
    return consumed;
}

}  // namespace

// Runs for every stream type, so destroying the current log target first clears it from the sink.
Streamable::~Streamable() { detail::forgetLogTarget(this); }

void Streamable::writeStr(const char* text) {
    if (text) write(text, std::strlen(text));
}

void Streamable::writeStr(const String& text) { write(text.cstr(), text.length()); }

void Streamable::writeStr(const std::string& text) { write(text.data(), text.size()); }

bool Streamable::readStr(String& out, char delim) {
    std::string text;
    std::size_t consumed = 0;
    // A zero delimiter means read to the end of the stream.
    if (delim == 0) {
        char block[4096];
        std::size_t n;
        while ((n = read(block, sizeof block)) > 0) {
            text.append(block, n);
            consumed += n;
        }
    } else {
        consumed = readUntil(*this, text, delim);
    }
    out = std::move(text);
    // Returns false only when nothing was consumed; a lone delimiter counts as one byte, so an
    // empty field still returns true.
    return consumed > 0;
}

bool Streamable::readLine(std::string& out) {
    out.clear();
    if (readUntil(*this, out, '\n') == 0) return false;
    // Drops a trailing carriage return so CRLF text yields the same lines as LF text.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

namespace {

template <class Bytes>
bool readBlocks(Streamable& in, std::size_t maxBytes, Bytes& out) {
    char block[65536];
    std::size_t n;
    while ((n = in.read(block, sizeof block)) > 0) {
        // Fails before appending a block that would push out past maxBytes, leaving out with what
        // it held before plus the blocks already read; e.g. maxBytes 100000 fails on the second
        // 65536-byte block.
        if (out.size() + n > maxBytes) return false;
        out.insert(out.end(), block, block + n);
    }
    return true;
}

}  // namespace

bool readStream(Streamable& in, std::size_t maxBytes, std::vector<unsigned char>& out) {
    return readBlocks(in, maxBytes, out);
}

bool readStream(Streamable& in, std::size_t maxBytes, std::string& out) { return readBlocks(in, maxBytes, out); }

std::vector<unsigned char> LocalStreamable::readAll() {
    std::vector<unsigned char> out;
    std::uint64_t total = size(), pos = tell();
    // Reserves the remaining bytes only when size() is past the current position; the loop still
    // reads until read returns 0.
    if (total > pos) out.reserve(static_cast<std::size_t>(total - pos));
    unsigned char block[8192];
    std::size_t n;
    while ((n = read(block, sizeof block)) > 0) out.insert(out.end(), block, block + n);
    return out;
}

MemStreamable::MemStreamable(const void* data, std::size_t size) {
    if (data && size) {
        auto* p = static_cast<const unsigned char*>(data);
        data_.assign(p, p + size);
    }
}

MemStreamable::MemStreamable(std::vector<unsigned char> data) : data_(std::move(data)) {}

std::size_t MemStreamable::read(void* dest, std::size_t size) {
    // Reading at or past the end, or into a null buffer, yields 0 bytes.
    if (pos_ >= data_.size() || !dest) return 0;
    std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(dest, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t MemStreamable::write(const void* src, std::size_t size) {
    if (!src || size == 0) return 0;
    // Writing past the end grows the buffer to fit; e.g. pos_ 8 and size 4 on 10 bytes resizes to
    // 12.
    if (pos_ + size > data_.size()) data_.resize(pos_ + size);
    std::memcpy(data_.data() + pos_, src, size);
    pos_ += size;
    return size;
}

bool MemStreamable::seek(std::uint64_t pos) {
    // Seeking exactly to the size is allowed and puts the position at the end of the data.
    if (pos > data_.size()) return false;
    pos_ = static_cast<std::size_t>(pos);
    return true;
}

Streamable& operator<<(Streamable& s, int value) { s.writeStr(std::to_string(value)); return s; }
Streamable& operator<<(Streamable& s, unsigned value) { s.writeStr(std::to_string(value)); return s; }
Streamable& operator<<(Streamable& s, long value) { s.writeStr(std::to_string(value)); return s; }
Streamable& operator<<(Streamable& s, unsigned long value) { s.writeStr(std::to_string(value)); return s; }
Streamable& operator<<(Streamable& s, long long value) { s.writeStr(std::to_string(value)); return s; }
Streamable& operator<<(Streamable& s, unsigned long long value) { s.writeStr(std::to_string(value)); return s; }

Streamable& operator<<(Streamable& s, double value) {
    std::ostringstream os;
    // The classic locale keeps the decimal point a '.' whatever the global locale is.
    os.imbue(std::locale::classic());
    os << value;
    s.writeStr(os.str());
    return s;
}

Streamable& operator<<(Streamable& s, const char* text) { s.writeStr(text); return s; }
Streamable& operator<<(Streamable& s, const String& text) { s.writeStr(text); return s; }
Streamable& operator<<(Streamable& s, const std::string& text) { s.writeStr(text); return s; }

}  // namespace vok::base
