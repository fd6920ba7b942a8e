#pragma once
// Recording from a modem's wave input as a line application does, for tests: one buffer through
// the multimedia layer's wave-in functions, filled while the far end speaks.

#include "platform/mm/MmSystem.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace dict::linesim {

// Records `samples` 16-bit samples from an open wave input (opened with CALLBACK_NULL) into one
// buffer, running `during` meanwhile on a thread of its own (the far end speaking), and closes the
// input. Empty when the buffer could not be given to the device or did not fill within timeoutMs.
std::vector<int16_t> RecordBlock(HWAVEIN wi, size_t samples, int timeoutMs,
                                 const std::function<void()>& during = {});
} // namespace dict::linesim
