/*
 * Compares the vectorised fastTanh kernels with the scalar nmdl::fastTanh bit for bit and
 * describes a mismatch as text, an empty string meaning none. compareFastTanhBits walks a range of
 * bit patterns in blocks, and compareFastTanhBitsEverywhere splits all 2^32 patterns into ranges
 * and runs it on several threads.
 */
#include "FastTanhExactness.h"

#include "models/Activation.h"
#include "models/WaveNetKernel.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fixtures
{
namespace
{
// Comparing bits tells -0 from +0 and lets equal NaN patterns match, neither of which a float
// comparison does.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string describe(nmdl::simd::Level level, std::uint32_t input, float actual, float expected)
{
    std::ostringstream text;
    text << "level " << static_cast<int>(level) << ", input 0x" << std::hex << input << " (" << floatOf(input)
         << "): 0x" << bitsOf(actual) << " (" << actual << ") instead of 0x" << bitsOf(expected) << " (" << expected
         << ")";
    return text.str();
}
} // namespace

std::string compareFastTanhBits(std::uint64_t first, std::uint64_t stride, std::uint64_t count)
{
    // Blocks of an odd length, so that every block also runs the scalar tail of the vector paths.
    constexpr std::uint64_t block = 4093;
    std::vector<float> inputs(block), expected(block), actual(block);
    for (std::uint64_t done = 0; done < count; done += block)
    {
        // The last block may be shorter: a count of 10000 runs as 4093, 4093 and 1814.
        const auto n = static_cast<size_t>(std::min(block, count - done));
        for (size_t i = 0; i < n; ++i)
        {
            inputs[i] = floatOf(static_cast<std::uint32_t>(first + (done + i) * stride));
            expected[i] = nmdl::fastTanh(inputs[i]);
        }
        for (const auto level : { nmdl::simd::Level::baseline, nmdl::simd::Level::avx2 })
        {
            // Running a level above the detected one could execute instructions the processor
            // lacks.
            if (static_cast<int>(level) > static_cast<int>(nmdl::simd::detectedLevel()))
                continue;
            // The kernel overwrites its buffer, so each level starts from a fresh copy.
            std::copy(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(n), actual.begin());
            nmdl::wavenet::kernel::fastTanh(level, actual.data(), static_cast<int>(n));
            if (std::memcmp(actual.data(), expected.data(), n * sizeof(float)) != 0)
                for (size_t i = 0; i < n; ++i)
                    if (bitsOf(actual[i]) != bitsOf(expected[i]))
                        return describe(level, bitsOf(inputs[i]), actual[i], expected[i]);
        }
    }
    return {};
}

std::string compareFastTanhBitsEverywhere()
{
    // hardware_concurrency may return 0, which still has to give one worker.
    const auto workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    constexpr std::uint64_t total = std::uint64_t { 1 } << 32;
    const std::uint64_t share = total / workers;
    std::mutex lock;
    std::string first;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            const auto begin = w * share;
            // The last worker also takes the remainder: with 3 workers the shares are 1431655765,
            // 1431655765 and 1431655766.
            const auto end = w + 1 == workers ? total : begin + share;
            auto problem = compareFastTanhBits(begin, 1, end - begin);
            // Only storing the result is locked. The text kept is from the worker that reports a
            // mismatch first, not necessarily the lowest input.
            const std::lock_guard<std::mutex> guard(lock);
            if (first.empty())
                first = std::move(problem);
        });
    // The threads refer to local variables, so they must end before the result is read and
    // returned.
    for (auto& thread : threads)
        thread.join();
    return first;
}
} // namespace fixtures
