/*
 * Builds small plug-in editors around generated artwork and drives them with simulated input, so
 * tests can compare pixels and layout with known values. OpenEditor stores the view scale, creates
 * and initialises a TestEditor, and the editor supplies a TestControlPanel made from a patch
 * background and cached film strips. PeerMouse sends its events through a window peer, so its
 * component must be in a window on the desktop; the off-desktop form of OpenEditor serves layout
 * and snapshot checks. All simulated mice share one rising event clock.
 */
#include "EditorTestSupport.h"

#include "state/BinResManager.h"

namespace obx::test
{
// Red grows with the column and green with the row, in steps of 60, so neighbouring patches differ
// by far more than the default tolerance of near(). Patch (2, 1) is red 160, green 90, blue 140.
// Indices 0 to 3 keep the channels within a byte.
juce::Colour patchColour(int column, int row)
{
    return juce::Colour(static_cast<juce::uint8>(40 + column * 60), static_cast<juce::uint8>(30 + row * 60),
        static_cast<juce::uint8>(200 - (column + row) * 20));
}

juce::Image patchBackground(int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            g.setColour(patchColour(column, row));
            // Sizes are differences of rounded-down edges, so the patches meet without gaps when
            // the size is no multiple of 4: a width of 10 gives the edges 0, 2, 5, 7 and 10.
            g.fillRect(juce::Rectangle<int>(width * column / 4, height * row / 4,
                width * (column + 1) / 4 - width * column / 4, height * (row + 1) / 4 - height * row / 4));
        }
    return image;
}

// For 1920 x 1862, patch (2, 1) has its centre at (1200, 698.25). A panel shown at scale 0.5 needs
// that point halved.
juce::Point<float> patchCentre(int width, int height, int column, int row)
{
    return { (static_cast<float>(column) + 0.5f) * static_cast<float>(width) / 4.0f,
        (static_cast<float>(row) + 0.5f) * static_cast<float>(height) / 4.0f };
}

void cacheTestStrips()
{
    static bool cached = false;
    if (cached)
        return;
    cached = true;
    // One use each for the whole test run keeps them cached while controls come and go.
    for (const auto& [id, png] : { std::pair { knobStripId, filmStripPng(40, 40, 97, true) },
             std::pair { switchStripId, filmStripPng(30, 30, 2, true) },
             std::pair { lampStripId, filmStripPng(20, 20, 2, true) } })
        cmn::BinResManager::CachedImage(id, static_cast<const char*>(png.getData()), static_cast<int>(png.getSize()));
}

// The strip comes back as a raw pointer from new, so the caller must pass it to an owner.
cmn::ControlImageStrip* makeStrip(int id, juce::Rectangle<double> relative, int frameWidth, int frameHeight)
{
    cacheTestStrips();
    return new cmn::ControlImageStrip(id, relative, { 0, 0, frameWidth, frameHeight });
}

// A background width of zero or less gives a null image. The base is built before the spec member,
// so its arguments read specToUse instead.
TestControlPanel::TestControlPanel(cmn::PluginEditor* editorToUse, const PanelSpec& specToUse)
    : cmn::PluginControlPanel(editorToUse,
        specToUse.backgroundWidth > 0 ? patchBackground(specToUse.backgroundWidth, specToUse.backgroundHeight)
                                      : juce::Image(),
        specToUse.scale)
    , spec(specToUse)
{}

// Without controls the pointers stay null, so tests that use them need withControls. addControl
// takes over the unique_ptr, and the pointers kept here do not own. The casts rely on it returning
// the control it was given.
void TestControlPanel::initialise()
{
    if (! spec.withControls)
        return;
    auto& processor = getProcessor();
    auto& tree = processor.getParameterTree();
    auto knob = [&](const char* id, juce::Rectangle<double> at) {
        auto* added = static_cast<cmn::ParamRotaryKnob*>(addControl(std::make_unique<cmn::ParamRotaryKnob>(
            processor, makeStrip(knobStripId, at, 40, 40), *tree.getParameter(id))));
        // As the product does: no text box, the value shows in the bubble.
        added->getSlider().setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        return added;
    };
    driveKnob = knob("odrv_drive", { 0.1, 0.1, 0.1, 0.1 });
    toneKnob = knob("odrv_tone", { 0.3, 0.1, 0.1, 0.1 });
    positionKnob = knob("cab_position1", { 0.5, 0.1, 0.1, 0.1 });
    ampOnKnob = knob("amp_on", { 0.7, 0.1, 0.1, 0.1 });
    boostSwitch = static_cast<cmn::ParamSwitch*>(addControl(std::make_unique<cmn::ParamSwitch>(
        processor, makeStrip(switchStripId, { 0.1, 0.5, 0.05, 0.05 }, 30, 30), *tree.getParameter("boost_on"))));
    micChoice = static_cast<cmn::ParamChoice*>(addControl(std::make_unique<cmn::ParamChoice>(
        processor, makeStrip(-1, { 0.3, 0.5, 0.2, 0.04 }, 1, 1), *tree.getParameter("cab_mic1"))));
    lamp = static_cast<cmn::ParamControlStatic*>(addControl(std::make_unique<cmn::ParamControlStatic>(
        processor, makeStrip(lampStripId, { 0.7, 0.5, 0.03, 0.03 }, 20, 20))));
}

