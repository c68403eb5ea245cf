/*
 * Checks how the factory moments are described, installed as files and loaded into the parameters,
 * and what happens to files a user has saved under the same names. Most cases prepare the presets
 * folder, call ensureFactoryMoments as a start of the plug-in would, and then compare both the
 * files and the parameter values with a table kept here. A second PresetManager on the same host
 * stands for a later start. The version file decides whether a start installs anything, with 15 as
 * the current version, and whatever state the files are in, "velmo" has to end up as the current
 * moment with its proper sound.
 */
#include "FullVolume.h"
#include "MomentTestSupport.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace MomentTest;

namespace
{
    // Clears the stored moments before each case as well as after it, so files left by a run that
    // broke off cannot affect the next one. The manager is built from the host's parameters, so
    // the host has to be declared first.
    class FactoryMomentsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { clearAll(); }
        void TearDown() override { clearAll(); }

        ParameterHost host;
        PresetManager manager { host.parameters };
    };

    // A single value for files that play the part of a user's moment.
    const juce::String velmoValues = "<PARAM id=\"tone\" value=\"0.9\"/>";

    juce::String userMoment (const juce::String& children = velmoValues)
    {
        // The root has no momentTier attribute, and that is what makes the installer treat the
        // file as a user's: it is moved aside or left alone, not overwritten.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters>" + children + "</Parameters>\n";
    }

    juce::String factoryMoment (const juce::String& tier = "piano")
    {
        // The momentTier attribute marks the file as a factory one, which the installer may delete
        // or replace. It holds no values, so a test can tell it from a file the installer wrote.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters momentTier=\"" + tier + "\"/>\n";
    }

    // The factory table and values as the instrument's design gives them, transcribed here rather
    // than taken from the code: rows in table order, each with its tier, description and values
    // (in each parameter's own units; choice parameters by index).
    struct Row
    {
        // Names are kept as UTF-8 bytes, since one of them has a letter outside ASCII. They have
        // to go through String::fromUTF8 before they are compared.
        const char* name;
        // 0 is a piano moment and 1 a texture moment, written to the files as "piano" and
        // "velmot".
        int tier;
        const char* description;
        std::vector<std::pair<const char*, float>> values;
    };

    const std::vector<Row>& expectedRows()
    {
        // Built once, on first use, and kept until the process ends, so expectedRow can hand out
        // references into it.
        static const std::vector<Row> rows {
            { "velmo", 0, "the grand, honest, all three mics open", { { "dynamics", 0.63f }, { "noiseType", 2 }, { "micOverGain", -5 }, { "micRoomGain", -5 }, { "reverbOn", 0 }, { "delayOn", 0 }, { "satOn", 0 }, { "filterOn", 0 }, { "chorusOn", 0 }, { "lofiOn", 0 }, { "keyNoiseOn", 0 }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "ambientNoiseOn", 0 }, { "tapeNoiseOn", 0 } } },
            { "hiljaa", 0, "felt on, close mic, played at a whisper", { { "feltOn", 1 }, { "feltVolume", 0.3f }, { "micOverGain", -30 }, { "micRoomGain", -30 }, { "tone", 0.3f }, { "dynamics", 0.71f }, { "keyNoise", 0.2f }, { "pedalNoise", 0.519f }, { "movementVolume", 0.3f } } },
            { "kirkas", 0, "lid open, bright overheads forward", { { "lidPosition", 0 }, { "tone", 0.7f }, { "micCloseGain", 3 }, { "micOverGain", 0 }, { "reverbMix", 0.1f }, { "keyNoise", 0.2f }, { "pedalNoise", 0.695f }, { "movementOn", 0 } } },
            { "y\xc3\xb6", 0, "felt + una corda, for after midnight", { { "feltOn", 1 }, { "feltVolume", 0.5f }, { "keyNoise", 0.3f }, { "unaCorda", 0.7f }, { "tone", 0.3f }, { "dynamics", 0.63f }, { "reverbMix", 0.2f }, { "pedalNoise", 0.868f }, { "movementVolume", 0.55f } } },
            { "iltarusko", 1, "the piano at half speed on tape, deep and warm", { { "sampleBank", 1 }, { "masterGain", -3 }, { "textureLevel", 0.8f }, { "textureIntensity", 1 }, { "feltVolume", 0.5f }, { "dynamics", 0.7f }, { "delayFeedback", 0.38f }, { "delaySync", 2 }, { "satDrive", 0.1f }, { "chorusRate", 0.25f }, { "padShimmer", 0.45f }, { "padDecay", 0.82f }, { "padGrain", 0.72f }, { "padSize", 0.8f }, { "padLowCut", 150 }, { "padHighCut", 6500 }, { "padDamping", 0.35f }, { "padBloom", 0.55f }, { "padModRate", 0.35f }, { "padModDepth", 0.45f }, { "padShimmerInterval", 4 }, { "padWidth", 0.85f }, { "padMix", 0.3f }, { "keyNoiseOn", 0 }, { "pedalNoise", 0.6f }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "micOverGain", -60 }, { "micRoomGain", -60 }, { "warmthMacro", 0.15f } } },
            { "unohdus", 1, "the piano at quarter speed on a crackling old record", { { "sampleBank", 2 }, { "noiseFollow", 1 }, { "feltVolume", 0.5f }, { "noiseType", 0 }, { "lofiHiss", 0.1118f }, { "keyNoiseOn", 0 }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "micOverGain", -60 }, { "micRoomGain", -60 } } },
            { "usva", 1, "a hazy ambient pad played from the keys, piano muted", { { "textureSet", 4 }, { "textureLevel", 1 }, { "textureIntensity", 1 }, { "feltVolume", 0.3f }, { "reverbSize", 0.8f }, { "reverbDamping", 0.4f }, { "reverbMix", 0.1f }, { "filterOn", 0 }, { "padOn", 1 }, { "padShimmer", 0.35f }, { "padDecay", 0.85f }, { "padSize", 0.7f }, { "padDamping", 0.19f }, { "padMix", 0.28f }, { "keyNoiseOn", 0 }, { "pedalNoise", 0.6f }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "micCloseGain", -60 }, { "micOverGain", -60 }, { "micRoomGain", -60 } } },
            { "sade", 1, "felt piano, soft random notes fall around you like rain", { { "masterGain", 0 }, { "feltOn", 1 }, { "feltVolume", 0.2f }, { "dynamics", 0.9f }, { "reverbSize", 0.7f }, { "reverbMix", 0.14f }, { "raindropMode", 1 }, { "raindropOn", 1 }, { "raindropRate", 0 }, { "raindropDensity", 0.35f }, { "raindropSpread", 0.5f }, { "raindropHumanize", 0.25f }, { "raindropPreDelay", 0.93f }, { "raindropDecay", 0.5f }, { "raindropLevel", 0.76f }, { "raindropEvolve", 0.1f }, { "raindropScale", 0 }, { "raindropMix", 0.85f }, { "stereoWidth", 1 }, { "keyNoise", 0.1f }, { "pedalNoise", 0.6f }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "micOverGain", -28.6f }, { "micRoomGain", -30 }, { "pedalBankOn", 0 } } },
            { "lumi", 1, "felt piano with una corda, icy notes and a shimmer pad", { { "tone", 0.6f }, { "feltOn", 1 }, { "feltVolume", 0.25f }, { "dynamics", 0.85f }, { "reverbSize", 0.9f }, { "reverbDamping", 0.18f }, { "reverbMix", 0.3f }, { "raindropMode", 1 }, { "raindropOn", 1 }, { "raindropRate", 0 }, { "raindropDensity", 0.28f }, { "raindropSpread", 1 }, { "raindropHumanize", 0.3f }, { "raindropPreDelay", 0.93f }, { "raindropDecay", 0.88f }, { "raindropLevel", 0.75f }, { "raindropEvolve", 0.1f }, { "raindropScale", 0 }, { "raindropMix", 0.68f }, { "padOn", 1 }, { "padShimmer", 0.42f }, { "padDecay", 0.92f }, { "padSize", 0.85f }, { "padLowCut", 120 }, { "padDamping", 0.12f }, { "padModRate", 0.25f }, { "padModDepth", 0.25f }, { "padWidth", 1 }, { "padMix", 0.38f }, { "stereoWidth", 1 }, { "keyNoise", 0.05f }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "micOverGain", -5 }, { "micRoomGain", -5 }, { "unaCorda", 1 } } },
            { "kajo", 1, "a slow blend of piano tremolo, synth, guitars and rhodes", { { "textureSet", 6 }, { "textureLevel", 1 }, { "reverbMix", 0.35f }, { "hammerNoise", 0 }, { "keyNoiseOn", 0 }, { "pedalNoiseOn", 0 }, { "movementOn", 0 }, { "micCloseGain", -60 }, { "micOverGain", -60 }, { "micRoomGain", -60 } } },
        };

        return rows;
    }

    // Every factory moment starts from the layout's defaults with these three changed.
    const std::pair<const char*, float> factoryBase[] = { { "micAlign", 1 }, { "stereoWidth", 1 }, { "filterOn", 0 } };

    const Row& expectedRow (const juce::String& name)
    {
        for (const auto& row : expectedRows())
            if (name == juce::String::fromUTF8 (row.name))
                return row;

        // An unknown name fails the test but still returns a row, so the caller has something
        // valid to refer to and can go on.
        ADD_FAILURE() << "no factory moment " << name;
        return expectedRows().front();
    }

    // The value a parameter must hold once a factory moment is applied: its row's value, else the
    // factory base, else the layout's default.
    float expectedFactoryValue (const ParameterHost& host, const Row& moment, const juce::String& id)
    {
        // The first match wins, so a row overrides the base. For "kajo", textureLevel is 1 from
        // its row, micAlign is 1 from the base, and tone, which is in neither, is the layout's
        // default.
        for (const auto& [key, value] : moment.values)
            if (id == key)
                return value;

        for (const auto& [key, value] : factoryBase)
            if (id == key)
                return value;

        return host.defaultOf (id);
    }

    void expectFactoryValues (const ParameterHost& host, const juce::String& name)
    {
        const auto& moment = expectedRow (name);

        // Goes through all of the host's parameters and not just those in the row, so a value left
        // over from the moment loaded before is caught as well.
        for (auto* p : host.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            // The table holds plain units while getValue() gives a position from 0 to 1, so the
            // expected value is converted through the parameter's own range first.
            const float expected = ranged->convertTo0to1 (expectedFactoryValue (host, moment, ranged->paramID));
            EXPECT_NEAR (ranged->getValue(), expected, 1.0e-6f) << name << " " << ranged->paramID;
        }
    }
}

