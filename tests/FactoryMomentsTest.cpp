#include "MomentTestSupport.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace MomentTest;

namespace
{
    class FactoryMomentsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearAll(); }
        void TearDown() override { clearAll(); }

        ParameterHost host;
        PresetManager manager { host.parameters };
    };

    const juce::String velmoValues = "<PARAM id=\"tone\" value=\"0.9\"/>";

    juce::String userMoment (const juce::String& children = velmoValues)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters>" + children + "</Parameters>\n";
    }

    juce::String factoryMoment (const juce::String& tier = "piano")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters momentTier=\"" + tier + "\"/>\n";
    }

    // The value a parameter must hold once a factory moment is applied: its row's value, else the
    // factory base.
    float expectedFactoryValue (const ParameterHost& host, const FactoryMoments::Values& moment, const juce::String& id)
    {
        for (const auto& [key, value] : moment.values)
            if (id == key)
                return value;

        for (const auto& [key, value] : FactoryMoments::baseOverrides())
            if (id == key)
                return value;

        return host.defaultOf (id);
    }

    void expectFactoryValues (const ParameterHost& host, const juce::String& name)
    {
        const auto* moment = FactoryMoments::valuesOf (name);
        ASSERT_NE (moment, nullptr);

        for (auto* p : host.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const float expected = ranged->convertTo0to1 (expectedFactoryValue (host, *moment, ranged->paramID));
            EXPECT_NEAR (ranged->getValue(), expected, 1.0e-6f) << name << " " << ranged->paramID;
        }
    }
}

TEST (FactoryTable, RowsTiersAndNames)
{
    const auto& rows = PresetManager::getFactoryMoments();
    ASSERT_EQ (rows.size(), (size_t) 10);

    const char* order[] = { "velmo", "hiljaa", "kirkas", "y\xc3\xb6", "iltarusko", "unohdus", "usva", "sade", "lumi", "kajo" };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].name, juce::String::fromUTF8 (order[i]));
        EXPECT_EQ (rows[i].tier, i < 4 ? 0 : 1);
        EXPECT_TRUE (rows[i].description.isNotEmpty());
        EXPECT_NE (FactoryMoments::valuesOf (rows[i].name), nullptr);
    }

    EXPECT_EQ (FactoryMoments::installValues().size(), rows.size());

    const struct { juce::String name; MomentTier tier; } names[] = {
        { "velmo", MomentTier::factoryPiano }, { juce::String::fromUTF8 ("y\xc3\xb6"), MomentTier::factoryPiano },
        { "kajo", MomentTier::factoryTexture }, { "Velmo", MomentTier::user }, { "velmo ", MomentTier::user },
        { "yo", MomentTier::user }, { {}, MomentTier::user }, { "velmo (oma)", MomentTier::user },
    };

    for (const auto& n : names)
        EXPECT_EQ (FactoryMoments::tierOf (n.name), n.tier) << n.name;

    EXPECT_EQ (FactoryMoments::groupWord (MomentTier::factoryPiano), "piano");
    EXPECT_EQ (FactoryMoments::groupWord (MomentTier::factoryTexture), "velmot");
    EXPECT_EQ (FactoryMoments::groupWord (MomentTier::user), "omat");

    // Every compiled value names a real parameter.
    ParameterHost host;
    for (const auto& moment : FactoryMoments::installValues())
        for (const auto& [id, value] : moment.values)
            EXPECT_NE (host.parameters.getParameter (id), nullptr) << moment.name << " " << id;
}

