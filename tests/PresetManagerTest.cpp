#include "FullVolume.h"
#include "MomentTestSupport.h"
#include "TestSupport.h"
#include "UnicodeTexts.h"

#include <sys/stat.h>

using namespace MomentTest;

namespace
{
    class PresetManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearAll(); }
        void TearDown() override { clearAll(); }

        ParameterHost host;
        PresetManager manager { host.parameters };
    };

    juce::String moment (const juce::String& rootAttributes, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters " + rootAttributes + ">" + children
               + "</Parameters>\n";
    }

    juce::String param (const juce::String& id, const juce::String& value)
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }
}

TEST_F (PresetManagerTest, ListsOnlyXmlFilesSortedIgnoringCase)
{
    for (auto name : { "b.xml", "A.xml", "a.xml", "velmo.xml", "velmo (oma).xml", "c.XML", "notes.txt", ".factory_version" })
        writeFile (name, moment ({}, {}));

    presets().getChildFile ("dir.xml").createDirectory();
    presets().getChildFile ("sub").createDirectory();
    presets().getChildFile ("sub/inner.xml").replaceWithText ("<Parameters/>");

    EXPECT_EQ (PresetManager::getPresetNames(), juce::StringArray ({ "A", "a", "b", "c", "velmo (oma)", "velmo" }));
    EXPECT_EQ (PresetManager::getUserPresetNames(), juce::StringArray ({ "A", "a", "b", "c", "velmo (oma)" }));

    // A listed ".XML" file loads like any other.
    writeFile ("c.XML", moment ({}, param ("tone", "0.25")));
    EXPECT_TRUE (manager.loadPreset ("c"));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.25f);
}

TEST_F (PresetManagerTest, NameRule)
{
    const juce::String fortyFive = juce::String::repeatedString ("abcde", 9);
    const juce::String umlauts = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa4"), 45);
    const auto nbsp = juce::String::fromUTF8 ("\xc2\xa0");
    const auto ideographicSpace = juce::String::fromUTF8 ("\xe3\x80\x80");
    const auto nfdEte = juce::String::fromUTF8 ("e\xcc\x81te\xcc\x81");
    const auto nfcEte = juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9");
    const auto hebrew = juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    const auto nextLine = juce::String::charToString (0x85), lineSeparator = juce::String::charToString (0x2028);
    const auto rightToLeftOverride = juce::String::charToString (0x202e), rightToLeftMark = juce::String::charToString (0x200f);
    const auto rightToLeftEmbedding = juce::String::charToString (0x202b), popDirectional = juce::String::charToString (0x202c);
    const auto rightToLeftIsolate = juce::String::charToString (0x2067), popIsolate = juce::String::charToString (0x2069);

    const struct
    {
        juce::String typed, saved;
    } cases[] = {
        { "velmo", "velmo (oma)" },
        { "Velmo", "Velmo" },
        { "velmo ", "velmo (oma)" }, // trimmed, then a factory name
        { juce::String::fromUTF8 ("y\xc3\xb6"), juce::String::fromUTF8 ("y\xc3\xb6 (oma)") },
        { "  my: moment?  ", "my moment" },
        { "a/b\\c", "abc" },
        { fortyFive, fortyFive.substring (0, 40) },
        { umlauts, umlauts.substring (0, 40) }, // 40 code points, not bytes
        { " \"#@,;:<>*^|?\\/ ", {} },           // nothing left: refused
        { "   ", {} },
        { "~x", "x" }, // "~" would leave the presets folder
        { "~/.ssh/evil", "sshevil" },
        { "..", {} },
        { "../up", "up" },
        { " ~ .x", "x" }, // uncovered only by trimming
        { "mid~dle.name", "mid~dle.name" },
        // Names that show as nothing, or other than they are stored, are refused as an empty one.
        { nbsp + nbsp, {} },
        { ideographicSpace, {} },
        { juce::String::fromUTF8 ("\xe2\x80\x8b\xe2\x80\x83\xef\xbb\xbf"), {} }, // zero-width space, em space, BOM
        { "a\tb", {} },
        { "a\nb", {} },
        { "line\r", {} },
        { "a" + nextLine, {} },
        { "a" + lineSeparator + "b", {} },
        { rightToLeftOverride + "txt.exe", {} },
        { rightToLeftEmbedding + "ab" + popDirectional, {} },
        { rightToLeftIsolate + "ab" + popIsolate, {} },
        { "a" + rightToLeftMark + "b", {} },
        // No character that shows: Braille pattern blanks, a lone combining accent, fillers.
        { juce::String::fromUTF8 ("\xe2\xa0\x80\xe2\xa0\x80"), {} },
        { juce::String::fromUTF8 ("\xcc\x81"), {} },
        { juce::String::fromUTF8 ("\xcc\x81\xe2\x83\x9d"), {} },                              // with an enclosing circle
        { juce::String::fromUTF8 ("\xe3\x85\xa4"), {} },                                      // Hangul filler
        { juce::String::fromUTF8 ("\xe2\xa0\x81"), juce::String::fromUTF8 ("\xe2\xa0\x81") }, // Braille dot 1
        { juce::String::fromUTF8 ("\xe2\xa0\x80"
                                  "a"),
          juce::String::fromUTF8 ("\xe2\xa0\x80"
                                  "a") },
        { juce::String::fromUTF8 ("\xe0\xa4\x83"), juce::String::fromUTF8 ("\xe0\xa4\x83") }, // a spacing mark
        // Other spaces are trimmed like the plain one; inside a name they stay.
        { nbsp + "kuu" + ideographicSpace, "kuu" },
        { "kuu" + nbsp + "yo", "kuu" + nbsp + "yo" },
        // Compared and saved in NFC: a decomposed accent is composed.
        { nfdEte, nfcEte },
        { juce::String::fromUTF8 ("yo\xcc\x88"), juce::String::fromUTF8 ("y\xc3\xb6 (oma)") },
        { hebrew, hebrew }, // right-to-left text itself is fine
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        EXPECT_EQ (PresetManager::makeUserMomentName (c.typed), c.saved);
    }

    EXPECT_EQ (umlauts.substring (0, 40).getNumBytesAsUTF8(), (size_t) 80);
}

