/*
 * Checks that a preset's uid follows from its path and has a fixed form, and that preset files are
 * recognised by their extension.
 */
#include <gtest/gtest.h>

#include "state/PresetFiles.h"

// Expected uids computed independently: MD5 (Python's hashlib) of the UTF-8 path + "_kofrwynd".
TEST(PresetUid, MatchesIndependentlyComputedDigests)
{
    struct Case
    {
        const char* path;
        const char* uid;
    };
    // The first two paths differ in the case of one letter and get different uids, so the path is
    // hashed as spelled. An empty path still has a uid, made from the suffix alone.
    const Case cases[] = {
        { "/home/user/Documents/Brevane/Plugin_Presets/Brevane-Obsidianox/User/Clean.ox_preset",
            "{289C54D4-870E-9E08-BCF4-E04FFD1BF03D}" },
        { "/home/user/Documents/Brevane/Plugin_Presets/Brevane-Obsidianox/User/clean.ox_preset",
            "{23F3D258-7C11-F906-EBE2-8E123A0947E9}" },
        { "", "{C0E718E2-BA20-3B66-79AD-A2384337FC62}" },
        { "/tmp/Pr\xc3\xa9s\xe2\x82\xac"
          "t \xe2\x9c\x93.ox_preset",
            "{20FD0C95-D10F-5B6F-ADA3-5AE8DE24402B}" },
    };

    for (const auto& c : cases)
    {
        const auto uid = cmn::makePresetUid(juce::String::fromUTF8(c.path));
        EXPECT_EQ(uid, c.uid) << c.path;
        EXPECT_TRUE(cmn::isPresetUidForm(uid));
    }
}

TEST(PresetUid, FormCheckAcceptsOnlyBracedUpperCaseGroups)
{
    EXPECT_TRUE(cmn::isPresetUidForm(cmn::defaultPresetUid));
    // The fourth string lacks the first hyphen but has a digit more at the end, so its length of
    // 38 is right and only the position of the hyphens gives it away.
    for (const char* bad : { "", "{289c54d4-870e-9e08-bcf4-e04ffd1bf03d}", "289C54D4-870E-9E08-BCF4-E04FFD1BF03D",
             "{289C54D4870E-9E08-BCF4-E04FFD1BF03D0}", "{289C54D4-870E-9E08-BCF4-E04FFD1BF03G}" })
        EXPECT_FALSE(cmn::isPresetUidForm(bad)) << bad;
}

TEST(PresetFiles, ExtensionIsComparedWithoutLetterCase)
{
    EXPECT_TRUE(cmn::isPresetFileName("Lead.ox_preset", ".ox_preset"));
    EXPECT_TRUE(cmn::isPresetFileName("LEAD.OX_PRESET", ".ox_preset"));
    EXPECT_FALSE(cmn::isPresetFileName("Lead.ox_preset.bak", ".ox_preset"));
    EXPECT_FALSE(cmn::isPresetFileName("temp.tmp", ".ox_preset"));
}
