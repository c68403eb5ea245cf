// artgen: draws the interface's artwork (sprite sheets, icons, lettering, frames, sigils, the piano
// pictures and the textures) from code and fixed seeds, so that resources/ can be regenerated and
// checked. Every image is drawn at its exact pixel size.

#include "HouseArt.h"

#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/SpriteCache.h"

#include <iostream>

namespace
{
    enum ExitCode
    {
        exitOk = 0,
        exitFailed = 1,  // a file could not be written, or a committed image differs from the drawing
        exitBadInput = 2 // bad arguments
    };

    constexpr int jpegTolerance = 2; // per channel, so that a newer libjpeg still matches

    const char* const usage =
        "usage: artgen --out DIR [--only NAME]\n"
        "       artgen --check DIR [--only NAME]\n"
        "       artgen --contact-sheet FILE\n"
        "  --out DIR            write every image into DIR (resources/ holds the committed set)\n"
        "  --only NAME          only the image with this file name, e.g. A1rule.png\n"
        "  --check DIR          draw every image and compare it with the file of that name in DIR\n"
        "  --contact-sheet FILE every image scaled into a labelled grid, with bounds, bands and content boxes\n";

    // An empty name selects the whole set; otherwise the name must match in full, including case.
    // The pointers refer to the elements of houseArt()'s own list, so they hold only as long as
    // that list does. No match gives an empty result, which main reports as bad input.
    std::vector<const ArtImage*> select (const juce::String& only)
    {
        std::vector<const ArtImage*> chosen;
        for (const auto& art : houseArt())
            if (only.isEmpty() || art.file == only)
                chosen.push_back (&art);
        return chosen;
    }

    // Stops at the first image that cannot be written and leaves the ones already written in
    // place. The totals are kept by format for the closing message.
    int writeAll (const juce::File& folder, const std::vector<const ArtImage*>& images)
    {
        if (! folder.createDirectory())
        {
            std::cerr << "artgen: cannot create " << folder.getFullPathName() << "\n";
            return exitFailed;
        }
        juce::int64 pngBytes = 0, jpegBytes = 0;
        for (const auto* art : images)
        {
            const auto bytes = encodeArt (*art, art->draw());
            const auto file = folder.getChildFile (art->file);
            if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            {
                std::cerr << "artgen: cannot write " << file.getFullPathName() << "\n";
                return exitFailed;
            }
            (art->isJpeg() ? jpegBytes : pngBytes) += static_cast<juce::int64> (bytes.getSize());
        }
        std::cout << "artgen: " << images.size() << " images in " << folder.getFullPathName() << " (PNG " << pngBytes
                  << " bytes, JPEG " << jpegBytes << " bytes)\n";
        return exitOk;
    }

