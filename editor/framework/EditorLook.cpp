/*
 * Shares one look among its holders, and fills looks with theme colours and a default font. A weak
 * pointer guarded by holderLock is kept here, so the look and the font table inside it go with the
 * last owner, and the next acquireSharedLook builds a new one. Colours enter a look through
 * applyThemeTree and are read back by findThemeColour.
 */
#include "editor/framework/EditorLook.h"

#include "look/Fonts.h"
#include "state/SettingsFile.h"
#include "theme/ThemeColours.h"

namespace cmn::editorlook
{
namespace
{
class SharedLook : public Look
{
public:
    SharedLook() : fonts(Fonts::getSharedInstance()) {}
    std::shared_ptr<Fonts> fonts;
};

juce::SpinLock holderLock;
std::weak_ptr<Look> sharedLook;
}

std::shared_ptr<Look> acquireSharedLook()
{
    // Held during the build as well, so two threads asking at once can't end up with two looks.
    const juce::SpinLock::ScopedLockType lock(holderLock);
    if (auto live = sharedLook.lock())
        return live;
    auto created = std::shared_ptr<Look>(new SharedLook());
    sharedLook = created;
    return created;
}

Look* getSharedLook()
{
    const juce::SpinLock::ScopedLockType lock(holderLock);
    return sharedLook.lock().get();
}

std::shared_ptr<Fonts> fontsOf(const juce::LookAndFeel& look)
{
    if (auto* shared = dynamic_cast<const SharedLook*>(&look))
        return shared->fonts;
    return nullptr;
}

void applyThemeTree(juce::LookAndFeel& look, const juce::ValueTree& themeTree)
{
    if (! themeTree.isValid())
        return;
    // A colour the tree doesn't have keeps the value already in the look.
    for (const auto& row : themeColourRows())
        if (themeTree.hasProperty(row.idString))
            look.setColour(row.colourId, juce::Colour::fromString(themeTree.getProperty(row.idString).toString()));
    // The name follows the last valid tree applied, whichever look it went into; without the
    // property it becomes empty.
    currentThemeName() = themeTree.getProperty("theme_name").toString();
}

void applyDefaultFont(const juce::String& familyName)
{
    auto* fonts = Fonts::getCurrent();
    if (fonts == nullptr)
        return;
    if (familyName.isEmpty() || familyName == "Inter")
        fonts->setDefaultFont(fonts->getRegularFont());
    else
        fonts->setDefaultFont(juce::Font(familyName, "Regular", 14.0f));
}

std::unique_ptr<Look> createLookWithCurrentTheme()
{
    auto look = std::make_unique<Look>();
    auto settings = SettingsFile::getSharedInstance();
    applyThemeTree(*look, settings->getThemeTree(settings->getString("theme_name")));
    return look;
}
}

namespace cmn
{
juce::Colour findThemeColour(const juce::Component& component, int colourId)
{
    if (component.isColourSpecified(colourId) || component.getLookAndFeel().isColourSpecified(colourId))
        return component.findColour(colourId);

    jassertfalse; // a theme colour id that no theme defines
    const auto& table = themeColourTable();
    if (auto row = table.find(colourId); row != table.end())
        return juce::Colour::fromString(themeColourFor(row->second, "Default"));
    return juce::Colours::black;
}
}
