/*
 * Keeps the host's parameters, the audio thread's targets, the active preset slot and the view
 * settings in step. A parameter change may arrive on any thread, so the listener only sets a flag
 * and asks for an async update; the message thread then maps the value, publishes it as the
 * smoother's target and records it in the active slot. View changes made on other threads take the
 * same detour through atomic flags. Construction and destruction each have two stages:
 * constructionFinished() opens the async path once the whole object exists, and beginTeardown()
 * closes it before members go.
 */
#include "processor/PluginProcessor.h"

#include <cmath>
#include <optional>

#include "processor/AppAdapter.h"
#include "processor/EditorDialogs.h"
#include "dsp/ApproximatelyEqual.h"
#include "dsp/Decibels.h"
#include "processor/PresetListHost.h"
#include "processor/ProductParameters.h"
#include "state/PresetFiles.h"
#include "state/SettingsFile.h"
#include "state/UserLocations.h"

namespace cmn
{
namespace
{
// Level parameters: 0..1 with every conversion clamped, so normalised and plain values agree.
juce::NormalisableRange<float> levelRange()
{
    // One function serves as from-normalised, to-normalised and snap conversion. With limits of 0
    // and 1 it changes nothing inside the range and pulls the rest to the nearest end, so 1.2
    // becomes 1.
    auto clampToRange = [](float start, float end, float value) { return juce::jlimit(start, end, value); };
    return { 0.0f, 1.0f, clampToRange, clampToRange, clampToRange };
}

const float levelDefault = std::exp(-0.3f);

// Shows text in a message box over the processor's active editor, later on the message thread:
// the hooks may be called from any thread. Nothing shows once the processor or its editor is gone,
// and the callback, owned from here on, is then deleted uncalled.
void showMessageLater(PluginProcessor& processor, const juce::String& text,
    juce::ModalComponentManager::Callback* callback, const juce::String& buttonText, bool question)
{
    // Ownership is taken before the empty-text test, so the early return deletes the callback as
    // well.
    std::unique_ptr<juce::ModalComponentManager::Callback> ownedCallback(callback);
    if (text.isEmpty())
        return;

    juce::WeakReference<PluginProcessor> weakThis(&processor);
    // The message queue takes a copyable function, which a captured unique_ptr would prevent. The
    // pointer therefore travels raw and is owned again as soon as the lambda runs.
    auto* released = ownedCallback.release();
    juce::MessageManager::callAsync([weakThis, text, released, buttonText, question] {
        // Both early returns below rely on this owner to delete the callback; only a call into the
        // dialogs releases it.
        std::unique_ptr<juce::ModalComponentManager::Callback> pending(released);
        auto* processor = weakThis.get();
        if (processor == nullptr)
            return;
        auto* dialogs = dynamic_cast<IEditorDialogs*>(processor->getActiveEditor());
        if (dialogs == nullptr)
            return;
        if (question)
            dialogs->askOkCancel(text, pending.release(), buttonText);
        else
            dialogs->showMessage(text, pending.release(), buttonText);
    });
}
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "in_level", 1 }, "Input", levelRange(),
        levelDefault, juce::AudioParameterFloatAttributes().withCategory(juce::AudioProcessorParameter::inputGain)));

    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "bypass", 1 }, "Bypass", false,
        juce::AudioParameterBoolAttributes()
            .withStringFromValueFunction(
                [](bool value, int) { return value ? juce::String("On") : juce::String("Off"); })
            .withValueFromStringFunction([](const juce::String& text) { return text == "On" || text == "on"; })));

    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "out_level", 1 }, "Output", levelRange(),
        levelDefault, juce::AudioParameterFloatAttributes().withCategory(juce::AudioProcessorParameter::outputGain)));

    // The default is index 3, "Mono". The raw value read through the parameter tree is this index
    // as a float, so reordering the names changes what saved states and the audio code mean by a
    // number.
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID { "in_mode", 1 }, "InputMode", juce::StringArray { "Stereo", "Left", "Right", "Mono" }, 3));

    addProductParameters(layout);
    return layout;
}

