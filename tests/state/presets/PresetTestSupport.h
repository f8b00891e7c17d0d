#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ObsidianoxProcessor.h"
#include "processor/PresetListHost.h"
#include "state/presets/PluginPresetManager.h"
#include "support/MessagePump.h"

namespace obx::test
{
// Points HOME and the Documents folder at a fresh temporary folder for the life of the object;
// the preset root folder does not exist yet.
class ScopedPresetHome
{
public:
    ScopedPresetHome() : folder(juce::File::createTempFile("preset-home"))
    {
        folder.createDirectory();
        remember("HOME", previousHome);
        remember("XDG_DOCUMENTS_DIR", previousDocuments);
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", folder.getChildFile("Documents").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPresetHome()
    {
        restore("HOME", previousHome);
        restore("XDG_DOCUMENTS_DIR", previousDocuments);
        folder.deleteRecursively();
    }

    juce::File presetRoot() const { return folder.getChildFile("Documents/Brevane/Plugin_Presets/Brevane-Obsidianox"); }
    juce::File userFolder() const { return presetRoot().getChildFile("User"); }

    // Every file and folder below HOME, as paths relative to it.
    juce::StringArray listing() const
    {
        juce::StringArray paths;
        for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
            paths.add(entry.getFile().getRelativePathFrom(folder));
        paths.sort(false);
        return paths;
    }

    const juce::File folder;

private:
    static void remember(const char* name, std::optional<std::string>& value)
    {
        if (const char* old = std::getenv(name))
            value = old;
    }

    static void restore(const char* name, const std::optional<std::string>& value)
    {
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

    std::optional<std::string> previousHome, previousDocuments;
};

// The editor's questions answered by the test: each question is recorded with its answer
// callback, which the test calls; messages are recorded.
class AnsweringDialogs : public cmn::PresetDialogs
{
public:
    void askToSaveChanges(const juce::String& question, std::function<void(SaveChangesAnswer)> answer) override
    {
        questions.add(question);
        saveChangesAnswer = std::move(answer);
    }

    void askForPresetName(
        const juce::String& suggestedName, std::function<void(std::optional<juce::String>)> answer) override
    {
        questions.add(juce::String(saveAsTitle) + ": " + suggestedName);
        presetNameAnswer = std::move(answer);
    }

    void askToDeletePreset(const juce::String& question, std::function<void(bool)> answer) override
    {
        questions.add(question);
        deleteAnswer = std::move(answer);
    }

    void showMessage(const juce::String& text) override { messages.add(text); }
    void showWriteError(const juce::String& text) override { messages.add(juce::String(writeErrorTitle) + " " + text); }

    // Answers the last question of that kind and lets the manager act on it.
    void answerSaveChanges(SaveChangesAnswer answer)
    {
        ASSERT_TRUE(saveChangesAnswer);
        std::exchange(saveChangesAnswer, nullptr)(answer);
        pumpMessages();
    }

    void answerPresetName(std::optional<juce::String> name)
    {
        ASSERT_TRUE(presetNameAnswer);
        std::exchange(presetNameAnswer, nullptr)(std::move(name));
        pumpMessages();
    }

    void answerDelete(bool okay)
    {
        ASSERT_TRUE(deleteAnswer);
        std::exchange(deleteAnswer, nullptr)(okay);
        pumpMessages();
    }

    juce::StringArray questions;
    juce::StringArray messages;
    std::function<void(SaveChangesAnswer)> saveChangesAnswer;
    std::function<void(std::optional<juce::String>)> presetNameAnswer;
    std::function<void(bool)> deleteAnswer;
};

// Counts what the combo would be told.
class CountingView : public cmn::PresetListView
{
public:
    void presetMenusChanged() override { ++menuRebuilds; }
    void presetDisplayChanged() override { ++displayRefreshes; }

    int menuRebuilds = 0;
    int displayRefreshes = 0;
};

// Stands in for the editor base: owns the preset manager and lets the processor reach it.
class EditorStandIn
    : public juce::AudioProcessorEditor
    , public cmn::IPresetListHost
{
public:
    explicit EditorStandIn(cmn::PluginProcessor& processor) : juce::AudioProcessorEditor(processor), manager(processor)
    {}

    void rescanPresets() override
    {
        ++rescans;
        manager.rescan();
    }

    cmn::PluginPresetManager manager;
    int rescans = 0;
};

// The product processor whose editor is the stand-in.
class ProductWithEditorStandIn : public ObsidianoxProcessor
{
public:
    juce::AudioProcessorEditor* createProductEditor() override { return new EditorStandIn(*this); }
};

// The manager's item ids in popup order, with sub-menus in brackets, for comparing structures.
inline juce::String describe(const cmn::PresetMenu& menu)
{
    juce::StringArray parts;
    for (const auto& item : menu)
    {
        using Kind = cmn::PresetMenuItem::Kind;
        switch (item.kind)
        {
            case Kind::actionToolbar: parts.add("toolbar"); break;
            case Kind::preset: parts.add(juce::String(item.itemId) + ":" + item.text); break;
            case Kind::subMenu: parts.add(item.text + "[" + describe(item.subItems) + "]"); break;
            case Kind::sectionHeader: parts.add("#" + item.text); break;
            case Kind::separator: parts.add("---"); break;
        }
        if (item.ticked)
            parts.getReference(parts.size() - 1) += "*";
    }
    return parts.joinIntoString(" ");
}

inline void setNormalised(cmn::PluginProcessor& processor, const juce::String& id, float value)
{
    processor.getParameterTree().getParameter(id)->setValueNotifyingHost(value);
}

inline float normalised(cmn::PluginProcessor& processor, const juce::String& id)
{
    return processor.getParameterTree().getParameter(id)->getValue();
}

// Writes a preset file with the given attributes under the product's root tag.
inline juce::File writePreset(
    const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& attributes)
{
    juce::XmlElement xml("Brevane-Obsidianox");
    for (const auto& [name, value] : attributes)
        xml.setAttribute(name, value);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(xml.writeTo(file)) << file.getFullPathName();
    return file;
}
}
