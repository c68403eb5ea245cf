/*
 * Runs the gallery tool as a child process and checks what it leaves on disk: which pictures
 * exist, their pixel sizes, the JSON beside them, and whether separate runs agree byte for byte.
 * The tests start the tool through runGallery, which fixes the environment, and each writes into
 * fresh folders of its own. The pictures are then compared with sizes written out here or with
 * their twins from another run. An exit code of 0 means the pictures were drawn, and 2 means the
 * arguments were refused.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Runs the gallery without a display. Under the sanitizers every block the process takes from
    // the allocator, however large, comes filled with `freshMemory`: a picture that reads a pixel
    // nothing wrote then differs between two runs given different bytes.
    int runGallery (juce::StringArray arguments, juce::String* output = nullptr, int freshMemory = 0xbe)
    {
        // The sanitizer by default fills only the start of a large block, and a picture's pixels
        // take far more than that, so the limit is raised to the largest int.
        constexpr int wholeBlocks = std::numeric_limits<int>::max();
        juce::StringArray sanitizer;
        // Options already set in the environment are kept. The two fill options go after them,
        // because the sanitizer takes the last value when an option is given twice.
        sanitizer.addTokens (juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}), ":", {});
        sanitizer.removeEmptyStrings();
        // The byte is written in decimal: the default 0xbe becomes "malloc_fill_byte=190".
        sanitizer.addArray ({ "malloc_fill_byte=" + juce::String (freshMemory), "max_malloc_fill_size=" + juce::String (wholeBlocks) });
        // Each insert at 0 pushes the earlier ones back, so the command reads from the bottom up:
        // env -u DISPLAY ASAN_OPTIONS=... tool, then the caller's arguments. Here "-u" must stay
        // directly before "DISPLAY", since env removes the variable named after it. The array came
        // in by value, so the caller's copy is unchanged.
        arguments.insert (0, VELMO_GALLERY_TOOL);
        arguments.insert (0, "ASAN_OPTIONS=" + sanitizer.joinIntoString (":"));
        arguments.insert (0, "DISPLAY");
        arguments.insert (0, "-u");
        arguments.insert (0, "env");
        return TestSupport::run (arguments, output);
    }

    // The names the manifest has to list at the least. A cell that is renamed or dropped fails the
    // check, while a newly added one passes without an entry here.
    juce::StringArray expectedCells()
    {
        juce::StringArray names;
        for (auto state : { "normal", "highlighted", "down" })
            names.add (juce::String ("button.plain.") + state);
        for (auto state : { "normal", "highlighted", "on" })
            names.add (juce::String ("button.editorial.") + state);
        names.addArray ({ "toggle.off", "toggle.on", "fader.master.m60to6", "fader.master.zero-to-one", "fader.master.pressed",
                          "menu.card", "tooltip.short", "tooltip.wrapped", "resizer.normal", "resizer.hover", "resizer.drag",
                          "valuelabel.normal", "valuelabel.disabled", "icon.next.12.rot90", "grain.140x140", "rule.100",
                          "rule.300", "frosted.before", "frosted.after", "ink.dashed", "ink.box.round", "ink.box.square" });
        // Three icons in three sizes make nine names, from "icon.prev.10" to "icon.close.24". The
        // rotated icon is listed by hand above, as it does not fit this pattern.
        for (auto icon : { "prev", "next", "close" })
            for (auto size : { "10", "12", "24" })
                names.add (juce::String ("icon.") + icon + "." + size);
        for (auto state : { "param", "list", "hover-left", "hover-right", "empty" })
            names.add (juce::String ("stepper.") + state);
        for (auto state : { "collapsed", "expanded", "expanded-caption", "compact-stepper", "compact-norule" })
            names.add (juce::String ("modulerow.") + state);
        for (auto state : { "field", "nofield", "small" })
            names.add (juce::String ("dialog.") + state);
        for (auto state : { "levels-0.5-1.0", "level-0", "load-0.69", "load-0.7", "load-1.0", "load-12", "mpe-on", "mpe-off",
                            "chord", "narrow" })
            names.add (juce::String ("statusbar.") + state);
        for (auto state : { "rest", "c4-held", "fading-0.5", "hover" })
            names.add (juce::String ("keyboard.") + state);
        for (auto state : { "defaults", "decay-hover", "release-drag", "range-ends", "range-starts", "narrow" })
            names.add (juce::String ("envelope.") + state);
        for (auto state : { "defaults", "straight", "lift", "hold-back", "hover", "drag" })
            names.add (juce::String ("velocity.") + state);
        return names;
    }

    juce::Rectangle<int> pngSize (const juce::File& file)
    {
        // A file that is missing or cannot be decoded gives a null image with empty bounds, so it
        // fails the comparison with any real size and needs no check of its own.
        return juce::ImageFileFormat::loadFrom (file).getBounds();
    }
}

TEST (VelmoGallery, WritesEveryCellTheSameWayTwiceWithoutADisplay)
{
    const auto first = TestSupport::freshFolder ("gallery-1");
    const auto second = TestSupport::freshFolder ("gallery-2");
    const auto noArt = TestSupport::freshFolder ("gallery-no-art");
    juce::String output;
    // These have to stop the test on failure, because everything below reads the folders they
    // fill.
    ASSERT_EQ (runGallery ({ "--out", first.getFullPathName() }, &output), 0) << output;
    ASSERT_EQ (runGallery ({ "--out", second.getFullPathName() }), 0);
    ASSERT_EQ (runGallery ({ "--out", noArt.getFullPathName(), "--no-art" }), 0);

    for (auto sheet : { "ink.png", "look.png", "primitives.png", "sizes.png", "composites.png", "curves.png" })
        EXPECT_TRUE (first.getChildFile (sheet).existsAsFile()) << sheet;

    // Parsing a missing or broken file gives a var that is not an array. The assertion then ends
    // the test before getArray() returns null and is dereferenced.
    const auto manifest = juce::JSON::parse (first.getChildFile ("manifest.json"));
    ASSERT_TRUE (manifest.isArray());
    juce::StringArray listed;
    for (const auto& entry : *manifest.getArray())
    {
        listed.add (entry["name"].toString());
        // The manifest gives the path relative to the output folder, and the size it states must
        // be the size of the picture itself.
        const auto file = first.getChildFile (entry["file"].toString());
        EXPECT_EQ (pngSize (file), juce::Rectangle<int> (0, 0, entry["width"], entry["height"])) << file.getFullPathName();
    }
    for (const auto& name : expectedCells())
        EXPECT_TRUE (listed.contains (name)) << name;

    // Byte for byte the same, run after run.
    juce::Array<juce::File> files;
    // The search goes into subfolders, so the sheets, the manifest and the pictures under "cells"
    // are all compared.
    first.findChildFiles (files, juce::File::findFiles, true);
    // Guards the loop below, which would pass without comparing anything if the list were empty.
    // Besides one picture per cell there are the sheets and the manifest, hence strictly more.
    EXPECT_GT (files.size(), expectedCells().size());
    for (const auto& file : files)
    {
        // The twin is found by its path relative to the first folder. If the second run did not
        // write it, the comparison is false and the test fails.
        const auto twin = second.getChildFile (file.getRelativePathFrom (first));
        EXPECT_TRUE (file.hasIdenticalContentTo (twin)) << file.getRelativePathFrom (first);
    }

    // Without the images the art cells change and the hand-drawn ones stay.
    const auto cell = [] (const juce::File& folder, const char* name) { return folder.getChildFile ("cells/" + juce::String (name) + ".png"); };
    // Two ornaments, "sigil.kirkas" and "box.lit.432", have a cell in both lists: the ".art" one
    // must change without the images, and the ".fallback" one must not. The icon and the fader
    // show that cells without such a suffix can depend on the images too.
    for (auto name : { "icon.prev.24", "fader.master.m60to6", "sigil.kirkas.art", "box.lit.432.art", "piano.art" })
        EXPECT_FALSE (cell (first, name).hasIdenticalContentTo (cell (noArt, name))) << name;
    for (auto name : { "ink.dashed", "sigil.kirkas.fallback", "box.lit.432.fallback", "underline.idle.120.fallback" })
        EXPECT_TRUE (cell (first, name).hasIdenticalContentTo (cell (noArt, name))) << name;
}

TEST (VelmoGallery, DrawsAtTwiceTheScale)
{
    const auto folder = TestSupport::freshFolder ("gallery-2x");
    ASSERT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--scale", "2" }), 0);
    // The size is in pixels, so a cell of 120 by 30 comes out as 240 by 60 at scale 2, and one of
    // 24 by 24 as 48 by 48.
    EXPECT_EQ (pngSize (folder.getChildFile ("cells/button.plain.normal.png")), juce::Rectangle<int> (0, 0, 240, 60));
    EXPECT_EQ (pngSize (folder.getChildFile ("cells/resizer.drag.png")), juce::Rectangle<int> (0, 0, 48, 48));

    // A scale of 3 and an unknown option are both refused. The code must be exactly 2, not just
    // any failure.
    EXPECT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--scale", "3" }), 2);
    EXPECT_EQ (runGallery ({ "--bogus" }), 2);
}

TEST (VelmoGallery, DrawsEveryStateOfTheBoundControls)
{
    const auto folder = TestSupport::freshFolder ("gallery-controls");
    juce::String output;
    // The artwork is left out here, which does not matter to the checks below: they look at sizes
    // and not at pixels.
    ASSERT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--no-art" }, &output), 0) << output;
    EXPECT_TRUE (folder.getChildFile ("controls.png").existsAsFile());

    // One control's cells, which share a size. Prefix and state are joined as they stand to make
    // the file name, so the prefix carries its own trailing dot: "knob." and "idle" give
    // cells/knob.idle.png.
    struct Group
    {
        juce::String prefix;
        juce::StringArray states;
        juce::Rectangle<int> size;
    };
    const Group groups[] = {
        // clang-format off
        { "knob.", { "idle", "hover", "pressed", "dragging", "inactive", "reveal-0.3", "reveal-0.5", "learned", "bipolar-0.25",
                     "bipolar-0.75", "editor" }, { 0, 0, 100, 136 } },
        { "fillslider.face.", { "lit-0", "lit-0.25", "lit-0.7", "lit-1", "muted", "bipolar-0.5", "bipolar-1", "dragging", "hover",
                                "mode-0", "mode-1", "mode-2", "reveal-0.3" }, { 0, 0, 432, 72 } },
        // clang-format on
        { "fillslider.row.", { "lit", "unlit", "dragging" }, { 0, 0, 300, 26 } },
    };
    for (const auto& group : groups)
        for (const auto& state : group.states)
        {
            const auto file = folder.getChildFile ("cells/" + group.prefix + state + ".png");
            EXPECT_EQ (pngSize (file), group.size) << file.getFileName();
        }
}

TEST (VelmoGallery, WritesTheWindowScenesTheSameWayTwice)
{
    const auto library = TestSupport::sharedLibrary ("mini").getFullPathName();
    const auto first = TestSupport::freshFolder ("windows-1");
    const auto second = TestSupport::freshFolder ("windows-2");
    juce::String output;
    // This run's fresh memory is filled with 0x00 and the second run's with 0xff. Under the
    // sanitizers a byte that is read before it is written therefore differs between the two.
    ASSERT_EQ (runGallery ({ "--out", first.getFullPathName(), "--windows", "--library", library }, &output, 0x00), 0) << output;
    // The second run draws one scene of each kind (every scene takes seconds under the sanitizers).
    // A door window drawn alone is the first window its process opens, one in the full run comes
    // after a dozen others: both show the hint of a window's first openings all the same.
    juce::StringArray again { "--out", second.getFullPathName(), "--windows", "--library", library };
    // Each scene takes a "--scene" of its own. There are twelve, and each leaves a picture and a
    // JSON file, which makes the 24 files counted below; a change to this list has to change that
    // number.
    for (const auto* scene : { "face", "face-1814", "strip-hiljaa", "top-strip-fader-readout", "banner-downloading-42",
                               "face-fader-overhead-drag", "face-reveal-0.3", "face-usva", "splash-1500", "drawer",
                               "dialog-rename", "window-finish" })
        again.addArray ({ "--scene", scene });
    ASSERT_EQ (runGallery (again, &output, 0xff), 0) << output;

    // Sizes are in pixels at scale 1. The other widths keep the proportions of 1134 by 680: 907 *
    // 680 / 1134 is 543.9, hence 544, and 1814 gives 1087.8, hence 1088.
    const std::pair<const char*, juce::Rectangle<int>> scenes[] = {
        { "face", { 0, 0, 1134, 680 } },
        { "face-keys-hidden", { 0, 0, 1134, 680 } },
        { "face-907", { 0, 0, 907, 544 } },
        { "face-1814", { 0, 0, 1814, 1088 } },
        { "face-hiljaa-revealed", { 0, 0, 1134, 680 } },
        { "readout-tone-hover", { 0, 0, 1134, 680 } },
        { "banner-missing", { 0, 0, 1134, 680 } },
        { "banner-missing-note", { 0, 0, 1134, 680 } },
        { "banner-loading-13", { 0, 0, 1134, 680 } },
        { "banner-contacting", { 0, 0, 1134, 680 } },
        { "banner-downloading-42", { 0, 0, 1134, 680 } },
        { "banner-cannot-write", { 0, 0, 1134, 680 } },
        { "banner-damaged", { 0, 0, 1134, 680 } },
        { "banner-paused", { 0, 0, 1134, 680 } },
        { "banner-connection-lost", { 0, 0, 1134, 680 } },
        { "banner-update", { 0, 0, 1134, 680 } },
        { "banner-ready-downloading", { 0, 0, 1134, 680 } },
        { "banner-missing-keys-hidden", { 0, 0, 1134, 680 } },
        { "strip-hiljaa", { 0, 0, 1134, 680 } },
        { "strip-long-name", { 0, 0, 1134, 680 } },
        { "top-strip-fader-readout", { 0, 0, 1134, 680 } },
        { "status-chord-am7", { 0, 0, 1134, 680 } },
        { "status-tuning-just-eb", { 0, 0, 1134, 680 } },
        { "face-usva", { 0, 0, 1134, 680 } },
        { "face-kajo", { 0, 0, 1134, 680 } },
        { "face-unohdus", { 0, 0, 1134, 680 } },
        { "face-iltarusko", { 0, 0, 1134, 680 } },
        { "face-sade", { 0, 0, 1134, 680 } },
        { "face-lumi", { 0, 0, 1134, 680 } },
        { "splash-0450", { 0, 0, 1134, 680 } },
        { "splash-1500", { 0, 0, 1134, 680 } },
        { "splash-4100", { 0, 0, 1134, 680 } },
        { "splash-letters", { 0, 0, 1134, 680 } },
    };
    const auto windows = first.getChildFile ("windows");

    // The top strip's zones in design units, as scripts find them.
    const auto face = juce::JSON::parse (windows.getChildFile ("face.json"));
    // Each box is x, y, width and height. The fader ends at 26 + 28 = 54 while the meter starts at
    // 53, so the two overlap by one unit. The moment frame keeps 12 units to its arrows on both
    // sides: 482 + 28 + 12 = 522 and 522 + 90 + 12 = 624.
    const std::pair<const char*, juce::Rectangle<int>> zones[] = {
        { "masterOut.fader", { 902, 26, 123, 28 } },
        { "masterOut.meter", { 902, 53, 123, 9 } },
        { "masterOut.undo", { 1043, 33, 28, 28 } },
        { "masterOut.redo", { 1074, 33, 28, 28 } },
        { "momentStrip.prev", { 482, 38, 28, 35 } },
        { "momentStrip.frame", { 522, 38, 90, 35 } },
        { "momentStrip.next", { 624, 38, 28, 35 } },
    };
    for (const auto& [zone, bounds] : zones)
    {
        // The result is null if the zone is missing or is no array. Both assertions have to come
        // before the four elements are read.
        const auto* box = face["hitAreas"][zone].getArray();
        ASSERT_NE (box, nullptr) << zone;
        ASSERT_EQ (box->size(), 4) << zone;
        EXPECT_EQ (juce::Rectangle<int> ((*box)[0], (*box)[1], (*box)[2], (*box)[3]), bounds) << zone;
    }
    for (const auto& [scene, size] : scenes)
    {
        EXPECT_EQ (pngSize (windows.getChildFile (juce::String (scene) + ".png")), size) << scene;
        // The JSON beside each picture bears the scene's name and must agree with it on the
        // window's width.
        const auto json = juce::JSON::parse (windows.getChildFile (juce::String (scene) + ".json"));
        EXPECT_EQ (json["scene"].toString(), scene);
        EXPECT_EQ (static_cast<int> (json["editorWidth"]), size.getWidth()) << scene;
        EXPECT_TRUE (json["components"].isObject()) << scene;
        if (juce::String (scene).startsWith ("banner-"))
        {
            const auto banner = json["components"]["libraryBanner"];
            // With the keys hidden the banner sits 65 lower, 513 + 65 = 578, while its left edge
            // and its size stay the same.
            const auto top = juce::String (scene).endsWith ("keys-hidden") ? 578 : 513;
            // Has to stop the test, since a var that holds no array must not be indexed.
            ASSERT_TRUE (banner.isArray()) << scene;
            EXPECT_EQ (juce::Rectangle<int> (banner[0], banner[1], banner[2], banner[3]), juce::Rectangle<int> (32, top, 592, 40)) << scene;
        }
    }
    EXPECT_FALSE (windows.getChildFile ("face-fallbacks.png").exists()); // drawn only without the artwork

    juce::Array<juce::File> files;
    windows.findChildFiles (files, juce::File::findFiles, false);
    // Two files for each scene in the table: its 33 scenes ask for at least 66.
    EXPECT_GE (files.size(), 2 * static_cast<int> (std::size (scenes))); // and the other issues' scenes
    juce::Array<juce::File> secondFiles;
    second.getChildFile ("windows").findChildFiles (secondFiles, juce::File::findFiles, false);
    // An exact count, so the second run must draw the scenes it was asked for and no others.
    EXPECT_EQ (secondFiles.size(), 24);
    // Goes through the second run's files, because that run drew only part of the first one's
    // scenes. Each of them must have an equal file of the same name in the first folder.
    for (const auto& file : secondFiles)
        EXPECT_TRUE (file.hasIdenticalContentTo (windows.getChildFile (file.getFileName()))) << file.getFileName();
}

// The same files run after run at twice the scale too, where the window's edges fall on parts of
// pixels: each scene drawn twice in one process (the second time after the others, which leave
// other bytes behind) and once more in a process whose fresh memory holds other bytes.
TEST (VelmoGallery, DrawsTheSameWindowPicturesInOneProcessAndInTheNext)
{
    const auto library = TestSupport::sharedLibrary ("mini").getFullPathName();
    const auto first = TestSupport::freshFolder ("windows-again-1");
    const auto second = TestSupport::freshFolder ("windows-again-2");
    const juce::StringArray scenes { "face-usva", "face-907", "drawer-many" };
    // Both runs get their arguments from here, so they differ only in the output folder, in
    // "--twice" and in the byte that fills fresh memory.
    const auto arguments = [&] (const juce::File& out) {
        juce::StringArray a { "--out", out.getFullPathName(), "--windows", "--scale", "2", "--library", library };
        for (const auto& scene : scenes)
            a.addArray ({ "--scene", scene });
        return a;
    };

    juce::String output;
    auto twice = arguments (first);
    // Added to the first run only, so a process that draws each scene twice is held against one
    // that draws it once.
    twice.add ("--twice");
    ASSERT_EQ (runGallery (twice, &output, 0x00), 0) << output;
    ASSERT_EQ (runGallery (arguments (second), &output, 0xff), 0) << output;
    for (const auto& scene : scenes)
        for (const auto* type : { ".png", ".json" })
        {
            const auto name = "windows/" + scene + type;
            EXPECT_TRUE (first.getChildFile (name).hasIdenticalContentTo (second.getChildFile (name))) << name;
        }

    EXPECT_EQ (runGallery ({ "--out", first.getFullPathName(), "--twice" }), 2); // only with --windows
}

TEST (VelmoGallery, WritesWindowScenesAtTwiceTheScaleAndWithoutTheArtwork)
{
    const auto folder = TestSupport::freshFolder ("windows-2x");
    juce::String output;
    ASSERT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--windows", "--scale", "2", "--scene", "face-907" }, &output), 0) << output;
    // 907 by 544 at scale 2 has the same pixel size as the 1814 wide window at scale 1.
    EXPECT_EQ (pngSize (folder.getChildFile ("windows/face-907.png")), juce::Rectangle<int> (0, 0, 1814, 1088));

    // Uses the same folder again. The run above was asked for "face-907" alone, so a face.png
    // found below could only be wrong: without the artwork the scene is written as
    // face-fallbacks.png. Here "--width" makes the window itself 1814 wide, with the scale left
    // alone.
    ASSERT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--windows", "--no-art", "--width", "1814" }, &output), 0) << output;
    EXPECT_EQ (pngSize (folder.getChildFile ("windows/face-fallbacks.png")), juce::Rectangle<int> (0, 0, 1814, 1088));
    EXPECT_FALSE (folder.getChildFile ("windows/face.png").exists());

    // Three more refusals: a width the tool does not take, an unknown scene, and a library folder
    // that does not exist. The last is a child of this test's own folder that nothing creates.
    EXPECT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--windows", "--width", "1000" }), 2);
    EXPECT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--windows", "--scene", "no-such-scene" }), 2);
    EXPECT_EQ (runGallery ({ "--out", folder.getFullPathName(), "--windows", "--library", folder.getChildFile ("nowhere").getFullPathName() }), 2);
}
