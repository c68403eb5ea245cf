#include "WindowScenes.h"

#include "GalleryCells.h"

#include "ui/editor/MomentStrip.h"

#include <iostream>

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

void loadMoment (EditorDriver& d, const juce::String& name)
{
    d.processor.presetManager->loadPreset (name);
    if (auto* strip = dynamic_cast<MomentStrip*> (d.find ("momentStrip")))
        strip->refresh();
}

int writeWindowScenes (const WindowSceneOptions& options)
{
    const auto folder = options.out.getChildFile ("windows");
    if (! folder.createDirectory())
    {
        std::cerr << "velmo-gallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int written = 0;
    for (const auto& scene : windowScenes())
    {
        if (scene.noArt != options.noArt || scene.noPianoSprite != options.noPianoSprite || (! options.only.isEmpty() && ! options.only.contains (scene.name)))
            continue;

        EditorDriver driver (options.library, scene.width > 0 ? scene.width : options.width, scene.firstLaunch);
        if (! driver.libraryLoaded())
        {
            std::cerr << "velmo-gallery: the library in " << options.library.getFullPathName() << " did not load\n";
            return 1;
        }

        if (! scene.firstLaunch)
            driver.settle();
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
        if (auto* object = description.getDynamicObject())
        {
            object->setProperty ("scene", scene.name);
            object->setProperty ("shows", scene.shows);
            object->setProperty ("scale", options.scale);
        }

        const auto image = driver.snapshot (static_cast<float> (options.scale));
        if (! writePng (image, folder.getChildFile (scene.name + ".png"))
            || ! folder.getChildFile (scene.name + ".json").replaceWithText (juce::JSON::toString (description) + "\n"))
            return 1;

        std::cout << "velmo-gallery: windows/" << scene.name << ".png " << image.getWidth() << " x " << image.getHeight();
        if (! driver.missingNames().isEmpty())
            std::cout << " (not there yet: " << driver.missingNames().joinIntoString (", ") << ")";
        std::cout << "\n";
        ++written;
    }

    if (written == 0)
    {
        std::cerr << "velmo-gallery: no window scene matches\n";
        return 2;
    }
    return 0;
}
