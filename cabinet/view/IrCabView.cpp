/*
 * Shows up to two microphones as pictures whose places stand for the stage's position and distance
 * percents. A drag runs from MicComp::mouseDrag() through SpeakerPane::setMicValues() into the
 * stage; a change made elsewhere arrives in the listener callbacks, replaces the pane's stored
 * fraction and posts a new placement. Those fractions are the state both directions share, and the
 * distance also sets the picture's scale. On a resize the view fits the speaker picture before it
 * sizes the panes, because an opaque view's panes measure that picture in their own layout.
 */
#include "cabinet/view/IrCabView.h"

#include "platform/TouchInput.h"
#include "state/ImageResampler.h"

#include <cmath>

namespace ircab
{
namespace
{
constexpr juce::uint32 paneColour = 0xff555555;
constexpr int menuDismissDelayMs = 250;

double fractionOf(int percent)
{
    return juce::jlimit(0, 100, percent) / 100.0;
}

// Clamps before it rounds, so 1.2 gives 100. Neighbouring fractions share a percent: 0.497 and
// 0.503 both give 50.
int percentOf(double fraction)
{
    return juce::roundToInt(juce::jlimit(0.0, 1.0, fraction) * 100.0);
}
} // namespace

//==============================================================================
IrCabView::MicComp::MicComp(SpeakerPane& paneToUse) : pane(paneToUse), images(IrCabMicImages::getSharedInstance())
{
    setOpaque(false);
    setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    // A provisional size; the pane's resized() sets the real one.
    setSize(20, 40);
}

float IrCabView::MicComp::scaleForDistance(double distanceFraction)
{
    // In floats, as the picture was always scaled.
    const auto d = static_cast<float>(distanceFraction);
    // The divisor falls linearly from 1.2 to 1 as the distance grows: a fraction of 0.5 gives 1 /
    // 1.1, about 0.909.
    return 1.0f / (nearScale - d * (nearScale - farScale));
}

void IrCabView::MicComp::renderPicture(int key, float scale)
{
    // The request is recorded before anything can fail, so a key without a frame is not tried
    // again on every paint; the cleared picture then draws nothing.
    renderedKey = key;
    renderedWidth = getWidth();
    renderedHeight = getHeight();
    renderedScale = scale;
    picture = {};
    ++renders;

    const auto frame = images->getFrame(key);
    const auto stripWidth = images->getStripWidth();
    if (! frame.isValid() || stripWidth <= 0)
        return;
    // The smaller ratio keeps the frame's proportions and fits it into the component whole. The
    // distance scale can then only shrink it, being at most 1 for fractions from 0 to 1.
    const auto fit = juce::jmin(static_cast<float>(renderedHeight) / static_cast<float>(IrCabMicImages::frameHeight),
                         static_cast<float>(renderedWidth) / static_cast<float>(stripWidth))
                     * scale;
    const auto w = juce::roundToInt(static_cast<float>(stripWidth) * fit);
    const auto h = juce::roundToInt(static_cast<float>(IrCabMicImages::frameHeight) * fit);
    picture = resampleImage(frame, w, h);
}

void IrCabView::MicComp::paint(juce::Graphics& g)
{
    // The key is read from the stage at each paint, which is why a changed microphone needs no
    // more than a repaint.
    const auto key = pane.getView().getStage().getMicKey(pane.getMicIndex());
    const auto scale = scaleForDistance(pane.getDistanceFraction());
    // Resampled only when the picture would differ.
    if (key != renderedKey || getWidth() != renderedWidth || getHeight() != renderedHeight || scale != renderedScale)
        renderPicture(key, scale);
    if (picture.isValid())
        g.drawImageAt(picture, (getWidth() - picture.getWidth()) / 2, 0);
}

void IrCabView::MicComp::mouseDown(const juce::MouseEvent&)
{
    // mouseDrag() adds the whole offset since the press to this point, so rounding and clamping do
    // not add up over a drag.
    pressedTopLeft = getPosition();
    toFront(true);
}

void IrCabView::MicComp::mouseDrag(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    const auto area = pane.getMicArea();
    const auto drag = pane.getDragArea();
    const auto mw = getWidth();
    const auto mh = getHeight();
    const auto offset = e.getOffsetFromDragStart();
    // The inner jmax keeps the upper limit from falling below the lower one, which jlimit
    // requires, when the area is narrower than the picture.
    const auto x
        = juce::jlimit(area.getX(), juce::jmax(area.getX(), area.getRight() - mw), pressedTopLeft.x + offset.x);
    const auto y
        = juce::jlimit(area.getY(), juce::jmax(area.getY(), area.getBottom() - mh), pressedTopLeft.y + offset.y);

    // Position grows away from the speaker's centre, distance downwards.
    const auto fromCentre = pane.getMicIndex() == 1 ? x + mw / 2 - drag.getX() : drag.getRight() - x - mw / 2;
    // With a drag area from x 50 to 250, a picture 40 wide at x 130 has its centre at 150, so the
    // position is 100 / 200 = 0.5 in either pane. An area without width gives 0 instead of a
    // division by zero.
    const auto position = drag.getWidth() > 0 ? static_cast<double>(fromCentre) / drag.getWidth() : 0.0;
    const auto distance = drag.getHeight() > 0 ? static_cast<double>(y + mh / 2 - drag.getY()) / drag.getHeight() : 0.0;

    setTopLeftPosition(x, y);
    pane.setMicValues(position, distance);
}

// The delayed call captures nothing of this component, so it may run after the component is gone.
void IrCabView::MicComp::mouseUp(const juce::MouseEvent&)
{
    // A finger lifted from a picture leaves no menu hanging that it opened on the way.
    if (obx::platform::isTouchInput())
        juce::Timer::callAfterDelay(menuDismissDelayMs, [] { juce::PopupMenu::dismissAllActiveMenus(); });
}

//==============================================================================
IrCabView::SpeakerPane::SpeakerPane(IrCabView& viewToUse, int index) : view(viewToUse), micIndex(index)
{
    auto& stage = view.getStage();
    distanceFraction = fractionOf(stage.getDistance(micIndex));
    positionFraction = fractionOf(stage.getPosition(micIndex));
    stage.addListener(this);

    mic = std::make_unique<MicComp>(*this);
    addAndMakeVisible(*mic);
}

IrCabView::SpeakerPane::~SpeakerPane()
{
    // Unregistering comes first, since the callbacks use the picture that is deleted next. The
    // stage is reached through the view, which therefore has to outlive its panes.
    view.getStage().removeListener(this);
    mic.reset();
}

void IrCabView::SpeakerPane::setMicValues(double position, double distance)
{
    // The fractions stay unrounded, so the picture remains exactly where the drag put it. A stage
    // callback to this pane would replace them with whole percents, hence the pane names itself in
    // the calls below.
    positionFraction = position;
    distanceFraction = distance;

    auto& stage = view.getStage();
    // The stage mixes and tells everyone else (the processor passes it on to the host).
    if (const auto d = percentOf(distance); d != stage.getDistance(micIndex))
        stage.setDistance(micIndex, d, this);
    if (const auto p = percentOf(position); p != stage.getPosition(micIndex))
        stage.setPosition(micIndex, p, this);
    // Needed even when no percent changed, because the scale follows the unrounded distance.
    mic->repaint();
}

void IrCabView::SpeakerPane::updateMicPosition()
{
    // The posted call reads the fractions when it runs, not when it was posted, so several calls
    // in a row all end at the latest values.
    juce::Component::SafePointer<SpeakerPane> safeThis(this);
    juce::MessageManager::callAsync([safeThis] {
        if (auto* pane = safeThis.getComponent())
            pane->placeMicFromValues();
    });
}

// The inverse of the sums in MicComp::mouseDrag(). It writes nothing to the stage, so a change
// that came from there is not sent back.
void IrCabView::SpeakerPane::placeMicFromValues()
{
    const auto p = juce::jlimit(0.0, 1.0, positionFraction);
    const auto d = juce::jlimit(0.0, 1.0, distanceFraction);
    const auto mw = mic->getWidth();
    const auto mh = mic->getHeight();
    const auto travel = static_cast<double>(micArea.getWidth() - mw);
    // The panes mirror each other. With an area starting at 0, a travel of 200 and a position of
    // 0.25, microphone 0 lands at x 150 and microphone 1 at x 50.
    const auto x = micIndex == 0 ? juce::roundToInt(micArea.getX() + travel - travel * p)
                                 : juce::roundToInt(micArea.getX() + travel * p);
    const auto y = juce::roundToInt(micArea.getY() + (micArea.getHeight() - mh) * d);
    mic->setTopLeftPosition(x, y);
    mic->repaint();
}

void IrCabView::SpeakerPane::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto stripWidth = view.getImages().getStripWidth();
    // The height-to-width ratio is rounded to a whole number: a strip 60 wide gives 134 / 60, so
    // 2, which is also the fallback without a strip.
    const auto tallness
        = stripWidth > 0 ? juce::roundToInt(IrCabMicImages::frameHeight / static_cast<double>(stripWidth)) : 2;