TEST_F (PresetManagerTest, MomentFilesStayDirectlyInThePresetsFolder)
{
    const auto folder = presets();

    for (auto bad : { "", "~x", "~", "a/b", "../x", "./x", "sub/../../x" })
    {
        SCOPED_TRACE (bad);
        EXPECT_EQ (PresetManager::getMomentFile (folder, bad), juce::File());
    }

    EXPECT_EQ (PresetManager::getMomentFile (folder, "..a"), folder.getChildFile ("..a.xml"));

    folder.createDirectory();
    ASSERT_TRUE (manager.saveUserPreset ("~x"));
    EXPECT_EQ (manager.getCurrentName(), "x");
    EXPECT_FALSE (manager.saveUserPreset ("~")); // nothing is written for a name that strips to empty
    EXPECT_TRUE (folder.getChildFile ("x.xml").existsAsFile());
    EXPECT_FALSE (TestSupport::home().getChildFile ("x.xml").exists());
    EXPECT_FALSE (manager.loadPreset ("../Presets/x"));
}

TEST_F (PresetManagerTest, SaveWritesFaceAndFormatAndAnnouncesTheChange)
{
    manager.ensureFactoryMoments();
    ChangeCounter changes (manager);

    ASSERT_TRUE (manager.loadPreset ("usva"));
    EXPECT_EQ (manager.getCurrentFace(), "usva");
    host.set ("tone", 0.85f);

    ASSERT_TRUE (manager.saveUserPreset ("misty"));
    EXPECT_EQ (changes.delivered(), 1);
    EXPECT_EQ (manager.getCurrentName(), "misty");
    EXPECT_EQ (manager.getCurrentFace(), "usva");
    EXPECT_EQ (manager.getCurrentTier(), MomentTier::user);

    const auto text = read ("misty.xml");
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    auto xml = parse ("misty.xml");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("faceOf"), "usva");
    EXPECT_FALSE (xml->hasAttribute ("momentTier"));
    EXPECT_FALSE (xml->hasAttribute ("presetName"));
    EXPECT_EQ (xml->getNumChildElements(), ParameterTable::numParameters);

    // The save shortcut rewrites the current user moment in place.
    host.set ("tone", 0.15f);
    ASSERT_TRUE (manager.saveUserPreset (manager.getCurrentName()));
    EXPECT_EQ (changes.delivered(), 2);
    host.set ("tone", 0.5f);
    ASSERT_TRUE (manager.loadPreset ("misty"));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.15f);

    // A user moment without a face writes none.
    manager.setCurrentPreset ("plain", {});
    ASSERT_TRUE (manager.saveUserPreset ("plain"));
    EXPECT_FALSE (parse ("plain.xml")->hasAttribute ("faceOf"));

    // Saving a factory moment makes its " (oma)" user copy with the factory face.
    ASSERT_TRUE (manager.loadPreset ("velmo"));
    ASSERT_TRUE (manager.saveUserPreset ("velmo"));
    EXPECT_EQ (manager.getCurrentName(), "velmo (oma)");
    EXPECT_EQ (parse ("velmo (oma).xml")->getStringAttribute ("faceOf"), "velmo");
    EXPECT_TRUE (parse ("velmo.xml")->hasAttribute ("momentTier"));
}

