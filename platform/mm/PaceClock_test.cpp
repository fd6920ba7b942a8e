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

// A stop cuts the wait for a period short: the wait ends at once with the whole frames the time since
// the start has brought (none yet here), the cut holds for a wait that starts after it until it is
// taken back, and later periods are paced again.
TEST(PaceClock, ACutEndsTheWaitWithWhatThePeriodHasTaken) {
    dict::mm::PaceClock clock(1, 1); // one byte a second
    auto waiting = std::async(std::launch::async, [&] { return clock.Await(3600, 2); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.Cut();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0u);

    auto next = std::async(std::launch::async, [&] { return clock.Await(3600, 2); });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(next.get(), 0u);

    clock.Uncut();
    clock.Credit(4);
    EXPECT_EQ(clock.Await(4, 2), 4u) << "credited bytes pass without a wait";
    auto paced = std::async(std::launch::async, [&] { return clock.Await(3600, 2); });
    EXPECT_EQ(paced.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.Interrupt();
    ASSERT_EQ(paced.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(paced.get(), 3600u) << "a close lets the whole period pass";
}
