/*
 * Counts the heap, lock and wait calls that code outside the host makes on a marked thread, by
 * standing in for the C functions themselves. A wrapper reports its call to a hook and forwards it
 * to glibc; on the marked thread, the hook unwinds the stack, finds the caller through a map of
 * module code ranges and adds to fixed tables. Other threads leave only the addresses of locks
 * they take, and collect() compares both sides to separate shared locks from private ones. Build
 * the module map after loading the plug-in and before measuring; reset, refresh and collect only
 * while nothing is being measured.
 */
#include "tools/host/RealtimeProbe.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

// The wrappers below replace glibc's functions for the whole process: obx_host exports them
// (obx_host.dynlist), so a plug-in's calls bind to them. Heap calls go straight to glibc's own
// entry points; the lock and wait functions are looked up behind ours. The wrappers and
// everything they call live in one text section, so their own frames can be told from the caller's.
#define OBX_PROBE_CODE __attribute__((section("obx_probe_text"), noinline))

// Called directly because a lookup through dlsym can itself allocate, which would lead straight
// back into the wrapper being resolved.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void* __libc_valloc(size_t);
    void* __libc_pvalloc(size_t);
    void __libc_free(void*);

    // The linker defines these bounds for a section whose name is a valid C identifier, so the
    // section name in OBX_PROBE_CODE and these two names have to change together.
    extern const char __start_obx_probe_text[];
    extern const char __stop_obx_probe_text[];
}

namespace obx::host::realtime
{
namespace
{
// ---- which code made a call -------------------------------------------------------------------

enum class ModuleKind : unsigned char
{
    host,    // obx_host itself
    runtime, // the C and C++ runtimes: skipped to reach the real caller
    other    // the plug-in and the libraries it uses
};

// One executable segment of a loaded module, as a half-open range: begin belongs to it, end does
// not.
struct CodeRange
{
    std::uintptr_t begin = 0, end = 0;
    ModuleKind kind = ModuleKind::other;
};

// Fixed storage, so looking up an address never allocates. Only the first codeRangeCount elements
// are valid; a segment that finds the array full is left out, and its addresses then count as
// ModuleKind::other.
constexpr int maxRanges = 512;
CodeRange codeRanges[maxRanges];
std::atomic<int> codeRangeCount { 0 };

// Compares the file name after the last slash by prefix, so version suffixes do not matter:
// "/lib/libc.so.6" becomes "libc.so.6" and is runtime, while "libcrypto.so.3" does not start with
// "libc.so" and is other.
ModuleKind kindOfModule(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return ModuleKind::host; // the main program
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    for (const char* prefix :
        { "libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux", "libpthread.so", "linux-vdso.so" })
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return ModuleKind::runtime;
    return ModuleKind::other;
}

// Callback for dl_iterate_phdr, run once per loaded module. It appends at codeRangeCount, so the
// caller has to zero that count before a new walk.
int addModuleRanges(dl_phdr_info* info, size_t, void*)
{
    const auto kind = kindOfModule(info->dlpi_name);
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        const int count = codeRangeCount.load(std::memory_order_relaxed);
        // Return addresses lie in executable segments, so data segments would only lengthen the
        // search.
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0 || count >= maxRanges)
            continue;
        // Segment addresses are relative to where the module was loaded: a load address of
        // 0x7f0000000000 and a p_vaddr of 0x1000 give a begin of 0x7f0000001000.
        const auto begin = static_cast<std::uintptr_t>(info->dlpi_addr + header.p_vaddr);
        codeRanges[count] = { begin, begin + header.p_memsz, kind };
        codeRangeCount.store(count + 1, std::memory_order_relaxed);
    }
    // A non-zero result would end the walk before the remaining modules were seen.
    return 0;
}

// Searches linearly, without locks or allocation, because it runs inside the intercepted calls.
OBX_PROBE_CODE ModuleKind kindOfAddress(const void* address)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const int count = codeRangeCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (a >= codeRanges[i].begin && a < codeRanges[i].end)
            return codeRanges[i].kind;
    return ModuleKind::other; // code loaded since the last refresh: not ours
}