TEST_F (PresetManagerTest, FailedOrRefusedSaveChangesNothing)
{
    manager.ensureFactoryMoments();
    ASSERT_TRUE (manager.loadPreset ("lumi"));
    ChangeCounter changes (manager);

    // A folder in the way (non-empty, so it cannot be replaced) makes the write fail, also as root.
    presets().getChildFile ("blocked.xml").createDirectory();
    presets().getChildFile ("blocked.xml/keep").replaceWithText ("x");

    EXPECT_FALSE (manager.saveUserPreset ("blocked"));
    EXPECT_FALSE (manager.saveUserPreset (" :: "));

    EXPECT_EQ (changes.delivered(), 0);
    EXPECT_EQ (manager.getCurrentName(), "lumi");
    EXPECT_EQ (manager.getCurrentFace(), "lumi");
    EXPECT_TRUE (presets().getChildFile ("blocked.xml/keep").existsAsFile());
    EXPECT_FALSE (PresetManager::getPresetNames().contains ("blocked"));

    // A file in the presets folder's place: nothing is saved.
    clearAll();
    presets().getParentDirectory().createDirectory();
    ASSERT_TRUE (presets().replaceWithText ("not a folder"));
    EXPECT_FALSE (manager.saveUserPreset ("nowhere"));
    EXPECT_EQ (manager.getCurrentName(), "lumi");
    EXPECT_EQ (changes.delivered(), 0);
}

TEST_F (PresetManagerTest, SavingMakesAVanishedPresetsFolderAgain)
{
    manager.ensureFactoryMoments();
    clearAll(); // removed while the program runs

    ASSERT_TRUE (manager.saveUserPreset ("again"));
    EXPECT_TRUE (presets().getChildFile ("again.xml").existsAsFile());
    EXPECT_EQ (manager.getCurrentName(), "again");
    EXPECT_EQ (PresetManager::getPresetNames(), juce::StringArray ({ "again" }));
}

TEST_F (PresetManagerTest, SavingOnAFullDiskFailsAndLeavesTheOldMomentByteForByte)
{
    FullVolume volume (presets());
    VELMO_SKIP_WITHOUT (volume);

    manager.ensureFactoryMoments();
    host.set ("tone", 0.25f);
    ASSERT_TRUE (manager.saveUserPreset ("mine"));
    const auto before = FullVolume::bytesOf (presets().getChildFile ("mine.xml"));
    ASSERT_GT (before.getSize(), (size_t) FullVolume::page); // more than the page left
    volume.fill();

    ChangeCounter changes (manager);
    host.set ("tone", 0.75f);
    EXPECT_FALSE (manager.saveUserPreset ("mine"));
    EXPECT_FALSE (manager.saveUserPreset ("other"));
    EXPECT_EQ (FullVolume::bytesOf (presets().getChildFile ("mine.xml")), before);
    EXPECT_EQ (PresetManager::getPresetNames().indexOf ("other"), -1);
    EXPECT_EQ (manager.getCurrentName(), "mine");
    EXPECT_EQ (changes.delivered(), 0);
    ASSERT_TRUE (manager.loadPreset ("mine"));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.25f);
}

