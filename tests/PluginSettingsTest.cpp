#include <gtest/gtest.h>

#include "FullVolume.h"
#include "TestSupport.h"
#include "UnicodeTexts.h"
#include "core/PluginSettings.h"
#include "core/XmlGuard.h"

// The settings object is one per process and every test case runs in a process of its own with a
// fresh HOME, so each case below starts from whatever it puts on disk before the first access.

namespace
{
    juce::File expectedSettingsFile()
    {
        return TestSupport::home().getChildFile (".config").getChildFile ("Tollvane").getChildFile ("Velmo.settings");
    }

    /** The values of the file on disk, read as the framework's XML form of a properties file. */
    juce::StringPairArray valuesOnDisk()
    {
        juce::StringPairArray values;

        if (auto xml = juce::parseXML (expectedSettingsFile()))
        {
            EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

            for (auto* e : xml->getChildIterator())
            {
                EXPECT_TRUE (e->hasTagName ("VALUE"));
                values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
            }
        }

        return values;
    }
}

TEST (PluginSettings, DefaultsOnAFreshHome)
{
    auto& settings = getPluginSettings();
    EXPECT_EQ (&settings, &getPluginSettings());

    EXPECT_TRUE (settings.getBoolValue (PluginSettings::mtsFollowKey, true));
    EXPECT_FALSE (settings.getBoolValue (PluginSettings::cpuEcoModeKey, false));
    EXPECT_FALSE (settings.getBoolValue (PluginSettings::introShownKey, false));
    EXPECT_EQ (settings.getIntValue (PluginSettings::micLoadModeKey, 0), 0);
    EXPECT_EQ (micMaskFromSettings(), 7);
    EXPECT_TRUE (loadLibraryPath().getFullPathName().isEmpty());

    // Reading, and saving the path that is already stored, write nothing.
    EXPECT_TRUE (saveLibraryPath ({}));
    EXPECT_FALSE (expectedSettingsFile().exists());
}

TEST (PluginSettings, FileLocationAndFormat)
{
    EXPECT_EQ (PluginSettings::settingsFile(), expectedSettingsFile());
    EXPECT_EQ (getPluginSettings().getFile(), expectedSettingsFile());

    const auto library = TestSupport::freshFolder ("My Library");
    ASSERT_TRUE (saveLibraryPath (library.getFullPathName()));
    ASSERT_TRUE (PluginSettings::store (PluginSettings::introShownKey, true));
    ASSERT_TRUE (PluginSettings::store (PluginSettings::mtsFollowKey, false));
    ASSERT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, 2));

    const auto values = valuesOnDisk();
    EXPECT_EQ (values["libraryPath"], library.getFullPathName());
    EXPECT_EQ (values["micLoadMode"], "2");
    EXPECT_TRUE (values["introShown"].getIntValue() != 0);
    EXPECT_EQ (values["mtsFollow"].getIntValue(), 0);
    EXPECT_EQ (values.size(), 4);

    EXPECT_EQ (loadLibraryPath(), library);
    EXPECT_EQ (micMaskFromSettings(), 5);
    EXPECT_FALSE (getPluginSettings().getBoolValue (PluginSettings::mtsFollowKey, true));
}

TEST (PluginSettings, FileOfAnEarlierRunIsRead)
{
    // Written before the first access, as a previous run would have left it.
    const auto file = expectedSettingsFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"libraryPath\" val=\"/srv/Velmo Library\"/>\n"
                                       "  <VALUE name=\"micLoadMode\" val=\"1\"/>\n"
                                       "  <VALUE name=\"cpuEcoMode\" val=\"1\"/>\n"
                                       "  <VALUE name=\"mtsFollow\" val=\"0\"/>\n"
                                       "</PROPERTIES>\n"));

    EXPECT_EQ (loadLibraryPath(), juce::File ("/srv/Velmo Library"));
    EXPECT_EQ (micMaskFromSettings(), 1);
    EXPECT_TRUE (getPluginSettings().getBoolValue (PluginSettings::cpuEcoModeKey, false));
    EXPECT_FALSE (getPluginSettings().getBoolValue (PluginSettings::mtsFollowKey, true));
}

