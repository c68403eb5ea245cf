#include "ui/foundation/DevicePixelCache.h"

#include "ui/foundation/DevicePixelImage.h"

// The cached image of a child painted over its parent's buffer: it paints the child as it would
// be painted without one, and sends the child's repaints past the parent's buffer to the parent's
// own parent (a parent at the top of its window keeps the usual way).
class DevicePixelCache::LiveChild : public juce::CachedComponentImage
{
public:
    explicit LiveChild (juce::Component& childToUse) noexcept : child (childToUse) {}

    void paint (juce::Graphics& g) override { child.paintEntireComponent (g, false); }
    bool invalidateAll() override { return invalidate (child.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        auto* parent = child.getParentComponent();
        auto* above = parent != nullptr ? parent->getParentComponent() : nullptr;
        if (above == nullptr)
            return true;

        above->repaint (above->getLocalArea (&child, area));
        return false;
    }

    void releaseResources() override {}

private:
    juce::Component& child;
};

void DevicePixelCache::paintLiveFrom (juce::Component& child)
{
    jassert (child.getParentComponent() == &owner);
    liveChild = &child;
    child.setCachedComponentImage (new LiveChild (child));
    invalidateAll();
}

int DevicePixelCache::liveIndex() const
{
    return liveChild != nullptr && liveChild->getParentComponent() == &owner ? owner.getIndexOfChildComponent (liveChild) : -1;
}

// A child painted within its parent's context, as the parent paints it.
void DevicePixelCache::paintChild (juce::Graphics& g, juce::Component& child)
{
    if (! child.isVisible())
        return;

    juce::Graphics::ScopedSaveState state (g);
    if (child.isTransformed())
        g.addTransform (child.getTransform());
    if (! (child.isPaintingUnclipped() && ! g.isClipEmpty()) && ! g.reduceClipRegion (child.getBounds()))
        return;

    g.setOrigin (child.getPosition());
    if (auto* cached = child.getCachedComponentImage())
        cached->paint (g);
    else
        child.paintEntireComponent (g, false);
}

void DevicePixelCache::renderInvalidArea (juce::Graphics& imageGraphics)
{
    const auto live = liveIndex();
    if (live < 0)
    {
        owner.paintEntireComponent (imageGraphics, true);
        return;
    }

    {
        juce::Graphics::ScopedSaveState state (imageGraphics);
        owner.paint (imageGraphics);
    }
    for (int i = 0; i < live; ++i)
        paintChild (imageGraphics, *owner.getChildComponent (i));
}

void DevicePixelCache::paint (juce::Graphics& g)
{
    const auto scale = DevicePixelImage::scaleOf (g);
    const auto bounds = owner.getLocalBounds();
    const auto pixels = DevicePixelImage::pixelBoundsFor (bounds.toFloat(), scale);

    if (image.isNull() || image.getBounds() != pixels)
    {
        image = juce::Image (opaque() ? juce::Image::RGB : juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), ! opaque());
        validArea.clear();
    }

    if (! validArea.containsRectangle (bounds))
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (static_cast<float> (pixels.getWidth()) / static_cast<float> (bounds.getWidth()),
                                                            static_cast<float> (pixels.getHeight()) / static_cast<float> (bounds.getHeight())));

        for (const auto& valid : validArea)
            context.excludeClipRectangle (valid);

        if (! opaque())
        {
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
        }

        renderInvalidArea (imageGraphics);
    }

    validArea = bounds;

    const auto live = liveIndex();
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        DevicePixelImage::draw (g, image, bounds.toFloat());
    }
    if (live < 0)
        return;

    const auto translucent = owner.getAlpha() < 1.0f;
    if (translucent)
        g.beginTransparencyLayer (owner.getAlpha());
    for (int i = live; i < owner.getNumChildComponents(); ++i)
        paintChild (g, *owner.getChildComponent (i));
    {
        juce::Graphics::ScopedSaveState state (g);
        owner.paintOverChildren (g);
    }
    if (translucent)
        g.endTransparencyLayer();
}

bool DevicePixelCache::invalidateAll()
{
    validArea.clear();
    return true;
}

bool DevicePixelCache::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void DevicePixelCache::releaseResources()
{
    image = {};
}
