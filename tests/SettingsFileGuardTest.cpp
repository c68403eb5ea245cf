#include "core/SettingsFileGuard.h"

#include "TestSupport.h"
#include "core/XmlGuard.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace
{
    using Outcome = SettingsFileGuard::Outcome;

    constexpr char notUtf8[] = "<PROPERTIES>\xff\xfe</PROPERTIES>";

    juce::String times (const char* text, int count)
    {
        return juce::String::repeatedString (text, count);
    }

    // The text as it stands, line ends included.
    bool write (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithText (text, false, false, nullptr);
    }

    juce::String properties (const juce::String& values)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
    }

    // A file the framework writes: every kind of value the standalone host and the plug-in keep.
    juce::String writtenByTheFramework (const juce::File& file)
    {
        juce::PropertiesFile written (file, {});
        juce::XmlElement audio ("DEVICESETUP");
        audio.setAttribute ("deviceType", "ALSA");
        audio.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "<keys> & \"pedals\"");
        written.setValue ("audioSetup", &audio);
        written.setValue ("filterState", times ("QUJD", 4000));
        written.setValue ("libraryPath", "/srv/Tom & Jerry's <1st> Velmo");
        EXPECT_TRUE (written.save());
        return file.loadFileAsString();
    }
}

// Each file would crash, hang or stall the framework's reading or saving of it, or is not one the
// instrument writes: it is renamed, whole, and the framework finds no file.
TEST (SettingsFileGuard, SetsAsideWhatTheFrameworkCouldNotReadSafely)
{
    const auto folder = TestSupport::freshFolder ("settings");
    const auto file = folder.getChildFile ("Velmo.settings");
    const auto writeText = [] (juce::String text) { return [text] (const juce::File& f) { ASSERT_TRUE (write (f, text)); }; };

    const std::pair<const char*, std::function<void (const juce::File&)>> cases[] = {
        { "a million nested elements", writeText (properties (times ("<a>", 1000000) + times ("</a>", 1000000))) },
        { "nesting one past the limit", writeText (properties (times ("<a>", 32) + times ("</a>", 32))) },
        { "a value that parses as nesting past the limit", writeText (properties ("<VALUE name=\"audioSetup\" val=\" " + times ("&lt;a&gt;", 33) + "\"/>\n")) },
        { "larger than the limit", writeText (properties ("<VALUE name=\"filterState\" val=\"" + times ("A", (int) XmlGuard::maxFileBytes) + "\"/>\n")) },
        { "an element after text in a value, holding elements", writeText (properties ("<VALUE name=\"introShown\"><a>text<b><c/></b></a></VALUE>\n")) },
        { "an element after text in a value, with long attributes", writeText (properties ("<VALUE name=\"introShown\"><a>text<b x=\"" + times ("x", 80) + "\" y=\"1\"/></a></VALUE>\n")) },
        { "the binary format's mark", writeText ("PROP\x7f\x7f\x7f\x7f") },
        { "bytes that are not UTF-8", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithData (notUtf8, sizeof (notUtf8) - 1)); } },
        { "a FIFO", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); } },
        { "a link to /dev/zero", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, false)); } },
    };

    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        make (file);
        const auto before = file.isSymbolicLink() ? file.getLinkedTarget().getFullPathName() : juce::String (file.getSize());

        EXPECT_FALSE (SettingsFileGuard::isSafeToRead (file));
        EXPECT_EQ (SettingsFileGuard::check (file), Outcome::setAside);
        EXPECT_FALSE (file.exists() || file.isSymbolicLink());

        const auto backup = file.getSiblingFile ("Velmo.settings.unreadable");
        EXPECT_EQ (backup.isSymbolicLink() ? backup.getLinkedTarget().getFullPathName() : juce::String (backup.getSize()), before);
    }
}

TEST (SettingsFileGuard, LeavesWhatTheFrameworkAndPeopleWrite)
{
    const auto folder = TestSupport::freshFolder ("settings");
    const auto file = folder.getChildFile ("Velmo.settings");

    const auto written = writtenByTheFramework (file);
    EXPECT_TRUE (written.contains ("<DEVICESETUP")) << "the audio set-up is kept as elements";

    const juce::String cases[] = {
        written,
        properties ("<VALUE name=\"filterState\" val=\"\"/>\n").paddedRight (' ', (int) XmlGuard::maxFileBytes),
        properties (times ("<a>", 31) + times ("</a>", 31)),
        properties ("<VALUE name=\"libraryPath\"><a x=\"1\">text<b/>more<c>text</c></a></VALUE>\n"),
        "this is not xml at all",
        {},
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 200));
        ASSERT_TRUE (write (file, text));
        EXPECT_EQ (SettingsFileGuard::check (file), Outcome::readable);
        EXPECT_EQ (file.loadFileAsString(), text);
        juce::PropertiesFile read (file, {}); // and the framework reads it
    }

    // Nothing there, or a folder: the framework reads nothing.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (SettingsFileGuard::check (file), Outcome::readable);
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (SettingsFileGuard::check (file), Outcome::readable);
    EXPECT_TRUE (file.isDirectory());
}

TEST (SettingsFileGuard, EveryRefusedFileKeepsABackupOfItsOwn)
{
    const auto folder = TestSupport::freshFolder ("settings");
    const auto file = folder.getChildFile ("Velmo.settings");
    const juce::StringArray names { "Velmo.settings.unreadable", "Velmo.settings.unreadable-2", "Velmo.settings.unreadable-3" };

    // A link left dangling at the second name is taken for an earlier backup too.
    ASSERT_TRUE (folder.getChildFile ("gone").createSymbolicLink (folder.getChildFile (names[1]), false));

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (file.replaceWithText ("PROP" + juce::String (i)));
        EXPECT_EQ (SettingsFileGuard::check (file), Outcome::setAside);
    }

    EXPECT_EQ (folder.getChildFile (names[0]).loadFileAsString(), "PROP0");
    EXPECT_TRUE (folder.getChildFile (names[1]).isSymbolicLink());
    EXPECT_EQ (folder.getChildFile (names[2]).loadFileAsString(), "PROP1");
}

// A refused file that cannot be renamed is left as it is, and reported refused: the framework must
// not be given it.
TEST (SettingsFileGuard, AFileThatCannotBeSetAsideIsLeftAlone)
{
    // Its name with the backup's ending is longer than a file name may be (this holds for a
    // privileged user too).
    {
        const auto file = TestSupport::freshFolder ("long").getChildFile (times ("v", 250));
        ASSERT_TRUE (file.appendText ("PROP")); // written in place: no temporary file of a longer name
        EXPECT_EQ (SettingsFileGuard::check (file), Outcome::refused);
        EXPECT_EQ (file.loadFileAsString(), "PROP");
    }

    // A read-only folder, where this process may mount one.
    const auto folder = TestSupport::freshFolder ("read-only");
    const auto mountPoint = folder.getFullPathName();
    const auto* path = mountPoint.toRawUTF8();

    if (::mount ("velmo-test", path, "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";

    const auto file = folder.getChildFile ("Velmo.settings");
    const auto text = properties (times ("<a>", 40) + times ("</a>", 40));
    EXPECT_TRUE (write (file, text));
    EXPECT_EQ (::mount ("velmo-test", path, "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);

    EXPECT_EQ (SettingsFileGuard::check (file), Outcome::refused);
    EXPECT_EQ (file.loadFileAsString(), text);
    EXPECT_EQ (::umount (path), 0);
}
