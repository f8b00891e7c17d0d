/*
 * Builds the two audio settings pages and the rows and meters they are made of. On the stand-alone
 * page a row's callback edits pageSetup, applySetup hands that to the device manager, and the page
 * is then rebuilt from pageSetup and the current device. Rebuilding deletes the rows, so handlers
 * post it or leave it to the manager's change message instead of calling it directly. A refused
 * set-up is rolled back and its text kept in lastError for the next rebuild. The plug-in page is
 * simpler: its rows are bound to values, and a valid latency is passed on to the processor.
 */
#include "editor/settings/AudioSettingsPanels.h"

#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "processor/AppAdapter.h"
#include "state/SettingsFile.h"

#include <cmath>
#include <iostream>

namespace cmn
{
namespace
{
// Whole rates are written without decimals, so 44100.0 gives "44100" and can match the entries of
// commonSampleRates. Other rates keep their fraction.
juce::String rateText(double rate)
{
    if (std::abs(rate - std::round(rate)) < 1.0e-9)
        return juce::String(static_cast<juce::int64>(std::llround(rate)));
    return juce::String(rate);
}

// Why no device runs: the rejected set-up's text, or the fact that nothing is open.
class DeviceMessageProperty : public PropertiesPanelProperty
{
public:
    explicit DeviceMessageProperty(const juce::String& text) : PropertiesPanelProperty(text, 48) { fullWidth = true; }

    PropertiesPanelProperty* cloneProperty() override { return nullptr; }

