/*
 * Puts a plug-in through renders at many rates, block sizes and layouts and through saves and
 * restores of its state, and turns the outcome into an exit value. runValidate builds one
 * PluginValidator, whose run() opens the session, confirms that the heap and lock probe works,
 * loads suppressions and presets, then goes through the chosen parts. The render parts meet in
 * renderPrepared, which resets the probe, renders on the audio thread, collects the counts and has
 * judge turn them into problems. Problems from the parts gather in one failures list, so a failed
 * case does not end the run, and an empty list means success.
 */
#include "tools/host/PluginValidator.h"

#include "tools/host/AudioClip.h"
#include "tools/host/AudioThread.h"
#include "tools/host/HostAutomation.h"
#include "tools/host/HostCommands.h"
#include "tools/host/HostStateChunk.h"
#include "tools/host/RealtimeProbe.h"
#include "tools/host/RealtimeSuppressions.h"
#include "tools/host/StackSymbols.h"
#include "tools/host/StateDamage.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <optional>

namespace obx::host
{
namespace
{
// These four lists are the defaults; the constructor uses one when the matching option is empty.
// Their lengths set the size of the matrix: 5 rates and 8 block sizes give 40 cases per layout in
// full, or 8 in the reduced form.
const std::vector<double> everyRate { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
const std::vector<int> everyBlockSize { 1, 17, 64, 96, 128, 511, 1024, 4096 };
const std::vector<int> everyLayout { 1, 2 };
const juce::StringArray everyPart { "matrix", "oversize", "ratechange", "state" };

constexpr double defaultCaseSeconds = 2.0;
constexpr double switchIntervalSeconds = 0.5; // between preset or program changes while automating
constexpr int settleMilliseconds = 250;       // lets a plug-in's and a host's asynchronous updates run
constexpr float restoreTolerance = 0.1f;      // a restore in the same instance
constexpr float exactTolerance = 1.0e-6f;     // a fresh instance restoring a saved state
// Caps the long stack listings, not the checks: later cases still report and record their
// violation counts.
constexpr int maximumCasesWithStacks = 4;

juce::String layoutName(int channels)
{
    return channels == 1 ? "mono" : "stereo";
}

juce::String rateText(double rate)
{
    const double kilohertz = rate / 1000.0;
    return juce::String(kilohertz, kilohertz == std::floor(kilohertz) ? 0 : 1) + " kHz";
}

// Runs the message loop in place, so it has to be called on the message thread. The state checks
// call it between saving, loading and reading values, because updates posted by those steps would
// otherwise still be pending.
void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(settleMilliseconds);
}

// JUCE's generator starts nearly alike from nearby seeds: spread them first.
juce::Random randomFrom(juce::int64 seed)
{
    // The arithmetic is unsigned because overflow is expected here and would be undefined for a
    // signed type. Multiplying by an odd constant modulo 2^64 maps different seeds to different
    // results.
    return juce::Random(
        static_cast<juce::int64>(static_cast<juce::uint64>(seed) * 6364136223846793005ull + 1442695040888963407ull));
}

// What came out of a render, sample by sample.
struct OutputHealth
{
    // Each sample falls into one class. The peak is taken from zero and normal finite samples, so
    // an infinity is reported by its count and does not also swamp the peak.
    juce::int64 nan = 0, infinite = 0, subnormal = 0;
    float peak = 0.0f;

    static OutputHealth of(const juce::AudioBuffer<float>& buffer)
    {
        OutputHealth h;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample(ch, i);
                // The order matters: infinity has to be caught before the last branch, or it would
                // become the peak. Zero is excluded from the subnormal test because silence is
                // legitimate output, although it too lies below FLT_MIN.
                if (std::isnan(x))
                    ++h.nan;
                else if (std::isinf(x))
                    ++h.infinite;
                else if (x != 0.0f && std::abs(x) < FLT_MIN)
                    ++h.subnormal;
                else
                    h.peak = std::max(h.peak, std::abs(x));
            }
        return h;
    }

