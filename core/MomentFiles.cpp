#include "core/MomentFiles.h"

#include "core/FactoryMoments.h"
#include "core/XmlGuard.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace
{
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

    // Names are compared and saved in NFC, so that "été" typed either way is one moment. A text
    // ICU cannot normalise (it never happens with valid UTF-8) is kept as it is.
    juce::String toNfc (const juce::String& text)
    {
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfc = icu::Normalizer2::getNFCInstance (status);

        if (U_FAILURE (status) || nfc == nullptr)
            return text;

        const icu::StringPiece bytes (text.toRawUTF8(), (int32_t) text.getNumBytesAsUTF8());

        if (nfc->isNormalizedUTF8 (bytes, status) || U_FAILURE (status))
            return text;

        std::string result;
        icu::StringByteSink<std::string> sink (&result);
        nfc->normalizeUTF8 (0, bytes, sink, nullptr, status);
        return U_SUCCESS (status) ? juce::String::fromUTF8 (result.data(), (int) result.size()) : text;
    }

    // Characters a name may not hold: controls (tabs and line ends among them), line and
    // paragraph separators, and the marks, embeddings, overrides and isolates that reorder text,
    // so that no name shows other than it is stored.
    bool isRefusedInName (juce::juce_wchar c)
    {
        const auto type = u_charType ((UChar32) c);
        return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR
               || u_hasBinaryProperty ((UChar32) c, UCHAR_BIDI_CONTROL);
    }

    bool isUnicodeSpace (juce::juce_wchar c)
    {
        return u_isUWhiteSpace ((UChar32) c) != 0;
    }

    // A character that shows as something of its own: a letter, a digit, punctuation, a symbol, a
    // mark that takes space of its own, or a private character a font may draw. Not white space,
    // controls, format characters, unassigned code points or default-ignorable ones (fillers drawn
    // as nothing among them), not a mark that only rides on the character before it (a lone
    // combining accent), and not the Braille pattern blank, a symbol drawn empty.
    bool isVisible (juce::juce_wchar c)
    {
        constexpr UChar32 braillePatternBlank = 0x2800;
        constexpr auto visibleCategories = U_GC_L_MASK | U_GC_MC_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK | U_GC_CO_MASK;
        const auto code = (UChar32) c;

        return (U_GET_GC_MASK (code) & visibleCategories) != 0 && code != braillePatternBlank
               && ! u_hasBinaryProperty (code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }

    // Trims white space of every kind (no-break, ideographic, ...), not only the ASCII kind.
    juce::String trimUnicodeSpace (const juce::String& text)
    {
        auto start = text.getCharPointer();

        while (! start.isEmpty() && isUnicodeSpace (*start))
            ++start;

        auto end = start.findTerminatingNull();

        while (end != start && isUnicodeSpace (*(end - 1)))
            --end;

        return juce::String (start, end);
    }
}

juce::File MomentFiles::presetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tollvane")
        .getChildFile ("Velmo")
        .getChildFile ("Presets");
}

juce::StringArray MomentFiles::allNames()
{
    const auto folder = presetsFolder();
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

juce::StringArray MomentFiles::userNames()
{
    juce::StringArray names;

    for (const auto& name : allNames())
        if (! FactoryMoments::isFactoryName (name))
            names.add (name);

    return names;
}

juce::String MomentFiles::userName (const juce::String& typedName)
{
    const auto typed = toNfc (typedName);

    for (auto p = typed.getCharPointer(); ! p.isEmpty(); ++p)
        if (isRefusedInName (*p))
            return {};

    auto name = stripLeadingUnsafe (typed);
    name = juce::File::createLegalFileName (name);
    name = name.substring (0, 40); // characters are code points, never bytes
    name = trimUnicodeSpace (name);

    // Trimming may uncover another "~" or "."; strip until the start is safe.
    while (name.isNotEmpty() && isLeadingUnsafe (name[0]))
        name = trimUnicodeSpace (stripLeadingUnsafe (name));

    // A name with no character that shows (spaces of any kind, invisible characters, lone marks)
    // is no name.
    bool visible = false;

    for (auto p = name.getCharPointer(); ! visible && ! p.isEmpty(); ++p)
        visible = isVisible (*p);

    if (! visible)
        return {};

    if (FactoryMoments::isFactoryName (name))
        name << protectedSuffix;

    return name;
}

juce::File MomentFiles::fileIn (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || folder == juce::File())
        return {};

    const auto fileName = name + ".xml";
    const auto file = folder.getChildFile (fileName);

    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};

    return file;
}

juce::File MomentFiles::find (const juce::String& name)
{
    const auto folder = presetsFolder();
    const auto file = fileIn (folder, name);

    if (file == juce::File())
        return {};

    if (file.existsAsFile())
        return file;

    // The list accepts any letter case of ".xml"; so must loading, on a case-sensitive disk. A
    // name stored in another normal form ("e" and a combining accent for "é") is the same name.
    const auto nfcName = toNfc (name);

    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto candidate = entry.getFile();
            const auto fileName = candidate.getFileName();
            const auto stem = fileName.dropLastCharacters (4);

            if (fileName.endsWithIgnoreCase (".xml") && (stem == name || toNfc (stem) == nfcName))
                return candidate;
        }

    return {};
}

std::unique_ptr<juce::XmlElement> MomentFiles::parseXml (const juce::String& text)
{
    if (! XmlGuard::isSafeToParse (text, maxXmlDepth))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> MomentFiles::parseXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto text = XmlGuard::readText (file);
    return text.has_value() ? parseXml (*text) : nullptr;
}

bool MomentFiles::readValue (const juce::String& text, float& result)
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

bool MomentFiles::moveAside (const juce::File& folder, const juce::File& file, const juce::String& name)
{
    const auto target = fileIn (folder, name + protectedSuffix);

    if (target == juce::File() || file.getParentDirectory() != folder)
        return false;

    // "name (oma).xml", else "name (oma)(2).xml", "name (oma)(3).xml", ...
    const auto free = target.getNonexistentSibling (true);

    if (free.getParentDirectory() != folder)
        return false;

    return file.moveFileTo (free);
}
