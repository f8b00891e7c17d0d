/*
 * Reads a window's pixels back from the X server and stores images as PNG files. The capture opens
 * its own display connection and needs just the native window handle from JUCE. A screenshot tries
 * that capture first, falls back to a software snapshot and leaves the writing to the PNG saver.
 * The error handler is shared by the whole process, so it covers this second connection as well.
 */
#include "support/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace obx::test
{
namespace
{
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
}

void installLenientXErrorHandler()
{
    // The last handler set wins, so this has to be called again after code that installs its own.
    XSetErrorHandler(ignoreXError);
}

juce::Image captureWindow(juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer();
    if (peer == nullptr)
        return {};
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};

    // On X11 the native handle is the window's ID, which the server accepts from any of its
    // connections.
    const auto window = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    // Only the visible part of a window can be read: bring it above any other.
    XRaiseWindow(display, window);
    // Xlib buffers requests: this sends the raise and waits until the server has handled it,
    // before the pixels are read. The 0 keeps queued events.
    XSync(display, 0);
    XWindowAttributes attributes {};
    juce::Image result;
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    {
        // A refused read gives null, and the result stays an empty image.
        if (auto* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap))
        {
            result = juce::Image(juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData pixels(result, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    // The shifts expect 8 bits per channel with red on top: 0x336699 becomes red
                    // 0x33, green 0x66 and blue 0x99.
                    const auto value = XGetPixel(image, x, y);
                    pixels.setPixelColour(x, y,
                        juce::Colour(static_cast<juce::uint8>((value & image->red_mask) >> 16),
                            static_cast<juce::uint8>((value & image->green_mask) >> 8),
                            static_cast<juce::uint8>(value & image->blue_mask)));
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return result;
}

bool savePng(const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

void saveScreenshot(juce::Component& c, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable("OBX_SCREENSHOTS", {});
    if (folder.isEmpty())
        return;
    // A snapshot paints in software only and leaves holes where OpenGL draws.
    auto image = c.isOnDesktop() ? captureWindow(c) : juce::Image();
    // Reached when the component is not on the desktop and also when the window capture failed.
    if (! image.isValid())
        image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    savePng(image, juce::File(folder).getChildFile(name + ".png"));
}
}
