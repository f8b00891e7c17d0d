/*
 * Opens the audio settings pages against made-up devices, works their rows as a user would and
 * reads the result back from the device manager or from the names of the rows. Page joins a
 * DummyDeviceManager with the panel under test, and its devices come from the specs handed in.
 * Clicks and edits are followed by pumping messages, and rows are looked up again by section and
 * name afterwards, because an action can change the set of rows. The plug-in's page is tested with
 * a bare processor and a listener that counts latency changes.
 */
#include <gtest/gtest.h>

#include "editor/settings/AudioSettingsPanels.h"
#include "standalone/DummyAudioDeviceType.h"
#include "state/SettingsFile.h"
#include "support/MessagePump.h"

#include <vector>

using cmn::DummyAudioDeviceType;
using cmn::PropertiesPanel;
using cmn::StandaloneAudioSettingsPanel;

namespace
{
// Device types of the test's choosing only: no ALSA or JACK.
class DummyDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit DummyDeviceManager(std::vector<DummyAudioDeviceType::Spec> specsToUse) : specs(std::move(specsToUse))
    {
        // Scanning for devices calls createAudioDeviceTypes, so specs must be filled before this
        // runs. The member initialiser sees to that, and inside this constructor the call already
        // reaches the override below. The arguments ask for two inputs and two outputs, no saved
        // state, and a default device if needed.
        initialise(2, 2, nullptr, true);
    }
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        // The array takes ownership of the new objects, and their order is the order in which the
        // Device Type row lists them.
        for (const auto& spec : specs)
            types.add(new DummyAudioDeviceType(spec));
    }

private:
    std::vector<DummyAudioDeviceType::Spec> specs;
};

// Holds the setting for one scope. The destructor writes true rather than the earlier value, so
// tests that run later find all rates on offer, such as the 22050 that one of them picks. The
// settings object is shared, so an instance must be created before the page that reads it.
struct ShowAllRates
{
    explicit ShowAllRates(bool on) { settings->setProperty(key, on); }
    ~ShowAllRates() { settings->setProperty(key, true); }
    std::shared_ptr<cmn::SettingsFile> settings = cmn::SettingsFile::getSharedInstance();
    static constexpr const char* key = "show_all_audio_device_rates";
};

// A missing section gives an empty list, the same as a section without rows.
juce::StringArray rowNames(PropertiesPanel& panel, const juce::String& section)
{
    juce::StringArray names;
    if (auto* s = panel.findSection(section))
        for (auto* row : s->getRows())
            names.add(row->getName());
    return names;
}

// Null can mean a missing section, a missing name or a row of another type. The first row with the
// name decides, even if a later one would have the right type.
template <typename Row>
Row* findRow(PropertiesPanel& panel, const juce::String& section, const juce::String& name)
{
    if (auto* s = panel.findSection(section))
        for (auto* row : s->getRows())
            if (row->getName() == name)
                return dynamic_cast<Row*>(row);
    return nullptr;
}

// Builds a single click without dragging at the component's top left corner, for handing straight
// to mouseUp without a window or a real mouse.
juce::MouseEvent mouseAt(juce::Component& c)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), {},
        juce::Time::getCurrentTime(), 1, false);
}

// The default rates include 22050, which the page hides while the setting for all rates is off.
DummyAudioDeviceType::Spec specWith(int inputs, int outputs, juce::Array<double> rates = { 22050.0, 44100.0, 48000.0 })
{
    DummyAudioDeviceType::Spec spec;
    spec.numInputs = inputs;
    spec.numOutputs = outputs;
    spec.sampleRates = std::move(rates);
    return spec;
}

// The manager is declared before the page that works on it, so it is built first and destroyed
// last. The destructor closes the device while both still exist.
struct Page
{
    explicit Page(std::vector<DummyAudioDeviceType::Spec> specs) : manager(std::move(specs)), page(manager)
    {
        page.setSize(690, 460);
        obx::test::pumpMessages();
    }
    ~Page() { manager.closeAudioDevice(); }
    PropertiesPanel& panel() { return *page.getPropertiesPanel(); }