    juce::StringArray problems(float maxPeak) const
    {
        juce::StringArray p;
        if (nan > 0)
            p.add(juce::String(nan) + " NaN samples");
        if (infinite > 0)
            p.add(juce::String(infinite) + " infinite samples");
        if (subnormal > 0)
            p.add(juce::String(subnormal) + " subnormal samples");
        // The bound is a linear amplitude, compared directly and converted to decibels just for
        // the text. A peak equal to the bound passes.
        if (peak > maxPeak)
            p.add("peak " + juce::String(Levels::toDecibels(peak), 1) + " dBFS above the bound of "
                  + juce::String(Levels::toDecibels(maxPeak), 1) + " dBFS");
        return p;
    }
};

// A plucked riff over the first 60 %, then silence in which filter and reverb tails decay: the
// place where denormal numbers appear when a plug-in does not flush them.
juce::AudioBuffer<float> caseInput(double rate, double seconds, int channels)
{
    // At 48 kHz and 2 s the riff covers 1.2 s, or 57600 samples, of a 96000-sample buffer, which
    // leaves 38400 samples of silence for the tails.
    AudioClip riff;
    generateSignal("pluck", seconds * 0.6, rate, channels, riff);
    // At least one sample is allocated, however short the requested length, so the render has
    // something to work on.
    juce::AudioBuffer<float> input(channels, juce::jmax(1, static_cast<int>(std::round(seconds * rate))));
    input.clear();
    // The riff's length is settled by the generator, so the copy is limited to whichever buffer is
    // shorter.
    for (int ch = 0; ch < channels; ++ch)
        input.copyFrom(ch, 0, riff.samples, ch, 0, juce::jmin(riff.samples.getNumSamples(), input.getNumSamples()));
    return input;
}

// The blocks a plug-in may use to settle before counting starts: at least four, at least 20 ms,
// and one of each size of a block pattern.
int warmUpBlocks(double rate, const std::vector<int>& sizes)
{
    // The list must not be empty, since its size is a divisor. At 48 kHz, blocks of 64 need 960 /
    // 64 = 15 blocks to fill 20 ms, while blocks of 1024 need one and so get the minimum of 4. The
    // pattern 64, 129, 4096, 17, 512 averages 963.6, needs one block by time, and gets 5 because
    // it has five sizes.
    double average = 0.0;
    for (int s : sizes)
        average += s;
    average /= static_cast<double>(sizes.size());
    return juce::jmax(4, static_cast<int>(sizes.size()), static_cast<int>(std::ceil(0.02 * rate / average)));
}

// The values are stored in the order of getParameters(), which compareValues relies on to pair
// them up again. Both sides quantise to the parameter's steps, so differences smaller than a
// step's rounding do not count.
std::vector<float> parameterValues(juce::AudioProcessor& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back(quantiseToSteps(*p, p->getValue()));
    return values;
}

// Lines naming every parameter whose value differs from the expected one by more than tolerance.
juce::StringArray compareValues(juce::AudioProcessor& plugin, const std::vector<float>& expected, float tolerance)
{
    juce::StringArray differences;
    const auto& parameters = plugin.getParameters();
    // A changed parameter count makes pairing by index meaningless and could read past the end of
    // the expected values, so it is reported as the single difference.
    if (static_cast<size_t>(parameters.size()) != expected.size())
        return { "the plug-in now has " + juce::String(parameters.size()) + " parameters, before "
                 + juce::String(static_cast<int>(expected.size())) };
    for (int i = 0; i < parameters.size(); ++i)
    {
        const float actual = quantiseToSteps(*parameters[i], parameters[i]->getValue());
        // Written as a negated "within tolerance" so that a NaN, for which every ordered
        // comparison is false, counts as a difference.
        if (! (std::abs(actual - expected[static_cast<size_t>(i)]) <= tolerance))
            differences.add(parameters[i]->getName(64) + " (" + parameterId(*parameters[i]) + ") is "
                            + juce::String(actual, 6) + ", expected "
                            + juce::String(expected[static_cast<size_t>(i)], 6));
    }
    return differences;
}

// Describes how two saved states differ, for a failure message. It starts with sizes and a byte
// position and adds the differing XML element when both blobs can be decoded that far; each step
// that fails falls back to the plain text.
juce::String firstDifference(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const size_t common = std::min(a.getSize(), b.getSize());
    size_t i = 0;
    // If one block is the beginning of the other, the scan stops at the shorter length and that
    // becomes the reported position: 100 and 120 bytes with equal starts give byte 100.
    while (i < common && a[i] == b[i])
        ++i;
    juce::String text = juce::String(static_cast<juce::int64>(a.getSize())) + " and "
                        + juce::String(static_cast<juce::int64>(b.getSize())) + " bytes, first difference at byte "
                        + juce::String(static_cast<juce::int64>(i));

    // When the plug-in's own state is XML, the first line that differs says more.
    juce::MemoryBlock chunkA, chunkB;
    if (! HostStateChunk::extract(a, HostStateChunk::Layer::plugin, chunkA)
        || ! HostStateChunk::extract(b, HostStateChunk::Layer::plugin, chunkB))
        return text;
    const auto xmlA = juce::AudioProcessor::getXmlFromBinary(chunkA.getData(), static_cast<int>(chunkA.getSize()));
    // The decoder returns null for data that is not in JUCE's own binary XML form, which is normal
    // for plug-ins that store their state in another way.
    const auto xmlB = juce::AudioProcessor::getXmlFromBinary(chunkB.getData(), static_cast<int>(chunkB.getSize()));
    if (xmlA == nullptr || xmlB == nullptr)
        return text;
    const auto format = juce::XmlElement::TextFormat().withoutHeader().singleLine();
    // The XML is written as a single line, then broken between adjacent tags, so that a line of
    // the array corresponds to about one element and the message can quote just that.
    const auto linesA
        = juce::StringArray::fromTokens(xmlA->toString(format.withoutHeader()).replace("><", ">\n<"), "\n", "");
    const auto linesB
        = juce::StringArray::fromTokens(xmlB->toString(format.withoutHeader()).replace("><", ">\n<"), "\n", "");
    // Runs to the longer of the two lists; indexing a StringArray past its end yields an empty
    // string, so an added or missing element shows up as a difference too. If the XML is equal,
    // the difference lies elsewhere in the blob and the byte text stands alone.
    for (int line = 0; line < juce::jmax(linesA.size(), linesB.size()); ++line)
        if (linesA[line] != linesB[line])
            return text + "; first element that differs:\n            " + linesA[line].substring(0, 400)
                   + "\n          became\n            " + linesB[line].substring(0, 400);
    return text;
}

// Holds the settings, the open session and the results of one validation. The three render parts
// share an instance per layout, while the state part makes its own.
class PluginValidator
{
public:
    // Missing options fall back to the defaults above, with 1 as the seed, so a run without
    // options is repeatable. The options object is kept by reference and has to outlive the
    // validator.
    explicit PluginValidator(const HostOptions& o)
        : options(o)
        , seed(o.randomSeed.value_or(1))
        , seconds(o.seconds.value_or(defaultCaseSeconds))
        , rates(o.rates.empty() ? everyRate : o.rates)
        , blockSizes(o.blockSizes.empty() ? everyBlockSize : o.blockSizes)
        , layouts(o.layouts.empty() ? everyLayout : o.layouts)
        , parts(o.parts.isEmpty() ? everyPart : o.parts)
    {}

