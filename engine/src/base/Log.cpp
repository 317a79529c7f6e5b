#include "vok/base/Log.h"

#include "InstanceCount.h"
#include "LogTarget.h"
#include "vok/base/Localfile.h"

namespace vok::base {

namespace {

// What logstream() hands out: forwards to the current target and flushes a file target after
// every write so the log survives a crash. Without a target the text is dropped.
class LogSink : public Streamable {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void* src, std::size_t size) override {
        if (!target_) return size;
        std::size_t n = target_->write(src, size);
        if (file_) file_->flush();
        return n;
    }
    bool streamIsOk() const override { return target_ ? target_->streamIsOk() : true; }
    bool eof() const override { return true; }

    Streamable* target() const { return target_; }
    void setTarget(Streamable* target) {
        target_ = target;
        file_ = dynamic_cast<Localfile*>(target);
    }

private:
    Streamable* target_ = nullptr;
    Localfile* file_ = nullptr;
};

// Never destroyed, so objects that log or die during exit still find it.
LogSink& sink() {
    static LogSink* s = new LogSink;
    return *s;
}

}  // namespace

namespace detail {

void forgetLogTarget(const Streamable* stream) {
    if (sink().target() == stream) sink().setTarget(nullptr);
}

}  // namespace detail

Streamable& logstream() { return sink(); }

Streamable& logstream(Streamable& target) {
    // Setting the sink as its own target would loop forever.
    if (&target != &sink()) sink().setTarget(&target);
    return sink();
}

void resetLogstream() { sink().setTarget(nullptr); }

Streamable& log(const char* tag, Logtype type) {
    Streamable& s = sink();
    s.writeStr(tag ? tag : "");
    s.writeStr(": ");
    if (type == LOG_WARNING) s.writeStr("WARNING: ");
    else if (type == LOG_ERROR) s.writeStr("ERROR: ");
    return s;
}

void startInstanceLogging() { detail::InstanceCount::start(); }

void endInstanceLogging() { detail::InstanceCount::end(); }

void dumpInstanceLoggingStats() {
    Streamable& s = sink();
    s << "Instance stats: " << detail::InstanceCount::allocated() << " objects allocated, "
      << detail::InstanceCount::alive() << " still alive\n";
}

long liveInstances() { return detail::InstanceCount::alive(); }

}  // namespace vok::base
