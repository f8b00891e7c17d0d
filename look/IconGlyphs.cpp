/*
 * Builds the icon strings once, during static initialisation, and lists their addresses in a fixed
 * table. A drawing call takes one of the strings as ordinary text, and it becomes an icon only
 * through the icon font. The constants are set up from top to bottom in this file, but their order
 * relative to static objects in other source files is not guaranteed, so such an object must not
 * read them in its own initialiser.
 */
#include "look/IconGlyphs.h"

namespace cmn::IconGlyphs
{
namespace
{
// Makes a one-character string from the number of a code point, which keeps values beyond ASCII
// independent of the source file's encoding.
juce::String glyph(juce::juce_wchar codePoint)
{
    return juce::String::charToString(codePoint);
}
}

// A const at namespace scope is private to its source file unless declared extern. The header's
// declarations give these constants external linkage, so a new one needs a line there as well as
// here.
const juce::String mainMenu = glyph(0x0021);
// Equal in content to mainMenu but a separate object, so comparing strings cannot tell the two
// apart while comparing addresses can.
const juce::String alternateMainMenu = glyph(0x0021);
const juce::String glyph0022 = glyph(0x0022);
const juce::String glyph0023 = glyph(0x0023);
const juce::String search = glyph(0x0024);
const juce::String glyph0025 = glyph(0x0025);
const juce::String glyph0026 = glyph(0x0026);
const juce::String glyph0027 = glyph(0x0027);
const juce::String savePreset = glyph(0x0028);
const juce::String savePresetAs = glyph(0x0029);
const juce::String glyph002A = glyph(0x002a);
const juce::String glyph002B = glyph(0x002b);
const juce::String glyph002C = glyph(0x002c);
const juce::String glyph002D = glyph(0x002d);
const juce::String information = glyph(0x002e);
const juce::String glyph002F = glyph(0x002f);
const juce::String glyph0030 = glyph(0x0030);
const juce::String glyph0031 = glyph(0x0031);
const juce::String glyph0032 = glyph(0x0032);
const juce::String glyph0033 = glyph(0x0033);
const juce::String glyph0034 = glyph(0x0034);
const juce::String glyph0035 = glyph(0x0035);
const juce::String undo = glyph(0x0036);
const juce::String redo = glyph(0x0037);
// The code points have gaps, the first being 0x0038 just above. A character cannot be found by
// counting on from an earlier constant.
const juce::String resetToDefaults = glyph(0x0039);
const juce::String glyph003A = glyph(0x003a);
const juce::String previous = glyph(0x003b);
const juce::String next = glyph(0x003c);
const juce::String showFewer = glyph(0x003d);
const juce::String showMore = glyph(0x003e);
const juce::String glyph003F = glyph(0x003f);
const juce::String glyph0040 = glyph(0x0040);
const juce::String settingsToggle = glyph(0x0041);
const juce::String glyph0042 = glyph(0x0042);
const juce::String audioSettings = glyph(0x0043);
const juce::String glyph0044 = glyph(0x0044);
const juce::String glyph0045 = glyph(0x0045);
const juce::String glyph0046 = glyph(0x0046);
const juce::String message = glyph(0x0047);
const juce::String question = glyph(0x0048);
const juce::String glyph0049 = glyph(0x0049);
const juce::String glyph004A = glyph(0x004a);
const juce::String glyph004B = glyph(0x004b);
const juce::String deletePreset = glyph(0x004c);
const juce::String glyph004D = glyph(0x004d);
const juce::String glyph004E = glyph(0x004e);
const juce::String webLink = glyph(0x004f);
const juce::String glyph0050 = glyph(0x0050);
const juce::String glyph0051 = glyph(0x0051);
const juce::String stateA = glyph(0x0052);
const juce::String syncFirst = glyph(0x0053);
const juce::String stateB = glyph(0x0054);
const juce::String syncSecond = glyph(0x0055);
// In names like this one the hexadecimal digits repeat the argument, so the two must be changed
// together.
const juce::String glyph005A = glyph(0x005a);
const juce::String glyph005D = glyph(0x005d);
const juce::String glyph005E = glyph(0x005e);
const juce::String glyph0060 = glyph(0x0060);
const juce::String glyph0061 = glyph(0x0061);
const juce::String glyph0062 = glyph(0x0062);
const juce::String glyph0063 = glyph(0x0063);
const juce::String glyph0064 = glyph(0x0064);
const juce::String windowScale = glyph(0x0065);
const juce::String glyph0066 = glyph(0x0066);
const juce::String glyph0069 = glyph(0x0069);
const juce::String glyph006A = glyph(0x006a);
const juce::String openPresetFolder = glyph(0x006b);
const juce::String glyph006C = glyph(0x006c);
const juce::String glyph006D = glyph(0x006d);
const juce::String glyph006E = glyph(0x006e);
// From here on the characters lie outside ASCII. Each takes two bytes in UTF-8 but still counts as
// one character in the string.
const juce::String glyph00A1 = glyph(0x00a1);
const juce::String glyph00A2 = glyph(0x00a2);
const juce::String glyph00A3 = glyph(0x00a3);
const juce::String glyph00A4 = glyph(0x00a4);
const juce::String glyph00A5 = glyph(0x00a5);
const juce::String glyph00A6 = glyph(0x00a6);
const juce::String glyph00A7 = glyph(0x00a7);
const juce::String glyph00A8 = glyph(0x00a8);
const juce::String glyph00A9 = glyph(0x00a9);
const juce::String glyph00AA = glyph(0x00aa);
const juce::String glyph00AB = glyph(0x00ab);
const juce::String glyph00AC = glyph(0x00ac);

// Returns the same table on every call, built on the first one. It stores pointers rather than
// copies, so an entry is the constant itself and can be matched by address.
const std::array<const juce::String*, 81>& all()
{
    // The size is written out here, in the return type and in the header, and must change in all
    // three when an icon is added. Too many entries do not compile, but too few leave null
    // pointers at the end. The index is not the code point: redo, 0x0037, is at 23, and
    // resetToDefaults, 0x0039, follows at 24.
    static const std::array<const juce::String*, 81> glyphs { &mainMenu, &alternateMainMenu, &glyph0022, &glyph0023,
        &search, &glyph0025, &glyph0026, &glyph0027, &savePreset, &savePresetAs, &glyph002A, &glyph002B, &glyph002C,
        &glyph002D, &information, &glyph002F, &glyph0030, &glyph0031, &glyph0032, &glyph0033, &glyph0034, &glyph0035,
        &undo, &redo, &resetToDefaults, &glyph003A, &previous, &next, &showFewer, &showMore, &glyph003F, &glyph0040,
        &settingsToggle, &glyph0042, &audioSettings, &glyph0044, &glyph0045, &glyph0046, &message, &question,
        &glyph0049, &glyph004A, &glyph004B, &deletePreset, &glyph004D, &glyph004E, &webLink, &glyph0050, &glyph0051,
        &stateA, &syncFirst, &stateB, &syncSecond, &glyph005A, &glyph005D, &glyph005E, &glyph0060, &glyph0061,
        &glyph0062, &glyph0063, &glyph0064, &windowScale, &glyph0066, &glyph0069, &glyph006A, &openPresetFolder,
        &glyph006C, &glyph006D, &glyph006E, &glyph00A1, &glyph00A2, &glyph00A3, &glyph00A4, &glyph00A5, &glyph00A6,
        &glyph00A7, &glyph00A8, &glyph00A9, &glyph00AA, &glyph00AB, &glyph00AC };
    return glyphs;
}
}