    // Errors in the setup end the run at once with 1, because later results would mean nothing.
    // From the preset count onwards, problems are added to failures and the run continues to the
    // summary.
    int run()
    {
        if (auto error = session.open(options); error.isNotEmpty())
            return failWith(error);
        // Without a working probe the counts would stay at zero and the real-time checks would
        // pass without having observed anything.
        if (! realtime::probeIsActive())
            return failWith("the heap and lock probe is not in place: obx_host must export its malloc");
        if (options.suppressionFile.isNotEmpty())
            if (auto error
                = suppressions.load(juce::File::getCurrentWorkingDirectory().getChildFile(options.suppressionFile));
                error.isNotEmpty())
                return failWith(error);
        describePlugin(*session.instance);
        if (options.presetFolder.isNotEmpty())
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(options.presetFolder);
            if (auto error = readPresetFolder(folder, presetDocuments); error.isNotEmpty())
                return failWith(error);
            // This switcher exists just to count the presets that match the plug-in. With 10 files
            // of which 8 are usable, the validation continues but already carries one failure,
            // naming 2 files.
            const int usable = PresetSwitcher(*session.instance, presetDocuments, seed).presetCount();
            std::cout << "  " << usable << " of " << presetDocuments.size() << " preset files in "
                      << folder.getFullPathName() << " name parameters of the plug-in\n";
            if (usable < static_cast<int>(presetDocuments.size()))
                failures.add(juce::String(static_cast<int>(presetDocuments.size()) - usable)
                             + " preset files name no parameter of the plug-in");
        }

        // The three render parts are grouped under validateLayout so that they share one instance
        // per channel count; it tests again which of them were asked for.
        for (int channels : layouts)
            if (parts.contains("matrix") || parts.contains("oversize") || parts.contains("ratechange"))
                validateLayout(channels);
        if (parts.contains("state"))
            validateState();