TEST (PluginSettings, SaveLibraryPathComparesExactly)
{
    const auto file = expectedSettingsFile();
    ASSERT_TRUE (saveLibraryPath ("/data/Velmo"));
    EXPECT_EQ (valuesOnDisk()["libraryPath"], "/data/Velmo");

    // The same text writes nothing: a marker put into the file survives.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"libraryPath\" val=\"/data/Velmo\"/>"
                                       "<VALUE name=\"marker\" val=\"untouched\"/></PROPERTIES>"));
    EXPECT_TRUE (saveLibraryPath ("/data/Velmo"));
    EXPECT_EQ (valuesOnDisk()["marker"], "untouched");

    // Another letter case is another path.
    EXPECT_TRUE (saveLibraryPath ("/data/velmo"));
    EXPECT_EQ (valuesOnDisk()["libraryPath"], "/data/velmo");
    EXPECT_FALSE (valuesOnDisk().containsKey ("marker"));
    EXPECT_EQ (loadLibraryPath(), juce::File ("/data/velmo"));
}

TEST (PluginSettings, MicrophoneMaskTable)
{
    const std::pair<juce::var, int> cases[] = {
        { 1, 1 },
        { 2, 5 },
        { 0, 7 },
        { 3, 7 },
        { 4, 7 },
        { -1, 7 },
        { "close", 7 },
        { "", 7 },
    };

    for (const auto& [mode, mask] : cases)
    {
        ASSERT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, mode));
        EXPECT_EQ (micMaskFromSettings(), mask) << mode.toString();
    }
}

TEST (PluginSettings, RelativeLibraryPathReadsAsEmpty)
{
    ASSERT_TRUE (PluginSettings::store (PluginSettings::libraryPathKey, "relative/folder"));
    EXPECT_TRUE (loadLibraryPath().getFullPathName().isEmpty());
}

//==============================================================================
class UnreadableSettings : public testing::TestWithParam<const char*>
{
};

TEST_P (UnreadableSettings, ReadAsEmptyAndLeftUntilAWrite)
{
    const auto file = expectedSettingsFile();
    file.getParentDirectory().createDirectory();
    const juce::String garbage { juce::CharPointer_UTF8 (GetParam()) };
    ASSERT_TRUE (file.replaceWithText (garbage));

    EXPECT_TRUE (loadLibraryPath().getFullPathName().isEmpty());
    EXPECT_EQ (micMaskFromSettings(), 7);
    EXPECT_TRUE (getPluginSettings().getBoolValue (PluginSettings::mtsFollowKey, true));
    EXPECT_FALSE (getPluginSettings().getBoolValue (PluginSettings::introShownKey, false));

    // Nothing written yet: the file is left as it was.
    EXPECT_TRUE (saveLibraryPath ({}));
    EXPECT_EQ (file.loadFileAsString(), garbage);

    // The first write replaces it with a readable file.
    ASSERT_TRUE (PluginSettings::store (PluginSettings::introShownKey, true));
    const auto values = valuesOnDisk();
    EXPECT_EQ (values.size(), 1);
    EXPECT_TRUE (values["introShown"].getIntValue() != 0);
}

INSTANTIATE_TEST_SUITE_P (PluginSettings, UnreadableSettings,
                          testing::Values ("this is not xml at all \x01\x02",
                                           "<PROPERTIES><VALUE name=\"libraryPath\" val=\"/x",
                                           "<SOMETHINGELSE><VALUE name=\"micLoadMode\" val=\"1\"/></SOMETHINGELSE>",
                                           ""));

// Files the framework would not survive reading are kept beside, under a name of their own.
class HostileSettings : public testing::TestWithParam<juce::String>
{
};

TEST_P (HostileSettings, AreKeptAsideAndTheSettingsStartAfresh)
{
    const auto file = expectedSettingsFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (GetParam()));

    EXPECT_EQ (micMaskFromSettings(), 7);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (file.getSiblingFile ("Velmo.settings.unreadable").loadFileAsString(), GetParam());

    ASSERT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, 1));
    EXPECT_EQ (valuesOnDisk()["micLoadMode"], "1");
}

