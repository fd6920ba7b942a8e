#pragma once
// The USB ids of the foot pedals the pedal libraries open: the USB pedal by vendor and product,
// the foot switch by vendor (any product of it).

namespace dict::vendor {
constexpr unsigned short kPedalVendor = 0x05F3;
constexpr unsigned short kPedalProduct = 0x00FF;
constexpr unsigned short kSwitchVendor = 0x07B4;
} // namespace dict::vendor