        std::cout << "\n"
                  << casesRun << " renders checked; "
                  << (failures.isEmpty() ? juce::String("validation passed")
                                         : "validation failed: " + juce::String(failures.size()) + " problem(s)")
                  << "\n";
        for (const auto& f : failures)
            std::cout << "  FAIL " << f << "\n";
        return failures.isEmpty() ? 0 : 1;
    }

private:
    const HostOptions& options;
    PluginSession session;
    // The base of the case seeds. Each case derives its own from it, so a case's random values do
    // not depend on how many random numbers earlier cases drew.
    const juce::int64 seed;
    const double seconds;
    const std::vector<double> rates;
    const std::vector<int> blockSizes;
    const std::vector<int> layouts;
    const juce::StringArray parts;
    // Collects the problems of the whole run. Its being empty decides both the summary text and
    // the exit value, so a new check has to add its problems here to count.
    juce::StringArray failures;
    int casesRun = 0;
    // Counts the renders that had stacks to show, up to and beyond the printing limit; renders
    // without findings leave it unchanged.
    int casesWithStacks = 0;
    RealtimeSuppressions suppressions;
    StackSymbols symbols;
    AudioThread audioThread;
    PresetDocuments presetDocuments;

    int failWith(const juce::String& error)
    {
        std::cerr << "obx_host: " << error << "\n";
        return 1;
    }

    void describePlugin(juce::AudioPluginInstance& plugin)
    {
        int automatable = 0;
        for (auto* p : plugin.getParameters())
            automatable += p->isAutomatable() ? 1 : 0;
        std::cout << "Validating " << session.formatAndName() << "\n  " << plugin.getParameters().size()
                  << " parameters (" << automatable << " automatable), " << plugin.getNumPrograms() << " program(s), "
                  << (plugin.getBypassParameter() != nullptr ? "a bypass parameter" : "no bypass parameter")
                  << "; A/B states have no host interface and are not switched\n";
    }

    // Returns nullptr after recording the failure, so callers just return. It also clears what the
    // probe has gathered, which means it must not be called between a render and the collection of
    // its counts.
    std::unique_ptr<juce::AudioPluginInstance> newInstance(double rate, int blockSize)
    {
        juce::String error;
        auto instance = session.loader.createInstance(session.description, rate, blockSize, error);
        if (instance == nullptr)
            failures.add("a new instance: " + error);
        // The plug-in's libraries are loaded now; a new instance starts with no locks seen.
        realtime::refreshModuleMap();
        realtime::resetAll();
        return instance;
    }

    // Random values for every automatable parameter except the bypass, which would keep the
    // plug-in's own processing out of half the cases.
    static void randomiseForCase(juce::AudioPluginInstance& plugin, juce::int64 caseSeed)
    {
        // A number is drawn just for the parameters that are set, so the values follow from the
        // seed and the plug-in's parameter list. The bypass parameter keeps the value it has.
        auto random = randomFrom(caseSeed);
        for (auto* p : plugin.getParameters())
            if (p->isAutomatable() && p != plugin.getBypassParameter())
                p->setValue(quantiseToSteps(*p, random.nextFloat()));
    }

    // Chooses the rate and block size pairs for one layout: every combination when the full matrix
    // is asked for, otherwise a short list in which each rate and each block size appears at least
    // once.
    std::vector<std::pair<double, int>> matrixCases(int layoutIndex) const
    {
        std::vector<std::pair<double, int>> cases;
        if (options.fullMatrix)
        {
            for (double rate : rates)
                for (int size : blockSizes)
                    cases.emplace_back(rate, size);
            return cases;
        }
        // Each block size once, the rates going round; each layout starts elsewhere in the rates.
        const size_t count = std::max(rates.size(), blockSizes.size());
        // Both indices wrap, so the shorter list repeats until the longer one is used up. With the
        // defaults, layout 0 starts with 44100 and blocks of 1, while layout 1 starts two rates
        // further on, with 88200 and blocks of 1, and returns to 44100 at blocks of 96.
        for (size_t i = 0; i < count; ++i)
            cases.emplace_back(
                rates[(i + 2 * static_cast<size_t>(layoutIndex)) % rates.size()], blockSizes[i % blockSizes.size()]);
        return cases;
    }

    void validateLayout(int channels)
    {
        // The rate and block size given here serve just to create the instance, as each case
        // prepares it again with its own. The instance is reused across the cases, so what one
        // leaves behind in the plug-in meets the next.
        auto plugin = newInstance(48000.0, 512);
        if (plugin == nullptr)
            return;
        const int layoutIndex = static_cast<int>(std::find(layouts.begin(), layouts.end(), channels) - layouts.begin());

        if (parts.contains("matrix"))
        {
            const auto cases = matrixCases(layoutIndex);
            std::cout << "\nmatrix, " << layoutName(channels) << ": " << cases.size() << " cases of "
                      << juce::String(seconds, 1) << " s, "
                      << (options.automationInterval > 0 ? "a random parameter change every "
                                                               + juce::String(options.automationInterval) + " samples"
                                                         : juce::String("fixed random values"))
                      << "\n";
            int index = 0;
            for (const auto& [rate, size] : cases)
                runMatrixCase(*plugin, rate, size, channels, index++);
        }
        if (parts.contains("oversize"))
            runOversizedBlocks(*plugin, channels);
        if (parts.contains("ratechange"))
            runRateChange(*plugin, channels);
    }