TEST_F (PresetManagerTest, NamesAreOneMomentInEitherNormalForm)
{
    const auto nfd = juce::String::fromUTF8 ("e\xcc\x81te\xcc\x81");
    const auto nfc = juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9");
    ASSERT_TRUE (manager.saveUserPreset (nfc));
    ASSERT_TRUE (manager.saveUserPreset (nfd));
    EXPECT_EQ (PresetManager::getPresetNames(), juce::StringArray (nfc));
    EXPECT_EQ (manager.getCurrentName(), nfc);

    // A file an older build saved under the decomposed name is found by either form, and saving
    // the moment again replaces it with the composed name: one moment, shown once.
    clearAll();
    writeFile (nfd + ".xml", moment ({}, param ("tone", "0.1")));
    ASSERT_TRUE (manager.loadPreset (nfd));
    EXPECT_EQ (PresetManager::findMomentFile (nfc), presets().getChildFile (nfd + ".xml"));
    host.set ("tone", 0.3f);
    ASSERT_TRUE (manager.saveUserPreset (manager.getCurrentName()));
    EXPECT_EQ (PresetManager::getPresetNames(), juce::StringArray (nfc));
    ASSERT_TRUE (manager.loadPreset (nfc));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.3f);
}

TEST_F (PresetManagerTest, LoadingAppliesValuesAndFallsBackPerParameter)
{
    writeFile ("mixed.xml", moment ("faceOf=\"sade\" premute_tone=\"0.3\"",
                                    param ("masterGain", "99")                                  // clamped into range
                                        + param ("tone", "abc")                                 // reads as 0
                                        + param ("dynamics", "nan")                             // skipped: default
                                        + param ("feltVolume", "1e400")                         // too large for a float: default
                                        + param ("reverbMix", "  0.25xyz")                      // leading number
                                        + param ("delayMix", "0.1") + param ("delayMix", "0.2") // later wins
                                        + "<PARAM id=\"chorusMix\"/>"                           // no value: default
                                        + param ("noSuchParameter", "1")
                                        + "<Other id=\"satDrive\" value=\"0.4\"/>")); // any tag counts

    for (auto* id : { "masterGain", "tone", "dynamics", "feltVolume", "chorusMix", "attack" })
        host.set (id, host.defaultOf (id) == 0.0f ? 0.5f : 0.0f);

    ASSERT_TRUE (manager.loadPreset ("mixed"));
    EXPECT_EQ (manager.getCurrentName(), "mixed");
    EXPECT_EQ (manager.getCurrentFace(), "sade");
    EXPECT_FLOAT_EQ (host.value ("masterGain"), 6.0f);
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.0f);
    EXPECT_FLOAT_EQ (host.value ("dynamics"), host.defaultOf ("dynamics"));
    EXPECT_FLOAT_EQ (host.value ("feltVolume"), host.defaultOf ("feltVolume"));
    EXPECT_FLOAT_EQ (host.value ("reverbMix"), 0.25f);
    EXPECT_FLOAT_EQ (host.value ("delayMix"), 0.2f);
    EXPECT_FLOAT_EQ (host.value ("chorusMix"), host.defaultOf ("chorusMix"));
    EXPECT_FLOAT_EQ (host.value ("satDrive"), 0.4f);
    EXPECT_FLOAT_EQ (host.value ("attack"), host.defaultOf ("attack")); // absent: default

    // Nesting deep enough to exhaust the parser's stack is refused like any unreadable file.
    writeFile ("deep.xml", "<Parameters>" + juce::String::repeatedString ("<a>", 200000) + "</Parameters>");
    EXPECT_FALSE (manager.loadPreset ("deep"));
    EXPECT_FLOAT_EQ (host.value ("masterGain"), 6.0f);
    EXPECT_NE (PresetManager::parseXml (juce::String ("<a><b c=\"/>\"><d/></b></a>")), nullptr);

    // A missing file, or a folder of that name: nothing at all changes.
    presets().getChildFile ("folder.xml").createDirectory();
    EXPECT_FALSE (manager.loadPreset ("missing"));
    EXPECT_FALSE (manager.loadPreset ("folder"));
    EXPECT_EQ (manager.getCurrentName(), "mixed");

    // No PARAM children: every parameter returns to its default.
    writeFile ("empty.xml", moment ({}, {}));
    ASSERT_TRUE (manager.loadPreset ("empty"));
    EXPECT_EQ (manager.getCurrentFace(), juce::String());
    for (auto* p : host.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (64);
}