TEST_F (FactoryMomentsTest, FirstRunWritesTheTenFilesAndLoadsVelmo)
{
    manager.ensureFactoryMoments();

    EXPECT_EQ (read (".factory_version"), "15");
    EXPECT_EQ (PresetManager::getPresetNames().size(), 10);
    EXPECT_EQ (manager.getCurrentName(), "velmo");
    expectFactoryValues (host, "velmo");

    for (const auto& row : PresetManager::getFactoryMoments())
    {
        SCOPED_TRACE (row.name.toStdString());
        auto xml = parse (row.name + ".xml");
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("momentTier"), row.tier == 0 ? "piano" : "velmot");
        EXPECT_FALSE (xml->hasAttribute ("faceOf"));

        ASSERT_TRUE (manager.loadPreset (row.name));
        expectFactoryValues (host, row.name);
    }

    // A second start writes nothing and loads "velmo" from its file.
    const auto velmo = presets().getChildFile ("velmo.xml");
    auto edited = parse ("velmo.xml");
    edited->getChildByAttribute ("id", "tone")->setAttribute ("value", 0.11);
    ASSERT_TRUE (edited->writeTo (velmo));

    PresetManager second (host.parameters);
    second.ensureFactoryMoments();
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.11f);
    EXPECT_EQ (second.getCurrentName(), "velmo");
}

TEST_F (FactoryMomentsTest, InstalledVersionDecidesWhatIsRetired)
{
    const struct
    {
        const char* version; // nullptr: no version file
        bool retire7, retire10, retire12, install;
    } cases[] = {
        { nullptr, true, true, true, true },
        { "0", true, true, true, true },
        { "abc", true, true, true, true },
        { "-3", true, true, true, true },
        { "7", true, true, true, true },
        { "8", false, true, true, true },
        { "10", false, true, true, true },
        { "11", false, false, true, true },
        { "12", false, false, true, true },
        { " 14", false, false, false, true },
        { "15", false, false, false, false },
        { "99", false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version != nullptr ? c.version : "(no version file)");
        clearAll();

        writeFile ("uni.xml", factoryMoment());              // a retired factory file: deleted
        writeFile ("valo.xml", userMoment());                // a retired name saved by the user: kept aside
        writeFile ("Default.xml", userMoment());
        writeFile ("jouset.xml", factoryMoment ("velmot"));
        writeFile ("mine.xml", userMoment());

        if (c.version != nullptr)
            writeFile (".factory_version", c.version);

        PresetManager pm (host.parameters);
        pm.ensureFactoryMoments();

        EXPECT_EQ (presets().getChildFile ("uni.xml").exists(), ! c.retire7);
        EXPECT_EQ (presets().getChildFile ("valo.xml").exists(), ! c.retire7);
        EXPECT_EQ (read ("valo (oma).xml"), c.retire7 ? userMoment() : juce::String());

        EXPECT_EQ (presets().getChildFile ("Default.xml").exists(), ! c.retire10);
        EXPECT_EQ (read ("Default (oma).xml"), c.retire10 ? userMoment() : juce::String());

        EXPECT_EQ (presets().getChildFile ("jouset.xml").exists(), ! c.retire12);

        EXPECT_EQ (read ("mine.xml"), userMoment());
        EXPECT_EQ (presets().getChildFile ("kajo.xml").existsAsFile(), c.install);
        EXPECT_EQ (read (".factory_version"), c.install ? juce::String ("15") : juce::String (c.version));
        EXPECT_EQ (pm.getCurrentName(), "velmo");
    }
}

TEST_F (FactoryMomentsTest, UsersJousetStaysAndAnEmptyFolderIsRefilled)
{
    writeFile ("jouset.xml", userMoment());
    writeFile (".factory_version", "12");
    manager.ensureFactoryMoments();
    EXPECT_EQ (read ("jouset.xml"), userMoment());
    EXPECT_FALSE (presets().getChildFile ("jouset (oma).xml").exists());

    // Current version but no moment file at all: everything is written again.
    for (const auto& name : PresetManager::getPresetNames())
        presets().getChildFile (name + ".xml").deleteFile();

    PresetManager again (host.parameters);
    again.ensureFactoryMoments();
    EXPECT_EQ (PresetManager::getPresetNames().size(), 10);
    expectFactoryValues (host, "velmo");
}