INSTANTIATE_TEST_SUITE_P (PluginSettings, HostileSettings,
                          testing::Values ("<PROPERTIES><!--" + juce::String::repeatedString ("</a>", 200000) + "-->"
                                               + juce::String::repeatedString ("<a>", 200000) + "</PROPERTIES>",
                                           juce::String ("PROP\x7f\x7f\x7f\x7f"),
                                           // over the size a settings file may have: a damaged one
                                           "<PROPERTIES><VALUE name=\"libraryPath\" val=\"" + juce::String::repeatedString ("x", 1 << 20)
                                               + "\"/></PROPERTIES>"));

// A file that must not be read and cannot be renamed (its folder is read-only, or here its name
// with the backup's ending would be too long): the settings start empty and live in memory, every
// write reports that it was not saved, and the file is left as it is.
TEST (PluginSettings, AFileThatCannotBeSetAsideGivesSettingsInMemory)
{
    const auto file = TestSupport::freshFolder ("settings").getChildFile (juce::String::repeatedString ("v", 250));
    ASSERT_TRUE (file.appendText ("PROP\x7f\x7f\x7f\x7f")); // written in place: no temporary file of a longer name

    const auto settings = PluginSettings::open (file);
    EXPECT_TRUE (settings->getBoolValue (PluginSettings::mtsFollowKey, true));
    EXPECT_EQ (settings->getIntValue (PluginSettings::micLoadModeKey, 0), 0);

    settings->setValue (PluginSettings::micLoadModeKey, 2);
    EXPECT_FALSE (settings->save());
    EXPECT_EQ (settings->getIntValue (PluginSettings::micLoadModeKey, 0), 2);
    EXPECT_EQ (file.loadFileAsString(), "PROP\x7f\x7f\x7f\x7f");
}

TEST (PluginSettings, AFullDiskReportsFailureAndLeavesTheFileByteForByte)
{
    FullVolume volume (expectedSettingsFile().getParentDirectory());
    VELMO_SKIP_WITHOUT (volume);

    // A file of more than the one page left: the framework's own save would write that page only.
    const auto deepPath = "/mnt" + juce::String::repeatedString ("/Velmo Samples", 400);
    ASSERT_TRUE (saveLibraryPath (deepPath));
    const auto before = FullVolume::bytesOf (expectedSettingsFile());
    ASSERT_GT (before.getSize(), (size_t) FullVolume::page);
    volume.fill();

    EXPECT_FALSE (PluginSettings::store (PluginSettings::micLoadModeKey, 2));
    EXPECT_FALSE (saveLibraryPath (deepPath + "/Other"));
    EXPECT_EQ (FullVolume::bytesOf (expectedSettingsFile()), before);
    EXPECT_EQ (loadLibraryPath(), juce::File (deepPath + "/Other")); // held in memory for the run

    volume.empty();
    EXPECT_TRUE (PluginSettings::store (PluginSettings::cpuEcoModeKey, true));
    const auto values = valuesOnDisk();
    EXPECT_EQ (values["libraryPath"], deepPath + "/Other");
    EXPECT_EQ (values["micLoadMode"], "2");
}

//==============================================================================
TEST (PluginSettings, UnwritableFolderReportsFailureAndKeepsTheValue)
{
    // A plain file where the settings folder should be: the settings file can never be written
    // (this holds even for a privileged user, unlike folder permissions).
    const auto folder = expectedSettingsFile().getParentDirectory();
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    EXPECT_FALSE (PluginSettings::store (PluginSettings::cpuEcoModeKey, true));
    EXPECT_TRUE (getPluginSettings().getBoolValue (PluginSettings::cpuEcoModeKey, false));

    EXPECT_FALSE (saveLibraryPath ("/mnt/Velmo"));
    EXPECT_EQ (loadLibraryPath(), juce::File ("/mnt/Velmo"));

    // Asking again for the path that only lives in memory still reports that it is not on disk.
    EXPECT_FALSE (saveLibraryPath ("/mnt/Velmo"));
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    EXPECT_TRUE (PluginSettings::isUnsaved (PluginSettings::libraryPathKey));
    EXPECT_TRUE (PluginSettings::isUnsaved (PluginSettings::cpuEcoModeKey));
    EXPECT_FALSE (PluginSettings::isUnsaved (PluginSettings::micLoadModeKey));

    // Once the folder can be made, the next write stores everything held in memory.
    ASSERT_TRUE (folder.deleteFile());
    EXPECT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, 1));
    const auto values = valuesOnDisk();
    EXPECT_EQ (values["libraryPath"], "/mnt/Velmo");
    EXPECT_EQ (values["micLoadMode"], "1");
    EXPECT_TRUE (values["cpuEcoMode"].getIntValue() != 0);
    EXPECT_FALSE (PluginSettings::isUnsaved (PluginSettings::libraryPathKey));

    // Another refused write later leaves the saved folder saved: asking for it again says so.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    EXPECT_FALSE (PluginSettings::store (PluginSettings::micLoadModeKey, 2));
    EXPECT_FALSE (PluginSettings::isUnsaved (PluginSettings::libraryPathKey));
    EXPECT_TRUE (saveLibraryPath ("/mnt/Velmo"));
    ASSERT_TRUE (folder.deleteFile());
    EXPECT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, 2));
}

