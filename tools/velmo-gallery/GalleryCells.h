#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// One drawn element of the gallery: its name, its size in design units, what it shows and how it
// is drawn (into a context scaled to design units, on a transparent ground).
struct GalleryCell
{
    juce::String name;
    int width;
    int height;
    juce::String shows;
    std::function<void (juce::Graphics&)> draw;
};

// A sheet: cells laid out on a dark ground with captions.
struct GallerySheet
{
    juce::String file;
    std::vector<GalleryCell> cells;
};

// Every sheet of the gallery, and the components its cells draw (owned by the returned object).
class GalleryContent
{
public:
    GalleryContent();
    ~GalleryContent();

    const std::vector<GallerySheet>& sheets() const;

    // The popup menu of the menu card, with the same items.
    juce::PopupMenu makeMenu() const;

    static const juce::String menuTooltip;
    static constexpr int highlightedMenuItemId = 2; // the item the menu card shows highlighted

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

// The cell drawn at the scale, exactly its size in pixels.
juce::Image renderCell (const GalleryCell& cell, int scale);

// The sheet: every cell with its caption on the dark ground, at the scale.
juce::Image renderSheet (const GallerySheet& sheet, int scale);

// Writes an image as a PNG file, replacing any file there; false when it could not be written.
bool writePng (const juce::Image& image, const juce::File& file);
