#include "ui/foundation/DevicePixelCache.h"

#include "ui/foundation/DevicePixelImage.h"

#include <algorithm>

// Installed on a kept-out child as its own cached image, which is how JUCE lets it take over the
// child's painting within its parent and the child's repaints on their way up.
class DevicePixelCache::KeptOutChild : public juce::CachedComponentImage
{
public:
    explicit KeptOutChild (juce::Component& childToUse) noexcept : child (childToUse) {}

    void paint (juce::Graphics& g) override
    {
        // While the parent makes its buffer the child stays out; it paints over the buffer after.
        if (auto* cache = parentCache(); cache != nullptr && cache->renderingBuffer)
            return;
        child.paintEntireComponent (g, false);
    }

    bool invalidateAll() override { return invalidate (child.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        auto* parent = child.getParentComponent();
        auto* above = parent != nullptr ? parent->getParentComponent() : nullptr;
        if (parentCache() == nullptr || above == nullptr)
            return true; // the usual way up, through the parent

        // Past the parent: its buffer does not hold the child.
        const auto inParent = parent->getLocalArea (&child, area).getIntersection (parent->getLocalBounds());
        if (parent->isVisible() && ! inParent.isEmpty())
            above->repaint (above->getLocalArea (parent, inParent));
        return false;
    }

    void releaseResources() override {}

private:
    DevicePixelCache* parentCache() const
    {
        auto* parent = child.getParentComponent();
        return parent != nullptr ? dynamic_cast<DevicePixelCache*> (parent->getCachedComponentImage()) : nullptr;
    }

    juce::Component& child;
};

void DevicePixelCache::keepOutOfParentBuffer (juce::Component& child)
{
    if (child.getCachedComponentImage() == nullptr)
        child.setCachedComponentImage (new KeptOutChild (child));
}

DevicePixelCache::KeepPicture::KeepPicture (juce::Component& component) noexcept
    : cache (dynamic_cast<DevicePixelCache*> (component.getCachedComponentImage()))
{
    if (cache != nullptr)
        ++cache->picturesKept;
}

DevicePixelCache::KeepPicture::~KeepPicture()
{
    if (cache != nullptr)
        --cache->picturesKept;
}

void DevicePixelCache::paint (juce::Graphics& g)
{
    // As without a buffer, a component that is wholly transparent paints nothing.
    if (owner.getAlpha() <= 0.0f)
        return;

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
        context.addTransform (juce::AffineTransform::scale (scale));

        for (const auto& valid : validArea)
            context.excludeClipRectangle (valid);

        if (! opaque())
        {
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
        }

        const juce::ScopedValueSetter<bool> rendering (renderingBuffer, true);
        owner.paintEntireComponent (imageGraphics, true);
    }

    validArea = bounds;

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        DevicePixelImage::draw (g, image, bounds.toFloat());
    }
    paintKeptOutChildren (g);
}

void DevicePixelCache::paintKeptOutChildren (juce::Graphics& g)
{
    // From the lowest showing kept-out child up: the children above it paint over it again.
    const auto& children = owner.getChildren();
    const auto first = std::find_if (children.begin(), children.end(), [] (const juce::Component* child) {
        return child->isVisible() && dynamic_cast<KeptOutChild*> (child->getCachedComponentImage()) != nullptr;
    });
    if (first == children.end())
        return;

    // The owner's alpha covers its children, as JUCE's own painting does.
    const auto alpha = owner.getAlpha();
    if (alpha < 1.0f)
        g.beginTransparencyLayer (alpha);

    for (auto it = first; it != children.end(); ++it)
    {
        auto* child = *it;
        if (! child->isVisible())
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        if (child->isTransformed())
            g.addTransform (child->getTransform());
        if (! g.reduceClipRegion (child->getBounds()))
            continue;

        g.setOrigin (child->getPosition());
        if (auto* cached = child->getCachedComponentImage())
            cached->paint (g);
        else
            child->paintEntireComponent (g, false);
    }

    if (alpha < 1.0f)
        g.endTransparencyLayer();
}

bool DevicePixelCache::invalidateAll()
{
    if (picturesKept == 0)
        validArea.clear();
    return true;
}

bool DevicePixelCache::invalidate (const juce::Rectangle<int>& area)
{
    if (picturesKept == 0)
        validArea.subtract (area);
    return true;
}

void DevicePixelCache::releaseResources()
{
    image = {};
}
