#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "concurrency/MessageThreadMailbox.h"
#include "support/MessagePump.h"

namespace
{
using obx::concurrency::MessageThreadMailbox;

struct Counter
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> onMessageThread { true };

    std::function<void()> handler()
    {
        return [this] {
            ++runs;
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        };
    }
};
}

TEST(MessageThreadMailbox, PostsFromOtherThreadsArriveOnTheMessageThreadCoalesced)
{
    Counter counter;
    MessageThreadMailbox::Slot slot({}, counter.handler());
    std::thread audio([&] {
        for (int i = 0; i < 50; ++i)
            slot.post();
    });
    audio.join();

    // Nothing was posted to the message queue: only the mailbox's timer delivers.
    obx::test::pumpMessages();
    EXPECT_LE(counter.runs.load(), 1);

    obx::test::pumpMessagesFor(100);
    EXPECT_EQ(counter.runs.load(), 1);
    EXPECT_TRUE(counter.onMessageThread.load());
}

TEST(MessageThreadMailbox, MessageThreadPostsAreDeliveredWithoutWaitingForTheTimer)
{
    Counter counter;
    MessageThreadMailbox::Slot slot({}, counter.handler());
    slot.post();
    obx::test::pumpMessages();
    EXPECT_EQ(counter.runs.load(), 1);

    std::thread other([&] { slot.post(); });
    other.join();
    EXPECT_TRUE(slot.isWaiting());
    slot.deliverNow();
    EXPECT_EQ(counter.runs.load(), 2);
    slot.deliverNow();
    EXPECT_EQ(counter.runs.load(), 2);
}

// One owner's kinds of work share one mailbox, and so one timer: each runs for its own posts
// only, a cancelled or destroyed one never, and the mailbox lives as long as any slot does.
TEST(MessageThreadMailbox, SlotsShareOneMailboxAndRunOnlyTheirOwnWork)
{
    Counter first, second, gone;
    auto mailbox = MessageThreadMailbox::create();
    std::weak_ptr<MessageThreadMailbox> watch = mailbox;
    MessageThreadMailbox::Slot a(mailbox, first.handler());
    auto b = std::make_unique<MessageThreadMailbox::Slot>(mailbox, second.handler());
    auto c = std::make_unique<MessageThreadMailbox::Slot>(mailbox, gone.handler());
    mailbox.reset();
    EXPECT_EQ(a.getMailbox(), b->getMailbox());

    std::thread audio([&] {
        a.post();
        b->post();
        c->post();
    });
    audio.join();
    b->cancel();
    c.reset();
    obx::test::pumpMessagesFor(100);
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.runs.load(), 0);
    EXPECT_EQ(gone.runs.load(), 0);

    b.reset();
    EXPECT_FALSE(watch.expired()) << "the last slot keeps the mailbox";
}