    if (view.isOpaque())
    {
        const auto& copy = view.getSpeakerCopy();
        const auto iw = copy.getWidth();
        const auto ih = copy.getHeight();
        speakerArea = { (w - iw) / 2, (h - ih) / 2, iw, ih };
        // The top margin never exceeds the side margin.
        if (speakerArea.getY() > speakerArea.getX())
            speakerArea.setY(speakerArea.getX());
        mic->setSize(iw / 4, tallness * (iw / 4));
        // The centre is set at 40 percent of the picture's height, not at half.
        speakerCentre = { speakerArea.getX() + speakerArea.getWidth() / 2,
            speakerArea.getY() + juce::roundToInt(speakerArea.getHeight() / 2.5) };
    }
    else
    {
        speakerArea = getLocalBounds();
        mic->setSize(w / 6, tallness * (w / 6));
        speakerCentre = { w / 2, h / 2 };
    }

    const auto mw = mic->getWidth();
    const auto mh = mic->getHeight();
    // At distance 0 the picture's top edge lies on the speaker's centre, and at 100 its bottom
    // edge meets the pane's.
    const auto top = speakerCentre.y + mh / 2;
    const auto bottom = h - mh / 2;
    const auto left = micIndex == 0 ? mw / 2 : speakerCentre.x;
    const auto right = micIndex == 0 ? speakerCentre.x : w - mw / 2;
    // Example for pane 0, 240 by 240, non-opaque and with a tallness of 2: the picture is 40 by 80
    // and the centre (120, 120), so its centre may move over x 20 to 120 and y 160 to 200. In a
    // pane too small for that, jmax collapses the range to zero size instead of inverting it.
    dragArea = juce::Rectangle<int>::leftTopRightBottom(left, top, juce::jmax(left, right), juce::jmax(top, bottom));
    // The picture's own range: its centre's range plus the picture. For an odd picture size the
    // far side takes the odd pixel, so that both ends of the centre's range (position and
    // distance 0 and 100) can be reached.
    micArea = juce::Rectangle<int>::leftTopRightBottom(juce::jmax(0, dragArea.getX() - mw / 2),
        juce::jmax(0, dragArea.getY() - mh / 2), dragArea.getRight() + (mw - mw / 2),
        dragArea.getBottom() + (mh - mh / 2));