    void paint(juce::Graphics& g) override
    {
        Fonts::drawFittedText(g, getName(), getLocalBounds().reduced(12, 4), findThemeColour(*this, 32), 2, 1.0f, 14.0f,
            juce::Justification::centredLeft);
    }
};

// Clears the lowest set channel other than keep until two are left. With 0 and 1 on and 3 just
// enabled, the set 0, 1, 3 loses 0 and becomes 1, 3. The loop ends because more than two set bits
// include at least two that are not keep.
void limitToTwoChannels(juce::BigInteger& channels, int keep)
{
    while (channels.countNumberOfSetBits() > 2)
    {
        for (int bit = channels.findNextSetBit(0); bit >= 0; bit = channels.findNextSetBit(bit + 1))
            if (bit != keep)
            {
                channels.clearBit(bit);
                break;
            }
    }
}
}

// ---------------------------------------------------------------------------------------------
CallbackComboProperty::CallbackComboProperty(const juce::String& name, const juce::StringArray& itemTexts,
    const juce::String& current, std::function<void(juce::String)> callbackToUse)
    : PropertiesPanelProperty(name, 32), callback(std::move(callbackToUse)), items(itemTexts), currentText(current)
{
    // Item ids start at 1 because a JUCE combo box reserves id 0 for "nothing selected".
    comboBox.addItemList(items, 1);
    comboBox.getProperties().set("Style", "Inspector");
    // The notice for this first text comes later, when onChange is already set; the comparison
    // with currentText in that handler keeps it from being taken for a user's choice.
    comboBox.setText(currentText, juce::sendNotificationAsync);
    comboBox.onChange = [this] {
        if (comboBox.getText() != currentText && callback)
            callback(comboBox.getText());
    };
    addAndMakeVisible(comboBox);
}

PropertiesPanelProperty* CallbackComboProperty::cloneProperty()
{
    // The copy starts from the text this row was built with and carries the same callback, so a
    // choice made in the copy acts on the same target.
    return new CallbackComboProperty(getName(), items, currentText, callback);
}

void CallbackComboProperty::resized()
{
    comboBox.setBounds(getContentArea());
}

CallbackComboPropertyWithTestButton::CallbackComboPropertyWithTestButton(juce::AudioDeviceManager& deviceManager,
    const juce::String& name, const juce::StringArray& itemTexts, const juce::String& current,
    std::function<void(juce::String)> callbackToUse)
    : CallbackComboProperty(name, itemTexts, current, std::move(callbackToUse))
{
    testButton.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // The device manager is held by reference and must outlive the row.
    testButton.onClick = [&deviceManager] { deviceManager.playTestSound(); };
    addAndMakeVisible(testButton);
}

void CallbackComboPropertyWithTestButton::resized()
{
    const int cw = getContentWidth();
    // The button's share is 70 pixels, or the whole content width if that is smaller. In a row 600
    // wide with a content width of 300, the combo box spans 300 to 530 and the button 538 to 592,
    // which leaves 8 pixels on either side of it. The lower limits of 0 below keep a very small
    // row from giving the button a negative size.
    const int m = std::min(cw, 70);
    testButton.setBounds(getWidth() - m + 8, 5, std::max(0, m - 16), std::max(0, getHeight() - 10));
    comboBox.setBounds(getWidth() - cw, 0, cw - m, getHeight());
}

// ---------------------------------------------------------------------------------------------
ChannelToggleProperty::ChannelToggleProperty(
    const juce::String& name, bool enabled, std::function<void(bool)> callbackToUse)
    : PropertiesPanel::BoolComponent(name, { "Disabled", "Enabled" }, 28)
{
    getValue() = enabled;
    // Matches the value just set, so the late notice of that assignment finds no difference in
    // valueChanged.
    shownState = enabled;
    callback = std::move(callbackToUse);
}

void ChannelToggleProperty::paint(juce::Graphics& g)
{
    const auto base = findThemeColour(*this, 31);
    const auto darker = juce::Colour::fromFloatRGBA(
        base.getFloatRed() / 1.015f, base.getFloatGreen() / 1.015f, base.getFloatBlue() / 1.015f, base.getFloatAlpha());
    g.setColour(darker);
    g.fillPath(makeRowPath(getLocalBounds().toFloat(), 8.0f, roundTop, roundBottom, true));
    paintContent(g, findThemeColour(*this, 32));
    PropertiesPanelProperty::paint(g);
}

void ChannelToggleProperty::valueChanged(juce::Value& v)
{
    repaint();
    // Value changes arrive asynchronously, the initial one included: only a real change counts,
    // or every rebuilt page would re-apply its channels.
    const bool on = static_cast<bool>(v.getValue());
    if (on == shownState)
        return;
    // Stored before the callback runs, so a repeated notice of the same state stops at the test
    // above.
    shownState = on;
    if (callback)
        callback(on);
}

// ---------------------------------------------------------------------------------------------
DeviceManagerLevelMeter::DeviceManagerLevelMeter(juce::AudioDeviceManager::LevelMeter::Ptr levelGetter)
    : getter(std::move(levelGetter))
{
    startTimer(66);
}

void DeviceManagerLevelMeter::timerCallback()
{
    // While hidden, the meter drops to zero without a repaint. Once it shows again, the first
    // reading above the threshold differs from zero and is drawn.
    if (! isShowing())
    {
        level = 0.0f;
        return;
    }
    const auto current = getter != nullptr ? static_cast<float>(getter->getCurrentLevel()) : 0.0f;
    // level is the last value taken over for drawing, not the last one read, so slow drift adds
    // up: from 0.100, a reading of 0.1015 is skipped and 0.103 is drawn. The second condition lets
    // a fall to exact silence through even from 0.001, or a sliver of the bar would stay.
    if (std::abs(current - level) > 0.002f || (current == 0.0f && level != 0.0f))
    {
        level = current;
        ++repaints;
        repaint();
    }
}

void DeviceManagerLevelMeter::paint(juce::Graphics& g)
{
    const float h = static_cast<float>(getHeight());
    g.setColour(findColour(juce::TextButton::buttonColourId));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), h / 2.0f);
    // The cube root widens quiet levels: 0.125 fills half the bar and 0.001 a tenth of it. The
    // limits keep a negative level from giving a negative width.
    const float w = std::max(0.0f, static_cast<float>(getWidth()) * std::cbrt(std::max(0.0f, level)));
    g.setColour(findThemeColour(*this, 27));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, h / 2.0f);
}

// ---------------------------------------------------------------------------------------------
StandaloneAudioSettingsPanel::StandaloneAudioSettingsPanel(juce::AudioDeviceManager& manager)
    : deviceManager(manager)
    , pageSetup(manager.getAudioDeviceSetup())
    , inputMeter(manager.getInputLevelGetter())
    , outputMeter(manager.getOutputLevelGetter())
    , settings(SettingsFile::getSharedInstance())
{
    deviceManager.addChangeListener(this);
    addAndMakeVisible(panel);

    rebuild();

    // Starts a list unfolded when an enabled channel has an index above 8, since addChannelRows
    // would otherwise hide that channel behind the "Show more" row.
    showMoreInputs = pageSetup.inputChannels.getHighestBit() > 8;
    showMoreOutputs = pageSetup.outputChannels.getHighestBit() > 8;

    // The listener has to be added before the binding below, or the binding would notify nobody
    // and the page would keep the rows built without the stored setting and the flags.
    showAllRates.addListener(this);
    // Binding counts as a change and rebuilds the page with the flags above.
    showAllRates.referTo(settings->getRoot().getPropertyAsValue("show_all_audio_device_rates", nullptr));
}

