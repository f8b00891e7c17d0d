#include <gtest/gtest.h>

#include "look/BvLook.h"

#include <atomic>
#include <thread>

using cmn::BvLook;

// Holders on two threads race the spin-locked holder: while the message thread holds the look
// they all see that one object; while it comes and goes they see it or nothing, never another.
TEST(SharedLookConcurrency, HoldersRacedFromTwoThreads)
{
    auto held = BvLook::acquireSharedLook();
    std::atomic<int> mismatches { 0 };
    auto whileHeld = [&] {
        for (int i = 0; i < 2000; ++i)
        {
            auto look = BvLook::getSharedInstance();
            if (look.get() != held.get() || BvLook::getSharedLook() != held.get())
                ++mismatches;
        }
    };
    std::thread a(whileHeld), b(whileHeld);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
    held.reset();

    std::atomic<bool> done { false };
    std::atomic<int> seen { 0 };
    auto peek = [&] {
        while (! done.load())
            if (BvLook::getSharedLook() != nullptr)
                ++seen;
    };
    std::thread c(peek), d(peek);
    for (int i = 0; i < 20; ++i)
    {
        auto look = BvLook::acquireSharedLook();
        EXPECT_EQ(BvLook::getSharedInstance(), look);
        std::this_thread::yield();
    }
    done = true;
    c.join();
    d.join();
    EXPECT_EQ(BvLook::getSharedLook(), nullptr);
}