    void runMatrixCase(juce::AudioPluginInstance& plugin, double rate, int blockSize, int channels, int index)
    {
        // Combines the run's seed, layout and position so that cases differ from each other: seed
        // 1, stereo, index 3 gives 1000 + 200 + 3 = 1203. The index follows the order of
        // matrixCases, so reordering the cases changes their random values.
        const juce::int64 caseSeed = seed * 1000 + channels * 100 + index;
        randomiseForCase(plugin, caseSeed);

        RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = blockSize;
        settings.channels = channels;
        settings.measureFromBlock = warmUpBlocks(rate, { blockSize });
        const auto label = rateText(rate) + ", blocks of " + juce::String(blockSize) + ", " + layoutName(channels);
        renderAndCheck(plugin, settings, label, caseSeed, seconds);
    }

    void runOversizedBlocks(juce::AudioPluginInstance& plugin, int channels)
    {
        std::cout << "\nblocks larger than announced, " << layoutName(channels) << "\n";
        if (session.description.pluginFormatName == "VST3")
        {
            // The format forbids them (maxSamplesPerBlock), and JUCE's VST3 wrapper copies such a
            // block past the end of its scratch buffers.
            std::cout << "  skipped: a VST3 host never sends more than the announced maximum\n";
            return;
        }
        // Tells the plug-in one maximum and then sends blocks on both sides of it. For 64 the
        // pattern is 64, 129, 4096, 17, 512; for 512 it is 512, 1025, 4096, 17, 4096.
        for (int announced : { 64, 512 })
        {
            RenderSettings settings;
            settings.sampleRate = 48000.0;
            settings.channels = channels;
            settings.announcedBlockSize = announced;
            settings.blockPattern = { announced, 2 * announced + 1, 4096, 17, 8 * announced };
            // The largest size in the pattern, 4096 for both announcements, is kept apart from
            // announcedBlockSize, the smaller figure under test.
            settings.blockSize = *std::max_element(settings.blockPattern.begin(), settings.blockPattern.end());
            settings.measureFromBlock = warmUpBlocks(settings.sampleRate, settings.blockPattern);
            randomiseForCase(plugin, seed * 1000 + 500 + announced);
            renderAndCheck(plugin, settings,
                "48 kHz, " + juce::String(announced) + " announced, blocks up to " + juce::String(settings.blockSize)
                    + ", " + layoutName(channels),
                seed + announced, seconds);
        }
    }

    // Keeps one renderer through three steps and prepares it again between them, with a single
    // release at the end. Using renderAndCheck here would release after each step and so miss the
    // situation being tested.
    void runRateChange(juce::AudioPluginInstance& plugin, int channels)
    {
        std::cout << "\nrate changes without release, " << layoutName(channels) << "\n";
        randomiseForCase(plugin, seed * 1000 + 700 + channels);
        RenderSettings settings;
        settings.sampleRate = 44100.0;
        settings.blockSize = 256;
        settings.channels = channels;
        settings.measureFromBlock = warmUpBlocks(settings.sampleRate, { settings.blockSize });
        OfflineRenderer renderer(plugin, settings);
        if (auto error = renderer.prepare(); error.isNotEmpty())
        {
            failures.add("rate change, " + layoutName(channels) + ": " + error);
            return;
        }
        // The first change alters just the rate; the second lowers the rate and enlarges the block
        // at the same time, so buffers sized for 256 samples no longer fit.
        const std::pair<double, int> steps[] = { { 44100.0, 256 }, { 96000.0, 256 }, { 48000.0, 1024 } };
        juce::String previous;
        for (const auto& [rate, size] : steps)
        {
            // An empty previous marks the first step, which the prepare() above has already
            // covered.
            if (previous.isNotEmpty())
                if (auto error = renderer.prepareAgain(rate, size); error.isNotEmpty())
                {
                    failures.add("rate change: " + error);
                    return;
                }
            const auto label = (previous.isEmpty() ? juce::String() : "after " + previous + ", ") + rateText(rate)
                               + ", blocks of " + juce::String(size) + ", " + layoutName(channels);
            // Each step gets a third of the case length, so the part takes about as long as one
            // matrix case. Passing no automation also turns preset switching off, which leaves the
            // change of rate as the disturbance under test.
            renderPrepared(
                renderer, plugin, rate, label, seed + static_cast<juce::int64>(rate), seconds / 3.0, nullptr);
            previous = rateText(rate);
        }
        renderer.release();
    }