TestEditor::TestEditor(cmn::PluginProcessor& processor, PanelSpec specToUse)
    : cmn::PluginEditor(processor), spec(specToUse)
{}

std::unique_ptr<cmn::PluginPanel> TestEditor::createMainPanel()
{
    return std::make_unique<cmn::PluginPanel>(this);
}

std::unique_ptr<cmn::PluginControlPanel> TestEditor::createControlPanel()
{
    return std::make_unique<TestControlPanel>(this, spec);
}

// Holding the shared pointer keeps the settings object alive until the destructor has taken this
// listener off again.
SettingWrites::SettingWrites(juce::String nameToCount)
    : name(std::move(nameToCount)), settings(cmn::SettingsFile::getSharedInstance())
{
    settings->addListener(this);
}

SettingWrites::~SettingWrites()
{
    settings->removeListener(this);
}

void SettingWrites::settingChanged(const juce::String& changed, const juce::var&)
{
    if (changed == name)
        ++count;
}

namespace
{
// Event times of every simulated mouse, rising, so JUCE's click counting sees one mouse.
juce::int64 eventTime = juce::Time::currentTimeMillis();
}

void PeerMouse::send(juce::Point<float> position, juce::ModifierKeys mods)
{
    auto* peer = component.getPeer();
    // The assertion returns from this method alone: without a peer the test is marked as failed,
    // but the caller goes on without the event.
    ASSERT_NE(peer, nullptr);
    eventTime += 50;
    // JUCE takes the keys held from the keyboard state, the buttons from the event.
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime);
}

void PeerMouse::move(juce::Point<float> position)
{
    send(position, {});
}

void PeerMouse::down(juce::Point<float> position, juce::ModifierKeys extra)
{
    const auto button = extra.isRightButtonDown() ? extra : extra.withFlags(juce::ModifierKeys::leftButtonModifier);
    // A move without buttons comes first, so the press starts from a pointer that is already at
    // this point.
    send(position, extra.withoutMouseButtons());
    send(position, button);
}

void PeerMouse::drag(juce::Point<float> position, juce::ModifierKeys extra)
{
    const auto button = extra.isRightButtonDown() ? extra : extra.withFlags(juce::ModifierKeys::leftButtonModifier);
    send(position, button);
}

void PeerMouse::up(juce::Point<float> position, juce::ModifierKeys extra)
{
    // Dropping the buttons from the modifiers is what makes this event a release; held keys such
    // as shift stay.
    send(position, extra.withoutMouseButtons());
}

void PeerMouse::click(juce::Point<float> position, juce::ModifierKeys extra)
{
    down(position, extra);
    up(position, extra);
    eventTime += 1000; // the next click is a new one, not a double click
}

void PeerMouse::doubleClick(juce::Point<float> position)
{
    // The pause before keeps an earlier click out of the count. Between the two presses lie a
    // release and a move, so they are 150 ms apart.
    eventTime += 1000;
    down(position);
    up(position);
    down(position);
    up(position);
    eventTime += 1000;
}

void PeerMouse::wheel(juce::Point<float> position, float deltaY)
{
    auto* peer = component.getPeer();
    ASSERT_NE(peer, nullptr);
    eventTime += 50;
    juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
    // This path does not touch currentModifiers, so the keys set by the last send() stay in force.
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, position, eventTime, details);
}

juce::Point<float> centreInWindow(juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    return top->getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
}

OpenEditor::OpenEditor(cmn::PluginProcessor& processor, PanelSpec spec, float scale, bool onDesktop)
{
    processor.setViewScale(scale);
    editor = std::make_unique<TestEditor>(processor, spec);
    // The size is set before the view is initialised, so the first layout works on real bounds.
    editor->setSize(960, 1086);
    editor->initialiseView();
    if (onDesktop)
    {
        installLenientXErrorHandler();
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
    }
    pumpMessages();
}

OpenEditor::~OpenEditor()
{
    // The editor goes before the pumping, so messages posted by its teardown are delivered here
    // and not in the next test.
    editor.reset();
    pumpMessages();
}

// The snapshot is taken at scale 1, so the point is in the component's own pixels and no window is
// needed. A point outside the image gives transparent black.
juce::Colour probe(juce::Component& c, juce::Point<int> point)
{
    const auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    return image.getPixelAt(point.x, point.y);
}

// Alpha is not compared, so transparent black matches opaque black.
bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
}
