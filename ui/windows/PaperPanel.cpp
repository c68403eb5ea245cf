/*
 * Builds the paper in place on one image: the blurred snapshot first, then the dim tint, the paper
 * texture and the grain, each drawn over the layers before it.
 */
#include "ui/windows/PaperPanel.h"

#include "ui/foundation/FrostedGlass.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/PaperTextures.h"

juce::Image makePaperPanel (juce::Component& component, int seed, float tint)
{
    auto image = makeFrostedImage (snapshotBehind (component));
    if (! image.isValid())
        return {};

    const auto width = image.getWidth(), height = image.getHeight();
    juce::Graphics g (image);

    if (const auto tintColour = HousePalette::at (HousePalette::Role::dim, tint * 255.0f); tintColour.getAlpha() > 0)
        g.fillAll (tintColour);

    if (const auto& paper = paperTextureCovering (width, height); paper.isValid())
    {
        // The texture's opacity ends with this saved state, so that paintGrain gets the context
        // without it.
        g.saveState();
        g.setOpacity (paperPanelTextureOpacity);
        g.drawImageAt (paper, 0, 0);
        g.restoreState();
    }

    paintGrain (g, width, height, seed, paperPanelGrainStrength);
    return image;
}
