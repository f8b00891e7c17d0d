#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace obx::concurrency
{
// Work that any thread, the audio thread included, leaves for the message thread, for everything
// one processor instance owns (its stages included): each kind of work has a slot with a flag,
// and one timer per mailbox picks up the flags. Posting a message allocates and takes a lock on
// Linux, so only the message thread posts (and so is served at once); other threads only raise
// flags, which the timer turns into deliveries within its interval.
//
// A slot keeps its mailbox alive, so a stage that outlives its processor (a view holds it) still
// gets its work delivered.
class MessageThreadMailbox final
    : private juce::AsyncUpdater
    , private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 10;

    class Slot;

    static std::shared_ptr<MessageThreadMailbox> create()
    {
        return std::shared_ptr<MessageThreadMailbox>(new MessageThreadMailbox());
    }

    ~MessageThreadMailbox() override
    {
        stopTimer();
        cancelPendingUpdate();
    }

    MessageThreadMailbox(const MessageThreadMailbox&) = delete;
    MessageThreadMailbox& operator=(const MessageThreadMailbox&) = delete;

    // Message thread: runs the work of every slot that has some waiting.
    void deliverAll()
    {
        const juce::ScopedLock guard(slotsLock);
        // By index: a handler may add or remove slots (the lock is re-entrant).
        for (int i = 0; i < slots.size(); ++i)
            deliver(*slots.getUnchecked(i));
    }

    // Whether the caller is the message thread. Lock-free once a mailbox has seen that thread
    // (the audio thread may ask); until then JUCE is asked, once per call, and its answer kept.
    static bool isKnownMessageThread() noexcept
    {
        const auto current = juce::Thread::getCurrentThreadId();
        const auto id = messageThreadId().load(std::memory_order_acquire);
        if (id != nullptr)
            return id == current;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return false;
        messageThreadId().store(current, std::memory_order_release);
        return true;
    }

private:
    MessageThreadMailbox()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            messageThreadId().store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
        startTimer(pollIntervalMs);
    }

    // JUCE's own message-thread check takes a mutex, so the timer, which always runs on the
    // message thread, records that thread's id for a lock-free comparison.
    static std::atomic<juce::Thread::ThreadID>& messageThreadId() noexcept
    {
        static std::atomic<juce::Thread::ThreadID> id { nullptr };
        return id;
    }

    // Turns other threads' flags into one message rather than delivering here, so that work the
    // message thread marks meanwhile is served in the same delivery.
    void timerCallback() override
    {
        messageThreadId().store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
        if (anyPosted.exchange(false, std::memory_order_acq_rel))
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { deliverAll(); }

    void posted() noexcept
    {
        if (isKnownMessageThread())
            triggerAsyncUpdate();
        else
            anyPosted.store(true, std::memory_order_release);
    }

    inline void deliver(Slot& slot);

    juce::CriticalSection slotsLock; // held while work runs, and while slots come and go
    juce::Array<Slot*> slots;
    std::atomic<bool> anyPosted { false };
};

// One kind of work of one owner. Its handler runs on the message thread, once for any number of
// posts made before it runs.
class MessageThreadMailbox::Slot final
{
public:
    // A null mailbox gives the slot a mailbox of its own (an owner used on its own).
    Slot(std::shared_ptr<MessageThreadMailbox> mailboxToUse, std::function<void()> handlerToRun)
        : mailbox(mailboxToUse != nullptr ? std::move(mailboxToUse) : MessageThreadMailbox::create())
        , handler(std::move(handlerToRun))
    {
        const juce::ScopedLock guard(mailbox->slotsLock);
        mailbox->slots.add(this);
    }

    // Waits for the work if it runs at this moment.
    ~Slot()
    {
        const juce::ScopedLock guard(mailbox->slotsLock);
        mailbox->slots.removeFirstMatchingValue(this);
    }

    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Any thread; never allocates or waits.
    void post() noexcept
    {
        waiting.store(true, std::memory_order_release);
        mailbox->posted();
    }

    // Message thread: runs the work now if some is waiting.
    void deliverNow()
    {
        const juce::ScopedLock guard(mailbox->slotsLock);
        mailbox->deliver(*this);
    }

    // Drops work that is waiting.
    void cancel() noexcept { waiting.store(false, std::memory_order_release); }
    bool isWaiting() const noexcept { return waiting.load(std::memory_order_acquire); }

    const std::shared_ptr<MessageThreadMailbox>& getMailbox() const noexcept { return mailbox; }

private:
    friend class MessageThreadMailbox;

    const std::shared_ptr<MessageThreadMailbox> mailbox;
    const std::function<void()> handler;
    std::atomic<bool> waiting { false };
};

inline void MessageThreadMailbox::deliver(Slot& slot)
{
    // Taken before the work runs: a post made while it runs is served again.
    if (slot.waiting.exchange(false, std::memory_order_acq_rel) && slot.handler)
        slot.handler();
}
} // namespace obx::concurrency
