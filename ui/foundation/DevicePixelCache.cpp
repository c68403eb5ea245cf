#include "ui/foundation/DevicePixelCache.h"

#include "ui/foundation/DevicePixelImage.h"
#include "ui/foundation/HousePalette.h"

#include <utility>

// Installed on a kept-out child that has no buffer of its own as its cached image, which is how
// JUCE lets it take over the child's painting within its parent and the child's repaints on their
// way up.
class DevicePixelCache::KeptOutChild : public juce::CachedComponentImage
{
public:
    KeptOutChild (juce::Component& childToUse, std::function<bool()> covers) : child (childToUse), coversWholly (std::move (covers))
    {
    }

    void paint (juce::Graphics& g) override
    {
        // While a buffer around it is made the child stays out; it paints over that buffer after.
        if (! insideBufferBeingMade (child))
            child.paintEntireComponent (g, false);
    }

    bool invalidateAll() override { return invalidate (child.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override { return ! repaintPastBuffers (child, area); }
    void releaseResources() override {}

    juce::Component& child;
    std::function<bool()> coversWholly;
};

void DevicePixelCache::keepOutOfParentBuffer (juce::Component& child, std::function<bool()> coversWholly)
{
    auto* cached = child.getCachedComponentImage();
    if (cached == nullptr)
        child.setCachedComponentImage (new KeptOutChild (child, std::move (coversWholly)));
    else if (auto* kept = dynamic_cast<KeptOutChild*> (cached))
        kept->coversWholly = std::move (coversWholly);
    else if (auto* cache = dynamic_cast<DevicePixelCache*> (cached))
    {
        cache->keptOut = true;
        cache->coversWholly = std::move (coversWholly);
    }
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

//==============================================================================
bool DevicePixelCache::insideBufferBeingMade (const juce::Component& component)
{
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        auto* cached = c->getCachedComponentImage();
        if (cached == nullptr || dynamic_cast<KeptOutChild*> (cached) != nullptr)
            continue;
        auto* cache = dynamic_cast<DevicePixelCache*> (cached);
        if (cache == nullptr)
            return false; // inside a buffer of another kind, which holds it
        if (cache->renderingBuffer)
            return true;
    }
    return false;
}

bool DevicePixelCache::isKeptOut (const juce::Component& component)
{
    auto* cached = component.getCachedComponentImage();
    if (dynamic_cast<KeptOutChild*> (cached) != nullptr)
        return true;
    auto* cache = dynamic_cast<DevicePixelCache*> (cached);
    return cache != nullptr && cache->keptOut;
}

namespace
{
    // The children whose kept-out descendants their ancestors' buffers leave out: those painted
    // plainly or into a DevicePixelCache.
    bool buffersLeaveOut (const juce::Component& component)
    {
        auto* cached = component.getCachedComponentImage();
        return cached == nullptr || dynamic_cast<DevicePixelCache*> (cached) != nullptr;
    }
}

bool DevicePixelCache::holdsKeptOut (const juce::Component& component)
{
    for (auto* child : component.getChildren())
        if (child->isVisible() && (isKeptOut (*child) || (buffersLeaveOut (*child) && holdsKeptOut (*child))))
            return true;
    return false;
}

void DevicePixelCache::addCoveredAreas (const juce::Component& parent, juce::RectangleList<int>& covered)
{
    for (auto* child : parent.getChildren())
    {
        // A moved or faded child covers nothing whole.
        if (! child->isVisible() || child->isTransformed() || child->getAlpha() < 1.0f)
            continue;

        if (isKeptOut (*child))
        {
            auto* cached = child->getCachedComponentImage();
            const auto* kept = dynamic_cast<KeptOutChild*> (cached);
            const auto& covers = kept != nullptr ? kept->coversWholly : dynamic_cast<DevicePixelCache*> (cached)->coversWholly;
            if (covers && covers())
                covered.add (child->getBounds());
        }
        else if (buffersLeaveOut (*child))
        {
            juce::RectangleList<int> inside;
            addCoveredAreas (*child, inside);
            inside.offsetAll (child->getPosition());
            inside.clipTo (child->getBounds());
            covered.add (inside);
        }
    }
}

void DevicePixelCache::paintChild (juce::Graphics& g, juce::Component& child)
{
    const juce::Graphics::ScopedSaveState state (g);
    if (child.isTransformed())
        g.addTransform (child.getTransform());
    if (! g.reduceClipRegion (child.getBounds()))
        return;

    g.setOrigin (child.getPosition());
    if (auto* cached = child.getCachedComponentImage())
        cached->paint (g);
    else
        child.paintEntireComponent (g, false);
}

void DevicePixelCache::addKeptOutAreas (const juce::Component& parent, juce::RectangleList<int>& areas)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (isKeptOut (*child))
        {
            areas.add (child->getBoundsInParent());
        }
        else if (buffersLeaveOut (*child))
        {
            juce::RectangleList<int> inside;
            addKeptOutAreas (*child, inside);
            for (const auto& r : inside)
                areas.add (parent.getLocalArea (child, r.toFloat()).getSmallestIntegerContainer().getIntersection (child->getBoundsInParent()));
        }
    }
}

