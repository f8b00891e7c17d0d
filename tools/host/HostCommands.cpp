/*
 * Runs each host command from start to finish and turns what happened into a process exit code. A
 * command that needs a plug-in opens a PluginSession first and then works on its one instance: it
 * sets parameters, renders, compares states or drives the editor. Helpers hand failures upwards as
 * text, where an empty string means success; a command either stops with fail() or, in runCheck,
 * collects the texts so that later checks still run. Audio takes a shared path through
 * renderThrough, whose RenderOutcome then feeds the summary, the level checks and the WAV writer.
 */
#include "tools/host/HostCommands.h"
#include "tools/host/WindowSnapshot.h"

#include "tools/host/AudioClip.h"
#include "tools/host/ProcessStats.h"
#include "tools/host/StateRoundTrip.h"
#include "tools/host/XErrorHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <set>

namespace obx::host
{
namespace
{
constexpr double defaultSeconds = 10.0;
// Upper limit for one drag, not a fixed delay. The usage text promises the same 20 s, so the two
// have to change together.
constexpr int dragGestureWaitMs = 20000;

juce::String decibels(float gain)
{
    return juce::String(Levels::toDecibels(gain), 1) + " dBFS";
}

juce::String megabytes(juce::int64 bytes)
{
    // Binary megabytes with one decimal: 1572864 bytes divided by 1048576 prints as "1.5 MiB".
    return juce::String(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MiB";
}

// Writes to stderr, so that reports on stdout stay separate, and returns 1 so that a command can
// end with "return fail(...)".
int fail(const juce::String& message)
{
    std::cerr << "obx_host: " << message << "\n";
    return 1;
}

// Parameter values from the command line: a random set first (when asked), then the settings.
juce::String applyRequestedValues(juce::AudioPluginInstance& plugin, const HostOptions& options)
{
    if (options.randomSeed.has_value())
    {
        // The generator starts from the seed on every call, so a run can be repeated. Settings
        // applied afterwards win over the random value of the same parameter.
        juce::Random random(*options.randomSeed);
        randomiseParameters(plugin, random);
    }
    return applyParameterSettings(plugin, options.settings);
}

// The input of a render: the --in file at --rate (when given), else the generated signal.
juce::String loadInput(const HostOptions& options, double defaultLength, int channels, AudioClip& clip)
{
    if (options.inputFile.isNotEmpty())
    {
        // A relative path is resolved against the working directory, while getChildFile takes an
        // absolute path as it stands.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.inputFile);
        if (auto error = readAudioFile(file, clip); error.isNotEmpty())
            return error;
        // Without an explicit --rate the clip keeps the file's own rate, and renderThrough then
        // runs the plug-in at that rate. Resampling to the default rate here would alter the input
        // unasked.
        if (options.rateGiven)
            clip = resampled(clip, options.render.sampleRate);
        return {};
    }
    // The channel count and the length shape only a generated signal; a file that was read above
    // returns before they are used. An explicit --seconds wins over the calling command's default
    // length.
    generateSignal(options.signal, options.seconds.value_or(defaultLength), options.render.sampleRate, channels, clip);
    return {};
}

// Everything one render leaves behind. The settings are a copy of the requested ones with the
// sample rate really used, so a WAV of the output has to take its rate from here and not from the
// options.
struct RenderOutcome
{
    AudioClip input;
    juce::AudioBuffer<float> output;
    RenderStats stats;
    RenderSettings settings;
};

// Loads the input, prepares the renderer, renders and releases, in that order, and returns at the
// first error. The outcome's output and stats are filled only when the returned text is empty.
juce::String renderThrough(
    juce::AudioPluginInstance& plugin, const HostOptions& options, double defaultLength, RenderOutcome& outcome)
{
    if (auto error = loadInput(options, defaultLength, options.render.channels, outcome.input); error.isNotEmpty())
        return error;
    outcome.settings = options.render;
    // The input decides the rate: a 44100 Hz file without --rate is rendered at 44100 Hz, whatever
    // the options hold. This has to happen before the renderer is built, because it is given these
    // settings.
    outcome.settings.sampleRate = outcome.input.sampleRate;

    OfflineRenderer renderer(plugin, outcome.settings);
    if (auto error = renderer.prepare(); error.isNotEmpty())
        return error;
    outcome.output = renderer.render(outcome.input.samples, outcome.stats);
    renderer.release();
    return {};
}

// Measures input and output afresh from the buffers, so it needs a completed render. It only
// prints: a non-finite output is marked in the text, and the calling command decides whether that
// is a failure.
void printRenderSummary(const PluginSession& session, const RenderOutcome& r)
{
    const auto in = measureLevels(r.input.samples);
    const auto out = measureLevels(r.output);
    std::cout << "Rendered " << juce::String(r.input.seconds(), 2) << " s of " << r.input.description << " through "
              << session.formatAndName() << "\n"
              << "  at " << juce::String(r.settings.sampleRate, 0) << " Hz, " << r.output.getNumChannels()
              << " channel(s), blocks of "
              << (r.settings.blockPattern.empty()
                         ? juce::String(r.settings.blockSize)
                         : juce::String("a pattern up to ") + juce::String(r.settings.blockSize))
              << " (" << r.stats.blocks << " blocks)\n"
              << "  input  peak " << decibels(in.peak) << ", RMS " << decibels(in.rms) << "\n"
              << "  output peak " << decibels(out.peak) << ", RMS " << decibels(out.rms)
              << (out.finite ? "" : ", NOT FINITE") << "\n"
              << "  processing " << juce::String(r.stats.wallSeconds, 3) << " s wall, "
              << juce::String(r.stats.cpuSeconds, 3) << " s CPU: " << juce::String(r.stats.realTimeFactor(), 1)
              << "x real time; slowest block " << juce::String(r.stats.slowestBlockSeconds * 1000.0, 3) << " ms\n"
              << "  peak memory " << megabytes(peakResidentBytes()) << "\n";
}
}

// The search comes first because it fills the description that createInstance works from. When the
// search fails, the instance is left untouched.
juce::String PluginSession::open(const HostOptions& options)
{
    if (auto error = loader.findPlugin(options.pluginPath, options.format, description); error.isNotEmpty())
        return error;
    juce::String error;
    // The rate and block size given here are the requested ones; a render of an input file may
    // later prepare the plug-in at the file's rate instead.
    instance = loader.createInstance(description, options.render.sampleRate, options.render.blockSize, error);
    return error;
}

juce::String PluginSession::formatAndName() const
{
    // A VST2 description is named after its file; the instance knows the product's own name.
    const auto name = instance != nullptr ? instance->getName() : description.name;
    // Gives "Name 1.2 (VST3, Maker)" for a VST3 plug-in called Name, version 1.2, from Maker.
    return name + " " + description.version + " (" + description.pluginFormatName + ", " + description.manufacturerName
           + ")";
}

int runInfo(const HostOptions& options)
{
    PluginSession session;
    if (auto error = session.open(options); error.isNotEmpty())
        return fail(error);
    auto& plugin = *session.instance;
    // Values are applied before anything is printed, so the parameter list shows the plug-in as
    // --randomise and --set left it, not as it loaded.
    if (auto error = applyRequestedValues(plugin, options); error.isNotEmpty())
        return fail(error);

    std::cout << session.formatAndName() << "\n"
              << "  file " << session.description.fileOrIdentifier << "\n"
              << "  category " << session.description.category << ", "
              << (plugin.acceptsMidi() ? "MIDI in" : "no MIDI in") << ", "
              << (plugin.producesMidi() ? "MIDI out" : "no MIDI out")
              << ", editor: " << (plugin.hasEditor() ? "yes" : "no") << "\n"
              << "  buses: " << plugin.getBusCount(true) << " in, " << plugin.getBusCount(false) << " out; main "
              << plugin.getChannelLayoutOfBus(true, 0).getDescription() << " -> "
              << plugin.getChannelLayoutOfBus(false, 0).getDescription() << "\n"
              << "  latency " << plugin.getLatencySamples() << " samples, tail "
              << juce::String(plugin.getTailLengthSeconds(), 3) << " s\n";
    printParameters(plugin, std::cout);
    std::cout << "peak memory " << megabytes(peakResidentBytes()) << "\n";
    return 0;
}

int runRender(const HostOptions& options)
{
    PluginSession session;
    if (auto error = session.open(options); error.isNotEmpty())
        return fail(error);
    if (auto error = applyRequestedValues(*session.instance, options); error.isNotEmpty())
        return fail(error);

    RenderOutcome outcome;
    // The default of 10 s counts only when neither --in nor --seconds is given.
    if (auto error = renderThrough(*session.instance, options, defaultSeconds, outcome); error.isNotEmpty())
        return fail(error);
    printRenderSummary(session, outcome);

    if (options.outputFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.outputFile);
        if (auto error = writeWavFile(file, outcome.output, outcome.settings.sampleRate, options.bits);
            error.isNotEmpty())
            return fail(error);
        std::cout << "  wrote " << file.getFullPathName() << "\n";
    }
    // The exit code is settled last, so an output with NaN or infinite samples is still summarised
    // and written to --out before the command returns 1.
    return measureLevels(outcome.output).finite ? 0 : 1;
}

namespace
{
// Prints the comparison and returns the verdict that the exit code rests on. A report with an
// error has no comparison to show and counts as failed. Whether the second save had identical
// bytes is only printed here.
bool reportStateRoundTrip(const StateRoundTripReport& report)
{
    if (report.error.isNotEmpty())
    {
        std::cout << "  state: " << report.error << "\n";
        return false;
    }
    std::cout << "  state: " << report.stateBytes << " bytes; " << report.parametersCompared
              << " parameters compared in a fresh instance, " << report.mismatches.size() << " differ; saved again "
              << (report.identicalBytes ? "byte for byte identical" : "with different bytes") << "\n";
    for (const auto& line : report.mismatches)
        std::cout << "    " << line << "\n";
    return report.parametersMatch();
}
}

int runState(const HostOptions& options)
{
    PluginSession session;
    if (auto error = session.open(options); error.isNotEmpty())
        return fail(error);
    if (auto error = applyRequestedValues(*session.instance, options); error.isNotEmpty())
        return fail(error);

    // A host's parameter changes reach a plug-in's processing with the next blocks: run a few.
    {
        // The inner block ends the renderer's life before the state is saved below. A renderer
        // that outlived it would still be attached to the instance during the round trip.
        OfflineRenderer renderer(*session.instance, options.render);
        if (auto error = renderer.prepare(); error.isNotEmpty())
            return fail(error);
        // Four full blocks, for example 1024 samples at a block size of 256. The rendered output
        // is dropped, since only its effect on the plug-in matters.
        juce::AudioBuffer<float> silence(options.render.channels, options.render.blockSize * 4);
        silence.clear();
        RenderStats stats;
        renderer.render(silence, stats);
    }

    std::cout << session.formatAndName() << "\n";
    const auto report = roundTripState(
        session.loader, session.description, *session.instance, options.render.sampleRate, options.render.blockSize);
    return reportStateRoundTrip(report) ? 0 : 1;
}

// Only a plug-in that cannot be opened ends the check early. Other findings go into the problems
// list, so one run reports them together, and the exit code is 0 only if that list stays empty.
int runCheck(const HostOptions& options)
{
    PluginSession session;
    if (auto error = session.open(options); error.isNotEmpty())
        return fail(error);
    auto& plugin = *session.instance;
    std::cout << "Checking " << session.formatAndName() << "\n";

    juce::StringArray problems;

    // Parameters: enough of them, distinct ids, sane values and texts a host can show.
    const auto& parameters = plugin.getParameters();
    std::cout << "  parameters: " << parameters.size() << "\n";
    if (parameters.size() < options.minParameters)
        problems.add("expected at least " + juce::String(options.minParameters) + " parameters, found "
                     + juce::String(parameters.size()));
    // Holds the ids met so far. The insert below reports false for an id already in the set, so of
    // two parameters that share an id the second is the one named.
    std::set<juce::String> ids;
    for (auto* p : parameters)
    {
        const auto what = "parameter #" + juce::String(p->getParameterIndex()) + " (" + p->getName(64) + ")";
        if (! ids.insert(parameterId(*p)).second)
            problems.add(what + ": duplicate id " + parameterId(*p));
        if (p->getName(64).isEmpty())
            problems.add(what + ": no name");
        // The range test is written as a negation on purpose: every comparison with NaN is false,
        // so NaN is reported too, which "v < 0 || v > 1" would miss.
        for (float v : { p->getDefaultValue(), p->getValue() })
            if (! (v >= 0.0f && v <= 1.0f))
                problems.add(what + ": value outside 0..1: " + juce::String(v));
        // Asks for the texts of 0 and 1 directly, which leaves the parameter's current value
        // alone.
        if (p->getText(0.0f, 64).isEmpty() || p->getText(1.0f, 64).isEmpty())
            problems.add(what + ": no value text at the ends of its range");
    }
    // Requested values come after the parameter scan, so the scan sees the instance as it loaded,
    // while the render and the state test below use the changed values. A bad setting is recorded
    // and the check goes on.
    if (auto error = applyRequestedValues(plugin, options); error.isNotEmpty())
        problems.add(error);

    // Audio: a plucked test signal must come out finite, bounded and not silent.
    RenderOutcome outcome;
    // Uses a 2 s signal by default, shorter than the render command's. A failed render skips the
    // level checks, which would have no output to look at, but not the state test.
    if (auto error = renderThrough(plugin, options, 2.0, outcome); error.isNotEmpty())
    {
        problems.add("render: " + error);
    }
    else
    {
        printRenderSummary(session, outcome);
        const auto in = measureLevels(outcome.input.samples);
        const auto out = measureLevels(outcome.output);
        if (outcome.output.getNumSamples() != outcome.input.samples.getNumSamples())
            problems.add("output length differs from the input's");
        if (! out.finite)
            problems.add("output holds NaN or infinite samples");
        // The limit is a linear magnitude: 16 is about +24 dBFS, which leaves room for loud
        // settings but catches a runaway output.
        if (out.peak > 16.0f)
            problems.add("output peak " + decibels(out.peak) + " is out of bounds");
        // Silence counts as a problem only when there was something to hear: the input must exceed
        // 0.001 RMS (-60 dBFS) and the output stay below 0.00001 (-100 dBFS). With --signal
        // silence the test therefore never fires.
        if (in.rms > 1.0e-3f && out.rms < 1.0e-5f)
            problems.add("no audio came out (output RMS " + decibels(out.rms) + ")");
        // The file is written even when a level check has failed, so the faulty output can be
        // listened to.
        if (options.outputFile.isNotEmpty())
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.outputFile);
            if (auto writeError = writeWavFile(file, outcome.output, outcome.settings.sampleRate, options.bits);
                writeError.isNotEmpty())
                problems.add(writeError);
        }
    }

    // State: a fresh instance restores what this one saved.
    const auto report = roundTripState(
        session.loader, session.description, plugin, options.render.sampleRate, options.render.blockSize);
    // The mismatches have been printed by the report already, so the list gets a single summary
    // entry.
    if (! reportStateRoundTrip(report))
        problems.add("the state did not round-trip");

    for (const auto& p : problems)
        std::cout << "  FAIL: " << p << "\n";
    std::cout << (problems.isEmpty() ? "check passed"
                                     : "check failed: " + juce::String(problems.size()) + " problem(s)")
              << "\n";
    return problems.isEmpty() ? 0 : 1;
}

