#include "PaceClock.h"

#include <gtest/gtest.h>

#include <future>

// A stream that runs without waiting never blocks; one that waits for an hour's block is let go
// at once when its device closes, and every later block passes without waiting.
TEST(PaceClock, WaitsOnlyWhileTheStreamKeepsTime) {
    dict::mm::PaceClock unpaced(8000, 0);
    unpaced.Pass(1u << 30);

    dict::mm::PaceClock clock(1, 1); // one byte a second
    auto waiting = std::async(std::launch::async, [&] { clock.Pass(3600); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.Interrupt();
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto after = std::async(std::launch::async, [&] { clock.Pass(3600); });
    EXPECT_EQ(after.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}
