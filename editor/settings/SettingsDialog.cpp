/*
 * Assembles the settings pages, their buttons and the search overlay, and keeps track of the page
 * on show. The constructor and leaving the search both go through buildPages, which replaces all
 * three together because the search panel points into the pages. The current index passes to the
 * next dialog through an atomic shared by the whole process, written on destruction, when the
 * settings file is saved too.
 */
#include "editor/settings/SettingsDialog.h"

#include "editor/framework/PluginEditor.h"
#include "processor/AppAdapter.h"
#include "state/SettingsFile.h"

#include <atomic>

namespace cmn
{
namespace
{
std::atomic<int> lastPageIndex { 0 };
}

int SettingsDialog::getLastPageIndex()
{
    return lastPageIndex.load();
}

SettingsDialog::SettingsDialog(PluginEditor& editorToUse)
    : look(BvLook::acquireSharedLook()), processor(editorToUse.processor), editor(editorToUse)
{
    setLookAndFeel(look.get());
    searchButton.setButtonText("A");
    searchButton.setClickingTogglesState(true);
    searchButton.onClick = [this] { toggleSearch(); };
    addAndMakeVisible(searchButton);
    currentPage = lastPageIndex.load();
    buildPages();
    setSize(dialogWidth, dialogHeight);
}

SettingsDialog::~SettingsDialog()
{
    lastPageIndex.store(currentPage);
    SettingsFile::getSharedInstance()->save();
    // The search panel goes before the pages it points into, and the look is detached before this
    // dialog's reference to it is released.
    searchPanel.reset();
    pageButtons.clear();
    pages.clear();
    setLookAndFeel(nullptr);
    look.reset();
}

void SettingsDialog::buildPages()
{
    searchPanel.reset();
    pageButtons.clear();
    pages.clear();

    if (auto* deviceManager = IAppAdapter::getInstance()->standaloneDeviceManager)
        pages.add(new StandaloneAudioSettingsPanel(*deviceManager));
    else
        pages.add(new DAWAudioSettingsPanel(processor));

    for (int i = 0; i < pages.size(); ++i)
    {
        auto* button = pageButtons.add(new SettingsToolbarButton("C", "Audio"));
        button->setClickingTogglesState(true);
        button->setConnectedEdges(juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setRadioGroupId(pageButtonRadioGroup);
        // Pages are looked up by index at the click, and the old page is hidden before currentPage
        // changes.
        button->onClick = [this, i] {
            if (auto* shown = pages[currentPage])
                shown->setVisible(false);
            pages[i]->setVisible(true);
            currentPage = i;
            repaint();
        };
        addAndMakeVisible(button);
    }

    juce::Array<PropertiesPanel*> panels;
    for (auto* page : pages)
    {
        addChildComponent(page);
        panels.add(page->getPropertiesPanel());
    }
    searchPanel = std::make_unique<PropertiesSearchPanel>(panels);
    addChildComponent(*searchPanel);
    // The search panel covers the whole dialog and was added later, so the button must be raised
    // to remain clickable.
    searchButton.toFront(false);

    // The remembered index may exceed the pages built now: 3 with one page becomes 0.
    currentPage = juce::jlimit(0, pages.size() - 1, currentPage);
    // No click handler runs for this, so the page is shown explicitly below.
    pageButtons[currentPage]->setToggleState(true, juce::dontSendNotification);
    pages[currentPage]->setVisible(true);
    resized();
}

void SettingsDialog::toggleSearch()
{
    if (searchButton.getToggleState())
    {
        searchPanel->setVisible(true);
        searchPanel->getSearchEditor().grabKeyboardFocus();
        return;
    }
    // Rebuilt so the rows show what was changed through the search results.
    buildPages();
    searchPanel->setVisible(false);
    searchPanel->getSearchEditor().setText({}, true);
}

void SettingsDialog::paint(juce::Graphics& g)
{
    PropertiesSearchPanel::paintPanelBackground(g, *this);
}

void SettingsDialog::resized()
{
    // Also keeps the division below from dividing by zero.
    if (pageButtons.isEmpty())
        return;
    const int c = (getWidth() - 96) / pageButtons.size();
    searchButton.setBounds(4, 1, 38, 38);
    if (searchPanel != nullptr)
        searchPanel->setBounds(0, 0, getWidth(), getHeight());
    for (int i = 0; i < pageButtons.size(); ++i)
        pageButtons[i]->setBounds(44 + i * c, 1, c, 38);
    for (auto* page : pages)
        page->setBounds(0, 40, getWidth(), std::max(0, getHeight() - 40));
}
}