    DummyDeviceManager manager;
    StandaloneAudioSettingsPanel page;
};
}

TEST(StandaloneAudioSettingsPanel, RatesAndSizesKeepCommonValuesUnlessAllAreAsked)
{
    struct Case
    {
        juce::Array<double> rates;
        bool showAll;
        juce::StringArray expected;
    };
    // In the last case the filter would leave nothing, so the uncommon rate stays in the list
    // rather than leaving it empty.
    const Case cases[] = {
        { { 22050.0, 44100.0, 48000.0 }, false, { "44100", "48000" } },
        { { 22050.0, 44100.0, 48000.0 }, true, { "22050", "44100", "48000" } },
        { { 22050.0 }, false, { "22050" } },
    };
    for (const auto& c : cases)
    {
        // Declared before the page, the setting is in place when the page fills its lists and is
        // put back only after the page is gone.
        ShowAllRates setting(c.showAll);
        Page page({ specWith(2, 2, c.rates) });
        auto* rate = findRow<cmn::CallbackComboProperty>(page.panel(), "Device Configuration", "Sample rate");
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->getItems(), c.expected) << c.expected.joinIntoString(" ");
        auto* size = findRow<cmn::CallbackComboProperty>(page.panel(), "Device Configuration", "Buffer size");
        ASSERT_NE(size, nullptr);
        // The test type offers 64, 128, 256, 512 and 1000.
        EXPECT_EQ(size->getItems().contains("1000"), c.showAll);
    }
}

