// Sound bytes as the audio plug-in decodes them: any input either fails to open or decodes a
// bounded number of frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/fmoddrv/SndDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::vector<unsigned char>>(data, data + size);
    std::vector<short> pcm;
    int channels = 0, rate = 0;
    bool truncated = false;
    if (SND_DecodeAll(bytes, 1 << 16, pcm, channels, rate, truncated)) {
        if (channels != 1 && channels != 2) __builtin_trap();
        if (pcm.size() > (std::size_t{1} << 16) * 2) __builtin_trap();
    }
    SndDecoder stream;
    if (stream.open(bytes)) {
        short chunk[1024 * 2];
        for (int i = 0; i < 64 && stream.read(chunk, 1024) > 0; ++i) {
        }
    }
    return 0;
}