    // Prepares, renders and releases one case with the checks.
    void renderAndCheck(juce::AudioPluginInstance& plugin, const RenderSettings& settings, const juce::String& label,
        juce::int64 caseSeed, double length)
    {
        OfflineRenderer renderer(plugin, settings);
        if (auto error = renderer.prepare(); error.isNotEmpty())
        {
            failures.add(label + ": " + error);
            return;
        }
        // Lives outside the call below because the block hook keeps a pointer to it during the
        // render. With an interval of 0 it stays empty, and neither parameters nor presets change.
        std::optional<RandomAutomation> automation;
        if (options.automationInterval > 0)
            automation.emplace(plugin, options.automationInterval, randomFrom(caseSeed).nextInt64());
        renderPrepared(renderer, plugin, settings.sampleRate, label, caseSeed, length,
            automation.has_value() ? &*automation : nullptr);
        renderer.release();
    }

    // Renders one case and reports it. The renderer must already be prepared and is left prepared,
    // which lets runRateChange call this several times in a row.
    void renderPrepared(OfflineRenderer& renderer, juce::AudioPluginInstance& plugin, double rate,
        const juce::String& label, juce::int64 caseSeed, double length, RandomAutomation* automation)
    {
        const auto input = caseInput(rate, length, renderer.getSettings().channels);
        renderer.setBlockHook(automation == nullptr ? OfflineRenderer::BlockHook()
                                                    : [automation](juce::AudioPluginInstance&, juce::int64 position,
                                                          int n) { automation->beforeBlock(position, n); });

        // While automating, the host's user also switches presets and programs now and then.
        std::optional<PresetSwitcher> switcher;
        // The seed is offset by one so that preset choices do not follow the same random sequence
        // as the parameter changes.
        if (automation != nullptr)
            switcher.emplace(plugin, presetDocuments, randomFrom(caseSeed + 1).nextInt64());
        // Counted in samples, so the switching points follow the audio and not the speed of the
        // machine: at 48 kHz one falls due every 24000 samples.
        const auto switchInterval = static_cast<juce::int64>(switchIntervalSeconds * rate);
        juce::int64 nextSwitch = switchInterval;
        int switches = 0;
        auto tick = [&](juce::int64 done) {
            if (switcher.has_value() && switcher->canSwitch() && done >= nextSwitch)
            {
                switcher->switchOnce();
                ++switches;
                // Advances from the planned position and not from the current one, so blocks that
                // overshoot do not make the schedule drift. At most one switch happens per call;
                // overdue ones follow on later calls.
                nextSwitch += switchInterval;
            }
        };

        // The reset and the collect() after the render enclose it, so the counts belong to this
        // case. Work placed between them on the audio thread would be charged to the plug-in.
        realtime::resetAudioThreadCounts();
        RenderStats stats;
        const auto output = audioThread.render(renderer, input, stats, tick, 60.0 + 60.0 * length, label);
        // Removes the hook, which holds a pointer to the caller's automation and would otherwise
        // outlast it in the renderer.
        renderer.setBlockHook({});
        const auto measured = realtime::collect();
        ++casesRun;

        auto problems = OutputHealth::of(output).problems(options.maxPeak);
        if (output.getNumSamples() != input.getNumSamples())
            problems.add("the output is " + juce::String(output.getNumSamples()) + " samples long, the input "
                         + juce::String(input.getNumSamples()));
        // The warm-up blocks are excluded from the figure: 188 blocks with 4 of warm-up give 184.
        // A render shorter than its warm-up shows 0.
        const int measuredBlocks = juce::jmax(0, stats.blocks - renderer.getSettings().measureFromBlock);
        const auto realtimeFindings = judge(measured);
        problems.addArray(realtimeFindings.problems);

        const auto health = OutputHealth::of(output);
        juce::String line;
        // The private lock calls are shown for information; judge does not turn them into a
        // problem.
        line << (problems.isEmpty() ? "  ok    " : "  FAIL  ") << label.paddedRight(' ', 50) << " peak "
             << juce::String(Levels::toDecibels(health.peak), 1).paddedLeft(' ', 6) << " dBFS; " << measuredBlocks
             << " blocks measured, " << measured.privateLockCalls << " private lock calls";
        if (realtimeFindings.suppressedCalls > 0)
            line << ", " << realtimeFindings.suppressedCalls << " suppressed calls";
        if (automation != nullptr)
            line << "; " << automation->changesMade() << " parameter changes, " << switches << " preset switches";
        std::cout << line << "\n";
        for (const auto& p : problems)
        {
            std::cout << "          " << p << "\n";
            failures.add(label + ": " + p);
        }
        // The counter advances just when there are stacks, because the first test stops the
        // evaluation otherwise. Four clean cases therefore do not use up the allowance.
        if (! realtimeFindings.stacks.isEmpty() && casesWithStacks++ < maximumCasesWithStacks)
            for (const auto& l : realtimeFindings.stacks)
                std::cout << "          " << l << "\n";
    }