TEST (FactoryTable, RowsTiersAndNames)
{
    const auto& rows = PresetManager::getFactoryMoments();
    // An ASSERT, because the loop below indexes both tables with the same i. That shared index
    // also makes it a check of the row order.
    ASSERT_EQ (rows.size(), expectedRows().size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& expected = expectedRows()[i];
        EXPECT_EQ (rows[i].name, juce::String::fromUTF8 (expected.name));
        EXPECT_EQ (rows[i].tier, expected.tier);
        EXPECT_EQ (rows[i].description, expected.description);
    }

    // The files are installed in another order than the table's; the last one written is "unohdus".
    juce::StringArray installOrder;

    for (const auto& moment : FactoryMoments::installValues())
        installOrder.add (moment.name);

    // The plain "yo" only holds the place of the fourth name. The array is built from narrow
    // literals, which juce::String takes as ASCII, so the real name is put in afterwards from its
    // UTF-8 bytes.
    juce::StringArray expectedOrder { "velmo", "hiljaa", "kirkas", "yo", "usva", "sade", "lumi", "kajo", "iltarusko", "unohdus" };
    expectedOrder.set (3, juce::String::fromUTF8 ("y\xc3\xb6"));
    EXPECT_EQ (installOrder, expectedOrder);

    // A factory name has to match exactly. Another case, a trailing space, "yo" without its dots
    // or an added " (oma)" each make it a user's name.
    const struct
    {
        juce::String name;
        MomentTier tier;
    } names[] = {
        { "velmo", MomentTier::factoryPiano },
        { juce::String::fromUTF8 ("y\xc3\xb6"), MomentTier::factoryPiano },
        { "kajo", MomentTier::factoryTexture },
        { "Velmo", MomentTier::user },
        { "velmo ", MomentTier::user },
        { "yo", MomentTier::user },
        { {}, MomentTier::user },
        { "velmo (oma)", MomentTier::user },
    };

    for (const auto& n : names)
        EXPECT_EQ (FactoryMoments::tierOf (n.name), n.tier) << n.name;

    EXPECT_EQ (FactoryMoments::groupWord (MomentTier::factoryPiano), "piano");
    EXPECT_EQ (FactoryMoments::groupWord (MomentTier::factoryTexture), "velmot");
    EXPECT_EQ (FactoryMoments::groupWord (MomentTier::user), "omat");

    // Every compiled value names a real parameter.
    ParameterHost host;
    // A misspelt id in the compiled table would otherwise name no parameter and its value would
    // have nowhere to go.
    for (const auto& moment : FactoryMoments::installValues())
        for (const auto& [id, value] : moment.values)
            EXPECT_NE (host.parameters.getParameter (id), nullptr) << moment.name << " " << id;
}

