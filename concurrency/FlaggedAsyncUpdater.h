#pragma once

#include "concurrency/MessageThreadMailbox.h"

#include <memory>

// The asynchronous-update base of the processor, the rack control panel and the preset manager.
// Derived classes keep their own marks of what changed (atomic flags, set on any thread), call
// requestAsyncUpdate, and consume the marks in handleAsyncUpdate on the message thread.
// Requesting never allocates or posts off the message thread, so marking is safe on the audio
// thread. The update goes through a message-thread mailbox: one made here, which the owner can
// share with everything else it owns, or the owner's own.
class FlaggedAsyncUpdater
{
public:
    explicit FlaggedAsyncUpdater(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailboxToUse = {})
        : update(std::move(mailboxToUse), [this] { handleAsyncUpdate(); })
    {}

    virtual ~FlaggedAsyncUpdater() = default;

    FlaggedAsyncUpdater(const FlaggedAsyncUpdater&) = delete;
    FlaggedAsyncUpdater& operator=(const FlaggedAsyncUpdater&) = delete;

    virtual void handleAsyncUpdate() = 0;

    // Any thread.
    void requestAsyncUpdate() noexcept { update.post(); }
    // Drops a requested update that has not run yet.
    void cancelPendingUpdate() noexcept { update.cancel(); }
    bool isUpdatePending() const noexcept { return update.isWaiting(); }
    // Message thread: runs a requested update now.
    void handleUpdateNowIfNeeded() { update.deliverNow(); }

    const std::shared_ptr<obx::concurrency::MessageThreadMailbox>& getMailbox() const noexcept
    {
        return update.getMailbox();
    }

private:
    obx::concurrency::MessageThreadMailbox::Slot update;
};
