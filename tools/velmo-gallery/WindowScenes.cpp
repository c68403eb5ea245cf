/*
 * Gathers the scenes of all the scene sources, draws the chosen ones and writes each as a picture
 * with a JSON description. Every scene gets an editor of its own, which is settled, brought to its
 * state and settled again unless the scene asks otherwise; the description and the snapshot are
 * then taken from that one state. With the repeat option a second round compares new drawings with
 * the files of the first and stops at the first difference.
 */
#include "WindowScenes.h"

#include "GalleryCells.h"

#include "ui/editor/MomentStrip.h"

#include <iostream>
#include <optional>

// The list order is the drawing order and the order of the console lines. Each call builds the
// scenes anew, so the two rounds of writeWindowScenes share no scene objects.
std::vector<WindowScene> windowScenes()
{
    // One line per interface issue.
    const std::vector<std::vector<WindowScene> (*)()> sources {
        editorFaceScenes,
        topStripScenes,
        libraryBannerScenes,
        faceInstrumentScenes,
        momentLayoutScenes,
        overlayScenes,
        workbenchScenes,
        responseScenes,
        finishScenes,
        settingsScenes,
    };

    std::vector<WindowScene> scenes;
    for (auto* source : sources)
        for (auto& scene : source())
            scenes.push_back (std::move (scene));
    return scenes;
}

// The load comes first so that the strip refreshes from the new moment; without a strip the moment
// is loaded all the same.
void loadMoment (EditorDriver& d, const juce::String& name)
{
    d.processor.presetManager->loadPreset (name);
    if (auto* strip = dynamic_cast<MomentStrip*> (d.find ("momentStrip")))
        strip->refresh();
}

namespace
{
    struct DrawnScene
    {
        juce::Image image;
        juce::String description; // the scene's JSON
        // Reported on the console only: a missing name does not fail the run.
        juce::StringArray missing;
    };

    // A fresh editor brought to the scene, settled and drawn; nothing when the library did not load.
    std::optional<DrawnScene> drawScene (const WindowScene& scene, const WindowSceneOptions& options)
    {
        // A scene's own width wins over the option; 0 or less falls back to it.
        EditorDriver driver (options.library, scene.width > 0 ? scene.width : options.width, scene.firstLaunch);
        if (! driver.libraryLoaded())
            return std::nullopt;

        // Settling first gives `reach` a resting face to start from.
        if (! scene.firstLaunch)
            driver.settle();
        // The check matters because calling an empty std::function throws; a scene without one
        // shows the settled editor.
        if (scene.reach)
            scene.reach (driver);
        // A first launch's scene has moved the clock itself.
        if (! scene.firstLaunch)
        {
            if (scene.settleAfter)
                driver.settle();
            else
                driver.runTimers();
        }

        auto description = driver.describe();
        // The pointer refers to the object inside the description, so these properties end up in
        // the JSON written below.
        if (auto* object = description.getDynamicObject())
        {
            object->setProperty ("scene", scene.name);
            object->setProperty ("shows", scene.shows);
            object->setProperty ("scale", options.scale);
        }
        return DrawnScene { driver.snapshot (static_cast<float> (options.scale)), juce::JSON::toString (description) + "\n",
                            driver.missingNames() };
    }

    // Whether a scene drawn again matches the files its first drawing wrote, byte for byte.
    bool matchesWrittenFiles (const DrawnScene& drawn, const juce::File& png, const juce::File& json)
    {
        // The text was written with the file's own line endings.
        const auto lines = [] (const juce::String& text) { return text.replace ("\r\n", "\n"); };
        // The new picture is encoded in memory and compared as PNG bytes. A failed encoding or an
        // unreadable file counts as a difference, not as a match.
        juce::MemoryOutputStream encoded;
        juce::MemoryBlock written;
        return juce::PNGImageFormat().writeImageToStream (drawn.image, encoded) && png.loadFileAsData (written)
               && encoded.getMemoryBlock() == written && lines (json.loadFileAsString()) == lines (drawn.description);
    }

    // The art flags must be equal, not merely allowed: a plain run skips the no-art scenes, and a
    // no-art run draws nothing else. Naming a scene in `only` does not override this.
    bool chosen (const WindowScene& scene, const WindowSceneOptions& options)
    {
        return scene.noArt == options.noArt && scene.noPianoSprite == options.noPianoSprite
               && (options.only.isEmpty() || options.only.contains (scene.name));
    }
}

int writeWindowScenes (const WindowSceneOptions& options)
{
    const auto folder = options.out.getChildFile ("windows");
    if (! folder.createDirectory())
    {
        std::cerr << "velmo-gallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The second round (with `twice`) draws every scene again after all the others and compares.
    int written = 0;
    // For scenes A, B and C the order is A B C A B C, so a change that C leaves behind can show in
    // the second A.
    for (int round = 0; round < (options.twice ? 2 : 1); ++round)
        for (const auto& scene : windowScenes())
        {
            if (! chosen (scene, options))
                continue;

            const auto drawn = drawScene (scene, options);
            if (! drawn.has_value())
            {
                std::cerr << "velmo-gallery: the library in " << options.library.getFullPathName() << " did not load\n";
                return 1;
            }

            const auto png = folder.getChildFile (scene.name + ".png"), json = folder.getChildFile (scene.name + ".json");
            if (round > 0)
            {
                // A match writes nothing and is not counted.
                if (matchesWrittenFiles (*drawn, png, json))
                    continue;
                // The second drawing beside the first, to be compared.
                const auto again = folder.getChildFile (scene.name + ".again.png");
                writePng (drawn->image, again);
                folder.getChildFile (scene.name + ".again.json").replaceWithText (drawn->description);
                std::cerr << "velmo-gallery: windows/" << scene.name << " differs when drawn again (" << again.getFileName() << ")\n";
                return 1;
            }

            // The JSON is written only after its picture succeeded; either failure ends the run.
            if (! writePng (drawn->image, png) || ! json.replaceWithText (drawn->description))
                return 1;

            std::cout << "velmo-gallery: windows/" << scene.name << ".png " << drawn->image.getWidth() << " x " << drawn->image.getHeight();
            if (! drawn->missing.isEmpty())
                std::cout << " (not there yet: " << drawn->missing.joinIntoString (", ") << ")";
            std::cout << "\n";
            ++written;
        }

    // Zero means that the filters let no scene through; code 2 keeps that apart from the failures
    // above, which return 1.
    if (written == 0)
    {
        std::cerr << "velmo-gallery: no window scene matches\n";
        return 2;
    }
    return 0;
}
