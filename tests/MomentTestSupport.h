#pragma once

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

/** A processor that holds only the parameter tree, so that moment tests run without the rest of
    the instrument. */
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : parameters (*this, nullptr, "Parameters", ParameterTable::createLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** A parameter's value in its own units. */
    float value (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    /** Sets a parameter in its own units. */
    void set (const juce::String& id, float v)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    float defaultOf (const juce::String& id) const
    {
        auto* p = parameters.getParameter (id);
        return p->convertFrom0to1 (p->getDefaultValue());
    }

    juce::AudioProcessorValueTreeState parameters;
};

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
        int delivered() { manager.dispatchPendingMessages(); return count; }

        PresetManager& manager;
        int count = 0;
    };
}