juce::RectangleList<int> DevicePixelCache::overlapsAboveHeldKeptOut() const
{
    juce::RectangleList<int> overlaps, held;
    for (auto* child : owner.getChildren())
    {
        if (! child->isVisible() || isKeptOut (*child))
            continue;

        const auto area = child->getBoundsInParent();
        if (held.intersectsRectangle (area))
        {
            auto over = held;
            over.clipTo (area);
            overlaps.add (over);
        }
        if (buffersLeaveOut (*child))
        {
            juce::RectangleList<int> inside;
            addKeptOutAreas (*child, inside);
            for (const auto& r : inside)
                held.add (owner.getLocalArea (child, r.toFloat()).getSmallestIntegerContainer());
        }
    }
    return overlaps;
}

void DevicePixelCache::paintHoldingKeptOut (juce::Graphics& g)
{
    {
        const juce::Graphics::ScopedSaveState state (g);
        owner.paint (g);
    }
    for (auto* child : owner.getChildren())
        if (child->isVisible() && ! isKeptOut (*child))
            paintChild (g, *child);

    const juce::Graphics::ScopedSaveState state (g);
    owner.paintOverChildren (g);
}

juce::RectangleList<int> DevicePixelCache::paintKeptOut (juce::Component& parent, juce::Graphics& g, const juce::RectangleList<int>& redone)
{
    // Where the kept-out children painted, and the kept-out components their siblings hold.
    juce::RectangleList<int> direct, held;
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;

        const auto area = child->getBoundsInParent();
        if (isKeptOut (*child))
        {
            paintChild (g, *child);
            direct.add (area);
        }
        else if (buffersLeaveOut (*child) && holdsKeptOut (*child))
        {
            const juce::Graphics::ScopedSaveState state (g);
            for (const auto& r : redone)
                g.excludeClipRegion (r);
            if (child->isTransformed())
                g.addTransform (child->getTransform());
            if (! g.reduceClipRegion (child->getBounds()))
                continue;

            g.setOrigin (child->getPosition());
            // A child's alpha covers what it holds, as JUCE's own painting does.
            const auto alpha = child->getAlpha();
            if (alpha < 1.0f)
                g.beginTransparencyLayer (alpha);
            const auto inside = paintKeptOut (*child, g, {});
            if (alpha < 1.0f)
                g.endTransparencyLayer();

            for (const auto& r : inside)
                held.add (parent.getLocalArea (child, r.toFloat()).getSmallestIntegerContainer());
            held.subtract (redone);
        }
        else
        {
            // In the buffer already, under what was painted over it: it paints there again.
            auto over = held;
            over.add (direct);
            over.clipTo (area);
            if (over.isEmpty())
                continue;
            const juce::Graphics::ScopedSaveState state (g);
            if (g.reduceClipRegion (over))
                paintChild (g, *child);
        }
    }
    held.add (direct);
    return held;
}

bool DevicePixelCache::repaintPastBuffers (juce::Component& component, juce::Rectangle<int> area)
{
    // The outermost DevicePixelCache around the component, below any buffer of another kind (which
    // holds the component and is reached the usual way).
    juce::Component* outermost = nullptr;
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        auto* cached = c->getCachedComponentImage();
        if (cached == nullptr || dynamic_cast<KeptOutChild*> (cached) != nullptr)
            continue;
        if (dynamic_cast<DevicePixelCache*> (cached) == nullptr)
            break;
        outermost = c;
    }
    auto* above = outermost != nullptr ? outermost->getParentComponent() : nullptr;
    if (above == nullptr)
        return false;

    auto region = area.toFloat();
    for (auto* c = &component; c != outermost;)
    {
        auto* parent = c->getParentComponent();
        if (! parent->isVisible())
            return true; // nothing of it shows
        region = parent->getLocalArea (c, region).getIntersection (parent->getLocalBounds().toFloat());
        c = parent;
    }

    const auto inAbove = above->getLocalArea (outermost, region).getSmallestIntegerContainer();
    if (! inAbove.isEmpty())
        above->repaint (inAbove);
    return true;
}