// Tells the probe's own frames from the rest of obx_host, which matters because both lie in the
// same module and kindOfAddress would call both host.
OBX_PROBE_CODE bool isProbeFrame(const void* address)
{
    const auto* a = static_cast<const char*>(address);
    return a >= __start_obx_probe_text && a < __stop_obx_probe_text;
}

// ---- per-thread state -------------------------------------------------------------------------

thread_local bool onAudioThread = false;
// A depth rather than a flag, so that nested measurements keep counting until the outermost one
// ends.
thread_local int measuringDepth = 0;
thread_local int insideProbe = 0; // the probe's own work (unwinding) must not count itself

// ---- what the audio thread did ---------------------------------------------------------------

// Open-addressed tables keyed by an address, filled without locks. The audio thread's tables
// count calls by call site (heap, wait) or by lock, and keep the first call's stack; the other
// threads' table only records which locks they took.
constexpr std::size_t tableSize = 1 << 14;
// Both table sizes must stay powers of two, because slots are wrapped by masking with size - 1.
constexpr std::size_t otherTableSize = 1 << 16;
// Bounds the work of one lookup: a key is kept within 64 consecutive slots of its home slot or is
// dropped, and the table's overflow flag is then set.
constexpr int maxProbes = 64;
constexpr int maxFrames = 32;
constexpr int maxStacks = 8192;

// A key of 0 marks a free slot. The step of count from 0 to 1 decides which call supplies function
// and stack; a stack of -1 means none was kept.
struct Entry
{
    std::atomic<std::uintptr_t> key { 0 };
    std::atomic<long> count { 0 };
    std::atomic<int> stack { -1 };
    const char* function = "";
};

// Fixed size, so it can be filled on the thread's own stack and copied into the pool without
// touching the heap.
struct Stack
{
    int frameCount = 0;
    void* frames[maxFrames];
};

Entry heapSites[tableSize], waitSites[tableSize], audioLocks[tableSize];
std::atomic<std::uintptr_t> otherLocks[otherTableSize];
Stack stacks[maxStacks];
// Next free element of stacks. Entries refer to stacks by index, so this may only go back to 0
// together with the entries.
std::atomic<int> stackCount { 0 };
std::atomic<bool> audioTableFull { false }, otherTableFull { false };

// Drops the three low bits, which are mostly equal for aligned objects, then keeps the top 24 bits
// of the 64-bit product, where the multiplication mixes best. The mask cuts these to 14 bits for
// the audio tables and 16 for the other threads' table.
OBX_PROBE_CODE std::size_t slotOf(std::uintptr_t address, std::size_t size)
{
    return static_cast<std::size_t>((address >> 3) * 0x9E3779B97F4A7C15ull >> 40) & (size - 1);
}

// The slot holding the key (inserted when missing), or nullptr when the table is full around it.
template <typename Slot, typename KeyOf>
OBX_PROBE_CODE Slot* findOrInsert(
    Slot* table, std::size_t size, std::uintptr_t key, KeyOf keyOf, std::atomic<bool>& full)
{
    // Linear probing with wrap-around: in a table of 16384 slots, slot 16383 is followed by slot
    // 0.
    auto slot = slotOf(key, size);
    for (int probe = 0; probe < maxProbes; ++probe, slot = (slot + 1) & (size - 1))
    {
        std::atomic<std::uintptr_t>& k = keyOf(table[slot]);
        auto current = k.load(std::memory_order_relaxed);
        // When another thread claims the slot first, the failed exchange loads that thread's key
        // into current. The comparison below then still finds the slot if both threads were
        // inserting the same key.
        if (current == 0 && k.compare_exchange_strong(current, key, std::memory_order_relaxed))
            return &table[slot];
        if (current == key)
            return &table[slot];
    }
    // The call is lost from here on, so the flag is what lets collect() report that its result is
    // incomplete.
    full.store(true, std::memory_order_relaxed);
    return nullptr;
}

