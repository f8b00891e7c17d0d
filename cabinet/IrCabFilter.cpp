/*
 * Blends the four grid responses around each microphone's distance and position into one impulse
 * response and runs audio through it, then through gains, cuts and, in stereo, pan and delays.
 * Setters store their values atomically; those that affect the response also request a mix, which
 * is computed outside the audio thread and left in a pending slot. process collects that slot at
 * the start of a block without waiting and hands it to the convolution. Changes of microphone,
 * distance and position are gathered as notices that a mailbox brings to the listeners. prepare
 * resizes the scratch and must not overlap with process.
 */
#include "cabinet/IrCabFilter.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace ircab
{
namespace
{
const juce::String invalidCabFile { "Invalid cab file" };

constexpr double delayCapacitySeconds = 0.11;
constexpr double delayRampSeconds = 0.2;
constexpr float gainRampSeconds = 0.05f;
constexpr int defaultChunkLength = 512;

// Low bits ask for a mix; the bits eight places higher ask for it even if the grid point is
// unchanged. Microphone 1 uses 2 and 512. The gap keeps the two groups apart for up to eight
// microphones.
constexpr unsigned mixRequestBit(int mic) noexcept
{
    return 1u << mic;
}
constexpr unsigned mixForceBit(int mic) noexcept
{
    return 1u << (mic + 8);
}

// Grid interpolation along one axis: the lower index of the two neighbours and the integer
// percentages of both, for a value 0..100 across `count` entries spread evenly over 0..100.
struct AxisWeights
{
    int lower = 0;
    int lowerWeight = 100;
    int upperWeight = 0;
};

// Five entries lie 25 apart, so value 60 gives lower index 2 with weights (75 - 60) * 4 = 60 and
// (60 - 50) * 4 = 40. A value outside 0..100 puts the whole weight on the first or last entry.
AxisWeights axisWeights(int count, int value) noexcept
{
    if (count < 2)
        return {}; // a single entry takes the whole weight

    const auto spacing = 100.0 / (count - 1);
    // Grids denser than one entry per percent still step by whole percents.
    const auto step = std::max(1, static_cast<int>(spacing));
    // step is cut to a whole number, so the index can run ahead of the true spacing. With four
    // entries, 33.3 apart and step 33, value 33 gives index 1 and raw weights 101 and -1, which
    // percent limits to 100 and 0. Value 99 gives index 3 and is held at 2, so that an upper
    // neighbour exists.
    const auto lower = std::clamp(value / step, 0, count - 2);
    const auto percent
        = [](double weight) noexcept { return static_cast<int>(std::clamp(std::nearbyint(weight), 0.0, 100.0)); };
    return { lower, percent(((lower + 1) * spacing - value) * 100.0 / spacing),
        percent((value - lower * spacing) * 100.0 / spacing) };
}

void addScaled(float* destination, const juce::MemoryBlock& response, float gain, int numSamples) noexcept
{
    // Responses may differ in length; one that ends early counts as zero from there on.
    const auto count = std::min(numSamples, CabSet::getNumSamples(response));
    if (count > 0 && gain != 0.0f)
        juce::FloatVectorOperations::addWithMultiply(
            destination, static_cast<const float*>(response.getData()), gain, count);
}
} // namespace

//==============================================================================
void IrCabFilter::GainRamp::prepare(int rampLength)
{
    // Jumps to the target instead of ramping to it, so playback starts at the gains already set.
    value.reset(rampLength);
    value.setCurrentAndTargetValue(target.load(std::memory_order_relaxed));
}

void IrCabFilter::GainRamp::fill(float* gains, int numSamples) noexcept
{
    if (! value.isSmoothing())
    {
        juce::FloatVectorOperations::fill(gains, value.getCurrentValue(), numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        gains[i] = value.getNextValue();
}

void IrCabFilter::GainRamp::apply(float* samples, int numSamples) noexcept
{
    if (! value.isSmoothing())
    {
        if (value.getCurrentValue() != 1.0f)
            juce::FloatVectorOperations::multiply(samples, value.getCurrentValue(), numSamples);
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= value.getNextValue();
}

//==============================================================================
IrCabFilter::IrCabFilter(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox)
    : processScratch(4, defaultChunkLength)
    , notifier(std::make_unique<obx::concurrency::MessageThreadMailbox::Slot>(
          std::move(mailbox), [this] { deliverNotices(); }))
{
    for (int side = 0; side < 2; ++side)
    {
        const auto s = static_cast<std::size_t>(side);
        delay[s] = std::make_unique<FractionalDelay>();
        lowCut[s] = std::make_unique<CutFilter>(CutFilter::Kind::highPass, 80.0f, 0.7f);
        highCut[s] = std::make_unique<CutFilter>(CutFilter::Kind::lowPass, 12000.0f, 0.7f);
    }
    // A cut keeps the filter state of one signal, so the second dual-mono chain needs its own pair
    // beside the first microphone's, with the same settings.
    dualMonoLowCut = std::make_unique<CutFilter>(CutFilter::Kind::highPass, 80.0f, 0.7f);
    dualMonoHighCut = std::make_unique<CutFilter>(CutFilter::Kind::lowPass, 12000.0f, 0.7f);

    // Until the first microphone has a mix, both dual-mono chains pass unconvolved.
    juce::AudioBuffer<float> unitImpulse(2, 1);
    unitImpulse.setSample(0, 0, 1.0f);
    unitImpulse.setSample(1, 0, 1.0f);
    convolution[0].loadImpulseResponse(std::move(unitImpulse), 0.0, true, false, false);
}

IrCabFilter::~IrCabFilter()
{
    // First, so that no notification is delivered into a half-destroyed stage.
    notifier.reset();
}

//==============================================================================
juce::String IrCabFilter::loadCabSet(const void* data, int storedSize, int uncompressedSize)
{
    if (data == nullptr || storedSize < 0 || uncompressedSize < 0)
        return invalidCabFile;

    auto set = std::make_shared<CabSet>();
    juce::String error;
    // The data counts as compressed only when a nonzero uncompressed size differs from the stored
    // one: 1000 stored and 4000 uncompressed is inflated, while 1000 with 0 or with 1000 is read
    // as it stands.
    if (uncompressedSize != 0 && uncompressedSize != storedSize)
    {
        juce::MemoryBlock inflated;
        if (! CabSet::inflate(
                data, static_cast<std::size_t>(storedSize), static_cast<std::size_t>(uncompressedSize), inflated))
            return invalidCabFile;
        error = set->read(inflated.getData(), inflated.getSize());
    }
    else
    {
        error = set->read(data, static_cast<std::size_t>(storedSize));
    }

    // Nothing has been published yet, so after a failed load the previous set, its gain and the
    // current responses stay in use.
    if (error.isNotEmpty())
        return error;

    setGain.store(set->getGain(), std::memory_order_relaxed);
    // The set must be in place before the mixes are requested, because mixMicrophone loads it.
    // They are forced since the grid point may be the same as before while the samples behind it
    // are new.
    cabSet.store(std::move(set));
    for (int mic = 0; mic < micCount; ++mic)
        updateMicIr(mic, true);
    updateOutputGains();
    return {};
}

//==============================================================================
void IrCabFilter::prepare(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = maximumBlockSize;
    // A block size of zero or less falls back to 512. This keeps the scratch length positive;
    // process steps by that length and would not advance otherwise.
    const auto chunk = maximumBlockSize > 0 ? maximumBlockSize : defaultChunkLength;

    // The first microphone's convolution carries both dual-mono chains, one channel each.
    convolution[0].prepare({ newSampleRate, static_cast<juce::uint32>(chunk), 2 });
    convolution[1].prepare({ newSampleRate, static_cast<juce::uint32>(chunk), 1 });

    const auto delayRamp = static_cast<int>(std::floor(newSampleRate * delayRampSeconds));
    for (auto& d : delay)
    {
        // setup comes first because setRampLength limits the delay time by the ring length and
        // sample rate that setup has just stored.
        d->setup(delayCapacitySeconds, newSampleRate);
        d->setRampLength(delayRamp);
    }

    const auto gainRamp = static_cast<int>(std::floor(newSampleRate * static_cast<double>(gainRampSeconds)));
    for (auto& ramp : level)
        ramp.prepare(gainRamp);
    for (auto& ramp : outputGain)
        ramp.prepare(gainRamp);
    for (auto& sides : pan)
        for (auto& ramp : sides)
            ramp.prepare(gainRamp);

    for (int side = 0; side < 2; ++side)
    {
        lowCut[static_cast<std::size_t>(side)]->prepare(newSampleRate, maximumBlockSize);
        highCut[static_cast<std::size_t>(side)]->prepare(newSampleRate, maximumBlockSize);
    }
    dualMonoLowCut->prepare(newSampleRate, maximumBlockSize);
    dualMonoHighCut->prepare(newSampleRate, maximumBlockSize);

    if (processScratch.getNumSamples() != chunk)
        processScratch.setSize(4, chunk);
    // Taken over here so that the first block sees a mode switch only if the mode changes after
    // this point.
    processedInStereo = stereo.load(std::memory_order_relaxed);
}

void IrCabFilter::reset()
{
    sampleRate = 0.0;
    blockSize = 0;
    for (auto& c : convolution)
        c.reset();
    for (auto& d : delay)
        d->clear();
}

//==============================================================================
void IrCabFilter::setStereo(float value)
{
    // A value above 0.5 means stereo. The second microphone's mix is requested without force, so
    // nothing is mixed when its grid point is unchanged.
    stereo.store(micCount > 1 && value > 0.5f, std::memory_order_relaxed);
    updateMicIr(1, false);
}

void IrCabFilter::setMic(int mic, int key, Listener* leaveOut)
{
    if (! isValidMic(mic))
        return;
    const auto set = cabSet.load();
    // A key the loaded set does not have is refused and the old one stays, so no microphone can be
    // chosen before a set is loaded.
    if (set == nullptr || ! set->hasMic(key))
        return;
    // exchange stores and compares in one step. Setting the same key again neither mixes nor
    // notifies, so a listener that sets back what it was told causes no loop.
    if (micKey[static_cast<std::size_t>(mic)].exchange(key) == key)
        return;
    updateMicIr(mic, false);
    notifyMicChanged(leaveOut, mic);
}

void IrCabFilter::setDistance(int mic, int newDistance, Listener* leaveOut)
{
    // Stored even while no set is loaded; loadCabSet mixes with it later. The range is not checked
    // here, since axisWeights holds values outside 0..100 at the ends of the grid.
    if (! isValidMic(mic) || distance[static_cast<std::size_t>(mic)].exchange(newDistance) == newDistance)
        return;
    updateMicIr(mic, false);
    notifyDistanceChanged(leaveOut, mic);
}

void IrCabFilter::setPosition(int mic, int newPosition, Listener* leaveOut)
{
    if (! isValidMic(mic) || position[static_cast<std::size_t>(mic)].exchange(newPosition) == newPosition)
        return;
    updateMicIr(mic, false);
    notifyPositionChanged(leaveOut, mic);
}

void IrCabFilter::setLevel(int mic, int newLevel) noexcept
{
    if (! isValidMic(mic))
        return;
    // 1..100 spans -6..+6 dB; 0 mutes.
    auto gain = 0.0f;
    if (newLevel > 0)
    {
        // Level 1 gives a gain of about 0.5 and level 100 about 2. Unity lies between 50 (-0.06
        // dB) and 51 (+0.06 dB).
        const auto decibels = (std::min(newLevel, 100) - 1) * 12.0 / 99.0 - 6.0;
        gain = static_cast<float>(std::pow(10.0, decibels / 20.0));
    }
    level[static_cast<std::size_t>(mic)].setTarget(gain);
}

void IrCabFilter::setPan(int mic, int newPan) noexcept
{
    if (! isValidMic(mic))
        return;
    // Centre keeps unity on both sides; hard left doubles the left and silences the right.
    const auto x = static_cast<float>(std::clamp(newPan, 0, 100)) / 100.0f;
    auto& sides = pan[static_cast<std::size_t>(mic)];
    // The two gains add up to 2: pan 25 gives 1.5 on the left and 0.5 on the right.
    sides[0].setTarget(2.0f * (1.0f - x));
    sides[1].setTarget(2.0f * x);
}

void IrCabFilter::setPhaseInvert(int mic, float value) noexcept
{
    if (isValidMic(mic))
        polarity[static_cast<std::size_t>(mic)].store(value > 0.0f, std::memory_order_relaxed);
}

void IrCabFilter::setDelay(int mic, int milliseconds) noexcept
{
    if (isValidMic(mic))
        delay[static_cast<std::size_t>(mic)]->setDelayTime(static_cast<float>(milliseconds) / 1000.0f);
}

void IrCabFilter::setLowCut(int mic, float hz) noexcept
{
    if (! isValidMic(mic))
        return;
    lowCut[static_cast<std::size_t>(mic)]->setCutClamped(hz);
    // In dual-mono the right chain runs through its own cut, which has to follow the first
    // microphone's to keep both chains alike.
    if (mic == 0)
        dualMonoLowCut->setCutClamped(hz);
}

void IrCabFilter::setHighCut(int mic, float hz) noexcept
{
    if (! isValidMic(mic))
        return;
    highCut[static_cast<std::size_t>(mic)]->setCutClamped(hz);
    if (mic == 0)
        dualMonoHighCut->setCutClamped(hz);
}

void IrCabFilter::setMakeup(float decibels) noexcept
{
    makeup.store(decibels, std::memory_order_relaxed);
    updateOutputGains();
}

void IrCabFilter::updateOutputGains() noexcept
{
    // Decibels add where gains multiply: a set gain of -3 dB and a makeup of +5 dB give +2 dB, a
    // factor of about 1.26. Both sides get the same target.
    const auto decibels = setGain.load(std::memory_order_relaxed) + makeup.load(std::memory_order_relaxed);
    const auto gain = static_cast<float>(obx::dsp::decibelsToGain(decibels));
    for (auto& ramp : outputGain)
        ramp.setTarget(gain);
}

int IrCabFilter::getMicKey(int mic) const noexcept
{
    return isValidMic(mic) ? micKey[static_cast<std::size_t>(mic)].load() : -1;
}

int IrCabFilter::getDistance(int mic) const noexcept
{
    return isValidMic(mic) ? distance[static_cast<std::size_t>(mic)].load() : 0;
}

int IrCabFilter::getPosition(int mic) const noexcept
{
    return isValidMic(mic) ? position[static_cast<std::size_t>(mic)].load() : 0;
}

//==============================================================================
IrCabFilter::MixKey IrCabFilter::makeMixKey(
    int key, int numRows, int numPositions, int atDistance, int atPosition) noexcept
{
    // The weights are whole numbers, so equal keys mean the same blend, and mixMicrophone can
    // compare keys instead of mixing again. In a grid of one entry the upper index is 1, outside
    // the grid, and has weight 0.
    const auto rows = axisWeights(numRows, atDistance);
    const auto positions = axisWeights(numPositions, atPosition);
    return { key, rows.lower, rows.lowerWeight, rows.lower + 1, rows.upperWeight, positions.lower,
        positions.lowerWeight, positions.lower + 1, positions.upperWeight };
}

void IrCabFilter::updateMicIr(int mic, bool force)
{
    if (! isValidMic(mic))
        return;
    // Setting the bits in one atomic step merges them with requests still open, and a later
    // unforced request keeps an earlier force bit. Setters store their new value before this call,
    // so whichever thread runs the mix can see it.
    mixRequests.fetch_or(mixRequestBit(mic) | (force ? mixForceBit(mic) : 0u), std::memory_order_acq_rel);
    runRequestedMixes();
}

void IrCabFilter::runRequestedMixes()
{
    // Whoever holds the lock serves every request made before it lets go; a request made
    // after its last look is served by its own thread, which then finds the lock free. A
    // thread that finds the lock taken therefore returns: its request will be served.
    while (mixRequests.load(std::memory_order_acquire) != 0)
    {
        // A single strong attempt: it fails only when another thread really holds the lock.
        std::unique_lock<obx::concurrency::YieldingSpinLock> mixing(mixLock, std::try_to_lock);
        if (! mixing.owns_lock())
            return;

        // Takes all open requests at once and looks again after serving them. Several changes to
        // one microphone during a mix are thus answered by a single further mix with the newest
        // values.
        for (auto requests = mixRequests.exchange(0, std::memory_order_acq_rel); requests != 0;
             requests = mixRequests.exchange(0, std::memory_order_acq_rel))
        {
            for (int mic = 0; mic < micCount; ++mic)
                if ((requests & mixRequestBit(mic)) != 0)
                    mixMicrophone(mic, (requests & mixForceBit(mic)) != 0);
        }
    }
}

// Must run with mixLock held, because it changes lastMixKey and, through mixResponse, mixScratch.
void IrCabFilter::mixMicrophone(int mic, bool force)
{
    // One load serves the whole mix, so grid size, samples and rate come from the same set even if
    // another is loaded meanwhile.
    const auto set = cabSet.load();
    if (set == nullptr)
        return;

    const auto m = static_cast<std::size_t>(mic);
    const auto key = micKey[m].load();
    if (key < 0)
        return;

    const auto numRows = set->getNumDistances(key);
    const auto numPositions = set->getNumPositions(key);
    if (numRows < 1 || numPositions < 1)
        return; // the microphone keeps its previous response

    const auto mixKey = makeMixKey(key, numRows, numPositions, distance[m].load(), position[m].load());
    if (! force && lastMixKey[m] == mixKey)
        return;
    lastMixKey[m] = mixKey;

    auto response = mixResponse(*set, mixKey);
    // The first microphone's convolution runs both dual-mono chains: its response goes to both
    // of its channels, so the chains start, fade and end together.
    if (mic == 0)
    {
        response.setSize(2, response.getNumSamples(), true);
        response.copyFrom(1, 0, response, 0, 0, response.getNumSamples());
    }
    publishResponse(mic, std::move(response), set->getSampleRate());
}

// Blends the positions within each row, then the two rows. Row weights of 60 and 40 with position
// weights of 80 and 20 give the four responses shares of 0.48, 0.12, 0.32 and 0.08, which add up
// to 1.
juce::AudioBuffer<float> IrCabFilter::mixResponse(const CabSet& set, const MixKey& k)
{
    const auto& a = set.getResponse(k.key, k.lowerRow, k.lowerPosition);
    const auto& b = set.getResponse(k.key, k.lowerRow, k.upperPosition);
    const auto& c = set.getResponse(k.key, k.upperRow, k.lowerPosition);
    const auto& e = set.getResponse(k.key, k.upperRow, k.upperPosition);
    // At least one sample, so that a grid of empty responses gives silence rather than a response
    // the convolution would take for "none" and pass the signal.
    const auto length = std::max(
        { 1, CabSet::getNumSamples(a), CabSet::getNumSamples(b), CabSet::getNumSamples(c), CabSet::getNumSamples(e) });

    const auto lowerPosition = static_cast<float>(k.lowerPositionWeight) / 100.0f;
    const auto upperPosition = static_cast<float>(k.upperPositionWeight) / 100.0f;

    juce::AudioBuffer<float> response(1, length);
    response.clear();
    auto* mixed = response.getWritePointer(0);
    addScaled(mixed, a, lowerPosition, length);
    addScaled(mixed, b, upperPosition, length);
    juce::FloatVectorOperations::multiply(mixed, static_cast<float>(k.lowerRowWeight) / 100.0f, length);

    // The scratch only grows, so it can be longer than this response and still hold an older mix;
    // just the first length samples are cleared and used.
    if (mixScratch.getNumSamples() < length)
        mixScratch.setSize(1, length, false, false, true);
    auto* upperRow = mixScratch.getWritePointer(0);
    juce::FloatVectorOperations::clear(upperRow, length);
    addScaled(upperRow, c, lowerPosition, length);
    addScaled(upperRow, e, upperPosition, length);
    juce::FloatVectorOperations::addWithMultiply(
        mixed, upperRow, static_cast<float>(k.upperRowWeight) / 100.0f, length);
    return response;
}

void IrCabFilter::publishResponse(int mic, juce::AudioBuffer<float>&& response, double rate)
{
    // A mix the audio thread never took; freed here, not there.
    juce::AudioBuffer<float> replaced;
    // The guard is declared after replaced and so is destroyed before it: the lock is already free
    // when the old buffer releases its memory, which keeps the time short in which the audio
    // thread's try_lock fails.
    const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(pendingLock);
    auto& slot = pending[static_cast<std::size_t>(mic)];
    replaced = std::move(slot.response);
    slot.response = std::move(response);
    slot.sampleRate = rate;
    slot.waiting = true;
}

//==============================================================================
void IrCabFilter::addListener(Listener* listener)
{
    const juce::ScopedLock guard(listenerLock);
    listeners.add(listener);
}

void IrCabFilter::removeListener(Listener* listener)
{
    // deliverNotices holds the same lock while it calls listeners, so a removal from another
    // thread waits for a running delivery, and no call reaches the listener once this returns.
    const juce::ScopedLock guard(listenerLock);
    listeners.remove(listener);
}

std::vector<IrCabFilter::Listener*> IrCabFilter::getListeners() const
{
    const juce::ScopedLock guard(listenerLock);
    const auto& registered = listeners.getListeners();
    return { registered.begin(), registered.end() };
}

void IrCabFilter::notifyMicChanged(Listener* leaveOut, int mic) noexcept
{
    postNotice(micNotice, leaveOut, mic);
}

void IrCabFilter::notifyDistanceChanged(Listener* leaveOut, int mic) noexcept
{
    postNotice(distanceNotice, leaveOut, mic);
}

void IrCabFilter::notifyPositionChanged(Listener* leaveOut, int mic) noexcept
{
    postNotice(positionNotice, leaveOut, mic);
}

// Keeps one notice per kind and microphone, however many changes arrive before delivery. No value
// is stored with it: deliverNotices reads the current one, so listeners hear the latest state and
// not each step.
void IrCabFilter::postNotice(NoticeKind kind, Listener* leaveOut, int mic) noexcept
{
    if (! isValidMic(mic))
        return;
    {
        const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(noticeLock);
        auto& notice = notices[static_cast<std::size_t>(kind)][static_cast<std::size_t>(mic)];
        if (! notice.due)
            notice = { true, leaveOut };
        else if (notice.leaveOut != leaveOut)
            notice.leaveOut = nullptr; // changes from two sources: everyone hears the result
    }
    notifier->post();
}

void IrCabFilter::deliverPendingNotifications()
{
    notifier->deliverNow();
}

void IrCabFilter::deliverNotices()
{
    decltype(notices) due;
    {
        // Notices are copied and cleared under this lock but delivered after its release, because
        // a callback may call a setter, whose postNotice takes the same lock.
        const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(noticeLock);
        due = notices;
        notices = {};
    }

    const juce::ScopedLock guard(listenerLock);
    for (int mic = 0; mic < micCount; ++mic)
    {
        const auto m = static_cast<std::size_t>(mic);
        if (const auto& notice = due[micNotice][m]; notice.due)
            listeners.callExcluding(notice.leaveOut, [&](Listener& l) { l.micChanged(*this, mic, micKey[m].load()); });
        if (const auto& notice = due[distanceNotice][m]; notice.due)
            listeners.callExcluding(
                notice.leaveOut, [&](Listener& l) { l.distanceChanged(*this, mic, distance[m].load()); });
        if (const auto& notice = due[positionNotice][m]; notice.due)
            listeners.callExcluding(
                notice.leaveOut, [&](Listener& l) { l.positionChanged(*this, mic, position[m].load()); });
    }
}

//==============================================================================
void IrCabFilter::handOverPendingResponses() noexcept
{
    // The buffers are moved out under the lock and passed on after it, so a publishing thread is
    // held up for a few moves only.
    std::array<juce::AudioBuffer<float>, micCount> taken;
    std::array<double, micCount> rates {};
    std::array<bool, micCount> got {};

    if (! pendingLock.try_lock())
        return; // a mix is being swapped in right now: take it next block
    for (std::size_t mic = 0; mic < pending.size(); ++mic)
    {
        auto& slot = pending[mic];
        if (! slot.waiting)
            continue;
        taken[mic] = std::move(slot.response);
        rates[mic] = slot.sampleRate;
        slot.waiting = false;
        got[mic] = true;
    }
    pendingLock.unlock();

    // The buffers move on into load commands; their memory is freed on the queue thread. The
    // first microphone's response has a channel for each dual-mono chain.
    for (std::size_t mic = 0; mic < taken.size(); ++mic)
        if (got[mic])
            convolution[mic].loadImpulseResponse(std::move(taken[mic]), rates[mic], mic == 0, false, false);
}

void IrCabFilter::process(
    const juce::dsp::AudioBlock<const float>& input, const juce::dsp::AudioBlock<float>& output) noexcept
{
    // Without input or when disabled, the output is left untouched and pending responses keep
    // waiting.
    if (input.getNumChannels() == 0 || ! enabled.load(std::memory_order_relaxed))
        return;

    const juce::ScopedNoDenormals noDenormals;
    // Read once, so that a whole block runs in one mode even if the setting changes during it.
    const auto stereoMode = stereo.load(std::memory_order_relaxed);
    if (stereoMode != processedInStereo)
    {
        processedInStereo = stereoMode;
        clearModePaths();
    }
    handOverPendingResponses();

    // Comes after the hand-over, so that even an empty block picks up a new response.
    const auto numSamples = static_cast<int>(std::min(input.getNumSamples(), output.getNumSamples()));
    if (numSamples == 0 || output.getNumChannels() == 0)
        return;

    for (auto& ramp : level)
        ramp.followTarget();
    for (auto& ramp : outputGain)
        ramp.followTarget();
    for (auto& sides : pan)
        for (auto& ramp : sides)
            ramp.followTarget();

    const auto* in0 = input.getChannelPointer(0);
    const auto* in1 = input.getNumChannels() > 1 ? input.getChannelPointer(1) : in0;
    auto* out0 = output.getChannelPointer(0);
    auto* out1 = output.getNumChannels() > 1 ? output.getChannelPointer(1) : nullptr;

    // Blocks longer than the prepared size go through in pieces of the scratch's length.
    const auto chunk = processScratch.getNumSamples();
    // With a scratch of 512 samples, a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < numSamples; start += chunk)
        processChunk(in0 + start, in1 + start, out0 + start, out1 == nullptr ? nullptr : out1 + start,
            std::min(chunk, numSamples - start), stereoMode);
}

// The first convolution's first channel and the left side's cuts run in both modes, so their
// history is up to date and is kept.
void IrCabFilter::clearModePaths() noexcept
{
    // What only one mode feeds stood still in the other one and would replay audio from before
    // the switch: in stereo the second microphone's convolution, the delays and the right
    // side's cuts; in dual-mono the first convolution's second channel and the dual-mono cuts.
    convolution[0].clearChannelHistory(1);
    convolution[1].clearChannelHistory(0);
    for (auto& line : delay)
        line->clear();
    lowCut[1]->clearState();
    highCut[1]->clearState();
    dualMonoLowCut->clearState();
    dualMonoHighCut->clearState();
}

void IrCabFilter::processChunk(
    const float* in0, const float* in1, float* out0, float* out1, int n, bool stereoMode) noexcept
{
    using FVO = juce::FloatVectorOperations;
    // Channels 0 and 1 carry the signal; 2 and 3 hold gain curves first and, in stereo, the panned
    // sides later. n must not exceed the scratch length, which process ensures.
    auto* m0 = processScratch.getWritePointer(0);
    auto* m1 = processScratch.getWritePointer(1);
    auto* gainsA = processScratch.getWritePointer(2);
    auto* gainsB = processScratch.getWritePointer(3);

    // Copies first: input and output may be the same memory.
    FVO::copy(m0, in0, n);
    FVO::copy(m1, in1, n);
    if (stereoMode)
    {
        convolution[0].process(m0, n);
        convolution[1].process(m1, n);
    }
    else
    {
        float* chains[] = { m0, m1 };
        juce::dsp::AudioBlock<float> block(chains, 2, static_cast<std::size_t>(n));
        convolution[0].process(juce::dsp::AudioBlock<const float>(block), block);
    }

    // Microphone levels and polarity. Dual-mono runs the second chain on exactly the first
    // microphone's gains so that the two chains stay identical for identical input.
    level[0].fill(gainsA, n);
    FVO::multiply(m0, gainsA, n);
    if (stereoMode)
    {
        level[1].fill(gainsB, n);
        FVO::multiply(m1, gainsB, n);
    }
    else
    {
        FVO::multiply(m1, gainsA, n);
        // The unused ramp still moves on, so that a switch to stereo finds it where it would have
        // been.
        level[1].skip(n);
    }
    if (polarity[0].load(std::memory_order_relaxed))
        FVO::negate(m0, m0, n);
    if (polarity[stereoMode ? 1 : 0].load(std::memory_order_relaxed))
        FVO::negate(m1, m1, n);

    float* left = m0;
    float* right = m1;
    if (stereoMode)
    {
        auto& [left0, right0] = pan[0];
        auto& [left1, right1] = pan[1];
        // One moving ramp sends the whole chunk through the per-sample loop; the vector operations
        // need all four gains to be constant.
        if (left0.isSmoothing() || right0.isSmoothing() || left1.isSmoothing() || right1.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
            {
                // Both sums read m0 and m1, so neither may be overwritten yet. The results go into
                // the gain channels, whose level curves have already been applied.
                gainsA[i] = m0[i] * left0.next() + m1[i] * left1.next();
                gainsB[i] = m0[i] * right0.next() + m1[i] * right1.next();
            }
        }
        else
        {
            FVO::copyWithMultiply(gainsA, m0, left0.current(), n);
            FVO::addWithMultiply(gainsA, m1, left1.current(), n);
            FVO::copyWithMultiply(gainsB, m0, right0.current(), n);
            FVO::addWithMultiply(gainsB, m1, right1.current(), n);
        }
        left = gainsA;
        right = gainsB;
        // From here on index 0 stands for the left side and 1 for the right, no longer for a
        // microphone, since the pan has mixed both microphones into each side.
        delay[0]->process(left, n);
        delay[1]->process(right, n);

        lowCut[0]->process(left, n);
        highCut[0]->process(left, n);
        lowCut[1]->process(right, n);
        highCut[1]->process(right, n);
        outputGain[0].apply(left, n);
        outputGain[1].apply(right, n);
    }
    else
    {
        lowCut[0]->process(left, n);
        highCut[0]->process(left, n);
        dualMonoLowCut->process(right, n);
        dualMonoHighCut->process(right, n);
        // One ramp serves both chains, so they get exactly the same gain at each sample; the
        // second ramp only keeps time.
        outputGain[0].fill(gainsA, n);
        FVO::multiply(left, gainsA, n);
        FVO::multiply(right, gainsA, n);
        outputGain[1].skip(n);
    }

    const auto trim = outputTrim.load(std::memory_order_relaxed);
    if (trim != 1.0f)
    {
        FVO::multiply(left, trim, n);
        FVO::multiply(right, trim, n);
    }

    FVO::copy(out0, left, n);
    if (out1 != nullptr)
        FVO::copy(out1, right, n);

    if (! stereoMode)
    {
        // The first microphone's pan balances the two mono chains.
        auto& [balanceLeft, balanceRight] = pan[0];
        // With a single output channel the right chain is dropped and no balance is applied, but
        // the ramps still advance.
        if (out1 != nullptr)
        {
            balanceLeft.apply(out0, n);
            balanceRight.apply(out1, n);
        }
        else
        {
            balanceLeft.skip(n);
            balanceRight.skip(n);
        }
        pan[1][0].skip(n);
        pan[1][1].skip(n);
    }
}
} // namespace ircab