TEST_F (PresetManagerTest, AMomentThatCannotBeReadIsNotMadeCurrentAndIsLeftAsItIs)
{
    manager.ensureFactoryMoments();
    ASSERT_TRUE (manager.loadPreset ("sade"));
    host.set ("tone", 0.8f);
    ASSERT_TRUE (manager.saveUserPreset ("whole"));
    const auto whole = FullVolume::bytesOf (presets().getChildFile ("whole.xml"));

    const std::string broken = "<Parameters><PARAM id=\"tone\" value=";
    juce::MemoryBlock garbage (3000);
    juce::Random random (41);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "half", juce::MemoryBlock (whole.getData(), whole.getSize() / 2) },
        { "empty", {} },
        { "garbage", garbage },
        { "broken", juce::MemoryBlock (broken.data(), broken.size()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeBytes (juce::String (c.name) + ".xml", c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (file.existsAsFile());

        ASSERT_TRUE (manager.loadPreset ("whole"));
        EXPECT_FALSE (manager.loadPreset (c.name));
        EXPECT_EQ (manager.getCurrentName(), "whole"); // so the next save of the current moment goes to "whole"
        EXPECT_EQ (manager.getCurrentFace(), "sade");
        EXPECT_FLOAT_EQ (host.value ("tone"), 0.8f);
        EXPECT_EQ (FullVolume::bytesOf (file), c.bytes);
    }

    // Stepping onto one ("broken" ... "half", then "whole") stays where it was too; the next step
    // goes on from the one that could not be read.
    EXPECT_EQ (manager.stepTarget (-1), "half");
    EXPECT_FALSE (manager.stepPreset (-1));
    EXPECT_EQ (manager.getCurrentName(), "whole");
    EXPECT_EQ (manager.stepTarget (-1), "garbage");
    EXPECT_EQ (manager.stepTarget (+1), "whole");
    ASSERT_TRUE (manager.loadPreset ("whole"));
    EXPECT_EQ (manager.stepTarget (+1), "broken");
    EXPECT_FALSE (manager.stepPreset (+1));
    EXPECT_EQ (manager.getCurrentName(), "whole");
}

TEST_F (PresetManagerTest, SteppingStaysWithinTheTier)
{
    manager.ensureFactoryMoments();

    const struct
    {
        const char* from;
        int delta;
        const char* to;
    } factorySteps[] = {
        { "y\xc3\xb6", +1, "velmo" },
        { "velmo", -1, "y\xc3\xb6" },
        { "velmo", +1, "hiljaa" },
        { "iltarusko", -1, "kajo" },
        { "kajo", +1, "iltarusko" },
        { "usva", +1, "sade" },
    };

    for (const auto& s : factorySteps)
    {
        const auto from = juce::String::fromUTF8 (s.from);
        SCOPED_TRACE (s.from);
        manager.setCurrentPreset (from);
        manager.stepPreset (s.delta);
        EXPECT_EQ (manager.getCurrentName(), juce::String::fromUTF8 (s.to));
    }

    // No user moments: stepping from a user name does nothing.
    manager.setCurrentPreset ("gone", {});
    manager.stepPreset (+1);
    EXPECT_EQ (manager.getCurrentName(), "gone");

    writeFile ("u1.xml", moment ({}, param ("tone", "0.1")));
    writeFile ("U2.xml", moment ({}, param ("tone", "0.2")));

    manager.stepPreset (-1); // "gone" is not listed: the first user moment
    EXPECT_EQ (manager.getCurrentName(), "u1");
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.1f);
    manager.stepPreset (+1);
    EXPECT_EQ (manager.getCurrentName(), "U2");
    manager.stepPreset (+1); // wraps
    EXPECT_EQ (manager.getCurrentName(), "u1");
    manager.stepPreset (-1);
    EXPECT_EQ (manager.getCurrentName(), "U2");
}

