/*
 * Copies a window's pixels from the X server into a JUCE image. It takes the native handle from
 * the component's peer, asks the server for the window's size and contents over a separate
 * connection, and converts each pixel through the image's colour masks. Every step that fails
 * returns an invalid image.
 */
#include "tools/host/WindowSnapshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace obx::host
{
juce::Image captureWindow(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    const auto handle = reinterpret_cast<::Window>(peer->getNativeHandle());

    // A connection of our own: JUCE's is internal to it.
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (display == nullptr)
        return {};
    XSync(display.get(), False);

    XWindowAttributes attributes {};
    // The size comes from the server, in its own pixels, because the XGetImage request must fit
    // the real window.
    if (XGetWindowAttributes(display.get(), handle, &attributes) == 0 || attributes.width <= 0
        || attributes.height <= 0)
        return {};

    // XDestroyImage is a macro, so a lambda wraps it to serve as the deleter.
    const auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display.get(), handle, 0, 0, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap),
        destroy);
    if (image == nullptr)
        return {};

    // The image is not cleared, since the loops below write every pixel.
    juce::Image result(juce::Image::RGB, attributes.width, attributes.height, false);
    const juce::Image::BitmapData out(result, juce::Image::BitmapData::writeOnly);
    const auto channel = [](unsigned long pixel, unsigned long mask) -> juce::uint8 {
        // A zero mask would keep the loop below from ending.
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1ul) == 0)
            ++shift;
        // Scales a channel of any width to 0 to 255. With the green mask 0x07e0 the shift is 5 and
        // bits is 63, so a green value of 32 becomes 32 * 255 / 63 = 129.
        const auto bits = mask >> shift;
        return static_cast<juce::uint8>(((pixel >> shift) & bits) * 255ul / bits);
    };
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel(image.get(), x, y);
            out.setPixelColour(x, y,
                juce::Colour(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                    channel(pixel, image->blue_mask)));
        }
    return result;
}
}
