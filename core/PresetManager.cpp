#include "core/PresetManager.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree)
    : values (tree), installer (values, [this] (const juce::String& name) { setCurrentName (name); })
{
}

PresetManager::~PresetManager() = default;

void PresetManager::setCurrentName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (stateLock);
    currentName = name;
}

//==============================================================================
bool PresetManager::loadPreset (const juce::String& name)
{
    const auto file = findMomentFile (name);

    if (file == juce::File())
        return false;

    bool applied = false;

    if (const auto xml = parseXml (file))
    {
        {
            const juce::SpinLock::ScopedLockType lock (stateLock);
            currentFace = xml->getStringAttribute ("faceOf");
        }

        values.applyElements (*xml);
        applied = true;
    }

    setCurrentName (name);
    return applied;
}

bool PresetManager::saveUserPreset (const juce::String& typedName)
{
    const auto name = makeUserMomentName (typedName);

    if (name.isEmpty())
        return false;

    const auto face = getCurrentFace();
    const auto file = getMomentFile (getPresetsFolder(), name);

    if (file == juce::File())
        return false;

    // A failed write leaves any older file as it was; the caller tells the user.
    if (! values.write (file, "faceOf", face))
        return false;

    {
        const juce::SpinLock::ScopedLockType lock (stateLock);
        currentName = name;
        currentFace = face;
    }

    sendChangeMessage();
    return true;
}

juce::String PresetManager::getCurrentName() const
{
    const juce::SpinLock::ScopedLockType lock (stateLock);
    return currentName;
}

juce::String PresetManager::getCurrentFace() const
{
    const auto name = getCurrentName();

    if (FactoryMoments::isFactoryName (name))
        return name;

    const juce::SpinLock::ScopedLockType lock (stateLock);
    return currentFace;
}

MomentTier PresetManager::getCurrentTier() const
{
    return FactoryMoments::tierOf (getCurrentName());
}

void PresetManager::stepPreset (int delta)
{
    const auto tier = getCurrentTier();
    juce::StringArray list;

    if (tier == MomentTier::user)
        list = getUserPresetNames();
    else
        for (const auto& row : FactoryMoments::table())
            if (row.tier == (int) tier)
                list.add (row.name);

    const int n = list.size();

    if (n == 0)
        return;

    const int i = list.indexOf (getCurrentName());
    const int target = i < 0 ? 0 : ((i + delta) % n + n) % n;
    loadPreset (list[target]);
}

void PresetManager::setCurrentPreset (const juce::String& name)
{
    setCurrentName (name);
    sendChangeMessage();
}

void PresetManager::setCurrentPreset (const juce::String& name, const juce::String& face)
{
    {
        const juce::SpinLock::ScopedLockType lock (stateLock);
        currentName = name;
        currentFace = face;
    }

    sendChangeMessage();
}

//==============================================================================
void PresetManager::ensureFactoryMoments()
{
    installer.installIfNeeded();

    // When "velmo" cannot be read back, or its file is a user's own that could not be moved aside
    // (it carries no tier), the sound must still match the name shown.
    if (! FactoryInstaller::carriesMomentTier (findMomentFile ("velmo")) || ! loadPreset ("velmo"))
        if (const auto* velmo = FactoryMoments::valuesOf ("velmo"))
        {
            values.resetToFactoryBase();
            values.applyFactory (*velmo);
        }

    setCurrentName ("velmo");
}