TEST_F (FactoryMomentsTest, FirstRunWritesTheTenFilesAndLoadsVelmo)
{
    manager.ensureFactoryMoments();

    EXPECT_EQ (read (".factory_version"), "15");
    // Ten moments: the version file lies in the same folder but is not listed as a preset.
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

        // The moments are loaded one after another into the same host, so each check also shows
        // that nothing of the previous moment remains.
        ASSERT_TRUE (manager.loadPreset (row.name));
        expectFactoryValues (host, row.name);
    }

    // A second start writes nothing and loads "velmo" from its file.
    const auto velmo = presets().getChildFile ("velmo.xml");
    auto edited = parse ("velmo.xml");
    // 0.11 differs from the value the moment was installed with. It can only reach the host if the
    // second start leaves the file alone and reads its values from there.
    edited->getChildByAttribute ("id", "tone")->setAttribute ("value", 0.11);
    ASSERT_TRUE (edited->writeTo (velmo));

    PresetManager second (host.parameters);
    second.ensureFactoryMoments();
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.11f);
    EXPECT_EQ (second.getCurrentName(), "velmo");
}

// A FIFO in the version file's place: the start reads it as no version (it never waits for a
// writer), installs the factory moments and puts a real version file in its place.
TEST_F (FactoryMomentsTest, AVersionFileThatIsNoRegularFileDoesNotHoldUpTheStart)
{
    // mkfifo does not create missing folders, so the presets folder has to exist first.
    presets().createDirectory();
    const auto versionFile = presets().getChildFile (".factory_version");
    ASSERT_EQ (mkfifo (versionFile.getFullPathName().toRawUTF8(), 0600), 0);

    manager.ensureFactoryMoments();

    EXPECT_EQ (read (".factory_version"), "15");
    EXPECT_TRUE (presets().getChildFile ("velmo.xml").existsAsFile());
}