    // The largest difference of any channel between two images of one size; -1 when the sizes differ.
    int largestDifference (const juce::Image& a, const juce::Image& b)
    {
        // The loop below indexes both images with the size of the first, so unequal sizes have to
        // leave here.
        if (a.getBounds() != b.getBounds())
            return -1;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        int most = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                // The channels are unsigned bytes, but the subtraction happens in int, so 10 - 12
                // gives -2 and counts as a difference of 2. The worst channel of the worst pixel
                // decides, not an average.
                most = std::max ({ most, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                   std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            }
        return most;
    }

    // Unlike writeAll, this carries on after a failure, so that one run names every image that
    // differs.
    int checkAll (const juce::File& folder, const std::vector<const ArtImage*>& images)
    {
        int failures = 0;
        for (const auto* art : images)
        {
            const auto file = folder.getChildFile (art->file);
            const auto committed = juce::ImageFileFormat::loadFrom (file);
            // Compare decoded with decoded: the drawing goes through the same encoder as the file did.
            const auto bytes = encodeArt (*art, art->draw());
            const auto drawn = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
            // -1 covers both an unreadable file and a wrong size; the message below tells them
            // apart by asking again whether the committed image is valid.
            const auto difference = committed.isValid() ? largestDifference (committed, drawn) : -1;
            // PNG is lossless, so it has to match exactly. For JPEG the limit is inclusive: a
            // channel that is off by 2 passes, one that is off by 3 fails.
            const auto allowed = art->isJpeg() ? jpegTolerance : 0;
            if (difference < 0 || difference > allowed)
            {
                std::cerr << "artgen: " << art->file << (committed.isValid() ? (difference < 0 ? " has the wrong size" : " differs by " + juce::String (difference)) : " is missing or unreadable")
                          << "\n";
                ++failures;
            }
        }
        if (failures > 0)
        {
            std::cerr << "artgen: " << failures << " of " << images.size() << " images in " << folder.getFullPathName()
                      << " differ from their drawing: run `artgen --out resources` and commit the images\n";
            return exitFailed;
        }
        std::cout << "artgen: " << images.size() << " images match their drawing\n";
        return exitOk;
    }

    // Resource names have an underscore where the file name has its dot, so "A1rule.png" is looked
    // up as "A1rule_png". Gives -1 for an image that is not in the sprite table.
    int spriteIdOf (const juce::String& file)
    {
        const auto name = file.replaceCharacter ('.', '_');
        for (int id = 0; id < spriteCount; ++id)
            if (name == spriteResourceName (id))
                return id;
        return -1;
    }

    // Draws each image afresh rather than reading files, fits it into its cell and, for the PNGs,
    // outlines what measureSprite finds: bounds in green, bands in blue, the content box in red.
    int writeContactSheet (const juce::File& file)
    {
        constexpr int columns = 6, cellWidth = 320, cellHeight = 230, pictureHeight = 190, pad = 10;
        const auto& images = houseArt();
        // Rounds up, so that a last row that is only partly filled still gets its height: 13
        // images give (13 + 5) / 6 = 3 rows.
        const auto rows = (static_cast<int> (images.size()) + columns - 1) / columns;
        juce::Image contact (juce::Image::RGB, columns * cellWidth, rows * cellHeight, true, juce::SoftwareImageType());
        juce::Graphics g (contact);
        g.fillAll (juce::Colour (0xff15120f));

        for (size_t i = 0; i < images.size(); ++i)
        {
            const auto& art = images[i];
            const auto image = art.draw();
            // Cells fill row by row: image 7 falls in column 1 of row 1, with its corner at (320,
            // 230).
            const auto cell = juce::Rectangle<int> (static_cast<int> (i % columns) * cellWidth, static_cast<int> (i / columns) * cellHeight,
                                                    cellWidth, cellHeight);
            const auto room = cell.withHeight (pictureHeight).reduced (pad).toFloat();
            // The room is 300 x 170 after padding, and the tighter side decides. A 600 x 170 image
            // gets min(0.5, 1.0) = 0.5 and shows as 300 x 85. Nothing caps the scale at 1, so a
            // small icon is enlarged.
            const auto scale = std::min (room.getWidth() / static_cast<float> (image.getWidth()), room.getHeight() / static_cast<float> (image.getHeight()));
            const auto w = juce::roundToInt (static_cast<float> (image.getWidth()) * scale), h = juce::roundToInt (static_cast<float> (image.getHeight()) * scale);
            const auto target = juce::Rectangle<int> (w, h).withCentre (room.getCentre().roundToInt());
            g.setColour (juce::Colour (0xff2a241f));
            // One pixel outside the target, so that the frame does not cover the picture's edge.
            g.drawRect (target.expanded (1));
            // A very flat image can round to nothing: 3000 x 2 at scale 0.1 gives a height of 0,
            // which is raised to 1 here.
            g.drawImageAt (downscaleByHalving (image, std::max (1, w), std::max (1, h)), target.getX(), target.getY());

            // A JPEG is opaque and has no shape in its alpha to measure.
            if (! art.isJpeg())
            {
                const auto id = spriteIdOf (art.file);
                // The id is clamped because spriteIdOf gives -1 for a PNG outside the sprite
                // table; such an image is measured with id 0.
                const auto measured = measureSprite (image.convertedToFormat (juce::Image::ARGB), std::max (0, id));
                const auto outline = [&] (juce::Rectangle<int> r, juce::Colour colour) {
                    if (r.isEmpty())
                        return;
                    g.setColour (colour);
                    // Measured rectangles are in the image's own pixels, so they are scaled first
                    // and then moved to the target. At scale 0.5 with the target at x = 10, a left
                    // edge at 40 lands on 30.
                    g.drawRect (r.toFloat().transformedBy (juce::AffineTransform::scale (scale)).translated (static_cast<float> (target.getX()), static_cast<float> (target.getY())), 1.0f);
                };
                outline (measured.bounds, juce::Colour (0xff5fbf6a));
                for (const auto& band : measured.bands)
                    outline (band, juce::Colour (0xff5f8fdf));
                outline (measured.contentBox, juce::Colour (0xffdf5f5f));
            }

            g.setColour (juce::Colour (0xffe6d9c8));
            g.setFont (13.0f);
            // withTop keeps the bottom edge of the cell, which leaves the 40 pixels under the
            // picture for the caption.
            g.drawText (art.file + "  " + juce::String (art.width) + " x " + juce::String (art.height),
                        cell.withTop (cell.getY() + pictureHeight).reduced (pad, 0), juce::Justification::centredTop);
        }

        // A FileOutputStream opens an existing file at its end, so without the deletion the new
        // PNG would be appended to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (contact, out))
        {
            std::cerr << "artgen: cannot write " << file.getFullPathName() << "\n";
            return exitFailed;
        }
        std::cout << "artgen: contact sheet of " << images.size() << " images in " << file.getFullPathName() << "\n";
        return exitOk;
    }
}

// Parses the arguments, insists on exactly one mode, then runs it and passes its exit code on.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::File out, check, contact;
    juce::String only;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto hasValue = i + 1 < args.size();
        const auto here = juce::File::getCurrentWorkingDirectory();
        // A relative path is resolved against the working directory, while an absolute one is
        // taken as it stands. The ++i consumes the value, so that the loop does not read it as an
        // option.
        if (a == "--out" && hasValue)
            out = here.getChildFile (args[++i]);
        else if (a == "--check" && hasValue)
            check = here.getChildFile (args[++i]);
        else if (a == "--contact-sheet" && hasValue)
            contact = here.getChildFile (args[++i]);
        else if (a == "--only" && hasValue)
            only = args[++i];
        else
        {
            // An option that comes last without its value also ends here, because hasValue is
            // false for it.
            std::cerr << (a == "--help" ? "" : "artgen: unknown or incomplete argument " + a + "\n") << usage;
            return a == "--help" ? exitOk : exitBadInput;
        }
    }

    // A default-constructed File means that the option was not given. Two different modes add up
    // to 2 and are refused like none at all; the same option given twice counts once, and its last
    // value holds.
    const auto modes = (out != juce::File() ? 1 : 0) + (check != juce::File() ? 1 : 0) + (contact != juce::File() ? 1 : 0);
    if (modes != 1)
    {
        std::cerr << usage;
        return exitBadInput;
    }

    // Has to exist before anything is drawn, and comes after the parsing so that bad arguments
    // exit without starting JUCE. The variable shares its name with the namespace, but lookup
    // before :: ignores variables, so juce:: still works below.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto images = select (only);
    if (images.empty())
    {
        std::cerr << "artgen: no image is named " << only << "\n";
        return exitBadInput;
    }

    int result = exitOk;
    if (out != juce::File())
        result = writeAll (out, images);
    else if (check != juce::File())
        result = checkAll (check, images);
    else
        result = writeContactSheet (contact);
    // Runs while the initialiser is still alive, after the last drawing is done.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
