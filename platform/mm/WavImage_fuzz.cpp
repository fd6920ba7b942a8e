// A WAV image as the sound player and the virtual devices read it.

#include "WavImage.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dict::mm::WavView v;
    if (!dict::mm::ParseWav(data, size, v))
        return 0;
    // the view stays inside the image, and its format block is whole
    if (v.data < data || v.data + v.dataLength > data + size)
        __builtin_trap();
    if (v.format.size() < 18 || v.format.size() < 18u + v.Format()->cbSize)
        __builtin_trap();
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < v.dataLength; ++i)
        sum = static_cast<uint8_t>(sum + v.data[i]);
    return 0;
}