TEST_F (FactoryMomentsTest, AFullDiskLeavesTheVersionFileAndTheMomentsAsTheyWere)
{
    FullVolume volume (presets());
    VELMO_SKIP_WITHOUT (volume);

    // A normal install while there is still room. Marking it as version 14 afterwards gives the
    // next start a reason to write everything again.
    manager.ensureFactoryMoments();
    writeFile (".factory_version", "14");
    // Taken before the volume is filled, as the bytes the file must still have after the failed
    // start.
    const auto velmo = FullVolume::bytesOf (presets().getChildFile ("velmo.xml"));
    volume.fill (0);

    // Calls the version writer directly, so its failure is seen on its own before a whole start is
    // tried on the full disk.
    EXPECT_FALSE (FactoryInstaller::writeVersion (presets()));
    EXPECT_EQ (read (".factory_version"), "14"); // never emptied: an empty one reads as version 0

    // A start on the full disk rewrites nothing, and the next one tries again.
    PresetManager second (host.parameters);
    second.ensureFactoryMoments();
    EXPECT_EQ (read (".factory_version"), "14");
    EXPECT_EQ (FullVolume::bytesOf (presets().getChildFile ("velmo.xml")), velmo);
    EXPECT_EQ (second.getCurrentName(), "velmo");
    expectFactoryValues (host, "velmo");
}

