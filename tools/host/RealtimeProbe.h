#pragma once

#include <cstdint>
#include <vector>

namespace obx::host::realtime
{
// obx_host replaces the process's heap functions and its blocking lock and wait functions with
// counting wrappers (RealtimeProbe.cpp). On the thread marked as the audio thread, while a
// ScopedMeasurement is alive, every such call whose innermost caller outside the C and C++
// runtimes is not obx_host itself (so: the plug-in, or a library it called) is counted, by call
// site. On every other thread the wrappers only note which mutexes and read-write locks that
// thread takes, so that a lock the audio thread takes can be told apart from one that no other
// thread ever touches (such as the callback lock a plug-in wrapper holds around each block),
// which can never make the audio thread wait.

enum class CallKind
{
    heap, // malloc, free and friends (operator new and delete end there)
    lock, // pthread_mutex_lock, pthread_rwlock_rdlock and the like
    wait  // condition variables and semaphores: always blocking
};

// One place in the plug-in that made calls of one kind (a lock: one lock, wherever it was taken).
struct CallSite
{
    CallKind kind = CallKind::heap;
    const char* function = ""; // the first call's: malloc, pthread_mutex_lock, ...
    long count = 0;
    bool shared = false;       // a lock another thread takes too
    std::vector<void*> frames; // the first call's stack, innermost first; empty when the
                               // probe had no room left to keep it
};

struct Measurement
{
    std::vector<CallSite> sites;   // every heap and wait site, and every shared lock
    long privateLockCalls = 0;     // calls on locks no other thread takes
    bool tablesOverflowed = false; // too many sites or locks to keep apart: some were lost
};

// True when this process's malloc is the counting one (obx_host was linked with it exported).
bool probeIsActive();

// Takes the address ranges of the loaded libraries to tell obx_host's own calls from the plug-in's.
// Call after loading the plug-in, while no audio thread is measuring.
void refreshModuleMap();

// Marks the calling thread as the audio thread for the rest of its life.
void markAudioThread();

// Forgets everything counted and every lock seen, also on other threads (a new plug-in instance).
void resetAll();
// Forgets the audio thread's counts but keeps what other threads have locked.
void resetAudioThreadCounts();

// The counts since the last reset. Call while the audio thread is not measuring.
Measurement collect();

// Counts the audio thread's calls while alive. Use on the marked audio thread only.
class ScopedMeasurement
{
public:
    ScopedMeasurement();
    ~ScopedMeasurement();
    ScopedMeasurement(const ScopedMeasurement&) = delete;
    ScopedMeasurement& operator=(const ScopedMeasurement&) = delete;
};

const char* kindName(CallKind kind);
}
