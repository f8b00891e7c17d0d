#pragma once

#include "look/BvLook.h"
#include "look/FrameworkButtons.h"
#include "state/BinResManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
// The content of the About dialog: logo, product name, notice, version pill, three link buttons
// and "License", which turns the panel over to the licence agreement. Its background lets presses
// through to the dialog, which drags the panel by them. Message thread.
class AboutPanel : public juce::Component
{
public:
    static constexpr int width = 360, height = 420;
    static constexpr const char* productToken = "%(PRODUCT)%";

    // The licence agreement's page, over the whole panel.
    class LicensePanel : public juce::Component
    {
    public:
        LicensePanel();

        juce::TextEditor& getTextEditor() noexcept { return text; }

        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        juce::TextEditor text;
    };

    AboutPanel();
    ~AboutPanel() override;

    // A new panel shown in a dialog over parent, titled "About".
    static void showAbout(juce::Component* parent);

    // The agreement text with every token replaced by the quoted product name.
    static juce::String licenceText(const juce::String& agreement, const juce::String& productName);
    // The credit line of a wrapper type (1 VST2, 2 VST3, 3 Audio Unit); empty for the others.
    static juce::String technologyCreditFor(int wrapperType);

    WidePanelButton& getWebsiteButton() noexcept { return websiteButton; }
    WidePanelButton& getCommunityButton() noexcept { return communityButton; }
    WidePanelButton& getContactButton() noexcept { return contactButton; }
    WidePanelButton& getLicenseButton() noexcept { return licenseButton; }
    MainToolbarButton& getBackButton() noexcept { return backButton; }
    LicensePanel& getLicensePanel() noexcept { return licensePanel; }
    const juce::String& getTechnologyCredit() const noexcept { return technologyCredit; }
    juce::Rectangle<int> getVersionPillArea() const;
    juce::Rectangle<int> getLogoArea() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    WidePanelButton websiteButton, communityButton, contactButton, licenseButton;
    LicensePanel licensePanel;
    MainToolbarButton backButton;
    BinResManager::CachedImage logo;
    juce::Image scaledLogo;
    juce::String technologyCredit;
    std::shared_ptr<BvLook> look;

    JUCE_DECLARE_NON_COPYABLE(AboutPanel)
};
}