OBX_PROBE_CODE std::atomic<std::uintptr_t>& entryKey(Entry& e)
{
    return e.key;
}
OBX_PROBE_CODE std::atomic<std::uintptr_t>& plainKey(std::atomic<std::uintptr_t>& k)
{
    return k;
}

// Records the address only, whoever the caller is and whether or not a measurement runs: a lock
// taken earlier by another thread still makes it shared.
OBX_PROBE_CODE void noteOtherThreadLock(const void* object)
{
    findOrInsert(otherLocks, otherTableSize, reinterpret_cast<std::uintptr_t>(object), plainKey, otherTableFull);
}

// Follows the same slot sequence as findOrInsert, but without inserting.
bool otherThreadsTook(std::uintptr_t key)
{
    auto slot = slotOf(key, otherTableSize);
    for (int probe = 0; probe < maxProbes; ++probe, slot = (slot + 1) & (otherTableSize - 1))
    {
        const auto k = otherLocks[slot].load(std::memory_order_relaxed);
        if (k == key)
            return true;
        // Keys are never removed singly, only by clearing the whole table, so a free slot proves
        // that the key was not stored further along.
        if (k == 0)
            return false;
    }
    return false;
}

// Unwinds the calling thread; false when the call came from obx_host itself. Otherwise frames
// receive the stack from the runtime function that was called (operator new, pthread_mutex_lock)
// outwards, and site the innermost frame outside the runtimes: the call site.
OBX_PROBE_CODE bool madeByPlugin(Stack& stack, std::uintptr_t& site)
{
    // The eight extra places leave room for the probe's own frames, which are dropped below.
    void* raw[maxFrames + 8];
    const int n = backtrace(raw, maxFrames + 8);
    int first = 0;
    // Skips the wrapper and hook frames as well as runtime frames such as operator new, which lie
    // between the caller and malloc.
    while (first < n && (isProbeFrame(raw[first]) || kindOfAddress(raw[first]) == ModuleKind::runtime))
        ++first;
    // Running out of frames is treated like a host call: without a caller there is no site to
    // count.
    if (first >= n || kindOfAddress(raw[first]) == ModuleKind::host)
        return false;
    site = reinterpret_cast<std::uintptr_t>(raw[first]);
    // Keeps one runtime frame when there is one. For wrapper, operator new, plug-in function,
    // first is 2 and start is 1, so the stack begins at operator new; after a direct malloc call
    // the frame before is the probe's and start equals first.
    const int start = first > 0 && ! isProbeFrame(raw[first - 1]) ? first - 1 : first;
    stack.frameCount = 0;
    for (int i = start; i < n && stack.frameCount < maxFrames; ++i)
        stack.frames[stack.frameCount++] = raw[i];
    return true;
}

// Adds one call to the entry; a null entry, from a full table, is ignored.
OBX_PROBE_CODE void count(Entry* entry, const char* function, const Stack& stack)
{
    if (entry == nullptr)
        return;
    if (entry->count.fetch_add(1, std::memory_order_relaxed) == 0)
    {
        entry->function = function;
        // Load and store can be separate steps because only the measuring thread adds stacks. When
        // the pool is full the call is still counted, but its entry keeps -1.
        const int index = stackCount.load(std::memory_order_relaxed);
        if (index < maxStacks)
        {
            stacks[index] = stack;
            stackCount.store(index + 1, std::memory_order_relaxed);
            entry->stack.store(index, std::memory_order_relaxed);
        }
    }
}

// Unwinds and files one call. Heap and wait calls are keyed by return address, so two malloc calls
// in one function are two sites; lock calls are keyed by the lock, so one mutex taken in three
// places is one entry. The object is not used for waits.
OBX_PROBE_CODE void onAudioThreadCall(CallKind kind, const char* function, const void* object)
{
    // Unwinding may allocate or lock, which re-enters the wrappers; the raised depth makes the
    // hooks ignore those calls instead of recursing.
    ++insideProbe;
    Stack stack;
    std::uintptr_t site = 0;
    if (madeByPlugin(stack, site))
    {
        if (kind == CallKind::lock)
            count(
                findOrInsert(audioLocks, tableSize, reinterpret_cast<std::uintptr_t>(object), entryKey, audioTableFull),
                function, stack);
        else
            count(
                findOrInsert(kind == CallKind::heap ? heapSites : waitSites, tableSize, site, entryKey, audioTableFull),
                function, stack);
    }
    --insideProbe;
}

