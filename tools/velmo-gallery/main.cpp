// velmo-gallery: draws the interface's looks into PNG files without a display, so that they can
// be looked at and compared; with --live it opens them in a window instead.

#include "GalleryCells.h"
#include "LiveComposites.h"
#include "LiveControls.h"
#include "LiveGallery.h"
#include "WindowScenes.h"

#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

#include "tests/FreshHome.h"

#include <cstring>
#include <iostream>

namespace
{
    // The embedded artwork without the side view of the piano (sprite 20): the mic blend falls
    // back to the piano seen from above.
    const char* findAllButPianoSprite (const char* name, int& size)
    {
        // Cleared before the early return, so a caller that gets nullptr also finds a size of 0
        // instead of its old value.
        size = 0;
        if (std::strcmp (name, spriteResourceName (20)) == 0)
            return nullptr;
        return findEmbeddedResource (name, size);
    }

    // Left unscoped so that the values convert to int: writeGallery and main return them directly
    // as the process's exit code.
    enum ExitCode
    {
        exitOk = 0,
        exitFailed = 1,  // a file could not be written, or a repaint was not served from the caches
        exitBadInput = 2 // bad arguments
    };

    // The widths and action names spelled out here are checked in main against EditorDriver's
    // constants and the three action lists, so a change there needs one here too.
    const char* const usage =
        "usage: velmo-gallery --out DIR [--scale 1|2] [--no-art]\n"
        "       velmo-gallery --out DIR --windows [--scale 1|2] [--width 907|1134|1814] [--library DIR]\n"
        "                     [--scene NAME]... [--no-art | --no-piano-sprite] [--twice]\n"
        "       velmo-gallery --live [--seconds N] [--action open-menu|show-tooltip] [--no-art]\n"
        "       velmo-gallery --live [--seconds N] --action controls|knob-menu|knob-editor|knob-focus [--no-art]\n"
        "       velmo-gallery --live [--seconds N] --action composites|row-expanded|dialog-open|keys [--no-art]\n"
        "  --out DIR      write the sheets, cells/<name>.png and manifest.json into DIR\n"
        "  --scale N      pixels per design unit (1 or 2; default 1)\n"
        "  --no-art       draw as if no image were embedded: every hand-drawn fallback shows\n"
        "  --no-piano-sprite  the artwork without the piano's side view: only the scenes made for it\n"
        "  --windows      the whole editor on a real processor, offscreen: every window scene as\n"
        "                 windows/<scene>.png and windows/<scene>.json (design-unit bounds of the named\n"
        "                 components and hit areas); with --no-art only the scenes made for it\n"
        "  --width N      the editor's width for scenes that do not set their own (default 1134)\n"
        "  --library DIR  the sample library each scene's processor loads first\n"
        "  --scene NAME   only this scene (repeatable)\n"
        "  --twice        draw the scenes again after all of them; fail when one differs from its files\n"
        "  --live         open a window with the controls (needs a display)\n"
        "  --seconds N    how long the window stays open (default 10)\n"
        "  --action A     open-menu or show-tooltip, one second after the window opens; or the knobs and\n"
        "                 fill sliders of a real processor: idle (controls), a knob's context menu after a\n"
        "                 right-click, its value editor after a double-click, its keyboard focus; or the\n"
        "                 composite controls: idle (composites), a module row expanded by a click on its\n"
        "                 chevron, the dialog opened by a click, keys held and fading\n";