// Builds the lookup tables from the parameter tree and marks the parameters for a first pass on
// the message thread. No pass is requested here, because a derived class is not yet built; its
// constructor calls constructionFinished() for that.
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Stereo In", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Stereo Out", juce::AudioChannelSet::stereo(), true))
    , parameters(*this, &undoManager, "params", createParameterLayout())
    , otherState(dummyProcessor, nullptr, "otherState", {})
    , currentPresetUid(defaultPresetUid)
    , defaultState(cleanNameForPath(productFileName))
    , settings(SettingsFile::getSharedInstance())
{
    appAdapter = IAppAdapter::getInstance();
    {
        const juce::ScopedLock scopedLock(appAdapter->lock);
        appAdapter->wrapperType.store(static_cast<int32_t>(wrapperType));
    }

    ensurePresetFolder();

    // This list follows the order in which the host sees the parameters, while parameterTreeOrder,
    // filled below, follows the children of the state tree.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parametersInOrder.push_back(ranged);

    for (const auto& child : parameters.state)
    {
        const auto id = child.getProperty("id").toString();
        if (id.isEmpty())
            continue;

        auto* rawValue = parameters.getRawParameterValue(id);
        parameters.addParameterListener(id, this);
        // The entry is constructed in place because a smoother holds atomics and can be neither
        // copied nor moved.
        auto& smoother = parameterSmoothers.try_emplace(id).first->second;
        parameterTreeOrder.emplace_back(id, rawValue);

        // Start from the mapped default, so a host that renders before the message thread has
        // run does not get silence from the level stages.
        smoother.publishTarget(PluginProcessor::mapParameterValue(id, rawValue->load()));
        // The qualified call runs this class's version only. As constructed is still false, it
        // marks the smoother without requesting an update.
        PluginProcessor::parameterChanged(id, rawValue->load());
    }

    // Written as double attributes like every other parameter-attribute element, so the text
    // reads back as exactly the default (a plain number-to-text keeps only six digits here).
    for (auto* parameter : parametersInOrder)
        defaultState.setAttribute(parameter->getParameterID(), static_cast<double>(parameter->getValue()));
    defaultState.setAttribute("uid", defaultPresetUid);

    // Both comparison slots start as copies of the defaults, so switching between them changes
    // nothing until one is edited.
    stateA = defaultState;
    stateB = defaultState;

    inputMeter = new LevelMeasurer(-96.0f);
    outputMeter = new LevelMeasurer(-96.0f);

    // The feeds offer a block only while a display watches; an unwatched analyser costs the
    // audio thread one atomic read.
    inputAnalyser = new FftAnalyser<float>();
    inputAnalyserFeed = [this](const juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels) {
        if (inputAnalyser != nullptr && inputAnalyser->hasDisplayClient())
            inputAnalyser->pushSamples(buffer, firstChannel, numChannels);
    };
    outputAnalyser = new FftAnalyser<float>();
    outputAnalyserFeed = [this](const juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels) {
        if (outputAnalyser != nullptr && outputAnalyser->hasDisplayClient())
            outputAnalyser->pushSamples(buffer, firstChannel, numChannels);
    };

    // These lookups need the loop above to have filled the smoother map; before it they would
    // return null. Keeping the pointers spares later users a search by text.
    inputLevelSmoother = findSmoother("in_level");
    outputLevelSmoother = findSmoother("out_level");
    bypassValue = parameters.getRawParameterValue("bypass");
    inputModeValue = parameters.getRawParameterValue("in_mode");
    for (auto* parameter : parametersInOrder)
        if (parameter->getParameterID() == "bypass")
        {
            bypassParameter = parameter;
            break;
        }
}

// Called first by the most-derived destructor and again by the base one. It must run while the
// derived part still exists, since an update or queued call arriving later could reach virtual
// methods of an object already half destroyed.
void PluginProcessor::beginTeardown()
{
    // Makes the second call do nothing.
    if (std::exchange(teardownStarted, true))
        return;
    // The lock sits in an optional member, so it outlasts this function. Without a message manager
    // there is nothing to lock against, and asking for the existing instance avoids creating one
    // during shutdown.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        teardownLock.emplace();

    cancelPendingUpdate();
    // Weak references held by lambdas still in the message queue now read as null, so those
    // lambdas return without touching the processor.
    masterReference.clear();
}

PluginProcessor::~PluginProcessor()
{
    // The most-derived destructor begins the teardown (see the class comment).
    jassert(teardownStarted);
    beginTeardown();

    // The editor refers to this processor: it goes first.
    delete getActiveEditor();

    inputMeter = nullptr;
    outputMeter = nullptr;
    releaseAnalysers();
    masterReference.clear();
    settings.reset();

    // Undoes the registrations made in the constructor, using the ids stored there.
    for (const auto& [id, value] : parameterTreeOrder)
        parameters.removeParameterListener(id, this);
}

// The feeds go first because their lambdas use the analyser pointers cleared after them.
void PluginProcessor::releaseAnalysers()
{
    inputAnalyserFeed = nullptr;
    outputAnalyserFeed = nullptr;
    inputAnalyser = nullptr;
    outputAnalyser = nullptr;
}

// Presets are scheduled for installation only when this call creates the folder. An existing
// folder is left alone, so a factory preset the user deleted from it does not come back at the
// next start.
void PluginProcessor::ensurePresetFolder()
{
    const auto folder = getPresetRootFolder();
    if (folder.getFullPathName().isEmpty() || folder.isDirectory())
        return;
    if (! folder.createDirectory().wasOk())
        return;

    // Installed on the message thread once the whole object exists (see constructionFinished).
    presetFolderToInstall = folder;
}