TEST_F (PresetManagerTest, SetCurrentPresetSendsOneCoalescedMessage)
{
    ChangeCounter changes (manager);
    manager.setCurrentPreset ("a");
    manager.setCurrentPreset ("b", "kajo");
    EXPECT_EQ (changes.delivered(), 1);
    EXPECT_EQ (manager.getCurrentName(), "b");
    EXPECT_EQ (manager.getCurrentFace(), "kajo");
    manager.setCurrentPreset ("kirkas");
    EXPECT_EQ (manager.getCurrentFace(), "kirkas"); // a factory moment's face is its name
    EXPECT_EQ (manager.getCurrentTier(), MomentTier::factoryPiano);
}

// A moment that is a link is written through to the file it names, by write-then-rename in that
// file's folder; a read-only moment is refused and left as it is; a moment keeps its mode.
TEST_F (PresetManagerTest, SavingKeepsTheMomentsLinkAndModeAndRefusesAReadOnlyOne)
{
    manager.ensureFactoryMoments();
    const auto elsewhere = TestSupport::freshFolder ("moments-elsewhere");
    const auto real = elsewhere.getChildFile ("kept.xml");
    host.set ("tone", 0.1f);
    ASSERT_TRUE (manager.saveUserPreset ("linked"));
    ASSERT_TRUE (presets().getChildFile ("linked.xml").moveFileTo (real));
    ASSERT_TRUE (real.createSymbolicLink (presets().getChildFile ("linked.xml"), false));

    host.set ("tone", 0.9f);
    ASSERT_TRUE (manager.saveUserPreset ("linked"));
    EXPECT_TRUE (presets().getChildFile ("linked.xml").isSymbolicLink());
    EXPECT_EQ (presets().getChildFile ("linked.xml").getLinkedTarget(), real);
    host.set ("tone", 0.5f);
    ASSERT_TRUE (manager.loadPreset ("linked"));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.9f);
    EXPECT_EQ (elsewhere.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);

    const auto mode = [] (const juce::File& file) {
        struct stat info;
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
    const auto fixed = presets().getChildFile ("fixed.xml");
    const auto shared = presets().getChildFile ("shared.xml");
    ASSERT_TRUE (manager.saveUserPreset ("fixed") && manager.saveUserPreset ("shared"));
    ASSERT_EQ (::chmod (fixed.getFullPathName().toRawUTF8(), 0444), 0);
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0664), 0);
    const auto before = FullVolume::bytesOf (fixed);

    ChangeCounter changes (manager);
    host.set ("tone", 0.2f);
    EXPECT_FALSE (manager.saveUserPreset ("fixed"));
    EXPECT_EQ (FullVolume::bytesOf (fixed), before);
    EXPECT_EQ (mode (fixed), 0444);
    EXPECT_EQ (changes.delivered(), 0);
    EXPECT_EQ (manager.getCurrentName(), "shared");

    ASSERT_TRUE (manager.saveUserPreset ("shared"));
    EXPECT_EQ (mode (shared), 0664);
}

// Whatever the instrument writes, it reads back: a moment saved under a typed name of any Unicode
// is listed under the name it was saved as, and loads with the values it was saved with.
TEST_F (PresetManagerTest, MomentsOfAnyUnicodeNameReadBackEqual)
{
    constexpr int cases = 150;
    std::mt19937 random (49);
    manager.ensureFactoryMoments();

    for (int n = 0; n < cases; ++n)
    {
        const auto typed = UnicodeTexts::anyText (random, 50);
        const auto saved = PresetManager::makeUserMomentName (typed);
        const auto tone = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
        SCOPED_TRACE (n);
        host.set ("tone", tone);
        const auto written = host.value ("tone");

        ASSERT_EQ (manager.saveUserPreset (typed), saved.isNotEmpty());

        if (saved.isEmpty())
            continue;

        EXPECT_EQ (manager.getCurrentName(), saved);
        EXPECT_TRUE (PresetManager::getUserPresetNames().contains (saved));
        host.set ("tone", 1.0f - written);
        ASSERT_TRUE (manager.loadPreset (saved));
        EXPECT_EQ (host.value ("tone"), written);
    }
}