    struct RealtimeFindings
    {
        juce::StringArray problems; // one line per kind of violation
        juce::StringArray stacks;   // where they came from
        long suppressedCalls = 0;
    };

    // The probe's call sites less the suppressed ones, as problems with their stacks.
    RealtimeFindings judge(const realtime::Measurement& measured)
    {
        RealtimeFindings findings;
        // Both arrays are indexed by the numeric value of CallKind, so its values have to stay
        // within 0 to 2. A new kind needs larger arrays here and an entry in the loop below.
        long calls[3] = {};
        int sites[3] = {};
        for (const auto& site : measured.sites)
        {
            const auto frames = symbols.frames(site.frames);
            // A non-empty match means that a suppression covers this site. Its calls are still
            // added up for the report line, so suppressed activity remains visible, but they cause
            // no failure.
            if (suppressions.match(site, frames).isNotEmpty())
            {
                findings.suppressedCalls += site.count;
                continue;
            }
            const auto k = static_cast<size_t>(site.kind);
            calls[k] += site.count;
            ++sites[k];
            findings.stacks.add(
                juce::String(site.count) + " " + realtime::kindName(site.kind) + " (" + site.function + ") from:");
            const auto lines = StackSymbols::describe(frames, 24);
            for (const auto& line : lines.isEmpty() ? juce::StringArray { "(stack not kept)" } : lines)
                findings.stacks.add("  " + line);
        }
        for (auto kind : { realtime::CallKind::heap, realtime::CallKind::lock, realtime::CallKind::wait })
        {
            const auto k = static_cast<size_t>(kind);
            // Sums over the sites of one kind: two sites with 3 and 5 calls become one problem of
            // 8 calls from 2 places.
            if (calls[k] > 0)
                findings.problems.add(juce::String(calls[k]) + " " + realtime::kindName(kind)
                                      + " on the audio thread, from " + juce::String(sites[k])
                                      + (sites[k] == 1 ? " place" : " places"));
        }
        // Once the tables are full the list of sites may be incomplete, so this is a failure even
        // if the recorded sites look harmless.
        if (measured.tablesOverflowed)
            findings.problems.add("too many distinct call sites or locks to tell them apart");
        return findings;
    }

    // ---- state ----------------------------------------------------------------------------------

    void validateState()
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        std::cout << "\nstate (48 kHz, blocks of 512, stereo)\n";
        auto plugin = newInstance(rate, blockSize);
        if (plugin == nullptr)
            return;

        RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = blockSize;
        // Stays prepared through the whole part, so states are loaded into a plug-in that is ready
        // to process, and the renders in between show whether it still can.
        OfflineRenderer renderer(*plugin, settings);
        if (auto error = renderer.prepare(); error.isNotEmpty())
        {
            failures.add("state: " + error);
            return;
        }
        // Renders a quarter of a second and returns the problems found in the samples and in the
        // parameter values. It does not consult the probe, so heap and lock use is not judged in
        // this part.
        auto stillWorks = [&](const juce::String& after) {
            RenderStats stats;
            const auto output
                = audioThread.render(renderer, caseInput(rate, 0.25, 2), stats, {}, 60.0, "state: " + after);
            ++casesRun;
            auto problems = OutputHealth::of(output).problems(options.maxPeak);
            for (auto* p : plugin->getParameters())
                if (! (p->getValue() >= 0.0f && p->getValue() <= 1.0f))
                    problems.add(parameterId(*p) + " holds " + juce::String(p->getValue()));
            return problems;
        };
        // Records every problem but prints no more than eight: with 11 problems, eight lines
        // appear, followed by "... 3 more". Callers that have already printed their own verdict
        // pass false.
        auto check = [&](const juce::String& what, const juce::StringArray& problems, bool printResult = true) {
            if (printResult)
                std::cout << (problems.isEmpty() ? "  ok    " : "  FAIL  ") << what << "\n";
            for (int i = 0; i < juce::jmin(problems.size(), 8); ++i)
                std::cout << "          " << problems[i] << "\n";
            if (problems.size() > 8)
                std::cout << "          ... " << problems.size() - 8 << " more\n";
            for (const auto& p : problems)
                failures.add("state, " + what + ": " + p);
        };