// To be called at the end of the most-derived constructor: installFactoryPresets() is virtual, and
// handleAsyncUpdate() ignores updates until the flag is set here. Further calls have no effect.
void PluginProcessor::constructionFinished()
{
    if (constructed.exchange(true))
        return;

    if (presetFolderToInstall != juce::File())
    {
        juce::WeakReference<PluginProcessor> weakThis(this);
        juce::MessageManager::callAsync([weakThis, folder = presetFolderToInstall] {
            auto* processor = weakThis.get();
            if (processor == nullptr)
                return;
            processor->installFactoryPresets(folder);
            // An open editor lists the folder as it was before the installation.
            if (auto* host = dynamic_cast<IPresetListHost*>(processor->getActiveEditor()))
                host->rescanPresets();
        });
    }

    // The parameters marked while the object was built.
    requestAsyncUpdate();
}

const juce::String PluginProcessor::getName() const
{
    return productFileName;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    return bypassParameter;
}

// Accepts mono to mono and stereo to stereo; a mono input with a stereo output is refused.
bool PluginProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo())
           && layouts.getMainInputChannelSet() == output;
}

void PluginProcessor::reset()
{
    resetProcessing();
}

void PluginProcessor::memoryWarningReceived()
{
    // The undo history belongs to the message thread, so its lock is held while clearing,
    // whichever thread delivers the warning.
    const juce::MessageManagerLock messageManagerLock;
    undoManager.clearUndoHistory();
}

// Leaving the buffer untouched is the bypass: input and output share it and have equal channel
// counts, so the input passes straight on.
void PluginProcessor::processAudioBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{}

ParameterSmoother* PluginProcessor::findSmoother(const juce::String& parameterId)
{
    const auto entry = parameterSmoothers.find(parameterId);
    return entry != parameterSmoothers.end() ? &entry->second : nullptr;
}

// The new value is ignored because handleAsyncUpdate() reads the current one. Several changes
// before the next update thus collapse into one, and the latest wins.
void PluginProcessor::parameterChanged(const juce::String& parameterId, float)
{
    // Any thread, the audio thread included: set a flag for the message thread to pick up.
    if (auto* smoother = findSmoother(parameterId))
    {
        smoother->markPending();
        if (constructed.load(std::memory_order_acquire))
            requestAsyncUpdate();
    }
}

void PluginProcessor::handleAsyncUpdate()
{
    if (! constructed.load(std::memory_order_acquire))
        return;

    for (auto& [id, smoother] : parameterSmoothers)
    {
        // The flag is cleared before the value is read. A change landing in between sets it again
        // and gets another pass; clearing it after the read could lose that change.
        if (! smoother.takePending())
            continue;

        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            continue;

        const auto plainValue = parameters.getRawParameterValue(id)->load();
        const auto target = mapParameterValue(id, plainValue);
        // A nearly equal target is not published again, but the slot below is still written.
        if (! obx::dsp::approximatelyEqual(target, smoother.getPublishedTarget()))
            smoother.publishTarget(target);

        writeParameterToActiveSlot(id, *parameter);
    }

    flushPendingViewWork();
}

// Turns a level position into a linear gain and returns other parameters unchanged. The logarithm
// is the natural one: 0.5 gives 20 * -0.693 + 6, about -7.9 dB, or a gain near 0.40.
float PluginProcessor::mapParameterValue(const juce::String& parameterId, float value)
{
    if (parameterId != "in_level" && parameterId != "out_level")
        return value;
    // Zero would send the logarithm to minus infinity. The negated test also catches NaN, which
    // then becomes silence.
    if (! (value > 0.0f))
        return 0.0f;

    // 0..1 covers silence up to +6 dB; the default e^-0.3 is 0 dB.
    return obx::dsp::decibelsToGain(20.0f * std::log(value) + 6.0f);
}

// This and the next two functions return a new attachment and keep no pointer to it, so the caller
// owns it and must delete it before the control it is bound to.
juce::AudioProcessorValueTreeState::SliderAttachment* PluginProcessor::createSliderAttachment(
    const juce::String& parameterId, juce::Slider& slider)
{
    return new juce::AudioProcessorValueTreeState::SliderAttachment(parameters, parameterId, slider);
}

juce::AudioProcessorValueTreeState::ButtonAttachment* PluginProcessor::createButtonAttachment(
    const juce::String& parameterId, juce::Button& button)
{
    return new juce::AudioProcessorValueTreeState::ButtonAttachment(parameters, parameterId, button);
}

