#pragma once

#include "TestSupport.h"
#include "core/ParameterTable.h"
#include "core/PresetManager.h"

#include <gtest/gtest.h>

namespace juce
{
    // Readable failure messages for the types the moment tests compare.
    inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
    inline void PrintTo (const StringArray& a, std::ostream* os)
    {
        *os << "{ ";
        for (const auto& s : a)
            *os << '"' << s.toStdString() << "\" ";
        *os << "}";
    }
}

using TestSupport::ParameterHost;

namespace MomentTest
{
    inline juce::File presets() { return PresetManager::getPresetsFolder(); }

    /** Removes everything this program keeps under the per-user data folder. */
    inline void clearAll()
    {
        const auto vendor = presets().getParentDirectory().getParentDirectory();
        vendor.setReadOnly (false, true);
        vendor.deleteRecursively();
        if (vendor.existsAsFile())
            vendor.deleteFile();
    }

    /** Writes a file into the presets folder, creating the folder. */
    inline juce::File writeFile (const juce::String& fileName, const juce::String& text)
    {
        presets().createDirectory();
        auto file = presets().getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    /** Writes bytes as a file of the presets folder, creating the folder; an empty file too
        (juce::File::replaceWithData deletes the file for no bytes). */
    inline juce::File writeBytes (const juce::String& fileName, const void* data, size_t size)
    {
        presets().createDirectory();
        auto file = presets().getChildFile (fileName);
        file.deleteFile();
        EXPECT_TRUE (size == 0 ? file.create().wasOk() : file.replaceWithData (data, size));
        return file;
    }

    inline juce::String read (const juce::String& fileName)
    {
        return presets().getChildFile (fileName).loadFileAsString();
    }

    inline std::unique_ptr<juce::XmlElement> parse (const juce::String& fileName)
    {
        return juce::parseXML (presets().getChildFile (fileName));
    }

    /** Counts change messages; deliver them with dispatchPendingMessages(). */
    struct ChangeCounter : juce::ChangeListener
    {
        explicit ChangeCounter (PresetManager& pm) : manager (pm) { manager.addChangeListener (this); }
        ~ChangeCounter() override { manager.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int delivered()
        {
            manager.dispatchPendingMessages();
            return count;
        }

        PresetManager& manager;
        int count = 0;
    };
}