    // Works in two passes over the same content. The first renders and writes each cell and each
    // sheet, which also fills the ink and sprite caches; the second redraws the sheets and
    // compares the cache counters. The manifest comes last, so a run that fails earlier leaves its
    // PNG files behind without a manifest written for them. Returns exitOk or exitFailed.
    int writeGallery (const juce::File& folder, int scale)
    {
        const auto cellFolder = folder.getChildFile ("cells");
        // createDirectory also makes missing parents, so this creates the output folder itself; a
        // directory that already exists counts as success.
        if (! cellFolder.createDirectory())
        {
            std::cerr << "velmo-gallery: cannot create " << cellFolder.getFullPathName() << "\n";
            return exitFailed;
        }

        GalleryContent content;
        juce::Array<juce::var> manifest;
        for (const auto& sheet : content.sheets())
        {
            for (const auto& cell : sheet.cells)
            {
                const auto image = renderCell (cell, scale);
                // The same relative path names the file on disk and in the manifest, so the
                // manifest still holds when the folder is moved. Cell names must be unique: two
                // cells called "knob" would both be written to cells/knob.png.
                const auto file = "cells/" + cell.name + ".png";
                if (! writePng (image, folder.getChildFile (file)))
                    return exitFailed;

                auto entry = std::make_unique<juce::DynamicObject>();
                entry->setProperty ("name", cell.name);
                entry->setProperty ("file", file);
                // The size is read from the rendered image, so the manifest gives the pixels of
                // the file and not design units.
                entry->setProperty ("width", image.getWidth());
                entry->setProperty ("height", image.getHeight());
                entry->setProperty ("sheet", sheet.file);
                entry->setProperty ("shows", cell.shows);
                // The var takes a counted reference to the object, so the unique_ptr has to let go
                // of it here; otherwise both would delete it.
                manifest.add (juce::var (entry.release()));
            }
            if (! writePng (renderSheet (sheet, scale), folder.getChildFile (sheet.file)))
                return exitFailed;
        }

        // A repaint draws from the caches alone: no stroke rendered, no sheet decoded.
        const auto inkBefore = getInkCacheStats().renders;
        const auto decodesBefore = getSpriteCacheStats().decodes;
        // The images are thrown away, because what matters is their effect on the counters. Since
        // this pass starts again at the first sheet after the last one was drawn, a cache entry
        // pushed out by a later sheet would show up as a new render or decode.
        for (const auto& sheet : content.sheets())
            renderSheet (sheet, scale);
        // The counters are compared with their values from before the second pass, not with zero,
        // as the first pass counts too. With 120 renders before and 123 after, the message reports
        // 3 strokes and the run fails.
        if (getInkCacheStats().renders != inkBefore || getSpriteCacheStats().decodes != decodesBefore)
        {
            std::cerr << "velmo-gallery: a repaint rendered " << getInkCacheStats().renders - inkBefore << " strokes and decoded "
                      << getSpriteCacheStats().decodes - decodesBefore << " sheets\n";
            return exitFailed;
        }

        if (! folder.getChildFile ("manifest.json").replaceWithText (juce::JSON::toString (juce::var (manifest)) + "\n"))
            return exitFailed;

        std::cout << "velmo-gallery: " << manifest.size() << " cells, " << content.sheets().size() << " sheets at scale " << scale
                  << " in " << folder.getFullPathName() << " (" << getInkCacheStats().renders << " strokes rendered, "
                  << getSpriteCacheStats().decodes << " sheets decoded)\n";
        return exitOk;
    }
}