juce::AudioProcessorValueTreeState::ComboBoxAttachment* PluginProcessor::createComboBoxAttachment(
    const juce::String& parameterId, juce::ComboBox& comboBox)
{
    return new juce::AudioProcessorValueTreeState::ComboBoxAttachment(parameters, parameterId, comboBox);
}

bool PluginProcessor::showDialog(
    const juce::String& title, juce::Component* content, bool showDismissButton, bool closeOnOutsideClick)
{
    // Without an editor nothing is shown and the content stays with the caller.
    auto* dialogs = dynamic_cast<IEditorDialogs*>(getActiveEditor());
    if (dialogs == nullptr)
        return false;
    dialogs->showDialogContent(title, content, showDismissButton, closeOnOutsideClick, 0.25f);
    return true;
}

void PluginProcessor::showMessageBox(
    const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& okButtonText)
{
    showMessageLater(*this, text, callback, okButtonText, true);
}

void PluginProcessor::showMessage(const juce::String& text, juce::ModalComponentManager::Callback* callback)
{
    showMessageLater(*this, text, callback, "Okay", false);
}

void PluginProcessor::setCurrentPresetUid(const juce::String& uid)
{
    juce::String previous;
    {
        const juce::SpinLock::ScopedLockType scopedLock(presetUidLock);
        previous = std::exchange(currentPresetUid, uid);
    }
    // The old text is released outside the lock.
}

juce::String PluginProcessor::getCurrentPresetUid() const
{
    // The returned copy is made while the lock is held, so a concurrent setCurrentPresetUid()
    // cannot swap the text halfway through.
    const juce::SpinLock::ScopedLockType scopedLock(presetUidLock);
    return currentPresetUid;
}

bool PluginProcessor::onMessageThread() const
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

void PluginProcessor::runOnMessageThread(std::atomic<bool>& flag)
{
    // The flag is set before the update is requested; the other way round, the update could run
    // first and find nothing to do.
    flag.store(true);
    requestAsyncUpdate();
}

void PluginProcessor::setViewMode(int mode)
{
    viewMode.store(mode);

    // The settings document and its listeners belong to the message thread.
    if (onMessageThread())
        settings->getRoot().setProperty("view_mode", viewMode.load(), nullptr);
    else
        runOnMessageThread(viewModeToSettings);
}

void PluginProcessor::setViewScale(float scale)
{
    if (! std::isfinite(scale) || scale <= 0.0f)
        return;

    const auto current = viewScale.load();
    // The tolerance is relative, 0.1 % of the larger scale: from 1.0, a request for 1.0005 is
    // dropped and one for 1.01 goes through.
    if (std::abs(scale - current) <= 0.001f * juce::jmax(std::abs(scale), std::abs(current)))
        return;

    viewScale.store(scale);
    if (onMessageThread())
        settings->getRoot().setProperty("view_scale", static_cast<double>(scale), nullptr);
    else
        runOnMessageThread(viewScaleToSettings);
}

void PluginProcessor::setEditorSize(int width, int height)
{
    editorWidth.store(width);
    editorHeight.store(height);
}

void PluginProcessor::setControlPanelPosition(float x, float y)
{
    controlPanelX.store(x);
    controlPanelY.store(y);
}

int PluginProcessor::viewModeFromSettings() const
{
    return juce::jlimit(minViewMode, maxViewMode, static_cast<int>(settings->getRoot().getProperty("view_mode", 0)));
}

float PluginProcessor::viewScaleFromSettings() const
{
    const auto stored = static_cast<double>(settings->getRoot().getProperty("view_scale", 1.0));
    // Unusable values fall back to 1 instead of being clamped: a stored -2 gives 1, whereas a tiny
    // positive number gives minViewScale.
    if (! std::isfinite(stored) || stored <= 0.0)
        return 1.0f;
    return juce::jlimit(minViewScale, maxViewScale, static_cast<float>(stored));
}

// Values coming from the settings are applied before those going to them. If both directions are
// pending for the mode, the settings win, and the later write merely stores the same mode again.
void PluginProcessor::flushPendingViewWork()
{
    if (viewModeFromSettingsPending.exchange(false))
        setViewMode(viewModeFromSettings());
    if (viewScaleFromSettingsPending.exchange(false))
        setViewScale(viewScaleFromSettings());
    if (viewModeToSettings.exchange(false))
        settings->getRoot().setProperty("view_mode", viewMode.load(), nullptr);
    if (viewScaleToSettings.exchange(false))
        settings->getRoot().setProperty("view_scale", static_cast<double>(viewScale.load()), nullptr);
    if (undoClearPending.exchange(false))
    {
        // Flushing comes first so that anything it records in the undo manager is cleared along
        // with the rest.
        flushParameterState();
        undoManager.clearUndoHistory();
    }
}
}
