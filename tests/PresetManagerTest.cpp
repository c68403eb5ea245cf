#include "MomentTestSupport.h"
#include "TestSupport.h"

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

    // A missing presets folder is not silently "saved" either.
    clearAll();
    EXPECT_FALSE (manager.saveUserPreset ("nowhere"));
    EXPECT_EQ (manager.getCurrentName(), "lumi");
    EXPECT_EQ (changes.delivered(), 0);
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

    // A file that does not parse: its name becomes current, values and face stay.
    writeFile ("broken.xml", "<Parameters><PARAM id=\"tone\" value=");
    EXPECT_FALSE (manager.loadPreset ("broken"));
    EXPECT_EQ (manager.getCurrentName(), "broken");
    EXPECT_EQ (manager.getCurrentFace(), "sade");
    EXPECT_FLOAT_EQ (host.value ("masterGain"), 6.0f);

    // Nesting deep enough to exhaust the parser's stack is refused like any unreadable file.
    writeFile ("deep.xml", "<Parameters>" + juce::String::repeatedString ("<a>", 200000) + "</Parameters>");
    EXPECT_FALSE (manager.loadPreset ("deep"));
    EXPECT_FLOAT_EQ (host.value ("masterGain"), 6.0f);
    EXPECT_NE (PresetManager::parseXml (juce::String ("<a><b c=\"/>\"><d/></b></a>")), nullptr);

    // A missing file, or a folder of that name: nothing at all changes.
    presets().getChildFile ("folder.xml").createDirectory();
    EXPECT_FALSE (manager.loadPreset ("missing"));
    EXPECT_FALSE (manager.loadPreset ("folder"));
    EXPECT_EQ (manager.getCurrentName(), "deep");

    // No PARAM children: every parameter returns to its default.
    writeFile ("empty.xml", moment ({}, {}));
    ASSERT_TRUE (manager.loadPreset ("empty"));
    EXPECT_EQ (manager.getCurrentFace(), juce::String());
    for (auto* p : host.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (64);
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
