#include "core/SettingsFileGuard.h"

#include "core/MomentFiles.h"
#include "core/XmlGuard.h"

#include <cstdio>

namespace
{
    // The framework reads a value kept as elements back as one line of text. An element that
    // follows text there is written as if indented: its own elements, or an attribute list longer
    // than the framework's line length, then ask for a line break that the one-line form does not
    // have, and the read dereferences a null pointer. The instrument never writes text beside
    // elements; the check recurses no deeper than XmlGuard allowed the nesting.
    bool holdsElements (const juce::XmlElement& element)
    {
        for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (! child->isTextElement())
                return true;

        return false;
    }

    bool readsBackAsOneLine (const juce::XmlElement& element)
    {
        bool afterText = false;

        for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                afterText = true;
                continue;
            }

            if (afterText && (child->getNumAttributes() > 0 || holdsElements (*child)))
                return false;

            if (! readsBackAsOneLine (*child))
                return false;

            afterText = false;
        }

        return true;
    }
}

bool SettingsFileGuard::isSafeToRead (const juce::File& file)
{
    // A FIFO, a device or a link to one counts as a file here: only a folder or nothing at all
    // is left to the framework.
    if (! file.existsAsFile())
        return true;

    // Not a regular file, larger than XmlGuard::maxFileBytes, or not valid text.
    const auto text = XmlGuard::readText (file);
    return text.has_value() && isSafeText (*text);
}

bool SettingsFileGuard::isSafeText (const juce::String& text)
{
    // The binary format's marks ("PROP", "CPRP"), which the framework looks for first.
    if (text.startsWith ("PROP") || text.startsWith ("CPRP"))
        return false;

    if (! XmlGuard::isSafeToParse (text, MomentFiles::maxXmlDepth))
        return false;

    // Saving parses every value as XML, to store one that looks like XML as elements; the
    // standalone host parses its audio set-up value at start. A value that starts as markup must
    // pass the guard as a document of its own.
    if (const auto xml = juce::parseXML (text))
        for (const auto* value : xml->getChildIterator())
        {
            if (const auto v = value->getStringAttribute ("val"); v.trimStart().startsWithChar ('<') && ! XmlGuard::isSafeToParse (v, MomentFiles::maxXmlDepth))
                return false;

            if (const auto* held = value->getFirstChildElement(); held != nullptr && ! readsBackAsOneLine (*held))
                return false;
        }

    return true;
}

juce::File SettingsFileGuard::backupFor (const juce::File& file)
{
    const auto base = file.getFileName() + ".unreadable";

    for (int n = 1;; ++n)
    {
        const auto candidate = file.getSiblingFile (n == 1 ? base : base + "-" + juce::String (n));

        if (! candidate.exists() && ! candidate.isSymbolicLink())
            return candidate;
    }
}

SettingsFileGuard::Outcome SettingsFileGuard::check (const juce::File& file)
{
    if (isSafeToRead (file))
        return Outcome::readable;

    return setAside (file) ? Outcome::setAside : Outcome::refused;
}

bool SettingsFileGuard::setAside (const juce::File& file)
{
    if (! file.exists() && ! file.isSymbolicLink())
        return true;

    // A plain rename in the same folder: JUCE's move would delete a file already at the target,
    // and copy across file systems.
    const auto backup = backupFor (file);
    return std::rename (file.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()) == 0;
}