TEST_F (FactoryMomentsTest, InstalledVersionDecidesWhatIsRetired)
{
    const struct
    {
        const char* version; // nullptr: no version file
        // Each retire flag holds while the installed version is not above its number. Version 10
        // is past 7, so "valo" stays, but it still retires "Default" and "jouset"; 11 retires only
        // "jouset". The install flag holds for anything below 15.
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
        // The null version is swapped for a text, since the trace message is built from the
        // pointer.
        SCOPED_TRACE (c.version != nullptr ? c.version : "(no version file)");
        // The rows share one folder, so the files of the row before have to go first.
        clearAll();

        writeFile ("uni.xml", factoryMoment()); // a retired factory file: deleted
        writeFile ("valo.xml", userMoment());   // a retired name saved by the user: kept aside
        writeFile ("Default.xml", userMoment());
        // The factory form of "jouset", which is deleted. The next test covers a user's file of
        // that name, which stays.
        writeFile ("jouset.xml", factoryMoment ("velmot"));
        writeFile ("mine.xml", userMoment());

        if (c.version != nullptr)
            writeFile (".factory_version", c.version);

        PresetManager pm (host.parameters);
        pm.ensureFactoryMoments();

        // A retired factory file disappears without a copy, while the user's "valo" goes from its
        // old name to "valo (oma)" with its content unchanged.
        EXPECT_EQ (presets().getChildFile ("uni.xml").exists(), ! c.retire7);
        EXPECT_EQ (presets().getChildFile ("valo.xml").exists(), ! c.retire7);
        // Where nothing is retired the copy must not exist, and reading a missing file is expected
        // to give an empty string.
        EXPECT_EQ (read ("valo (oma).xml"), c.retire7 ? userMoment() : juce::String());

        EXPECT_EQ (presets().getChildFile ("Default.xml").exists(), ! c.retire10);
        EXPECT_EQ (read ("Default (oma).xml"), c.retire10 ? userMoment() : juce::String());

        EXPECT_EQ (presets().getChildFile ("jouset.xml").exists(), ! c.retire12);

        EXPECT_EQ (read ("mine.xml"), userMoment());
        EXPECT_EQ (presets().getChildFile ("kajo.xml").existsAsFile(), c.install);
        // Text that is no number, a negative number and a missing file count as version 0, and "
        // 14" is read as 14 despite the space; these all end at 15. A newer version such as 99 is
        // kept as it is.
        EXPECT_EQ (read (".factory_version"), c.install ? juce::String ("15") : juce::String (c.version));
        // This holds for the rows with 15 and 99 too, although those starts install no factory
        // files.
        EXPECT_EQ (pm.getCurrentName(), "velmo");
    }
}

TEST_F (FactoryMomentsTest, UsersJousetStaysAndAnEmptyFolderIsRefilled)
{
    writeFile ("jouset.xml", userMoment());
    // At version 12 the retirement of "jouset" does run, so the file survives because it is the
    // user's and not because the step was skipped.
    writeFile (".factory_version", "12");
    manager.ensureFactoryMoments();
    EXPECT_EQ (read ("jouset.xml"), userMoment());
    EXPECT_FALSE (presets().getChildFile ("jouset (oma).xml").exists());

    // Current version but no moment file at all: everything is written again.
    for (const auto& name : PresetManager::getPresetNames())
        presets().getChildFile (name + ".xml").deleteFile();

    // Only the moment files were deleted, so the version file still says 15. It is the lack of
    // moments that makes this start install again.
    PresetManager again (host.parameters);
    again.ensureFactoryMoments();
    // Ten and not eleven, as the user's "jouset" was deleted with the rest.
    EXPECT_EQ (PresetManager::getPresetNames().size(), 10);
    expectFactoryValues (host, "velmo");
}

