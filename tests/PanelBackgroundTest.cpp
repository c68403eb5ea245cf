#include "ImageProbes.h"

#include "ui/editor/PanelBackground.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    int brightness (juce::Colour c)
    {
        return c.getRed() + c.getGreen() + c.getBlue();
    }
}

// Without its textures the backdrop still has its base, the glow low on the left, the shadow under
// the top edge and the vignette towards the top right.
TEST (PanelBackground, WithoutTexturesTheBaseGlowShadowAndVignetteRemain)
{
    const auto image = PanelBackground::render (1134, 680, {}, {});
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1134, 680));
    for (int y = 0; y < 680; y += 17)
        for (int x = 0; x < 1134; x += 21)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0xff) << x << " " << y;

    const auto glow = image.getPixelAt (204, 517);    // the glow's centre (0.18 w, 0.76 h)
    const auto plain = image.getPixelAt (700, 400);   // clear of glow, shadow and vignette
    const auto underTop = image.getPixelAt (700, 10); // in the top shadow
    const auto corner = image.getPixelAt (1130, 676); // deep in the vignette
    EXPECT_EQ (glow, juce::Colour (0xff24190f));
    EXPECT_EQ (plain, juce::Colour (0xff12100e));
    EXPECT_LT (brightness (underTop), brightness (plain));
    EXPECT_LT (brightness (corner), brightness (plain) / 2);

    EXPECT_TRUE (PanelBackground::render (0, 680, {}, {}).isNull());
}

TEST (PanelBackground, IsOpaqueBufferedClickThroughAndRebuiltOnEveryResize)
{
    setResourceLookup (&findNoResource); // no textures to decode: the panel takes none
    PanelBackground panel;
    setResourceLookup (nullptr);
    EXPECT_TRUE (panel.isOpaque());
    EXPECT_NE (panel.getCachedComponentImage(), nullptr);
    bool clicks = true, childClicks = true;
    panel.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    EXPECT_TRUE (panel.paperTexture.isNull() && panel.dustTexture.isNull());
    panel.setSize (300, 200);
    EXPECT_TRUE (samePixels (panel.cache, PanelBackground::render (300, 200, {}, {})));
    panel.setSize (0, 200);
    EXPECT_EQ (panel.cache.getWidth(), 300); // the last one stays

    // A texture covers the whole area, centred.
    juce::Image paper (juce::Image::ARGB, 10, 10, true);
    paper.clear (paper.getBounds(), juce::Colours::white);
    const auto papered = PanelBackground::render (300, 200, paper, {});
    EXPECT_GT (brightness (papered.getPixelAt (150, 100)), brightness (panel.cache.getPixelAt (150, 100)) + 100);
    EXPECT_GT (brightness (papered.getPixelAt (5, 195)), brightness (panel.cache.getPixelAt (5, 195)));
}
