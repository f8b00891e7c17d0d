// artpreview: the four rack views as the product editor will show them, written as PNG files
// (no display needed). Usage: artpreview <output folder>
#include "ArtPreview.h"

#include <iostream>

// Returns 2 for a wrong argument count and 1 when the geometry cannot be loaded or a picture
// cannot be written. A failure ends the run at once and leaves the pictures already written in
// place; a full run gives 4 views x 3 glow states = 12 files.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: artpreview <output folder>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    obx::art::RackGeometry geometry;
    if (const auto error = obx::art::loadRackGeometry(obx::art::rackGeometryFile(), geometry); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }
    // An absolute argument replaces the working directory; a relative one is resolved against it.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();
    for (auto view :
        { obx::art::RackView::fullRack, obx::art::RackView::amp, obx::art::RackView::cab, obx::art::RackView::stomps })
    {
        for (int glow = 0; glow < 3; ++glow)
        {
            const auto image = obx::art::renderRackView(geometry, view, { glow });
            const auto file = folder.getChildFile(obx::art::viewName(view) + "_glow" + juce::String(glow) + ".png");
            // FileOutputStream appends to an existing file, so an old picture has to go before the
            // stream opens.
            file.deleteFile();
            juce::FileOutputStream out(file);
            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream(image, out))
            {
                std::cerr << "cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << file.getFullPathName() << "\n";
        }
    }
    return 0;
}
