#include <gtest/gtest.h>

#include <set>

#include "processor/ObsidianoxProcessor.h"
#include "state/BinaryResources.h"

// The twenty factory presets as the plug-in carries them (product resources 19 to 38), each in
// the parameter-attribute form: every parameter of the product once, in the product's order, with
// a normalised value the parameter holds as it is, then a uid of its own, a name and "is_user".

namespace
{
bool isPresetUid(const juce::String& uid)
{
    if (uid.length() != 38 || ! uid.startsWithChar('{') || ! uid.endsWithChar('}'))
        return false;
    for (int i = 1; i < 37; ++i)
    {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? uid[i] != '-' : juce::String("0123456789ABCDEF").indexOfChar(uid[i]) < 0)
            return false;
    }
    return true;
}
}

TEST(FactoryPresets, EachNamesEveryParameterOnceInOrderWithAValueItHoldsAndHasItsOwnUid)
{
    ObsidianoxProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 54);

    std::set<juce::String> uids, names;
    for (int id = 19; id <= 38; ++id)
    {
        SCOPED_TRACE("resource " + juce::String(id));
        juce::MemoryBlock bytes;
        ASSERT_TRUE(loadProductResource(id, bytes));
        const auto xml = juce::parseXML(bytes.toString());
        ASSERT_NE(xml, nullptr);
        EXPECT_TRUE(xml->hasTagName("Brevane-Obsidianox"));
        ASSERT_EQ(xml->getNumAttributes(), parameters.size() + 3);

        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
            ASSERT_NE(parameter, nullptr);
            SCOPED_TRACE(parameter->getParameterID());
            ASSERT_EQ(xml->getAttributeName(i), parameter->getParameterID());
            const auto text = xml->getAttributeValue(i);
            ASSERT_TRUE(text.containsOnly("0123456789.-e") && text.containsAnyOf("0123456789")) << text;
            const auto value = static_cast<float>(text.getDoubleValue());
            ASSERT_GE(value, 0.0f);
            ASSERT_LE(value, 1.0f);
            // On one of the parameter's steps: loading the preset changes nothing about it.
            EXPECT_NEAR(parameter->convertTo0to1(parameter->convertFrom0to1(value)), value, 1.0e-6f);
        }

        const int tail = parameters.size();
        EXPECT_EQ(xml->getAttributeName(tail), "uid");
        EXPECT_EQ(xml->getAttributeName(tail + 1), "preset_name");
        EXPECT_EQ(xml->getAttributeName(tail + 2), "is_user");
        EXPECT_TRUE(isPresetUid(xml->getStringAttribute("uid"))) << xml->getStringAttribute("uid");
        EXPECT_TRUE(uids.insert(xml->getStringAttribute("uid")).second) << "uid used twice";
        EXPECT_TRUE(xml->getStringAttribute("preset_name").isNotEmpty());
        EXPECT_TRUE(names.insert(xml->getStringAttribute("preset_name")).second) << "name used twice";
        EXPECT_EQ(xml->getStringAttribute("is_user"), "0");
    }
    EXPECT_EQ(uids.size(), 20u);
}
