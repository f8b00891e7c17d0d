/*
 * Runs programs for the tests and observes them from outside, through process state, a report file
 * and the X server. startProcess yields a pid, which the wait, state and end functions take and
 * which also finds the program's windows through XSession. The child inherits this process's
 * environment, so DISPLAY must be set before a program is started or an XSession is opened.
 * FakeWindowManager works on the connection of the XSession it is given and acts only inside
 * handleRequests, so a client's redirected window stays unmapped until the test calls that.
 */
#include "launcher/ProgramHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace obx::launcher::test
{
namespace
{
// Turns each pair of hex digits into one byte, so "4a6f" gives "Jo". An empty text gives an empty
// string, an odd last digit is ignored, and a pair that doesn't start with a hex digit makes
// std::stoi throw.
std::string unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Reads up to 1024 items of a 32-bit property. A property that is absent or of another type still
// counts as Success for Xlib, so the type and format are checked before the data is used.
std::optional<std::vector<unsigned long>> readLongs(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actualType,
            &format, &count, &remaining, &data)
        != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> values;
    if (actualType == type && format == 32 && data != nullptr)
    {
        // Xlib hands format-32 items over as an array of long, which is 8 bytes each on 64-bit
        // Linux, so reading them as 32-bit integers would give wrong values.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.emplace(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return values;
}
}

pid_t startProcess(const StartOptions& options)
{
    // Keyed by name so that a variable from the options replaces the inherited one instead of
    // appearing twice.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        // The first equals sign ends the name; later ones belong to the value, so "A=b=c" is A
        // with the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment)
        variables[name] = value;

    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : variables)
        environmentTexts.push_back(name + "=" + value);
    // The pointers refer into the strings themselves, so they are taken only once the string
    // vector is complete; growing it afterwards could move the texts and leave the pointers
    // dangling.
    std::vector<char*> envp;
    for (auto& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // A copy, because posix_spawn wants pointers to mutable characters and the options are const.
    std::vector<std::string> arguments = options.argv;
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child carries these actions out in the order added. Output must be open before it is
    // duplicated onto descriptor 2, and the folder changes last, so a relative log path is still
    // resolved from the test's own folder.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Opened without O_CLOEXEC, so it survives the exec and the started program really holds it.
    posix_spawn_file_actions_addopen(&actions, 9, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, and the actions are destroyed
    // before the check so that the throwing path frees them too.
    const int error = ::posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + options.program + ": " + std::strerror(error));
    return pid;
}

// Polls every 10 ms and looks at least once, even with a zero time-out. Success reaps the process,
// so a second call for the same pid finds no child and returns nothing, just as a time-out does.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid(pid, &status, WNOHANG);
        // Death by a signal is reported the shell's way, as 128 plus the signal number: SIGKILL,
        // number 9, gives 137.
        if (result == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (result < 0 || std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool isRunning(pid_t pid)
{
    // An adopted orphan that has ended is a zombie until reaped: look at its state.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (! std::getline(stat, line))
        return false;
    // The line reads "pid (name) state ...", and the name may itself contain blanks and brackets.
    // Searching from the end finds the bracket that closes it: in "42 (a) b) S 1" the state is two
    // characters after the last one.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// waitpid with WNOHANG gives 0 just for a child that still runs, so that is the case that goes on
// to the kill. The blocking wait after it leaves no zombie behind.
void endProcess(pid_t pid)
{
    // Only a child not yet reaped is signalled: its pid cannot have passed to another process.
    // A zombie is reaped here; a process that is not ours is left alone.
    if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Nothing is returned if the file can't be opened. Lines may come in any order and unknown keys
// are skipped; repeated arg, fd and window lines add up in file order.
std::optional<LaunchReport> readLaunchReport(const std::string& folder)
{
    std::ifstream file(folder + "/launch-report.txt");
    if (! file)
        return std::nullopt;
    LaunchReport report;
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream fields(line);
        // Fresh for each line, so a key without a value leaves the value empty: a bare "arg" line
        // records an empty argument, and a bare "probe" an empty text, whereas "probe -" leaves
        // the probe unset.
        std::string key, value;
        fields >> key >> value;
        if (key == "pid")
            report.pid = std::stoi(value);
        else if (key == "cwd")
            report.workingFolder = unhex(value);
        else if (key == "probe" && value != "-")
            report.probe = unhex(value);
        else if (key == "arg")
            report.arguments.push_back(unhex(value));
        else if (key == "fd")
            report.descriptors.push_back(std::stoi(value));
        else if (key == "window")
            report.windows.push_back(std::stoul(value));
    }
    return report;
}

std::optional<LaunchReport> waitForLaunchReport(const std::string& folder, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end)
    {
        if (auto report = readLaunchReport(folder))
            return report;
        std::this_thread::sleep_for(20ms);
    }
    // One last look catches a report that appeared during the final sleep, and makes a zero
    // time-out still read once.
    return readLaunchReport(folder);
}

// A null name makes Xlib take the display from DISPLAY. When the constructor throws, no destructor
// runs, so XCloseDisplay isn't reached with a null connection.
XSession::XSession() : connection(XOpenDisplay(nullptr))
{
    if (connection == nullptr)
        throw std::runtime_error("no X display");
}

XSession::~XSession()
{
    XCloseDisplay(connection);
}

XSession::WindowId XSession::root() const
{
    return DefaultRootWindow(connection);
}

std::vector<XSession::WindowId> XSession::rootChildrenBottomToTop() const
{
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<WindowId> windows;
    // The server lists children from the bottom of the stack upwards. A failed query and a root
    // without children both give an empty list.
    if (XQueryTree(connection, root(), &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
    {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

std::optional<unsigned long> XSession::processOf(WindowId window) const
{
    const auto values = readLongs(connection, window, "_NET_WM_PID", XA_CARDINAL);
    if (! values || values->empty())
        return std::nullopt;
    return values->front();
}

bool XSession::isViewable(WindowId window) const
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(connection, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Weaker than isViewable: a mapped window whose ancestor is unmapped counts here but not there. A
// failed query, as for a destroyed window, gives false in both.
bool XSession::isMapped(WindowId window) const
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(connection, window, &attributes) != 0 && attributes.map_state != IsUnmapped;
}

// The result need not be a window: X also reports None (0) or PointerRoot (1) as the focus.
XSession::WindowId XSession::inputFocus() const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(connection, &focus, &revert);
    return focus;
}

// The EWMH name is preferred and WM_NAME is the fallback. Any property type is accepted as long as
// its items are bytes, and a name that is set but empty is returned as it is, without trying the
// next.
std::string XSession::title(WindowId window) const
{
    for (const char* name : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1024, False,
                AnyPropertyType, &actualType, &format, &count, &remaining, &data)
                == Success
            && data != nullptr)
        {
            std::string text(reinterpret_cast<const char*>(data), count);
            XFree(data);
            if (actualType != None && format == 8)
                return text;
        }
    }
    return {};
}

std::pair<int, int> XSession::size(WindowId window) const
{
    // Zeroed first, so a failed query reports a size of 0 by 0.
    XWindowAttributes attributes {};
    XGetWindowAttributes(connection, window, &attributes);
    return { attributes.width, attributes.height };
}

unsigned int XSession::pixel(WindowId window, int x, int y) const
{
    XImage* image = XGetImage(connection, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // The failure value lies outside the 24-bit range of the masked result below, so it can't be
    // mistaken for a colour, white included.
    if (image == nullptr)
        return 0xffffffffu;
    const auto value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<unsigned int>(value & 0xffffff);
}

XSession::WindowId XSession::createCover()
{
    const auto screen = DefaultScreen(connection);
    const auto window
        = XCreateSimpleWindow(connection, root(), 0, 0, static_cast<unsigned int>(DisplayWidth(connection, screen)),
            static_cast<unsigned int>(DisplayHeight(connection, screen)), 0, 0, 0x202020);
    // Must come before the map request, or MapNotify could pass unseen and the loop would wait
    // forever.
    XSelectInput(connection, window, StructureNotifyMask);
    XMapWindow(connection, window);
    for (;;)
    {
        XEvent event;
        XWindowEvent(connection, window, StructureNotifyMask, &event);
        if (event.type == MapNotify)
            break;
    }
    return window;
}

// Gives the lowest matching window in the stack, or 0 on time-out. A window without a process id
// doesn't match, because an empty optional is unequal to every number.
XSession::WindowId XSession::waitForViewableWindowOf(pid_t pid, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end)
    {
        for (const auto window : rootChildrenBottomToTop())
            if (processOf(window) == static_cast<unsigned long>(pid) && isViewable(window))
                return window;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

void XSession::sendDeleteWindow(WindowId window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. The flush then pushes it out of Xlib's buffer, where it could otherwise stay.
    XSendEvent(connection, window, False, NoEventMask, &event);
    XFlush(connection);
}

void XSession::sync() const
{
    XSync(connection, False);
}

FakeWindowManager::FakeWindowManager(XSession& sessionToUse) : session(sessionToUse)
{
    auto* display = session.display();
    const auto root = session.root();
    // Redirection sends other clients' map and configure requests here instead of carrying them
    // out. X grants it to one client per window at a time, so a second manager on the same root
    // would be refused.
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);

    // EWMH clients recognise a manager by this property on the root, naming a child window that
    // carries the same property pointing to itself; hence both get it.
    const auto check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const auto checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const auto window : { check, root })
        XChangeProperty(display, window, checkAtom, XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&check), 1);

    // A client of no interest keeps the list from being empty.
    bottomToTop.push_back(XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0));
    publishClientList();
    session.sync();
}

void FakeWindowManager::publishClientList()
{
    // Copied into Window items, since Xlib expects format-32 data as an array of long-sized
    // values.
    std::vector<Window> windows(bottomToTop.begin(), bottomToTop.end());
    XChangeProperty(session.display(), session.root(),
        XInternAtom(session.display(), "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(windows.data()), static_cast<int>(windows.size()));
}

void FakeWindowManager::handleRequests()
{
    auto* display = session.display();
    const auto activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // The round trip brings in whatever the server has already sent, so XPending sees it; a
    // request made later waits for the next call.
    session.sync();
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest)
        {
            // Redirection doesn't apply to the connection that selected it, so this call really
            // maps the window. With C in the list, mapping A and then B gives B, A, C from bottom
            // to top.
            XMapWindow(display, event.xmaprequest.window);
            bottomToTop.insert(bottomToTop.begin(), event.xmaprequest.window);
            publishClientList();
        }
        else if (event.type == ConfigureRequest && (event.xconfigurerequest.value_mask & CWStackMode) != 0
                 && event.xconfigurerequest.detail == Above)
            raised.push_back(event.xconfigurerequest.window);
        else if (event.type == ClientMessage && event.xclient.message_type == activeWindow)
        {
            // Activation is recorded, not carried out, so the focus doesn't move. The first data
            // item is kept beside it at the same index: in EWMH it tells who asks, 1 for an
            // application and 2 for a pager.
            activated.push_back(event.xclient.window);
            activationSources.push_back(event.xclient.data.l[0]);
        }
    }
    session.sync();
}
}
