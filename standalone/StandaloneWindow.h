#pragma once

#include "state/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class StndlPluginHolder;
class StndlPluginFrameWnd;

// The frame's content: holds the processor's editor at its own size and follows its size.
class StndlPluginClientWnd
    : public juce::Component
    , private juce::ComponentListener
{
public:
    StndlPluginClientWnd(StndlPluginFrameWnd& frame, juce::AudioProcessorEditor* editor);
    ~StndlPluginClientWnd() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.getComponent(); }
    void resized() override;

    bool preventResizingEditor = false;

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void fitToEditor();

    StndlPluginFrameWnd& frame;
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
};

// The stand-alone main window: frameless by default (the editor's toolbar drags it, its own
// minimise and close buttons sit at the top right), or with the desktop's title bar when the
// settings document's "native_window" is on.
class StndlPluginFrameWnd
    : public juce::DocumentWindow
    , public SettingsFile::Listener
{
public:
    static constexpr int nativeStyleFlags = 0x400001f9;
    static constexpr int framelessStyleFlags = 0x400001f1;

    explicit StndlPluginFrameWnd(StndlPluginHolder* holder);
    ~StndlPluginFrameWnd() override;

    StndlPluginHolder* getHolder() const noexcept { return holder; }
    StndlPluginClientWnd* getClient() const;

    // Where the window opens: the stored position pulled into the user area of its display, or
    // centred on the main display.
    static juce::Rectangle<int> initialBounds(int width, int height, juce::PropertySet* settings);

    void parentHierarchyChanged() override;
    void paintOverChildren(juce::Graphics& g) override;
    bool keyStateChanged(bool isKeyDown) override;
    void resized() override;
    int getDesktopWindowStyleFlags() const override;
    juce::BorderSize<int> getBorderThickness() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;
    void settingChanged(const juce::String& name, const juce::var& value) override;

    static constexpr const char* windowXKey = "windowX";
    static constexpr const char* windowYKey = "windowY";

private:
    void applyWindowStyle();

    StndlPluginHolder* holder;
};
}
