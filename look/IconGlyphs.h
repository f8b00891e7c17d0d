#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The characters of the embedded icon font that stand for the framework's icons, drawn with
// Fonts::drawIcon or given as an icon-font button text. Each is one character; in any other font
// it shows as that ordinary character.
namespace cmn::IconGlyphs
{
// Icons this product uses.
extern const juce::String mainMenu;         // U+0021 main-menu button of the toolbar
extern const juce::String search;           // U+0024 search button of the properties search field
extern const juce::String savePreset;       // U+0028 "Save preset"
extern const juce::String savePresetAs;     // U+0029 "Save preset as"
extern const juce::String information;      // U+002E one-button information message
extern const juce::String undo;             // U+0036 undo
extern const juce::String redo;             // U+0037 redo
extern const juce::String resetToDefaults;  // U+0039 "Reset to defaults"
extern const juce::String previous;         // U+003B "Previous preset"; the licence page's back button
extern const juce::String next;             // U+003C "Next preset"; the About panel's "License" button
extern const juce::String showFewer;        // U+003D "Show fewer ... channels"
extern const juce::String showMore;         // U+003E "Show more ... channels"
extern const juce::String settingsToggle;   // U+0041 toggle button of the settings dialog
extern const juce::String audioSettings;    // U+0043 "Audio" button of the settings toolbar
extern const juce::String message;          // U+0047 messages that report something
extern const juce::String question;         // U+0048 questions
extern const juce::String deletePreset;     // U+004C "Delete current preset"
extern const juce::String webLink;          // U+004F "Website", "Community", "Contact Us"
extern const juce::String stateA;           // U+0052 plug-in state A
extern const juce::String syncFirst;        // U+0053 first sync button
extern const juce::String stateB;           // U+0054 plug-in state B
extern const juce::String syncSecond;       // U+0055 second sync button
extern const juce::String windowScale;      // U+0065 "Window Scale"
extern const juce::String openPresetFolder; // U+006B "Open preset folder"

// The rest of the icon set, by code point (a second U+0021 among them).
extern const juce::String alternateMainMenu; // U+0021
extern const juce::String glyph0022;
extern const juce::String glyph0023;
extern const juce::String glyph0025;
extern const juce::String glyph0026;
extern const juce::String glyph0027;
extern const juce::String glyph002A;
extern const juce::String glyph002B;
extern const juce::String glyph002C;
extern const juce::String glyph002D;
extern const juce::String glyph002F;
extern const juce::String glyph0030;
extern const juce::String glyph0031;
extern const juce::String glyph0032;
extern const juce::String glyph0033;
extern const juce::String glyph0034;
extern const juce::String glyph0035;
extern const juce::String glyph003A;
extern const juce::String glyph003F;
extern const juce::String glyph0040;
extern const juce::String glyph0042;
extern const juce::String glyph0044;
extern const juce::String glyph0045;
extern const juce::String glyph0046;
extern const juce::String glyph0049;
extern const juce::String glyph004A;
extern const juce::String glyph004B;
extern const juce::String glyph004D;
extern const juce::String glyph004E;
extern const juce::String glyph0050;
extern const juce::String glyph0051;
extern const juce::String glyph005A;
extern const juce::String glyph005D;
extern const juce::String glyph005E;
extern const juce::String glyph0060;
extern const juce::String glyph0061;
extern const juce::String glyph0062;
extern const juce::String glyph0063;
extern const juce::String glyph0064;
extern const juce::String glyph0066;
extern const juce::String glyph0069;
extern const juce::String glyph006A;
extern const juce::String glyph006C;
extern const juce::String glyph006D;
extern const juce::String glyph006E;
extern const juce::String glyph00A1;
extern const juce::String glyph00A2;
extern const juce::String glyph00A3;
extern const juce::String glyph00A4;
extern const juce::String glyph00A5;
extern const juce::String glyph00A6;
extern const juce::String glyph00A7;
extern const juce::String glyph00A8;
extern const juce::String glyph00A9;
extern const juce::String glyph00AA;
extern const juce::String glyph00AB;
extern const juce::String glyph00AC;

// All 81 constants, in code-point order.
const std::array<const juce::String*, 81>& all();
}