    updateMicPosition();

    // Until the posted placement runs, the picture stays inside its area.
    const auto centreX = juce::jlimit(dragArea.getX(), dragArea.getRight(), mic->getX() + mw / 2);
    const auto centreY = juce::jlimit(dragArea.getY(), dragArea.getBottom(), mic->getY() + mh / 2);
    mic->setTopLeftPosition(centreX - mw / 2, centreY - mh / 2);
}

void IrCabView::SpeakerPane::paint(juce::Graphics& g)
{
    if (! view.isOpaque())
        return;
    g.fillAll(juce::Colour(paneColour));
    g.drawImageAt(view.getSpeakerCopy(), speakerArea.getX(), speakerArea.getY());
    // Only the right pane draws the dividing line, on its own left edge.
    if (micIndex == 1)
    {
        g.setColour(juce::Colour(paneColour).contrasting().withAlpha(0.5f));
        g.fillRect(0, 0, 1, getHeight());
    }
}

void IrCabView::SpeakerPane::micChanged(IrCabFilter&, int changedMic, int)
{
    if (changedMic == micIndex)
        mic->repaint();
}

void IrCabView::SpeakerPane::distanceChanged(IrCabFilter&, int changedMic, int distance)
{
    if (changedMic != micIndex)
        return;
    // Only this fraction is replaced; the position keeps whatever precision a drag left it.
    distanceFraction = fractionOf(distance);
    updateMicPosition();
}