// The cheap thread-local test comes first, so heap calls on threads that measure nothing cost
// little more than the forwarding.
OBX_PROBE_CODE void onHeapCall(const char* function)
{
    if (measuringDepth > 0 && insideProbe == 0)
        onAudioThreadCall(CallKind::heap, function, nullptr);
}

OBX_PROBE_CODE void onWaitCall(const char* function, const void* object)
{
    if (measuringDepth > 0 && insideProbe == 0)
        onAudioThreadCall(CallKind::wait, function, object);
}

// On other threads the lock is noted at all times; on the audio thread it is counted only during a
// measurement, and otherwise ignored.
OBX_PROBE_CODE void onLockCall(const char* function, const void* object)
{
    if (insideProbe > 0)
        return;
    if (! onAudioThread)
    {
        ++insideProbe;
        noteOtherThreadLock(object);
        --insideProbe;
    }
    else if (measuringDepth > 0)
    {
        onAudioThreadCall(CallKind::lock, function, object);
    }
}

// ---- glibc's lock and wait functions behind ours ---------------------------------------------

void* nextFunction(const char* name)
{
    // RTLD_NEXT continues the search after this module, so it finds the library's function and not
    // the wrapper of the same name.
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr)
    {
        // Written with a plain write, since stdio could take locks or allocate while the lock
        // functions are unresolved.
        static const char message[] = "obx_host: cannot find the C library's lock functions\n";
        [[maybe_unused]] auto ignored = write(2, message, sizeof(message) - 1);
        std::abort();
    }
    return f;
}

// glibc's function behind ours, looked up on first use. No guard: every thread finds the same.
template <typename Function>
Function original(std::atomic<void*>& slot, const char* name)
{
    void* f = slot.load(std::memory_order_acquire);
    if (f == nullptr)
    {
        f = nextFunction(name);
        slot.store(f, std::memory_order_release);
    }
    return reinterpret_cast<Function>(f);
}

// Forms both the cache variable and the looked-up string from one name, so the two cannot drift
// apart: sem_wait uses sem_waitOriginal and "sem_wait".
#define OBX_ORIGINAL(type, name) original<type>(name##Original, #name)

std::atomic<void*> pthread_mutex_lockOriginal, pthread_mutex_trylockOriginal, pthread_mutex_timedlockOriginal,
    pthread_rwlock_rdlockOriginal, pthread_rwlock_wrlockOriginal, pthread_rwlock_tryrdlockOriginal,
    pthread_rwlock_trywrlockOriginal, pthread_cond_waitOriginal, pthread_cond_timedwaitOriginal,
    pthread_cond_clockwaitOriginal, sem_waitOriginal, sem_timedwaitOriginal;

// A successful try counts as taking the lock for other threads: the audio thread could then wait.
OBX_PROBE_CODE int noteTry(int result, const void* object)
{
    // A failed try did not take the lock and is not noted. The audio thread's own tries are not
    // counted at all, because a try never waits.
    if (result == 0 && ! onAudioThread && insideProbe == 0)
    {
        ++insideProbe;
        noteOtherThreadLock(object);
        --insideProbe;
    }
    return result;
}
}

// ---- the public side -------------------------------------------------------------------------

bool probeIsActive()
{
    // The process-wide malloc is ours only when obx_host exports it.
    return isProbeFrame(dlsym(RTLD_DEFAULT, "malloc"));
}

// Rebuilds the map from nothing. A library loaded afterwards is missing from it until the next
// call and counts as other.
void refreshModuleMap()
{
    // Warm the unwinder up first: its first use loads libgcc_s.
    void* frames[4];
    backtrace(frames, 4);
    (void)OBX_ORIGINAL(int (*)(pthread_mutex_t*), pthread_mutex_lock);
    // addModuleRanges appends at this count. Until the walk ends the map is incomplete, so a call
    // classified meanwhile could take the host for a plug-in.
    codeRangeCount.store(0, std::memory_order_relaxed);
    dl_iterate_phdr(addModuleRanges, nullptr);
    std::atomic_thread_fence(std::memory_order_release);
}

