#include "core/PresetManager.h"

#include "core/XmlGuard.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <set>

namespace
{
    constexpr const char* versionFileName = ".factory_version";
    constexpr const char* protectedSuffix = " (oma)";

    // Moment files of factory sets up to version 7.
    const char* const retiredUpToVersion7[] = {
        "muisto", "uni", "kaipuu", "h\xc3\xa4m\xc3\xa4r\xc3\xa4", "huone", "istunto",
        "iltap\xc3\xa4iv\xc3\xa4", "kaiku", "hehku", "varjo", "valo"
    };

    bool isLeadingUnsafe (juce::juce_wchar c)
    {
        return c == '~' || c == '.';
    }

    // A leading "~" makes juce::File treat the name as a home-relative path, and leading dots
    // make hidden files or path steps: neither may start a moment name.
    juce::String stripLeadingUnsafe (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (! p.isEmpty() && isLeadingUnsafe (*p))
            ++p;

        return juce::String (p);
    }

    int readVersion (const juce::File& versionFile)
    {
        if (! versionFile.existsAsFile())
            return 0;

        // atoi semantics, without its undefined behaviour on overflow.
        const auto text = versionFile.loadFileAsString();
        const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
        return (int) std::clamp (value, (long) INT_MIN, (long) INT_MAX);
    }

    bool carriesMomentTier (const juce::File& file)
    {
        const auto xml = PresetManager::parseXml (file);
        return xml != nullptr && xml->hasAttribute ("momentTier");
    }

    juce::Array<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessorValueTreeState& tree)
    {
        juce::Array<juce::RangedAudioParameter*> result;

        for (auto* p : tree.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                result.add (ranged);

        return result;
    }

    // The moment file format: declaration, "\r\n" line ends, wrapped at 60 characters.
    juce::XmlElement::TextFormat momentFormat()
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        format.addDefaultHeader = true;
        return format;
    }
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree)
{
}

PresetManager::~PresetManager() = default;

//==============================================================================
juce::File PresetManager::getPresetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tollvane")
        .getChildFile ("Velmo")
        .getChildFile ("Presets");
}

juce::StringArray PresetManager::getPresetNames()
{
    const auto folder = getPresetsFolder();
    juce::StringArray fileNames;

    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto fileName = entry.getFile().getFileName();

            if (fileName.endsWithIgnoreCase (".xml"))
                fileNames.add (fileName);
        }

    // Directory order is arbitrary: sort by the exact file name first so that names differing
    // only in letter case keep a fixed order, then by the upper-cased file name.
    fileNames.sort (false);
    std::stable_sort (fileNames.begin(), fileNames.end(), [] (const juce::String& a, const juce::String& b) {
        return a.toUpperCase().compare (b.toUpperCase()) < 0;
    });

    juce::StringArray names;

    for (const auto& fileName : fileNames)
        names.add (fileName.dropLastCharacters (4));

    return names;
}

juce::StringArray PresetManager::getUserPresetNames()
{
    juce::StringArray names;

    for (const auto& name : getPresetNames())
        if (! FactoryMoments::isFactoryName (name))
            names.add (name);

    return names;
}

const std::vector<FactoryMoment>& PresetManager::getFactoryMoments()
{
    return FactoryMoments::table();
}

juce::String PresetManager::makeUserMomentName (const juce::String& typedName)
{
    auto name = stripLeadingUnsafe (typedName);
    name = juce::File::createLegalFileName (name);
    name = name.substring (0, 40); // characters are code points, never bytes
    name = name.trim();

    // Trimming may uncover another "~" or "."; strip until the start is safe.
    while (name.isNotEmpty() && isLeadingUnsafe (name[0]))
        name = stripLeadingUnsafe (name).trim();

    if (name.isEmpty())
        return {};

    if (FactoryMoments::isFactoryName (name))
        name << protectedSuffix;

    return name;
}

juce::File PresetManager::getMomentFile (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || folder == juce::File())
        return {};

    const auto fileName = name + ".xml";
    const auto file = folder.getChildFile (fileName);

    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};

    return file;
}

juce::File PresetManager::findMomentFile (const juce::String& name)
{
    const auto folder = getPresetsFolder();
    const auto file = getMomentFile (folder, name);

    if (file == juce::File())
        return {};

    if (file.existsAsFile())
        return file;

    // The list accepts any letter case of ".xml"; so must loading, on a case-sensitive disk.
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto candidate = entry.getFile();
            const auto fileName = candidate.getFileName();

            if (fileName.length() == name.length() + 4 && fileName.startsWith (name)
                && fileName.endsWithIgnoreCase (".xml"))
                return candidate;
        }

    return {};
}

std::unique_ptr<juce::XmlElement> PresetManager::parseXml (const juce::String& text)
{
    if (! XmlGuard::isSafeToParse (text, maxXmlDepth))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> PresetManager::parseXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto text = XmlGuard::readText (file);
    return text.has_value() ? parseXml (*text) : nullptr;
}

bool PresetManager::readValue (const juce::String& text, float& result)
{
    // The C library's conversion in the C locale, whatever locale the host has set.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);

    const double value = cLocale != (locale_t) nullptr ? strtod_l (text.toRawUTF8(), nullptr, cLocale)
                                                       : std::strtod (text.toRawUTF8(), nullptr);

    if (! std::isfinite (value) || std::abs (value) > (double) FLT_MAX)
        return false;

    result = (float) value;
    return true;
}