StandaloneAudioSettingsPanel::~StandaloneAudioSettingsPanel()
{
    // Both listeners are removed before the rows go, so no change can rebuild the page while it is
    // being torn down.
    showAllRates.removeListener(this);
    deviceManager.removeChangeListener(this);
    panel.clearSections();
}

void StandaloneAudioSettingsPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    rebuild();
}

void StandaloneAudioSettingsPanel::valueChanged(juce::Value&)
{
    rebuild();
}

// Tries pageSetup on the device manager. On success the manager's own change message brings the
// rebuild, so one is posted here only when an old error has to disappear. On failure the page
// returns to the set-up that was in force before the call.
void StandaloneAudioSettingsPanel::applySetup()
{
    // Both are read before the attempt, because afterwards the manager may have no device left to
    // ask about.
    const auto previous = deviceManager.getAudioDeviceSetup();
    const bool hadDevice = deviceManager.getCurrentAudioDevice() != nullptr;
    const auto error = deviceManager.setAudioDeviceSetup(pageSetup, true);
    if (error.isNotEmpty())
    {
        std::cerr << error << std::endl;
        // The device manager closes the old device before it tries the new one: reopen it, so a
        // refused choice leaves the sound running as it was.
        if (hadDevice && deviceManager.getCurrentAudioDevice() == nullptr)
            deviceManager.setAudioDeviceSetup(previous, true);
        // Without this the rebuilt rows would show the refused choice as the current one, and the
        // next edit of another row would send it again.
        pageSetup = previous;
        // Shown on the page until a change succeeds: a refused device otherwise looks like a
        // silent no-op.
        lastError = error;
        postRebuild();
        return;
    }
    if (lastError.isNotEmpty())
    {
        lastError.clear();
        postRebuild();
    }
}

void StandaloneAudioSettingsPanel::postRebuild()
{
    // Rows call in here from their own handlers: the rebuild that deletes them runs afterwards.
    juce::Component::SafePointer<StandaloneAudioSettingsPanel> safeThis(this);
    // The page may be closed before the message is handled; the safe pointer is then null and
    // nothing happens.
    juce::MessageManager::callAsync([safeThis] {
        if (safeThis != nullptr)
            safeThis->rebuild();
    });
}