TEST_F (FactoryMomentsTest, UserFilesOfFactoryNamesAreMovedAside)
{
    writeFile ("velmo.xml", userMoment());
    writeFile ("kajo.xml", userMoment ("<PARAM id=\"tone\" value=\"0.3\"/>"));
    writeFile ("kajo (oma).xml", userMoment ("<PARAM id=\"tone\" value=\"0.1\"/>"));
    writeFile ("kajo (oma)(2).xml", userMoment ("<PARAM id=\"tone\" value=\"0.2\"/>"));
    writeFile ("hiljaa.xml", "not xml at all");            // unreadable: replaced
    writeFile ("kirkas.xml", factoryMoment());             // an edited factory file: replaced

    manager.ensureFactoryMoments();

    EXPECT_EQ (read ("velmo (oma).xml"), userMoment());
    EXPECT_EQ (read ("kajo (oma)(3).xml"), userMoment ("<PARAM id=\"tone\" value=\"0.3\"/>"));
    EXPECT_EQ (read ("kajo (oma).xml"), userMoment ("<PARAM id=\"tone\" value=\"0.1\"/>"));
    EXPECT_EQ (read ("kajo (oma)(2).xml"), userMoment ("<PARAM id=\"tone\" value=\"0.2\"/>"));

    for (auto name : { "velmo.xml", "kajo.xml", "hiljaa.xml", "kirkas.xml" })
        EXPECT_TRUE (parse (name)->hasAttribute ("momentTier")) << name;

    EXPECT_FALSE (presets().getChildFile ("hiljaa (oma).xml").exists());
    EXPECT_FALSE (presets().getChildFile ("kirkas (oma).xml").exists());
    EXPECT_EQ (read (".factory_version"), "15");
    expectFactoryValues (host, "velmo");

    // Sorted with the extension: "(" comes before ".".
    EXPECT_EQ (PresetManager::getUserPresetNames(),
               juce::StringArray ({ "kajo (oma)(2)", "kajo (oma)(3)", "kajo (oma)", "velmo (oma)" }));
}

TEST_F (FactoryMomentsTest, WithoutReadableFilesTheSoundStillMatchesVelmo)
{
    // The presets folder cannot be created: a file stands where its parent folder should be.
    const auto vendorFolder = presets().getParentDirectory();
    vendorFolder.getParentDirectory().createDirectory();
    ASSERT_TRUE (vendorFolder.replaceWithText ("in the way"));

    manager.ensureFactoryMoments();
    EXPECT_EQ (manager.getCurrentName(), "velmo");
    expectFactoryValues (host, "velmo");
    EXPECT_FALSE (presets().exists());

    // The version is current but "velmo" no longer parses.
    clearAll();
    writeFile (".factory_version", "15");
    writeFile ("mine.xml", userMoment());
    writeFile ("velmo.xml", "<Parameters momentTier=\"piano\"><PARAM");
    host.set ("dynamics", 0.2f);

    PresetManager again (host.parameters);
    again.ensureFactoryMoments();
    EXPECT_EQ (again.getCurrentName(), "velmo");
    expectFactoryValues (host, "velmo");
}

TEST_F (FactoryMomentsTest, AUserFileThatCannotBeMovedIsNotOverwritten)
{
    writeFile ("velmo.xml", userMoment());
    const auto folder = presets();
    const bool root = geteuid() == 0;

    // Make moving velmo.xml fail. Root ignores permissions, so it drops to "nobody" in a sticky
    // folder, where files owned by someone else cannot be renamed but new files can be made.
    if (root)
    {
        for (auto f = folder; f != TestSupport::home().getParentDirectory().getParentDirectory(); f = f.getParentDirectory())
            chmod (f.getFullPathName().toRawUTF8(), f == folder ? 01777 : 0755);

        if (seteuid (65534) != 0)
            GTEST_SKIP() << "cannot drop privileges to make a move fail";
    }
    else
    {
        chmod (folder.getFullPathName().toRawUTF8(), 0555);
    }

    manager.ensureFactoryMoments();

    if (root)
        ASSERT_EQ (seteuid (0), 0);
    else
        chmod (folder.getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ (read ("velmo.xml"), userMoment());
    EXPECT_FALSE (folder.getChildFile ("velmo (oma).xml").exists());
    EXPECT_NE (read (".factory_version"), "15");            // a later start tries again
    EXPECT_EQ (manager.getCurrentName(), "velmo");
    expectFactoryValues (host, "velmo");                     // the sound the name promises, not the user's

    if (root)
    {
        EXPECT_TRUE (parse ("hiljaa.xml")->hasAttribute ("momentTier"));  // the others were written
    }
}