// Opens the editor in a real window and plays the host and the user in a fixed order: parameter
// settings, pointer actions, resizes, snapshot, reopening, closing. Between steps it runs the
// message loop for a while, because the editor draws and reacts only while messages are
// dispatched.
int runEditor(const HostOptions& options)
{
    PluginSession session;
    if (auto error = session.open(options); error.isNotEmpty())
        return fail(error);
    auto& plugin = *session.instance;
    if (! plugin.hasEditor())
    {
        std::cout << session.formatAndName() << " has no editor\n";
        // A code of its own lets a script tell a plug-in without an editor from a failure (1) and
        // from bad usage (2).
        return 3;
    }

    // As a host restores a saved session and starts its engine before it opens the editor.
    if (auto error = setStateAttributes(plugin, options.stateAttributes); error.isNotEmpty())
        return fail(error);
    plugin.prepareToPlay(options.render.sampleRate, options.render.blockSize);
    // Created after the state is restored and before the editor exists, so that the log starts
    // with the editor session.
    ParameterLog parameterLog(plugin);

    // The editor is declared before the window and so is destroyed after it. On an early return
    // the window goes first and never holds a deleted component.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return fail("the plug-in did not create its editor");

    juce::DocumentWindow window(session.description.name, juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar(true);
    // The window shows the editor without owning it; the unique_ptr does. The flag makes the
    // window take the size of the editor.
    window.setContentNonOwned(editor.get(), true);
    window.setVisible(true);
    installLenientXErrorHandler(); // the plug-in's toolkit may have installed its own
    std::cout << "editor open: " << editor->getWidth() << " x " << editor->getHeight() << "\n";

    // Blocks for --seconds, or 1 s by default, while messages are handled. The option's limit of
    // 3600 s gives 3600000 ms, which fits an int.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(options.seconds.value_or(1.0) * 1000.0));

    if (! options.openSettings.empty())
    {
        if (auto error = applyParameterSettings(plugin, options.openSettings); error.isNotEmpty())
            return fail(error);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
    }
    if (! options.pointerActions.empty())
    {
        // Real input goes to whatever window is on top at the place.
        window.toFront(true);
        // Gives the raise time to take effect before the first pointer event is sent.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
    for (const auto& action : options.pointerActions)
    {
        // Taken before the action, so that the wait below counts only gestures that follow it, not
        // those of earlier actions.
        const auto before = parameterLog.totals();
        if (! sendPointerAction(*editor, action))
            return fail("no XTest extension on the display: pointer actions need it");
        // Only a drag waits. If the time runs out, a line is printed and the remaining actions
        // still run, with no effect on the exit code.
        if (action.kind == PointerAction::Kind::drag && ! parameterLog.waitForGesturesAfter(before, dragGestureWaitMs))
            std::cout << "drag: no complete parameter gesture within " << dragGestureWaitMs / 1000 << " s\n";
    }

    // Host-driven resizes: the host proposes a size, the plug-in may answer with its own; the
    // size must then stay where it settled.
    int unsettled = 0;
    for (const auto& size : options.resizes)
    {
        editor->setSize(size.x, size.y);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        // The bottom right corner is position plus size. It equals the size while the editor sits
        // at the window's origin, and a change of position also shows up in the comparison.
        const auto settled = editor->getBounds().getBottomRight();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        const auto later = editor->getBounds().getBottomRight();
        // Compares the corner after 400 ms with the one after 800 ms. An editor that answers 800 x
        // 600 with 780 x 585 and stays there passes; one that then moves on to 790 x 592 counts as
        // unsettled.
        const bool stays = settled == later;
        if (! stays)
            ++unsettled;
        std::cout << "resize " << size.x << " x " << size.y << " -> " << settled.x << " x " << settled.y
                  << (stays ? " (stays)"
                            : " (moved on to " + juce::String(later.x) + " x " + juce::String(later.y) + ")")
                  << "\n";
    }

    if (options.snapshotFile.isNotEmpty())
    {
        const auto image = captureWindow(window);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.snapshotFile);
        juce::PNGImageFormat png;
        // A JUCE FileOutputStream appends to an existing file, so an old snapshot has to go before
        // the stream is opened.
        file.deleteFile();
        juce::FileOutputStream out(file);
        // The tests run from left to right, so the encoder is reached only with a valid image and
        // an open file.
        if (! image.isValid() || ! out.openedOk() || ! png.writeImageToStream(image, out))
            return fail("could not write the snapshot " + file.getFullPathName());
        std::cout << "snapshot " << image.getWidth() << " x " << image.getHeight() << " written to "
                  << file.getFullPathName() << "\n";
    }

    if (options.reopen)
    {
        // The editor leaves the window first, then the processor is told, and only then is the
        // editor deleted. JUCE expects editorBeingDeleted before the editor's destructor, and
        // createEditorIfNeeded would otherwise hand back the editor it still knows.
        window.clearContentComponent();
        plugin.editorBeingDeleted(editor.get());
        editor.reset(); // the plug-in shows one view at a time
        editor.reset(plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return fail("the plug-in did not create its editor again");
        window.setContentNonOwned(editor.get(), true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        std::cout << "editor reopened: " << editor->getWidth() << " x " << editor->getHeight() << "\n";
    }

    // The same closing order as for a reopening. Processing resources are released only once the
    // view is gone.
    window.clearContentComponent();
    plugin.editorBeingDeleted(editor.get());
    editor.reset();
    std::cout << "editor closed; " << xErrorCount() << " X error(s) ignored\n";
    plugin.releaseResources();
    // Printed after the editor has closed, so changes made while it closes can still be listed.
    // The state attributes below are likewise read from the instance as the editor left it.
    parameterLog.print(std::cout);
    for (const auto& attribute : options.shownAttributes)
        std::cout << "state " << attribute.element << "." << attribute.attribute << " = "
                  << getStateAttribute(plugin, attribute) << "\n";
    // Of everything done with the open editor, only a size that did not stay put turns a completed
    // run into exit code 1.
    return unsettled == 0 ? 0 : 1;
}

int runSignal(const HostOptions& options)
{
    // The parser accepts a missing --out because other commands can do without it; here the file
    // is the whole result.
    if (options.outputFile.isEmpty())
        return fail("signal needs --out");
    AudioClip clip;
    generateSignal(options.signal, options.seconds.value_or(defaultSeconds), options.render.sampleRate,
        options.render.channels, clip);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.outputFile);
    if (auto error = writeWavFile(file, clip.samples, clip.sampleRate, options.bits); error.isNotEmpty())
        return fail(error);
    const auto levels = measureLevels(clip.samples);
    std::cout << "wrote " << juce::String(clip.seconds(), 2) << " s of " << clip.description << " (peak "
              << decibels(levels.peak) << ", RMS " << decibels(levels.rms) << ") to " << file.getFullPathName() << "\n";
    return 0;
}
}