        auto random = randomFrom(seed);
        randomiseParameters(*plugin, random);
        check("renders with random values", stillWorks("random values"));
        settle();
        // A plug-in may snap a value to its own steps without telling the host, so a VST3 host's
        // idea of the values can differ from the plug-in's; reloading its own state makes the
        // host read back what the plug-in holds.
        juce::MemoryBlock first, second;
        plugin->getStateInformation(first);
        plugin->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
        settle();
        // Taken after the reload and just before the state is saved again, so that saved and first
        // describe the same condition. The later restores compare against this pair; changing
        // parameters between these lines would make them disagree.
        const auto saved = parameterValues(*plugin);
        plugin->getStateInformation(first);
        settle();
        // Nothing has been changed since the previous save, so differing bytes mean that saving
        // itself is not repeatable.
        plugin->getStateInformation(second);
        check("saving twice gives the same " + juce::String(static_cast<juce::int64>(first.getSize())) + " bytes",
            first == second ? juce::StringArray() : juce::StringArray { firstDifference(first, second) });

        // Moves the values away from the saved ones first; otherwise a plug-in that ignores the
        // restore would still pass. With the tolerance of 0.1, a value saved as 0.50 may return as
        // 0.58 but not as 0.62.
        randomiseParameters(*plugin, random);
        check("renders with other random values", stillWorks("other random values"));
        settle();
        plugin->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
        settle();
        check("restoring after other random values brings the values back within 0.1",
            compareValues(*plugin, saved, restoreTolerance));

        {
            // This instance has not held the saved values before, so they can come just from the
            // state, hence the much tighter tolerance. The enclosing block destroys it before the
            // damaged states are tried.
            juce::String error;
            auto fresh = session.loader.createInstance(session.description, rate, blockSize, error);
            if (fresh == nullptr)
            {
                failures.add("state: a fresh instance: " + error);
            }
            else
            {
                fresh->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
                settle();
                check("a fresh instance restores the state exactly", compareValues(*fresh, saved, exactTolerance));
            }
        }

        // Selects which layer of the host's blob is damaged: the plug-in's own bytes, or the
        // container that the format wraps around them. The same layer must be used to extract and
        // to replace.
        const auto layer = options.damageContainer ? HostStateChunk::Layer::component : HostStateChunk::Layer::plugin;
        juce::MemoryBlock chunk;
        if (! HostStateChunk::extract(first, layer, chunk))
        {
            check("damaged states", { "the plug-in's own state is not in the host's blob" });
        }
        else
        {
            const auto damaged = damagedStates(chunk, random);
            std::cout << "  damaged forms of the " << static_cast<juce::int64>(chunk.getSize())
                      << (options.damageContainer ? " bytes of the format's state container"
                                                  : " bytes of the plug-in's own state")
                      << ": each loaded, then 0.25 s rendered and the state saved\n";
            for (const auto& variant : damaged)
            {
                // Written and flushed before the load, so that if the plug-in brings the process
                // down, the last line names the form that did it.
                std::cout << "    " << variant.description << std::flush;
                // Each form is put into the good blob afresh, so damage does not build up in the
                // data. The instance does carry on from one form to the next.
                const auto blob = HostStateChunk::replace(first, layer, variant.chunk);
                plugin->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
                settle();
                auto problems = stillWorks(variant.description);
                juce::MemoryBlock afterwards;
                // Saving has to be survived, but the result is not compared, since what a plug-in
                // keeps from a damaged state is its own choice.
                plugin->getStateInformation(afterwards);
                std::cout << (problems.isEmpty() ? ": ok\n" : ": FAIL\n");
                check("damaged: " + variant.description, problems, false);
            }

            // Checks that the damaged forms left no lasting harm: the good state must bring the
            // values back, and the plug-in must still render.
            plugin->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
            settle();
            auto restored = compareValues(*plugin, saved, restoreTolerance);
            restored.addArray(stillWorks("the good state again"));
            check("the good state restores after the damaged ones", restored);
        }
        renderer.release();
    }
};
}

int runValidate(const HostOptions& options)
{
    // Every line out at once: a plug-in that crashes the process must not take the report with it.
    std::cout << std::unitbuf;
    // Constructed for this one call, so the session and the audio thread it owns are gone before
    // the exit value reaches the caller.
    PluginValidator validator(options);
    return validator.run();
}
}