void StandaloneAudioSettingsPanel::rebuild()
{
    // Quiet until the device manager has scanned: the current type lists nothing before that.
    deviceManager.getAvailableDeviceTypes();
    // Clearing the sections empties the scrolled content, so the position is kept here and
    // restored as the last step.
    const int scroll = panel.getViewport().getViewPositionY();
    // The meters are members of the page and only lent to the sections. They are detached before
    // the sections are cleared, then added to the new ones and made visible again further down.
    inputMeter.setVisible(false);
    outputMeter.setVisible(false);
    if (auto* parent = inputMeter.getParentComponent())
        parent->removeChildComponent(&inputMeter);
    if (auto* parent = outputMeter.getParentComponent())
        parent->removeChildComponent(&outputMeter);
    panel.clearSections();

    auto* device = deviceManager.getCurrentAudioDevice();
    const bool showAll = static_cast<bool>(showAllRates.getValue());

    juce::Array<PropertiesPanelProperty*> configuration;
    const auto& types = deviceManager.getAvailableDeviceTypes();
    // With a single device type there is nothing to choose, so the row is left out.
    if (types.size() > 1)
    {
        juce::StringArray typeNames;
        for (auto* type : types)
            typeNames.add(type->getTypeName());
        configuration.add(new CallbackComboProperty(
            "Device Type", typeNames, deviceManager.getCurrentAudioDeviceType(), [this](juce::String typeName) {
                deviceManager.setCurrentAudioDeviceType(typeName, true);
                // pageSetup still names the devices of the previous type, so it is read back from
                // the manager before it is applied.
                pageSetup = deviceManager.getAudioDeviceSetup();
                applySetup();
                postRebuild();
            }));
    }
    if (device != nullptr)
    {
        const auto rates = device->getAvailableSampleRates();
        juce::StringArray rateTexts, common;
        for (auto rate : rates)
            rateTexts.add(rateText(rate));
        if (! showAll)
        {
            for (auto& text : rateTexts)
                if (commonSampleRates.contains(text))
                    common.add(text);
            // The short list is used only if it has entries: a device offering just 8000 and 16000
            // would otherwise get an empty box, and shows both instead.
            if (! common.isEmpty())
                rateTexts = common;
        }
        // A rate the current device lacks, for instance after a change of device, is replaced by
        // the first one it offers. This alters pageSetup only; the device gets it with the next
        // applySetup.
        if (! rates.isEmpty() && ! rates.contains(pageSetup.sampleRate))
            pageSetup.sampleRate = rates.getFirst();

        juce::StringArray sizeTexts, commonSizes;
        for (auto size : device->getAvailableBufferSizes())
            sizeTexts.add(juce::String(size));
        // Filtered like the rates: sizes 96, 128, 192 and 256 are cut to 128 and 256 unless all
        // are to be shown.
        if (! showAll)
        {
            for (auto& text : sizeTexts)
                if (commonBufferSizes.contains(text))
                    commonSizes.add(text);
            if (! commonSizes.isEmpty())
                sizeTexts = commonSizes;
        }

        configuration.add(new CallbackComboProperty(
            "Sample rate", rateTexts, rateText(pageSetup.sampleRate), [this](juce::String text) {
                pageSetup.sampleRate = text.getDoubleValue();
                applySetup();
            }));
        configuration.add(new CallbackComboProperty(
            "Buffer size", sizeTexts, juce::String(pageSetup.bufferSize), [this](juce::String text) {
                pageSetup.bufferSize = text.getIntValue();
                applySetup();
            }));
    }
    // A refused set-up takes precedence over the plain notice that nothing is open, as its text
    // says more about the cause.
    if (lastError.isNotEmpty())
        configuration.add(new DeviceMessageProperty(lastError));
    else if (device == nullptr)
        configuration.add(new DeviceMessageProperty(
            types.isEmpty() ? "No audio device type is available." : "No audio device is open."));
    if (! configuration.isEmpty())
        panel.addSection("Device Configuration", configuration);

    // May be null when there is no device type; the two device rows are then still built, with
    // empty lists.
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    juce::Array<PropertiesPanelProperty*> outputs;
    auto* outputRow = new CallbackComboPropertyWithTestButton(deviceManager, "Output Device",
        type != nullptr ? type->getDeviceNames(false) : juce::StringArray(), pageSetup.outputDeviceName,
        [this](juce::String name) {
            pageSetup.outputDeviceName = name;
            applySetup();
        });
    outputs.add(outputRow);
    // A safe pointer, which turns null once the row is deleted; resized places a meter only while
    // its row exists.
    outputDeviceRow = outputRow;
    if (device != nullptr)
        addChannelRows(outputs, false);

    juce::Array<PropertiesPanelProperty*> inputs;
    auto* inputRow
        = new CallbackComboProperty("Input Device", type != nullptr ? type->getDeviceNames(true) : juce::StringArray(),
            pageSetup.inputDeviceName, [this](juce::String name) {
                pageSetup.inputDeviceName = name;
                applySetup();
            });
    inputs.add(inputRow);
    inputDeviceRow = inputRow;
    if (device != nullptr)
        addChannelRows(inputs, true);

    panel.addSection("Audio Output", outputs);
    panel.addSection("Audio Input", inputs);

    if (auto* section = panel.findSection("Audio Output"))
        section->addAndMakeVisible(outputMeter);
    if (auto* section = panel.findSection("Audio Input"))
        section->addAndMakeVisible(inputMeter);
    // Adding the meters gives them no size, so the layout is run explicitly after they have joined
    // their sections.
    resized();

    // Restored only now, because a viewport limits its position to the content it holds, and the
    // new rows had to be in place first.
    panel.getViewport().setViewPosition(panel.getViewport().getViewPositionX(), scroll);
}