void IrCabView::SpeakerPane::positionChanged(IrCabFilter&, int changedMic, int position)
{
    if (changedMic != micIndex)
        return;
    positionFraction = fractionOf(position);
    updateMicPosition();
}

//==============================================================================
IrCabView::IrCabView(std::shared_ptr<IrCabFilter> stageToShow)
    : stage(std::move(stageToShow)), images(IrCabMicImages::getSharedInstance())
{
    jassert(stage != nullptr);
    speakerCopy = images->getSpeakerPicture();
    for (int i = 0; i < juce::jmin(2, stage->getNumMics()); ++i)
    {
        panes[static_cast<size_t>(i)] = std::make_unique<SpeakerPane>(*this, i);
        addAndMakeVisible(*panes[static_cast<size_t>(i)]);
    }
    setOpaque(true);
}

IrCabView::~IrCabView()
{
    // Each pane's destructor reaches the stage through this view, so the panes go while the view
    // still holds it.
    for (auto& pane : panes)
        pane.reset();
}

IrCabView::SpeakerPane* IrCabView::getPane(int index) const
{
    // Any index other than 0 and 1 gives null as well.
    return juce::isPositiveAndBelow(index, 2) ? panes[static_cast<size_t>(index)].get() : nullptr;
}

void IrCabView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const bool both = panes[0] != nullptr && panes[1] != nullptr;

    if (getLocalBounds() != fittedFor)
    {
        fittedFor = getLocalBounds();
        const auto& source = images->getSpeakerPicture();
        const auto d = both ? w / 2 : w;
        // Leaves 10 pixels on each side of the limiting dimension: a view of 400 by 200 with two
        // panes gives 200 - 20 = 180.
        const auto side = juce::jmin(h, d) - 20;
        if (source.isValid() && side > 0)
        {
            const auto fitted
                = juce::RectanglePlacement(juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid)
                      .appliedTo(source.getBounds().toDouble(), { 0.0, 0.0, double(side), double(side) });
            const auto fw = static_cast<int>(fitted.getWidth());
            const auto fh = static_cast<int>(fitted.getHeight());
            auto resampled = resampleImage(speakerCopy, fw, fh);
            if (resampled.isValid())
                speakerCopy = resampled;
        }
    }

    if (both)
    {
        // Setting the bounds runs each pane's layout, so this has to follow the fitting above. An
        // odd width gives its spare pixel to the right pane: 401 becomes 200 and 201.
        panes[0]->setBounds(0, 0, w / 2, h);
        panes[1]->setBounds(w / 2, 0, w - w / 2, h);
    }
    else
    {
        for (auto& pane : panes)
            if (pane != nullptr)
                pane->setBounds(getLocalBounds());
    }
}

void IrCabView::paint(juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll(juce::Colours::black.withAlpha(0.5f));
}
} // namespace ircab