TEST_F (FactoryMomentsTest, UserFilesOfFactoryNamesAreMovedAside)
{
    writeFile ("velmo.xml", userMoment());
    writeFile ("kajo.xml", userMoment ("<PARAM id=\"tone\" value=\"0.3\"/>"));
    // With "kajo (oma)" and "kajo (oma)(2)" taken, the user's "kajo" has to move to "kajo
    // (oma)(3)". The three files hold different tone values, so an overwritten or swapped one
    // would show.
    writeFile ("kajo (oma).xml", userMoment ("<PARAM id=\"tone\" value=\"0.1\"/>"));
    writeFile ("kajo (oma)(2).xml", userMoment ("<PARAM id=\"tone\" value=\"0.2\"/>"));
    writeFile ("hiljaa.xml", "not xml at all"); // unreadable: replaced
    writeFile ("kirkas.xml", factoryMoment());  // an edited factory file: replaced

    manager.ensureFactoryMoments();

    EXPECT_EQ (read ("velmo (oma).xml"), userMoment());
    EXPECT_EQ (read ("kajo (oma)(3).xml"), userMoment ("<PARAM id=\"tone\" value=\"0.3\"/>"));
    EXPECT_EQ (read ("kajo (oma).xml"), userMoment ("<PARAM id=\"tone\" value=\"0.1\"/>"));
    EXPECT_EQ (read ("kajo (oma)(2).xml"), userMoment ("<PARAM id=\"tone\" value=\"0.2\"/>"));

    // The attribute shows that the factory file now stands under each name, whether the old file
    // was moved or replaced.
    for (auto name : { "velmo.xml", "kajo.xml", "hiljaa.xml", "kirkas.xml" })
        EXPECT_TRUE (parse (name)->hasAttribute ("momentTier")) << name;

    // An unreadable file and a factory file are replaced with no copy kept; only readable files
    // without the tier attribute are moved aside.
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
    // Creates the folders down to the level above, leaving the vendor folder's own path free for a
    // plain file. With a file there, no folder can be made below it.
    vendorFolder.getParentDirectory().createDirectory();
    ASSERT_TRUE (vendorFolder.replaceWithText ("in the way"));

    manager.ensureFactoryMoments();
    EXPECT_EQ (manager.getCurrentName(), "velmo");
    // No file could be written or read, so these values can only come from the compiled table.
    expectFactoryValues (host, "velmo");
    EXPECT_FALSE (presets().exists());

    // The version is current but "velmo" no longer parses.
    clearAll();
    // The current version keeps this start from installing, so the broken "velmo.xml" is not
    // replaced before it is loaded.
    writeFile (".factory_version", "15");
    writeFile ("mine.xml", userMoment());
    writeFile ("velmo.xml", "<Parameters momentTier=\"piano\"><PARAM");
    // Moves a parameter away from the 0.63 that "velmo" gives it, so the check below fails if the
    // start sets no values at all.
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
        // The user switched to below needs to pass through each folder on the way, so those above
        // get 0755. The presets folder gets 01777: anyone may create files in it, but the sticky
        // bit keeps them from renaming another owner's.
        for (auto f = folder; f != TestSupport::home().getParentDirectory().getParentDirectory(); f = f.getParentDirectory())
            chmod (f.getFullPathName().toRawUTF8(), f == folder ? 01777 : 0755);

        // Only the effective user id changes, so the process can return to root after the call.
        if (seteuid (65534) != 0)
            GTEST_SKIP() << "cannot drop privileges to make a move fail";
    }
    else
    {
        // Without write permission on the folder neither a rename nor a new file is possible, so
        // in this branch no other factory moment is written either.
        chmod (folder.getFullPathName().toRawUTF8(), 0555);
    }

    manager.ensureFactoryMoments();

    // The rights come back before any check, so the files can be read and TearDown can clear the
    // folder.
    if (root)
        ASSERT_EQ (seteuid (0), 0);
    else
        chmod (folder.getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ (read ("velmo.xml"), userMoment());
    // The move failed as a whole: the user's file is still under its old name and there is no copy
    // beside it.
    EXPECT_FALSE (folder.getChildFile ("velmo (oma).xml").exists());
    EXPECT_NE (read (".factory_version"), "15"); // a later start tries again
    EXPECT_EQ (manager.getCurrentName(), "velmo");
    expectFactoryValues (host, "velmo"); // the sound the name promises, not the user's

    // Checked for root alone, since only the sticky folder let the installer create the remaining
    // files. It shows that one blocked name does not stop the others.
    if (root)
    {
        EXPECT_TRUE (parse ("hiljaa.xml")->hasAttribute ("momentTier")); // the others were written
    }
}
