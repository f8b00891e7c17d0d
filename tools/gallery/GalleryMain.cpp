// obx_gallery: draws every framework widget in named states with each built-in theme and writes
// one PNG per theme and scale (1, 1.5, 2) for people to look at.
#include "look/BvLook.h"
#include "tools/gallery/GalleryScene.h"
#include "tools/gallery/LenientXErrors.h"

#include <iostream>

namespace juce
{
// JUCE defines this in its events module but not in a public header, so it is declared here by
// hand.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Runs the message loop by hand, since nothing else runs it here. It sleeps 2 ms only when the
// queue is empty, so pending messages go through without delay; a slow message can overrun the
// time.
void pumpFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

int run(const juce::File& outputFolder)
{
    if (! outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << outputFolder.getFullPathName() << "\n";
        return 1;
    }
    const auto look = cmn::BvLook::acquireSharedLook();
    juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    cmn::BvLook::applyDefaultFont("Inter");

    int written = 0;
    obx::gallery::installLenientXErrorHandler();
    {
        // The scene lives in an inner block so that it is gone before the default look is reset
        // and look is released.
        obx::gallery::GalleryScene scene(*look);
        scene.addToDesktop(0);
        scene.setVisible(true);
        scene.toFront(true);
        obx::gallery::installLenientXErrorHandler();
        pumpFor(300);
        scene.focusEditor();
        pumpFor(100);

        const auto themes = cmn::BvLook::createThemeTrees();
        for (const auto& theme : themes)
        {
            cmn::BvLook::applyThemeTree(*look, theme);
            // Makes the scene refresh the colours it has copied into its widgets; the pause gives
            // queued updates time to run before the snapshot.
            scene.sendLookAndFeelChange();
            pumpFor(50);
            const auto name = theme["theme_name"].toString();
            for (const float scale : { 1.0f, 1.5f, 2.0f })
            {
                // The area stays in logical pixels and only the image grows: at scale 1.5 a part
                // 100 wide covers 150 pixels.
                const auto image = scene.createComponentSnapshot(scene.getLocalBounds(), true, scale);
                const auto file = outputFolder.getChildFile("gallery-" + name + "@" + juce::String(scale, 1) + "x.png");
                file.deleteFile();
                juce::FileOutputStream stream(file);
                juce::PNGImageFormat png;
                if (! stream.openedOk() || ! png.writeImageToStream(image, stream))
                {
                    std::cerr << "cannot write " << file.getFullPathName() << "\n";
                    return 1;
                }
                std::cout << file.getFullPathName() << "\n";
                ++written;
            }
        }
        scene.removeFromDesktop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    // With no themes nothing is written, which counts as a failure.
    return written > 0 ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile("gallery");
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        // A trailing --out without a folder falls through to the usage text.
        if (arg == "--out" && i + 1 < argc)
            folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else
        {
            std::cerr << "usage: obx_gallery [--out FOLDER]\n";
            return 2;
        }
    }
    return run(folder);
}