// Needs an open device, which it uses without a test; rebuild checks for one before both calls.
// Row k stands for bit k of the channel set.
void StandaloneAudioSettingsPanel::addChannelRows(juce::Array<PropertiesPanelProperty*>& rows, bool input)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto names = input ? device->getInputChannelNames() : device->getOutputChannelNames();
    const juce::String prefix = input ? "Input " : "Output ";
    const bool showMore = input ? showMoreInputs : showMoreOutputs;
    const auto& channels = input ? pageSetup.inputChannels : pageSetup.outputChannels;
    const juce::String direction = input ? "input" : "output";

    for (int k = 0; k < names.size(); ++k)
    {
        // Folded, the list ends after indices 0 to 8. A device with 12 channels gets nine toggles
        // and the "Show more" row, while one with nine channels gets all its toggles and no such
        // row.
        if (! showMore && k > 8)
        {
            rows.add(new PropertiesPanel::ActionComponent(
                [this, input] {
                    (input ? showMoreInputs : showMoreOutputs) = true;
                    postRebuild();
                },
                ">", "Show more " + direction + " channels", false, false));
            break;
        }
        // A name of one character, such as "1", says little alone and becomes "Input 1" or "Output
        // 1"; longer names are shown as the device gives them.
        const auto name = names[k].length() == 1 ? prefix + names[k] : names[k];
        rows.add(
            new ChannelToggleProperty(name, channels[k], [this, input, k](bool on) { toggleChannel(input, k, on); }));
    }
    if (names.size() >= 9 && showMore)
        rows.add(new PropertiesPanel::ActionComponent(
            [this, input] {
                (input ? showMoreInputs : showMoreOutputs) = false;
                postRebuild();
            },
            "=", "Show fewer " + direction + " channels", false, false));
}

void StandaloneAudioSettingsPanel::toggleChannel(bool input, int channel, bool on)
{
    auto& channels = input ? pageSetup.inputChannels : pageSetup.outputChannels;
    (input ? pageSetup.useDefaultInputChannels : pageSetup.useDefaultOutputChannels) = false;
    // The device manager ignores these bits while its default-channels flag is set, which is why
    // the flag was dropped just before.
    channels.setBit(channel, on);
    // The channel just switched is the one to keep, so enabling a third channel turns off an older
    // one and not the user's choice.
    limitToTwoChannels(channels, channel);
    // The device manager's change message rebuilds the page after this row's handler returns.
    applySetup();
}

void StandaloneAudioSettingsPanel::resized()
{
    panel.setBounds(getLocalBounds());
    // The meter takes the last 60 pixels of a centred column 600 wide. In a panel 800 wide the
    // column runs from 100 to 700 and the meter from 640 to 700.
    const int x = (panel.getWidth() - 600) / 2 + 540;
    if (inputDeviceRow != nullptr)
        inputMeter.setBounds(x, 12, 60, 6);
    if (outputDeviceRow != nullptr)
        outputMeter.setBounds(x, 12, 60, 6);
}

// ---------------------------------------------------------------------------------------------
DAWAudioSettingsPanel::DAWAudioSettingsPanel(juce::AudioProcessor& processorToUse) : processor(processorToUse)
{
    addAndMakeVisible(panel);
    latency = processor.getLatencySamples();
    // Bound to the adapter's shared value, so an edit of the tail length lands there directly and
    // needs no listener on this page.
    tailLength.referTo(IAppAdapter::getInstance()->tailLengthSeconds);

    auto* latencyRow = new PropertiesPanel::EditableComponent<int>("Latency (samples)", latency, 0.0, 0.0, {});
    auto* tailRow = new PropertiesPanel::EditableComponent<float>("Tail length (seconds)", tailLength, 0.0, 0.0, {});
    panel.addSection("Audio", { latencyRow, tailRow });
    // The floor of 64 samples is set on the latency row's editor alone; the tail row keeps the
    // limits it was built with.
    latencyRow->getEditor().minimum = 64.0;
    latencyRow->getEditor().clampToMinimum = true;

    // Added after the value has been filled in from the processor, so from here on a notice
    // normally means an edit.
    latency.addListener(this);
}

DAWAudioSettingsPanel::~DAWAudioSettingsPanel()
{
    latency.removeListener(this);
}

void DAWAudioSettingsPanel::valueChanged(juce::Value&)
{
    const auto text = latency.toString().trim();
    // Text that is empty or holds other characters, such as "12a" or "1.5", is ignored and the
    // processor keeps its latency. Spaces around the number do no harm, as they were trimmed
    // first.
    if (! text.containsOnly("-0123456789") || text.isEmpty())
        return;
    const int samples = text.getIntValue();
    // setLatencySamples tells the host itself, and only when the number changes.
    if (samples != processor.getLatencySamples())
        processor.setLatencySamples(samples);
}

void DAWAudioSettingsPanel::resized()
{
    panel.setBounds(getLocalBounds());
}
}
