#pragma once

#include "sampler/LibraryLayout.h"
#include "ui/windows/LibraryActions.h"
#include "ui/windows/LibraryFolderChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// What the library banner and the settings sheet ask of the engine, recorded instead of done. The
// folder rule and names are the library search's own, as the editor hands them over.
struct FakeLibraryActions : LibraryActions
{
    // Where a download the banner starts in a chosen folder goes.
    static juce::File installFolderIn (const juce::File& chosen) { return chosen.getChildFile ("Velmo Samples"); }

    bool isLibraryRoot (const juce::File& folder) const override { return LibraryLayout::isLibraryRoot (folder); }
    juce::StringArray samplesFolderNames() const override
    {
        juce::StringArray names;
        for (const auto* name : LibraryLayout::samplesFolderNames)
            names.add (name);
        return names;
    }
    bool useLibraryFolder (const juce::File& folder, bool save) override
    {
        calls.add ("useLibraryFolder");
        used.push_back ({ folder, save });
        return saves;
    }
    void reloadLibrary() override
    {
        calls.add ("reloadLibrary");
        ++reloads;
    }
    void startLibraryDownload (const juce::File& installFolder) override
    {
        calls.add ("startLibraryDownload");
        downloads.push_back (installFolder);
    }
    void stopLibraryDownload() override
    {
        calls.add ("stopLibraryDownload");
        ++stops;
    }
    void applyCpuEcoMode() override
    {
        calls.add ("applyCpuEcoMode");
        ++ecoApplied;
    }
    void applyMtsFollow() override
    {
        calls.add ("applyMtsFollow");
        ++mtsApplied;
    }

    struct Use
    {
        juce::File folder;
        bool save;
    };
    std::vector<Use> used;
    bool saves = true; // what useLibraryFolder answers: a folder to be saved was saved
    std::vector<juce::File> downloads;
    int reloads = 0, stops = 0, ecoApplied = 0, mtsApplied = 0;
    // Every action asked for, by its name, in order.
    juce::StringArray calls;
};

// Stands in for the platform's folder chooser while it lives: records each launch and answers with
// the address it holds (an empty one: cancelled), at once or later (`answerLater`).
struct ScriptedChooser
{
    ScriptedChooser()
    {
        previous = LibraryFolderChoice::replaceLauncher (
            [this] (std::unique_ptr<juce::FileChooser>&, const juce::String& title, const juce::File& start,
                    std::function<void (const juce::URL&)> onResult) {
                launches.push_back ({ title, start });
                if (answerLater)
                    pending = std::move (onResult);
                else
                    onResult (answer);
            });
    }
    ~ScriptedChooser() { LibraryFolderChoice::replaceLauncher (std::move (previous)); }

    void answerWith (const juce::File& folder) { answer = juce::URL (folder); }
    void cancel() { answer = juce::URL(); }
    // Delivers a held result now.
    void deliver()
    {
        if (pending)
            pending (answer);
    }

    struct Launch
    {
        juce::String title;
        juce::File start;
    };
    std::vector<Launch> launches;
    juce::URL answer;
    bool answerLater = false;
    std::function<void (const juce::URL&)> pending;
    LibraryFolderChoice::Launcher previous;
};
