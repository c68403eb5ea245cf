#include "core/FactoryInstaller.h"

#include "core/AtomicFileWriter.h"
#include "core/FactoryMoments.h"
#include "core/MomentFiles.h"
#include "core/MomentValues.h"
#include "core/SmallFileReader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{
    constexpr const char* versionFileName = ".factory_version";

    // Moment files of factory sets up to version 7.
    const char* const retiredUpToVersion7[] = {
        "muisto", "uni", "kaipuu", "h\xc3\xa4m\xc3\xa4r\xc3\xa4", "huone", "istunto",
        "iltap\xc3\xa4iv\xc3\xa4", "kaiku", "hehku", "varjo", "valo"
    };

    constexpr size_t maxVersionFileBytes = 64;

    int readVersion (const juce::File& versionFile)
    {
        // Only a small regular file is read: a FIFO or a device in its place must not hold up the
        // start. Anything else reads as no version, as a missing file does.
        const auto text = SmallFileReader::read (versionFile, maxVersionFileBytes);

        if (! text.has_value())
            return 0;

        // atoi semantics, without its undefined behaviour on overflow.
        const long value = std::strtol (text->c_str(), nullptr, 10);
        return (int) std::clamp (value, (long) INT_MIN, (long) INT_MAX);
    }
}

FactoryInstaller::FactoryInstaller (MomentValues& momentValues, std::function<void (const juce::String&)> written)
    : values (momentValues), momentWritten (std::move (written))
{
}

bool FactoryInstaller::carriesMomentTier (const juce::File& file)
{
    const auto xml = MomentFiles::parseXml (file);
    return xml != nullptr && xml->hasAttribute ("momentTier");
}

void FactoryInstaller::installIfNeeded()
{
    const auto folder = MomentFiles::presetsFolder();
    folder.createDirectory();

    const auto versionFile = folder.getChildFile (versionFileName);
    const int version = readVersion (versionFile);

    if (version < factoryVersion || MomentFiles::allNames().isEmpty())
    {
        bool complete = install (version);

        if (version <= 10)
            complete = retireFile (folder, "Default") && complete;

        // Anything left undone (a user file that could not be moved aside, a file that could not
        // be written) keeps the old version, so the next start tries again; so does a version
        // file that cannot be written whole (a full disk leaves the older one as it was).
        if (complete)
            writeVersion (folder);
    }
}

bool FactoryInstaller::writeVersion (const juce::File& folder)
{
    return AtomicFileWriter::replace (folder.getChildFile (versionFileName), juce::String (factoryVersion));
}

bool FactoryInstaller::install (int installedVersion)
{
    const auto folder = MomentFiles::presetsFolder();
    folder.createDirectory();

    bool complete = true;

    if (installedVersion <= 7)
        for (const auto* name : retiredUpToVersion7)
            complete = retireFile (folder, juce::String::fromUTF8 (name)) && complete;

    if (installedVersion <= 12)
    {
        // Only the factory "jouset" goes; a user's moment of that name stays where it is.
        const auto jouset = MomentFiles::fileIn (folder, "jouset");

        if (carriesMomentTier (jouset) && ! jouset.deleteFile())
            complete = false;
    }

    for (const auto& moment : FactoryMoments::installValues())
    {
        values.resetToFactoryBase();
        values.applyFactory (moment);
        complete = writeMoment (folder, moment.name) && complete;
    }

    return complete;
}

bool FactoryInstaller::writeMoment (const juce::File& folder, const juce::String& name)
{
    const auto* row = FactoryMoments::find (name);

    if (row == nullptr)
        return false;

    const auto file = MomentFiles::fileIn (folder, row->name);

    if (file == juce::File())
        return false;

    // A user's moment of a factory name is kept under the " (oma)" name. If it cannot be moved,
    // the factory file is not written over it.
    if (const auto existing = MomentFiles::parseXml (file))
        if (! existing->hasAttribute ("momentTier") && ! MomentFiles::moveAside (folder, file, row->name))
            return false;

    const bool written = values.write (file, "momentTier", FactoryMoments::tierAttribute (row->tier));

    momentWritten (row->name);
    return written;
}

bool FactoryInstaller::retireFile (const juce::File& folder, const juce::String& name)
{
    const auto file = MomentFiles::fileIn (folder, name);

    if (! file.existsAsFile())
        return true;

    // Only a file that says it is a factory moment may be deleted; anything else may be the
    // user's own moment and is kept under the " (oma)" name.
    if (carriesMomentTier (file))
        return file.deleteFile();

    return MomentFiles::moveAside (folder, file, name);
}
