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
    // A file that cannot be read (damaged, cut short by a full disk, empty) does not become the
    // current moment: the next save of the current moment would otherwise write over it unasked.
    const auto xml = parseXml (findMomentFile (name));

    if (xml == nullptr)
        return false;

    {
        const juce::SpinLock::ScopedLockType lock (stateLock);
        currentFace = xml->getStringAttribute ("faceOf");
    }

    values.applyElements (*xml);
    setCurrentName (name);
    failedStep = {};
    return true;
}

bool PresetManager::saveUserPreset (const juce::String& typedName)
{
    const auto name = makeUserMomentName (typedName);

    if (name.isEmpty())
        return false;

    const auto face = getCurrentFace();
    const auto folder = getPresetsFolder();
    const auto file = getMomentFile (folder, name);

    if (file == juce::File())
        return false;

    // The same moment under another normal form of its name, or another case of ".xml".
    const auto lookalike = findMomentFile (name);

    // The folder is made again when it was removed while the program runs. A failed write leaves
    // any older file as it was; the caller tells the user.
    if (! folder.createDirectory().wasOk() || ! values.write (file, "faceOf", face))
        return false;

    // Saving replaced that moment: its old file goes, so that one name never shows twice.
    if (lookalike.existsAsFile() && lookalike != file)
        lookalike.deleteFile();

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

juce::String PresetManager::stepTarget (int delta) const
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
        return {};

    const auto current = getCurrentName();
    const int i = list.indexOf (failedStep.isNotEmpty() && failedStepFrom == current ? failedStep : current);
    return list[i < 0 ? 0 : ((i + delta) % n + n) % n];
}

bool PresetManager::stepPreset (int delta)
{
    const auto from = getCurrentName();
    const auto target = stepTarget (delta);

    if (target.isEmpty())
        return false;

    if (loadPreset (target))
        return true;

    failedStep = target;
    failedStepFrom = from;
    return false;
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