void markAudioThread()
{
    onAudioThread = true;
}

// Leaves function and the pooled stacks as they are: the first new call of an entry overwrites
// them before collect() can read them.
void resetAudioThreadCounts()
{
    for (auto* table : { heapSites, waitSites, audioLocks })
        for (std::size_t i = 0; i < tableSize; ++i)
        {
            table[i].key.store(0, std::memory_order_relaxed);
            table[i].count.store(0, std::memory_order_relaxed);
            table[i].stack.store(-1, std::memory_order_relaxed);
        }
    stackCount = 0;
    audioTableFull = false;
}

void resetAll()
{
    resetAudioThreadCounts();
    for (auto& key : otherLocks)
        key.store(0, std::memory_order_relaxed);
    otherTableFull = false;
}

// Shared locks are decided here and not at the time of the call, so it does not matter which
// thread took the lock first.
Measurement collect()
{
    Measurement m;
    m.tablesOverflowed = audioTableFull.load() || otherTableFull.load();
    // The pairs hold pointers to the tables, not copies of them.
    for (const auto& [table, kind] : { std::pair { heapSites, CallKind::heap }, std::pair { waitSites, CallKind::wait },
             std::pair { audioLocks, CallKind::lock } })
        for (std::size_t i = 0; i < tableSize; ++i)
        {
            const auto& entry = table[i];
            const long calls = entry.count.load(std::memory_order_relaxed);
            if (entry.key.load(std::memory_order_relaxed) == 0 || calls == 0)
                continue;
            // A lock the audio thread took 10 times and no other thread took adds 10 to
            // privateLockCalls and gives no site.
            const bool shared = kind == CallKind::lock && otherThreadsTook(entry.key.load(std::memory_order_relaxed));
            if (kind == CallKind::lock && ! shared)
            {
                m.privateLockCalls += calls;
                continue;
            }
            CallSite site { kind, entry.function, calls, shared, {} };
            // Stays negative when the stack pool was full; the site is then reported with empty
            // frames.
            const int index = entry.stack.load(std::memory_order_relaxed);
            if (index >= 0)
                site.frames.assign(stacks[index].frames, stacks[index].frames + stacks[index].frameCount);
            m.sites.push_back(std::move(site));
        }
    return m;
}

ScopedMeasurement::ScopedMeasurement()
{
    // The depth is thread-local, so the object has to be destroyed on the thread that created it.
    ++measuringDepth;
}
ScopedMeasurement::~ScopedMeasurement()
{
    --measuringDepth;
}

const char* kindName(CallKind kind)
{
    switch (kind)
    {
        case CallKind::heap: return "heap calls";
        case CallKind::lock: return "calls on a lock other threads take too";
        case CallKind::wait: return "blocking waits";
    }
    return "";
}
}

// ---- the replaced C functions -----------------------------------------------------------------

using namespace obx::host::realtime;