//==============================================================================
void PresetManager::setParameterValue (const juce::String& id, float value)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void PresetManager::applyFactoryValues (const FactoryMoments::Values& moment)
{
    for (const auto& [id, value] : moment.values)
        setParameterValue (id, value);
}

void PresetManager::applyParameterElements (const juce::XmlElement& root)
{
    std::set<juce::String> applied;

    for (auto* child : root.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        const auto id = child->getStringAttribute ("id");

        if (id.isEmpty() || ! child->hasAttribute ("value"))
            continue;

        auto* parameter = parameters.getParameter (id);
        float value = 0.0f;

        if (parameter == nullptr || ! readValue (child->getStringAttribute ("value"), value))
            continue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        applied.insert (id);
    }

    for (auto* parameter : rangedParameters (parameters))
        if (applied.count (parameter->paramID) == 0)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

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

        applyParameterElements (*xml);
        applied = true;
    }

    const juce::SpinLock::ScopedLockType lock (stateLock);
    currentName = name;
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
    if (! writeCurrentValues (file, "faceOf", face))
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
    {
        const juce::SpinLock::ScopedLockType lock (stateLock);
        currentName = name;
    }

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
    const auto folder = getPresetsFolder();
    folder.createDirectory();

    const auto versionFile = folder.getChildFile (versionFileName);
    const int version = readVersion (versionFile);

    if (version < factoryVersion || getPresetNames().isEmpty())
    {
        bool complete = installFactoryMoments (version);

        if (version <= 10)
            complete = retireFile (folder, "Default") && complete;

        // Anything left undone (a user file that could not be moved aside, a file that could not
        // be written) keeps the old version, so the next start tries again.
        if (complete)
            versionFile.replaceWithText (juce::String (factoryVersion));
    }

    // When "velmo" cannot be read back, or its file is a user's own that could not be moved aside
    // (it carries no tier), the sound must still match the name shown.
    if (! carriesMomentTier (findMomentFile ("velmo")) || ! loadPreset ("velmo"))
        if (const auto* velmo = FactoryMoments::valuesOf ("velmo"))
        {
            resetToFactoryBase();
            applyFactoryValues (*velmo);
        }

    const juce::SpinLock::ScopedLockType lock (stateLock);
    currentName = "velmo";
}

bool PresetManager::installFactoryMoments (int installedVersion)
{
    const auto folder = getPresetsFolder();
    folder.createDirectory();

    bool complete = true;

    if (installedVersion <= 7)
        for (const auto* name : retiredUpToVersion7)
            complete = retireFile (folder, juce::String::fromUTF8 (name)) && complete;

    if (installedVersion <= 12)
    {
        // Only the factory "jouset" goes; a user's moment of that name stays where it is.
        const auto jouset = getMomentFile (folder, "jouset");

        if (carriesMomentTier (jouset) && ! jouset.deleteFile())
            complete = false;
    }

    for (const auto& moment : FactoryMoments::installValues())
    {
        resetToFactoryBase();
        applyFactoryValues (moment);
        complete = writeFactoryMoment (folder, moment.name) && complete;
    }

    return complete;
}

void PresetManager::resetToFactoryBase()
{
    for (auto* parameter : rangedParameters (parameters))
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (const auto& [id, value] : FactoryMoments::baseOverrides())
        setParameterValue (id, value);
}

bool PresetManager::writeFactoryMoment (const juce::File& folder, const juce::String& name)
{
    const auto* row = FactoryMoments::find (name);

    if (row == nullptr)
        return false;

    const auto file = getMomentFile (folder, row->name);

    if (file == juce::File())
        return false;

    // A user's moment of a factory name is kept under the " (oma)" name. If it cannot be moved,
    // the factory file is not written over it.
    if (const auto existing = parseXml (file))
        if (! existing->hasAttribute ("momentTier") && ! moveAside (folder, file, row->name))
            return false;

    const bool written = writeCurrentValues (file, "momentTier", FactoryMoments::tierAttribute (row->tier));

    const juce::SpinLock::ScopedLockType lock (stateLock);
    currentName = row->name;
    return written;
}

bool PresetManager::writeCurrentValues (const juce::File& file, const juce::Identifier& attribute,
                                        const juce::String& attributeValue)
{
    auto xml = parameters.copyState().createXml();

    if (xml == nullptr)
        return false;

    if (attributeValue.isNotEmpty())
        xml->setAttribute (attribute, attributeValue);

    return xml->writeTo (file, momentFormat());
}

bool PresetManager::retireFile (const juce::File& folder, const juce::String& name)
{
    const auto file = getMomentFile (folder, name);

    if (! file.existsAsFile())
        return true;

    // Only a file that says it is a factory moment may be deleted; anything else may be the
    // user's own moment and is kept under the " (oma)" name.
    if (carriesMomentTier (file))
        return file.deleteFile();

    return moveAside (folder, file, name);
}

bool PresetManager::moveAside (const juce::File& folder, const juce::File& file, const juce::String& name)
{
    const auto target = getMomentFile (folder, name + protectedSuffix);

    if (target == juce::File() || file.getParentDirectory() != folder)
        return false;

    // "name (oma).xml", else "name (oma)(2).xml", "name (oma)(3).xml", ...
    const auto free = target.getNonexistentSibling (true);

    if (free.getParentDirectory() != folder)
        return false;

    return file.moveFileTo (free);
}
