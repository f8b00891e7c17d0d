/*
 * Tests pointer state and window wake-ups against a running X server, using connections separate
 * from the one under test. Fake XTest input changes the button state that the query must report,
 * and a second client owns the window whose connection must become readable. Both depend on XSync,
 * which returns only once the server has handled the earlier requests.
 */
#include "platform/PointerInput.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <cstdint>
#include <memory>

namespace
{
using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

DisplayPtr openDisplay()
{
    // Null when no server can be reached; unique_ptr does not call its deleter on null.
    return DisplayPtr(XOpenDisplay(nullptr), &XCloseDisplay);
}

void fakeButton(Display* display, bool down)
{
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    // Without this the request could still sit in this connection's buffer when the code under
    // test asks.
    XSync(display, False);
}
}

TEST(PointerInput, ButtonStateIsTheWindowSystemsOwn)
{
    auto input = openDisplay();
    ASSERT_NE(input, nullptr) << "no display";
    // Far in a corner, away from the windows of other tests.
    const int screen = DefaultScreen(input.get());
    XTestFakeMotionEvent(input.get(), screen, DisplayWidth(input.get(), screen) - 2,
        DisplayHeight(input.get(), screen) - 2, CurrentTime);
    XSync(input.get(), False);

    EXPECT_FALSE(obx::platform::isAnyPointerButtonDown());
    fakeButton(input.get(), true);
    EXPECT_TRUE(obx::platform::isAnyPointerButtonDown());
    fakeButton(input.get(), false);
    EXPECT_FALSE(obx::platform::isAnyPointerButtonDown());
}

TEST(PointerInput, WakingAWindowMakesItsOwnersConnectionReadable)
{
    // Another client owns the window, as the toolkit owns the editor's.
    auto owner = openDisplay();
    ASSERT_NE(owner, nullptr) << "no display";
    const auto window = XCreateSimpleWindow(owner.get(), DefaultRootWindow(owner.get()), 0, 0, 10, 10, 0, 0, 0);
    // The window must exist on the server before another connection can name it. The empty queue
    // checked next means that later input comes from the wake-up.
    XSync(owner.get(), False);
    ASSERT_EQ(XPending(owner.get()), 0);

    EXPECT_FALSE(obx::platform::wakeWindowEvents(nullptr));
    // The handle is the numeric window id carried in a pointer, not an address to follow.
    ASSERT_TRUE(obx::platform::wakeWindowEvents(reinterpret_cast<void*>(static_cast<uintptr_t>(window))));

    // Polls the socket first, because XNextEvent would block forever if nothing came; this wait
    // ends after 20 seconds.
    pollfd readable { ConnectionNumber(owner.get()), POLLIN, 0 };
    ASSERT_EQ(poll(&readable, 1, 20000), 1) << "the owner's connection never became readable";
    XEvent event {};
    XNextEvent(owner.get(), &event);
    EXPECT_EQ(event.type, ClientMessage);
    EXPECT_EQ(event.xclient.window, window);
    XDestroyWindow(owner.get(), window);
}
