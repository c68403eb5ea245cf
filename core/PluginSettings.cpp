#include "core/PluginSettings.h"

#include "core/AtomicFileWriter.h"
#include "core/PresetManager.h"
#include "core/SettingsFileGuard.h"
#include "core/XmlGuard.h"

#include <cstdlib>

namespace
{
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Velmo";
        options.filenameSuffix = ".settings";
        options.folderName = "Tollvane";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = true; // the framework's save ignores a write that stops short: see PluginSettings::save
        options.millisecondsBeforeSaving = 0;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }

    // The keys stored since the settings file last took a save; guarded by the settings' lock.
    juce::StringArray& unsavedKeys()
    {
        static juce::StringArray keys;
        return keys;
    }
}

juce::File PluginSettings::settingsFile()
{
    juce::File configRoot;

    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && juce::File::isAbsolutePath (xdg))
        configRoot = juce::File (juce::CharPointer_UTF8 (xdg));
    else
        configRoot = juce::File ("~/.config");

    return configRoot.getChildFile ("Tollvane").getChildFile ("Velmo.settings");
}

std::unique_ptr<juce::PropertiesFile> PluginSettings::open (const juce::File& file)
{
    if (SettingsFileGuard::check (file) != SettingsFileGuard::Outcome::refused)
        return std::make_unique<juce::PropertiesFile> (file, settingsOptions());

    // A file that must not be read and cannot be set aside (a read-only folder): the settings
    // live in memory for this run, and every write reports that it was not saved. The file is
    // left as it is.
    juce::Logger::writeToLog ("couldn't read or set aside the settings file " + file.getFullPathName() + ": the settings start empty and last until you quit");
    return std::make_unique<juce::PropertiesFile> (juce::File(), settingsOptions());
}

namespace
{
    const char* const ownKeys[] = { PluginSettings::libraryPathKey, PluginSettings::introShownKey, PluginSettings::micLoadModeKey,
                                    PluginSettings::cpuEcoModeKey, PluginSettings::mtsFollowKey };

    bool isOwnKey (const juce::String& key)
    {
        for (const auto* own : ownKeys)
            if (key == own)
                return true;

        return false;
    }

    // The framework's XML form of a properties file, as juce::PropertiesFile writes it (a value
    // that reads as XML is kept as an element).
    juce::String documentOf (juce::PropertiesFile& settings)
    {
        juce::XmlElement document ("PROPERTIES");
        const juce::ScopedLock lock (settings.getLock());
        const auto& values = settings.getAllProperties();

        for (int i = 0; i < values.size(); ++i)
        {
            auto* element = document.createNewChildElement ("VALUE");
            element->setAttribute ("name", values.getAllKeys()[i]);

            if (auto xml = PresetManager::parseXml (values.getAllValues()[i]))
                element->addChildElement (xml.release());
            else
                element->setAttribute ("val", values.getAllValues()[i]);
        }

        return document.toString();
    }

    // Values the instrument does not keep (another program's, a later version's) came with the
    // file and are written back as the framework writes them, which may be larger or costlier to
    // read than they came (references for every character outside ASCII): the reader would then
    // refuse the file at the next start. The file as it was goes aside whole, and the settings
    // keep the instrument's own values.
    bool dropForeignValues (juce::PropertiesFile& settings)
    {
        if (! SettingsFileGuard::setAside (settings.getFile()))
            return false;

        juce::StringArray foreign;

        {
            const juce::ScopedLock lock (settings.getLock());

            for (const auto& key : settings.getAllProperties().getAllKeys())
                if (! isOwnKey (key))
                    foreign.add (key);
        }

        for (const auto& key : foreign)
            settings.removeValue (key);

        juce::Logger::writeToLog ("the settings file held values too large to write back: it is kept as it was beside, and the settings keep their own values");
        return true;
    }

    // Whether the next start reads the text: what it checks of a file, size and contents.
    bool readsBack (const juce::String& text)
    {
        return text.getNumBytesAsUTF8() <= XmlGuard::maxFileBytes && SettingsFileGuard::isSafeText (text);
    }
}

// Written through AtomicFileWriter, and never as a file the reader would refuse.
bool PluginSettings::save (juce::PropertiesFile& settings)
{
    auto text = documentOf (settings);

    if (! readsBack (text))
    {
        if (! dropForeignValues (settings))
            return false;

        text = documentOf (settings);

        if (! readsBack (text))
            return false;
    }

    const auto file = settings.getFile();

    if (! file.getParentDirectory().createDirectory().wasOk() || ! AtomicFileWriter::replace (file, text, AtomicFileWriter::Existing::usersOwn))
        return false;

    settings.setNeedsToBeSaved (false);
    return true;
}

juce::PropertiesFile& getPluginSettings()
{
    // Function-local statics are initialised once, safely, even when two threads arrive together.
    static auto* settings = PluginSettings::open (PluginSettings::settingsFile()).release();
    return *settings;
}

bool PluginSettings::store (const juce::String& key, const juce::var& value)
{
    auto& settings = getPluginSettings();
    settings.setValue (key, value);
    const auto saved = save (settings);

    // A save writes every value held, so it takes the earlier refused ones with it.
    const juce::ScopedLock lock (settings.getLock());
    if (saved)
        unsavedKeys().clear();
    else
        unsavedKeys().addIfNotAlreadyThere (key);
    return saved;
}

bool PluginSettings::isUnsaved (const juce::String& key)
{
    const auto& settings = getPluginSettings();
    const juce::ScopedLock lock (settings.getLock());
    return unsavedKeys().contains (key);
}

juce::File loadLibraryPath()
{
    const auto path = getPluginSettings().getValue (PluginSettings::libraryPathKey, {});
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

bool saveLibraryPath (const juce::String& path)
{
    auto& settings = getPluginSettings();
    const auto stored = settings.getValue (PluginSettings::libraryPathKey, {});

    // Equal text writes nothing; it is only "on disk" if its own write did not fail.
    if (stored == path)
        return ! PluginSettings::isUnsaved (PluginSettings::libraryPathKey);

    return PluginSettings::store (PluginSettings::libraryPathKey, path);
}

int micMaskFromSettings()
{
    switch (getPluginSettings().getIntValue (PluginSettings::micLoadModeKey, 0))
    {
        case 1: return 1;
        case 2: return 5;
        default: return 7;
    }
}