// Reads the arguments, checks them together, then runs one of five modes: the window scenes, the
// offscreen gallery or one of three live windows. The temporary home is made after the last early
// return for bad arguments, so none of those returns leaves one behind.
int main (int argc, char** argv)
{
    juce::StringArray args;
    // Decoded as UTF-8 so that folder and scene names with characters beyond ASCII keep their
    // spelling.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::File out;
    int scale = 1, seconds = 10;
    bool live = false, windows = false, noArt = false, noPianoSprite = false, twice = false;
    juce::String action;
    juce::File library;
    juce::StringArray scenes;
    int width = EditorDriver::designWidth;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // An option at the very end has no value, so it matches none of the branches that need one
        // and reaches the final else: a lone "--out" prints the usage and exits with 2.
        const auto hasValue = i + 1 < args.size();
        // A relative path is resolved against the working directory, while getChildFile takes an
        // absolute one as it is.
        if (a == "--out" && hasValue)
            out = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--scale" && hasValue)
            scale = args[++i].getIntValue();
        else if (a == "--seconds" && hasValue)
            seconds = args[++i].getIntValue();
        else if (a == "--action" && hasValue)
            action = args[++i];
        else if (a == "--width" && hasValue)
            width = args[++i].getIntValue();
        else if (a == "--library" && hasValue)
            library = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--scene" && hasValue)
            scenes.add (args[++i]);
        else if (a == "--live")
            live = true;
        else if (a == "--windows")
            windows = true;
        else if (a == "--twice")
            twice = true;
        else if (a == "--no-art")
        {
            noArt = true;
            // Installed while parsing, before any mode draws, so that no artwork is fetched
            // through the normal lookup first. The noArt flag itself goes to the window scenes
            // alone; the other modes notice just the changed lookup.
            setResourceLookup (&findNoResource);
        }
        else if (a == "--no-piano-sprite")
        {
            noPianoSprite = true;
            setResourceLookup (&findAllButPianoSprite);
        }
        else
        {
            // Parsing stops here, so "--help" prints the usage and exits with 0 without the checks
            // on values read before it.
            std::cerr << (a == "--help" ? "" : "velmo-gallery: unknown or incomplete argument " + a + "\n") << usage;
            return a == "--help" ? exitOk : exitBadInput;
        }
    }

    // These lists decide both which actions are accepted and which live window runs them. A new
    // action must be added to one of them, or the check below rejects it.
    const juce::StringArray lookActions { "open-menu", "show-tooltip" };
    const juce::StringArray controlActions { "controls", "knob-menu", "knob-editor", "knob-focus" };
    const juce::StringArray compositeActions { "composites", "row-expanded", "dialog-open", "keys" };
    // getIntValue gives 0 for text that does not start with a number, so "--scale two" and
    // "--seconds soon" are turned away here as out of range. An output folder is required unless
    // --live is given, and --twice needs --windows.
    if ((scale != 1 && scale != 2) || seconds < 1
        || (action.isNotEmpty() && ! lookActions.contains (action) && ! controlActions.contains (action)
            && ! compositeActions.contains (action))
        || (! live && out == juce::File()) || (windows && live) || (twice && ! windows)
        || (width != EditorDriver::smallestWidth && width != EditorDriver::designWidth && width != EditorDriver::largestWidth)
        || (library != juce::File() && ! library.isDirectory()))
    {
        std::cerr << usage;
        return exitBadInput;
    }

    // The window scenes' processors read and write settings and moments: in a HOME of their own.
    const auto home = windows ? makeFreshHome ("velmo-gallery-") : juce::File();
    // Declared outside the block so that it outlives JUCE, which shuts down at the closing brace;
    // the home is deleted after that.
    int result = exitOk;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The order of the tests matters: --windows is settled first, then the gallery for runs
        // without --live. In a live run "knob-menu" goes to runLiveControls and "keys" to
        // runLiveComposites, while the two look actions and an empty action fall through to
        // runLiveGallery.
        result = windows                              ? writeWindowScenes ({ out, scale, width, library, noArt, scenes, noPianoSprite, twice })
                 : ! live                             ? writeGallery (out, scale)
                 : controlActions.contains (action)   ? runLiveControls (seconds, action)
                 : compositeActions.contains (action) ? runLiveComposites (seconds, action)
                                                      : runLiveGallery (seconds, action);
        // Runs after the chosen mode has returned and its locals are gone, but while the
        // initialiser still keeps JUCE's message manager alive for the destructors.
        juce::DeletedAtShutdown::deleteAll();
    }
    // An empty File means that no home was made, so there is nothing to delete. For window scenes
    // the folder goes whether they succeeded or failed.
    if (home != juce::File())
        home.deleteRecursively();
    return result;
}