// Whatever the instrument writes, it reads back: a library folder of any Unicode, up to the longest
// path the system opens, is found as it was by the next start (here a second reading of the file),
// which sets nothing aside. A path of 270 Greek letters, a reference each, used to be set aside.
TEST (PluginSettings, LibraryPathsOfAnyUnicodeReadBackAtTheNextStart)
{
    constexpr int cases = 200;
    constexpr size_t longestPath = 4095;
    std::mt19937 random (49);
    const auto greek = "/" + juce::String::repeatedString (juce::String::fromUTF8 ("\xce\xb1"), 270);

    for (int n = 0; n <= cases; ++n)
    {
        const auto path = n == 0 ? greek : UnicodeTexts::anyPath (random, longestPath);
        SCOPED_TRACE (n);
        ASSERT_TRUE (saveLibraryPath (path));

        const auto next = PluginSettings::open (expectedSettingsFile());
        EXPECT_EQ (next->getValue (PluginSettings::libraryPathKey), path);
        ASSERT_TRUE (expectedSettingsFile().existsAsFile());
        ASSERT_FALSE (expectedSettingsFile().getSiblingFile ("Velmo.settings.unreadable").exists());
    }
}

// A settings file just under the size the reader accepts, with a value of another program's: the
// framework's form of it, written back, was a few bytes larger, and the next start set the file
// aside with the library folder in it. Now the file as it was is kept beside, whole, and the
// settings written keep the instrument's own values.
TEST (PluginSettings, AFileTheWriterWouldMakeUnreadableIsKeptAsideAndTheOwnValuesStay)
{
    const auto file = expectedSettingsFile();
    file.getParentDirectory().createDirectory();
    const juce::String head ("<PROPERTIES><VALUE name=\"libraryPath\" val=\"/srv/library\"/><VALUE name=\"elsewhere\" val=\"");
    const juce::String tail ("\"/></PROPERTIES>");
    const auto text = head + juce::String::repeatedString ("x", (int) XmlGuard::maxFileBytes - head.length() - tail.length() - 8) + tail;
    ASSERT_TRUE (file.replaceWithText (text));

    EXPECT_EQ (loadLibraryPath(), juce::File ("/srv/library"));
    ASSERT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, 2));

    const auto next = PluginSettings::open (file);
    EXPECT_EQ (next->getValue (PluginSettings::libraryPathKey), "/srv/library");
    EXPECT_EQ (next->getIntValue (PluginSettings::micLoadModeKey), 2);
    EXPECT_FALSE (next->containsKey ("elsewhere"));
    EXPECT_EQ (file.getSiblingFile ("Velmo.settings.unreadable").loadFileAsString(), text);
    EXPECT_FALSE (file.getSiblingFile ("Velmo.settings.unreadable-2").exists());

    // Later writes are small and set nothing more aside.
    ASSERT_TRUE (PluginSettings::store (PluginSettings::introShownKey, true));
    EXPECT_LT (file.getSize(), 1000);
    EXPECT_FALSE (file.getSiblingFile ("Velmo.settings.unreadable-2").exists());
}