TEST(StandaloneAudioSettingsPanel, DeviceTypeRowOnlyWithMoreThanOneType)
{
    auto second = specWith(2, 2);
    second.typeName = "Second Dummy";
    Page two({ specWith(2, 2), second });
    auto* type = findRow<cmn::CallbackComboProperty>(two.panel(), "Device Configuration", "Device Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getItems(), juce::StringArray({ "Test Dummy", "Second Dummy" }));

    Page one({ specWith(2, 2) });
    EXPECT_FALSE(rowNames(one.panel(), "Device Configuration").contains("Device Type"));
    EXPECT_TRUE(rowNames(one.panel(), "Device Configuration").contains("Sample rate"));
}

TEST(StandaloneAudioSettingsPanel, ChannelListsStopAtNineUntilAskedForMore)
{
    Page twelve({ specWith(12, 4) });
    auto inputs = rowNames(twelve.panel(), "Audio Input");
    // The rows are the device choice, nine channels and the action that shows the rest.
    ASSERT_EQ(inputs.size(), 1 + 9 + 1);
    EXPECT_EQ(inputs[0], "Input Device");
    EXPECT_EQ(inputs[1], "Input 1") << "one-character channel names get their direction in front";
    EXPECT_EQ(inputs[10], "Show more input channels");
    EXPECT_EQ(rowNames(twelve.panel(), "Audio Output"),
        juce::StringArray({ "Output Device", "Output 1", "Output 2", "Output 3", "Output 4" }));

    // The row's handler is called directly, and the pump afterwards lets the page bring its rows
    // up to date before they are read.
    findRow<PropertiesPanel::ActionComponent>(twelve.panel(), "Audio Input", "Show more input channels")
        ->mouseUp(mouseAt(twelve.page));
    obx::test::pumpMessages();
    inputs = rowNames(twelve.panel(), "Audio Input");
    ASSERT_EQ(inputs.size(), 1 + 12 + 1);
    // Row 0 is the device choice, so index 12 is the twelfth channel. Its name has two characters
    // and therefore gets no "Input" in front.
    EXPECT_EQ(inputs[12], "12");
    EXPECT_EQ(inputs[13], "Show fewer input channels");

    findRow<PropertiesPanel::ActionComponent>(twelve.panel(), "Audio Input", "Show fewer input channels")
        ->mouseUp(mouseAt(twelve.page));
    obx::test::pumpMessages();
    EXPECT_EQ(rowNames(twelve.panel(), "Audio Input").size(), 11);

    // Exactly nine channels is the edge case: all of them fit, so there is no row for showing more
    // or fewer.
    Page nine({ specWith(9, 2) });
    inputs = rowNames(nine.panel(), "Audio Input");
    EXPECT_EQ(inputs.size(), 1 + 9);
    EXPECT_FALSE(inputs.joinIntoString(",").contains("Show"));
}

TEST(StandaloneAudioSettingsPanel, AThirdOutputDisablesTheLowestOtherAndDisablingNeverEnables)
{
    Page page({ specWith(2, 4) });
    const auto outputs = [&page] { return page.manager.getAudioDeviceSetup().outputChannels; };
    const auto toggle = [&page](const char* name) {
        // The row is fetched anew for each click, since a pointer kept from before the last pump
        // might no longer be valid.
        auto* row = findRow<cmn::ChannelToggleProperty>(page.panel(), "Audio Output", name);
        ASSERT_NE(row, nullptr) << name;
        row->mouseUp(mouseAt(*row));
        obx::test::pumpMessages();
    };
    // Bit 0 stands for Output 1, so 0b0011 means that the first two outputs are on.
    ASSERT_EQ(outputs().toInteger(), 0b0011);

    toggle("Output 3");
    // Output 3 would make 0b0111, three channels, so the lowest of the others, Output 1, goes off.
    EXPECT_EQ(outputs().toInteger(), 0b0110);
    toggle("Output 4");
    // In the same way 0b1110 loses Output 2 and becomes 0b1100.
    EXPECT_EQ(outputs().toInteger(), 0b1100);
    toggle("Output 4");
    // Turning Output 4 off leaves Output 3 alone; no other channel is switched on to make up a
    // pair.
    EXPECT_EQ(outputs().toInteger(), 0b0100);
    EXPECT_TRUE(static_cast<bool>(
        findRow<cmn::ChannelToggleProperty>(page.panel(), "Audio Output", "Output 3")->getValue().getValue()));
}

TEST(StandaloneAudioSettingsPanel, ARejectedDeviceShowsItsTextAndKeepsTheOldDevice)
{
    auto spec = specWith(2, 2);
    spec.unopenableDevices.add("Broken Device");
    Page page({ spec });
    ASSERT_NE(page.manager.getCurrentAudioDevice(), nullptr);

    auto* output = findRow<cmn::CallbackComboPropertyWithTestButton>(page.panel(), "Audio Output", "Output Device");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getItems(), juce::StringArray({ "Dummy Device", "Broken Device" }));
    // The synchronous notification runs the row's callback before setText returns, so the attempt
    // to open the device has been made by the next line.
    output->getComboBox().setText("Broken Device", juce::sendNotificationSync);
    obx::test::pumpMessages();

    EXPECT_TRUE(page.page.getLastError().isNotEmpty());
    // The message is shown as a row of its own, whose name is the error text.
    EXPECT_TRUE(rowNames(page.panel(), "Device Configuration").contains(page.page.getLastError()));
    // The failed attempt must leave a working device behind, not merely the old name in the list,
    // hence the check that it is open.
    ASSERT_NE(page.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(page.manager.getCurrentAudioDevice()->getName(), "Dummy Device");
    EXPECT_TRUE(page.manager.getCurrentAudioDevice()->isOpen());

    // The next successful change takes the message away.
    findRow<cmn::CallbackComboProperty>(page.panel(), "Device Configuration", "Sample rate")
        ->getComboBox()
        .setText("22050", juce::sendNotificationSync);
    obx::test::pumpMessages();
    EXPECT_TRUE(page.page.getLastError().isEmpty());
    EXPECT_EQ(page.manager.getCurrentAudioDevice()->getCurrentSampleRate(), 22050.0);
    EXPECT_FALSE(rowNames(page.panel(), "Device Configuration").joinIntoString(",").contains("open"));
}

TEST(StandaloneAudioSettingsPanel, MetersSitInTheSectionTitlesAndRepaintOnlyOnChanges)
{
    Page page({ specWith(2, 2) });
    auto* output = page.panel().findSection("Audio Output");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(page.page.getOutputMeter().getParentComponent(), output);
    EXPECT_EQ(page.page.getInputMeter().getParentComponent(), page.panel().findSection("Audio Input"));
    // The contents form a centred column 600 pixels wide, and the meter takes its last 60: 540 +
    // 60 = 600.
    EXPECT_EQ(page.page.getOutputMeter().getBounds(),
        juce::Rectangle<int>((page.panel().getWidth() - 600) / 2 + 540, 12, 60, 6));

    // The dummy device delivers silence: the meter never repaints.
    for (int i = 0; i < 5; ++i)
        page.page.getOutputMeter().poll();
    EXPECT_EQ(page.page.getOutputMeter().getRepaintCount(), 0);
}

TEST(DAWAudioSettingsPanel, TypedLatencyIsHeldAtTheMinimumAndTheHostIsToldOnce)
{
    // The smallest processor that compiles: latency is kept by the JUCE base class, so the
    // overrides can stay empty.
    struct Processor : juce::AudioProcessor
    {
        const juce::String getName() const override { return "p"; }
        void prepareToPlay(double, int) override {}
        void releaseResources() override {}
        void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram(int) override {}
        const juce::String getProgramName(int) override { return {}; }
        void changeProgramName(int, const juce::String&) override {}
        void getStateInformation(juce::MemoryBlock&) override {}
        void setStateInformation(const void*, int) override {}
    } processor;
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Hosts are told of several kinds of change through this one callback, so only those
            // marked as latency changes count.
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
        int latencyChanges = 0;
    } listener;
    processor.addListener(&listener);

    cmn::DAWAudioSettingsPanel page(processor);
    page.setSize(690, 460);
    auto* section = page.getPropertiesPanel()->findSection("Audio");
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->getRows().size(), 2);
    EXPECT_EQ(section->getRows()[1]->getName(), "Tail length (seconds)");
    auto* latency = dynamic_cast<PropertiesPanel::EditableComponent<int>*>(section->getRows()[0]);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->getName(), "Latency (samples)");

    for (int i = 0; i < 2; ++i)
    {
        // The text editor exists only after showEditor. Passing false to hideEditor keeps the
        // typed text instead of discarding it.
        latency->getEditor().showEditor();
        latency->getEditor().getCurrentTextEditor()->setText("10");
        latency->getEditor().hideEditor(false);
        obx::test::pumpMessages();
    }
    EXPECT_EQ(processor.getLatencySamples(), 64);
    EXPECT_EQ(static_cast<int>(page.getLatencyValue().getValue()), 64);
    // Both entries of 10 are raised to 64. The second therefore changes nothing and must not reach
    // the host again.
    EXPECT_EQ(listener.latencyChanges, 1);
    // The listener is destroyed before the processor, which must not keep a pointer to it.
    processor.removeListener(&listener);
}

TEST(StandaloneAudioSettingsPanel, WithoutAnOpenDeviceThePageSaysSo)
{
    auto spec = specWith(2, 2);
    // The type's own default device is the one that fails, so the manager has nothing to fall back
    // on.
    spec.unopenableDevices.add(spec.deviceName);
    Page page({ spec });
    ASSERT_EQ(page.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(rowNames(page.panel(), "Device Configuration"), juce::StringArray({ "No audio device is open." }));
    // Channel rows need an open device, but the device choices stay so that another one can be
    // picked.
    EXPECT_EQ(rowNames(page.panel(), "Audio Output"), juce::StringArray({ "Output Device" }));
    EXPECT_EQ(rowNames(page.panel(), "Audio Input"), juce::StringArray({ "Input Device" }));
}