//==============================================================================
void DevicePixelCache::update (float scale, const juce::RectangleList<int>& hidden)
{
    const auto bounds = owner.getLocalBounds();
    const auto pixels = DevicePixelImage::pixelBoundsFor (bounds.toFloat(), scale);

    if (image.isNull() || image.getBounds() != pixels)
    {
        // Cleared even for an opaque owner: a drawing through a scale can cover the buffer's last
        // column or row only in part (an image drawn at 2x leaves a share of its right edge
        // pixels), and they must not blend in whatever the memory held before.
        image = juce::Image (opaque() ? juce::Image::RGB : juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        validArea.clear();
    }

    juce::RectangleList<int> wanted (bounds);
    wanted.subtract (validArea);
    for (const auto& r : hidden)
        wanted.subtract (r);
    if (wanted.isEmpty())
        return;

    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (scale));

        // Excluded pixels lie wholly inside what is valid or hidden; the ones on their edges are
        // made again.
        for (const auto& valid : validArea)
            context.excludeClipRectangle (valid);
        for (const auto& r : hidden)
            context.excludeClipRectangle (r);

        if (! opaque())
        {
            context.setFill (HousePalette::colourOf (HousePalette::Role::transparent));
            context.fillRect (bounds, true);
            context.setFill (HousePalette::colourOf (HousePalette::Role::black));
        }

        const juce::ScopedValueSetter<bool> rendering (renderingBuffer, true);
        owner.paintEntireComponent (imageGraphics, true);
    }

    // What is hidden stays to be made once it shows.
    juce::RectangleList<int> made (bounds);
    for (const auto& r : hidden)
        made.subtract (r);
    validArea.add (made);
    validArea.clipTo (bounds);
}

void DevicePixelCache::paint (juce::Graphics& g)
{
    // As without a buffer, a component that is wholly transparent paints nothing.
    const auto alpha = owner.getAlpha();
    if (alpha <= 0.0f)
        return;

    // Inside a buffer being made, the buffers leave the kept-out components to the outermost one,
    // which paints them over itself afterwards.
    const bool inside = insideBufferBeingMade (owner);
    if (keptOut && inside)
        return;

    juce::RectangleList<int> hidden, redone;
    if (! inside && alpha >= 1.0f)
    {
        addCoveredAreas (owner, hidden);
        redone = overlapsAboveHeldKeptOut();
    }
    update (DevicePixelImage::scaleOf (g), hidden);

    {
        const juce::Graphics::ScopedSaveState state (g);
        for (const auto& r : hidden)
            g.excludeClipRegion (r);
        for (const auto& r : redone)
            g.excludeClipRegion (r);
        g.setColour (HousePalette::at (HousePalette::Role::black, alpha * 255.0f));
        DevicePixelImage::draw (g, image, owner.getLocalBounds().toFloat());
    }

    if (! redone.isEmpty())
    {
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (redone))
            paintHoldingKeptOut (g);
    }

    if (inside || ! holdsKeptOut (owner))
        return;

    // The owner's alpha covers its children, as JUCE's own painting does.
    if (alpha < 1.0f)
        g.beginTransparencyLayer (alpha);
    paintKeptOut (owner, g, redone);
    if (alpha < 1.0f)
        g.endTransparencyLayer();
}

bool DevicePixelCache::invalidateAll()
{
    if (picturesKept == 0)
        validArea.clear();
    return ! (keptOut && repaintPastBuffers (owner, owner.getLocalBounds()));
}

bool DevicePixelCache::invalidate (const juce::Rectangle<int>& area)
{
    if (picturesKept == 0)
        validArea.subtract (area);
    return ! (keptOut && repaintPastBuffers (owner, area));
}

void DevicePixelCache::releaseResources()
{
    image = {};
}