extern "C"
{
    OBX_PROBE_CODE void* malloc(size_t size)
    {
        onHeapCall("malloc");
        return __libc_malloc(size);
    }

    OBX_PROBE_CODE void* calloc(size_t count, size_t size)
    {
        onHeapCall("calloc");
        return __libc_calloc(count, size);
    }

    OBX_PROBE_CODE void* realloc(void* pointer, size_t size)
    {
        onHeapCall("realloc");
        return __libc_realloc(pointer, size);
    }

    OBX_PROBE_CODE void free(void* pointer)
    {
        // Freeing null does nothing, so it is not counted as a heap call.
        if (pointer != nullptr)
            onHeapCall("free");
        __libc_free(pointer);
    }

    OBX_PROBE_CODE void* memalign(size_t alignment, size_t size)
    {
        onHeapCall("memalign");
        return __libc_memalign(alignment, size);
    }

    OBX_PROBE_CODE void* aligned_alloc(size_t alignment, size_t size)
    {
        onHeapCall("aligned_alloc");
        return __libc_memalign(alignment, size);
    }

    OBX_PROBE_CODE int posix_memalign(void** result, size_t alignment, size_t size)
    {
        onHeapCall("posix_memalign");
        // Accepts multiples of the pointer size with a single bit set: with 8-byte pointers, 16
        // passes, while 24 is a multiple of 8 but 24 & 23 is 16, so it gives EINVAL.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign(alignment, size);
        // A null result is a failure only when memory was asked for.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    OBX_PROBE_CODE void* valloc(size_t size)
    {
        onHeapCall("valloc");
        return __libc_valloc(size);
    }

    OBX_PROBE_CODE void* pvalloc(size_t size)
    {
        onHeapCall("pvalloc");
        return __libc_pvalloc(size);
    }

    // Reported before forwarding, so each call counts whether or not the lock is contended.
    OBX_PROBE_CODE int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        onLockCall("pthread_mutex_lock", mutex);
        return OBX_ORIGINAL(int (*)(pthread_mutex_t*), pthread_mutex_lock)(mutex);
    }

    OBX_PROBE_CODE int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* timeout)
    {
        onLockCall("pthread_mutex_timedlock", mutex);
        return OBX_ORIGINAL(int (*)(pthread_mutex_t*, const timespec*), pthread_mutex_timedlock)(mutex, timeout);
    }

    OBX_PROBE_CODE int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        // Forwards first, since only the result tells whether the lock was taken.
        return noteTry(OBX_ORIGINAL(int (*)(pthread_mutex_t*), pthread_mutex_trylock)(mutex), mutex);
    }

    OBX_PROBE_CODE int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        onLockCall("pthread_rwlock_rdlock", lock);
        return OBX_ORIGINAL(int (*)(pthread_rwlock_t*), pthread_rwlock_rdlock)(lock);
    }

    OBX_PROBE_CODE int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        onLockCall("pthread_rwlock_wrlock", lock);
        return OBX_ORIGINAL(int (*)(pthread_rwlock_t*), pthread_rwlock_wrlock)(lock);
    }

    OBX_PROBE_CODE int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
    {
        return noteTry(OBX_ORIGINAL(int (*)(pthread_rwlock_t*), pthread_rwlock_tryrdlock)(lock), lock);
    }

    OBX_PROBE_CODE int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
    {
        return noteTry(OBX_ORIGINAL(int (*)(pthread_rwlock_t*), pthread_rwlock_trywrlock)(lock), lock);
    }

    // Filed under the caller's address and counted even if the wait ends at once; on other threads
    // the hook does nothing.
    OBX_PROBE_CODE int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        onWaitCall("pthread_cond_wait", condition);
        return OBX_ORIGINAL(int (*)(pthread_cond_t*, pthread_mutex_t*), pthread_cond_wait)(condition, mutex);
    }

    OBX_PROBE_CODE int pthread_cond_timedwait(
        pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* timeout)
    {
        onWaitCall("pthread_cond_timedwait", condition);
        return OBX_ORIGINAL(int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*), pthread_cond_timedwait)(
            condition, mutex, timeout);
    }

    OBX_PROBE_CODE int pthread_cond_clockwait(
        pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* timeout)
    {
        onWaitCall("pthread_cond_clockwait", condition);
        return OBX_ORIGINAL(int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*),
            pthread_cond_clockwait)(condition, mutex, clock, timeout);
    }

    OBX_PROBE_CODE int sem_wait(sem_t* semaphore)
    {
        onWaitCall("sem_wait", semaphore);
        return OBX_ORIGINAL(int (*)(sem_t*), sem_wait)(semaphore);
    }

    OBX_PROBE_CODE int sem_timedwait(sem_t* semaphore, const timespec* timeout)
    {
        onWaitCall("sem_timedwait", semaphore);
        return OBX_ORIGINAL(int (*)(sem_t*, const timespec*), sem_timedwait)(semaphore, timeout);
    }
}
