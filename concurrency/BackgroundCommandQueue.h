#pragma once

#include "concurrency/YieldingSpinLock.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace obx::concurrency
{
// A type-erased command held in fixed inline storage, so that commands move into a queue
// without allocating. Any callable whose captured values fit the payload can be stored; calling
// it does the command's work, destroying it releases whatever it still holds (so a command that
// is dropped unrun still frees its data).
template <std::size_t PayloadBytes>
class CommandSlot
{
public:
    static constexpr std::size_t payloadBytes = PayloadBytes;

    CommandSlot() noexcept = default;
    ~CommandSlot() { clear(); }

    CommandSlot(const CommandSlot&) = delete;
    CommandSlot& operator=(const CommandSlot&) = delete;

    template <typename Callable>
    void emplace(Callable&& callable)
    {
        using Stored = std::decay_t<Callable>;
        static_assert(sizeof(Stored) <= PayloadBytes, "the command's captured values do not fit in a slot");
        static_assert(alignof(Stored) <= alignof(std::max_align_t), "over-aligned command");
        static_assert(std::is_nothrow_move_constructible_v<Stored>, "commands must move without throwing");

        clear();
        ::new (static_cast<void*>(storage)) Stored(std::forward<Callable>(callable));
        operations = &operationsFor<Stored>;
    }

    // Clears this slot, then takes over the source's command; the source is left empty.
    void assign(CommandSlot& source) noexcept
    {
        if (&source == this)
            return;
        clear();
        if (source.operations == nullptr)
            return;
        source.operations->move(source.storage, storage);
        operations = std::exchange(source.operations, nullptr);
    }

    // Runs the command, then clears the slot (also when the command throws).
    void run()
    {
        if (operations == nullptr)
            return;
        struct ClearOnExit
        {
            CommandSlot& slot;
            ~ClearOnExit() { slot.clear(); }
        } clearOnExit { *this };
        operations->call(storage);
    }

    void clear() noexcept
    {
        if (const auto* ops = std::exchange(operations, nullptr))
            ops->destroy(storage);
    }

    bool isEmpty() const noexcept { return operations == nullptr; }

private:
    struct Operations
    {
        void (*move)(void* from, void* to) noexcept;
        void (*call)(void* payload);
        void (*destroy)(void* payload) noexcept;
    };

    template <typename Stored>
    static void moveStored(void* from, void* to) noexcept
    {
        auto* source = static_cast<Stored*>(from);
        ::new (to) Stored(std::move(*source));
        source->~Stored();
    }

    template <typename Stored>
    static void callStored(void* payload)
    {
        (*static_cast<Stored*>(payload))();
    }

    template <typename Stored>
    static void destroyStored(void* payload) noexcept
    {
        static_cast<Stored*>(payload)->~Stored();
    }

    template <typename Stored>
    static constexpr Operations operationsFor { &moveStored<Stored>, &callStored<Stored>, &destroyStored<Stored> };

    const Operations* operations = nullptr;
    alignas(std::max_align_t) std::byte storage[PayloadBytes] {};
};

// How producers reach the ring.
enum class CommandPostMode
{
    // Posts take the queue's own lock, so a post waits while the queue thread runs a command.
    underQueueLock,
    // Posts never wait: producers take a separate write lock with a single attempt (several
    // plug-in instances may post from different host threads), and a producer that finds it
    // taken keeps its command for a later try.
    neverWait,
};

enum class PostResult
{
    posted,
    full, // the ring already holds capacity - 1 commands; the caller still owns the command
    busy, // another producer was posting at that moment; the caller still owns the command
};

// Process-wide background thread that runs commands posted into a fixed ring of slots.
// Everyone who needs the queue holds it through getShared(); the process keeps only a weak
// reference, so the thread lives exactly as long as some user does and a later user starts a
// new one. The thread runs one command per hold of the queue lock and sleeps 10 ms when idle.
//
// Traits supplies: payloadBytes, capacity (ring slots; one always stays free), postMode and
// threadName().
template <typename Traits>
class BackgroundCommandQueue
{
public:
    using Command = CommandSlot<Traits::payloadBytes>;
    static constexpr int capacity = Traits::capacity;
    static constexpr int maxWaiting = capacity - 1;

    static std::shared_ptr<BackgroundCommandQueue> getShared()
    {
        auto& holder = sharedHolder();
        const std::lock_guard<YieldingSpinLock> guard(holder.lock);

        if (auto existing = holder.queue.lock())
            return existing;

        std::shared_ptr<BackgroundCommandQueue> created(new BackgroundCommandQueue());
        created->worker.startThread();
        holder.queue = created;
        return created;
    }

    // Stops the thread (a running command finishes first, with no time limit); commands still
    // waiting are destroyed unrun, which frees whatever they hold. Must not run on the queue
    // thread itself.
    ~BackgroundCommandQueue()
    {
        worker.stopThread(-1);
        slots.reset();
    }

    BackgroundCommandQueue(const BackgroundCommandQueue&) = delete;
    BackgroundCommandQueue& operator=(const BackgroundCommandQueue&) = delete;

    // Moves the command into the ring. Never allocates; waits only in underQueueLock mode. Never
    // inlined, so that a stack shows the queue's own wait whatever the build.
    [[gnu::noinline]] PostResult push(Command& command)
    {
        if constexpr (Traits::postMode == CommandPostMode::underQueueLock)
        {
            const juce::ScopedLock guard(queueLock);
            return writeOne(command);
        }
        else
        {
            std::unique_lock<YieldingSpinLock> guard(writeLock, std::try_to_lock);
            if (! guard.owns_lock())
                return PostResult::busy;
            return writeOne(command);
        }
    }

    // For commands whose only work is to release what they hold (deleting a retired engine):
    // when the ring is full the command runs at once on the calling thread rather than wait.
    PostResult pushOrRunWhenFull(Command& command)
    {
        const auto result = push(command);
        if (result == PostResult::full)
            command.run();
        return result;
    }

    // Runs every waiting command, in order, on the calling thread. Takes the queue lock, so it
    // waits for a command the queue thread is running; callers may already hold the lock. A
    // command that throws is dropped; the others still run.
    void runAll()
    {
        const juce::ScopedLock guard(queueLock);
        const auto waiting = fifo.getNumReady();
        if (waiting == 0)
            return;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(waiting, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            runSlot(slots[static_cast<std::size_t>(start1 + i)]);
        for (int i = 0; i < size2; ++i)
            runSlot(slots[static_cast<std::size_t>(start2 + i)]);
        fifo.finishedRead(size1 + size2);
    }

    // Held by the queue thread while a command runs; a caller holding it keeps the thread from
    // starting another command.
    juce::CriticalSection& getLock() noexcept { return queueLock; }

    int getNumWaiting() const noexcept { return fifo.getNumReady(); }
    const juce::String& getThreadName() const noexcept { return worker.getThreadName(); }
    bool isOnQueueThread() const noexcept { return juce::Thread::getCurrentThread() == &worker; }

private:
    class Worker final : public juce::Thread
    {
    public:
        explicit Worker(BackgroundCommandQueue& ownerQueue) : juce::Thread(Traits::threadName()), owner(ownerQueue) {}

        void run() override
        {
            while (! threadShouldExit())
                if (! owner.runOne())
                    wait(10);
        }

    private:
        BackgroundCommandQueue& owner;
    };

    struct SharedHolder
    {
        YieldingSpinLock lock;
        std::weak_ptr<BackgroundCommandQueue> queue;
    };

    static SharedHolder& sharedHolder()
    {
        static SharedHolder holder;
        return holder;
    }

    BackgroundCommandQueue()
        : fifo(capacity), slots(std::make_unique<Command[]>(static_cast<std::size_t>(capacity))), worker(*this)
    {}

    PostResult writeOne(Command& command)
    {
        if (fifo.getFreeSpace() < 1)
            return PostResult::full;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite(1, start1, size1, start2, size2);
        slots[static_cast<std::size_t>(size1 > 0 ? start1 : start2)].assign(command);
        fifo.finishedWrite(1);
        return PostResult::posted;
    }

    // Runs the oldest command, holding the queue lock for exactly that command.
    bool runOne()
    {
        const juce::ScopedLock guard(queueLock);
        if (fifo.getNumReady() == 0)
            return false;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(1, start1, size1, start2, size2);
        runSlot(slots[static_cast<std::size_t>(size1 > 0 ? start1 : start2)]);
        fifo.finishedRead(1);
        return true;
    }

    // The backstop for a command that throws after all: it counts as run (its slot is cleared
    // either way), and the thread, shared by every user in the process, goes on with the next
    // one; a drain on a host's thread lets nothing escape into the host.
    static void runSlot(Command& slot) noexcept
    {
        try
        {
            slot.run();
        }
        catch (...)
        {}
    }

    juce::CriticalSection queueLock;
    YieldingSpinLock writeLock;
    juce::AbstractFifo fifo;
    std::unique_ptr<Command[]> slots;
    Worker worker;
};
} // namespace obx::concurrency
