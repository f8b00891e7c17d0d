#pragma once

#include "cabinet/IrCabFilter.h"
#include "cabinet/view/IrCabMicImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace ircab
{
// The cabinet as the user moves its microphones: one speaker pane per microphone of the stage,
// each with a microphone picture dragged sideways for its position and up and down for its
// distance. The view listens to the stage, so automation, presets and the microphone choices
// move and redraw the pictures too. Opaque, it draws the speaker itself; made non-opaque by an
// owner whose own background shows the speakers, it draws only the microphones.
//
// The view holds the stage, so a stage that its processor has let go stays alive while shown.
// Message thread only; the stage tells its listeners on the message thread.
class IrCabView : public juce::Component
{
public:
    class SpeakerPane;

    // The microphone picture of one pane.
    class MicComp : public juce::Component
    {
    public:
        static constexpr float farScale = 1.0f;
        static constexpr float nearScale = 1.2f;

        explicit MicComp(SpeakerPane& pane);

        // The picture's scale for a distance fraction (0.833 nearest, 1 farthest).
        static float scaleForDistance(double distanceFraction);

        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;

        // The picture last rendered and what it was rendered for (key -1 before the first).
        const juce::Image& getRenderedPicture() const { return picture; }
        int getRenderedKey() const { return renderedKey; }
        float getRenderedScale() const { return renderedScale; }
        int getRenderCount() const { return renders; }

    private:
        void renderPicture(int key, float scale);

        SpeakerPane& pane;
        juce::Point<int> pressedTopLeft;
        std::shared_ptr<IrCabMicImages> images;
        int renderedKey = -1;
        int renderedWidth = 0;
        int renderedHeight = 0;
        float renderedScale = 0.0f;
        int renders = 0;
        juce::Image picture;
    };

    class SpeakerPane
        : public juce::Component
        , public IrCabFilter::Listener
    {
    public:
        SpeakerPane(IrCabView& view, int micIndex);
        ~SpeakerPane() override;

        // A drag's result: stores both fractions and writes them into the stage as whole
        // percents (only what changed), telling every other listener.
        void setMicValues(double positionFraction, double distanceFraction);
        // Places the picture from the stored fractions later on the message thread; safe to
        // call again before it ran, harmless once the pane is gone.
        void updateMicPosition();
        // Places the picture from the stored fractions now.
        void placeMicFromValues();

        int getMicIndex() const { return micIndex; }
        IrCabView& getView() const { return view; }
        MicComp& getMic() const { return *mic; }
        double getPositionFraction() const { return positionFraction; }
        double getDistanceFraction() const { return distanceFraction; }
        juce::Rectangle<int> getSpeakerArea() const { return speakerArea; }
        juce::Point<int> getSpeakerCentre() const { return speakerCentre; }
        // The range of the picture's centre, and of the picture itself.
        juce::Rectangle<int> getDragArea() const { return dragArea; }
        juce::Rectangle<int> getMicArea() const { return micArea; }

        void resized() override;
        void paint(juce::Graphics& g) override;

        // IrCabFilter::Listener
        void micChanged(IrCabFilter& stage, int mic, int key) override;
        void distanceChanged(IrCabFilter& stage, int mic, int distance) override;
        void positionChanged(IrCabFilter& stage, int mic, int position) override;

    private:
        IrCabView& view;
        const int micIndex;
        std::unique_ptr<MicComp> mic;
        juce::Rectangle<int> speakerArea;
        juce::Point<int> speakerCentre;
        juce::Rectangle<int> dragArea;
        juce::Rectangle<int> micArea;
        double distanceFraction = 0.0;
        double positionFraction = 0.0;
    };

    explicit IrCabView(std::shared_ptr<IrCabFilter> stage);
    ~IrCabView() override;

    IrCabFilter& getStage() const { return *stage; }
    // Null when the stage has fewer microphones.
    SpeakerPane* getPane(int index) const;
    const IrCabMicImages& getImages() const { return *images; }
    // The speaker picture fitted to the panes (opaque view only).
    const juce::Image& getSpeakerCopy() const { return speakerCopy; }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    std::shared_ptr<IrCabFilter> stage;
    std::shared_ptr<IrCabMicImages> images;
    std::array<std::unique_ptr<SpeakerPane>, 2> panes;
    juce::Image speakerCopy;
    juce::Rectangle<int> fittedFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IrCabView)
};
} // namespace ircab
