#include "core/MicrotuningManager.h"

#include "core/ExternalTuningSource.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const float MicrotuningManager::temperamentTables[5][12] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 0.0f, 11.731f, 3.91f, 15.641f, -13.686f, -1.955f, -17.488f, 1.955f, 13.686f, -15.641f, 17.596f, -11.731f },
    { 0.0f, -10.0f, -8.0f, -6.0f, -10.0f, -2.0f, -12.0f, -4.0f, -8.0f, -12.0f, -4.0f, -8.0f },
    { 0.0f, -9.775f, 3.91f, -5.865f, 7.82f, -1.955f, 11.73f, 1.955f, -7.82f, 5.865f, -3.91f, 9.775f },
    { 0.0f, -24.0f, -6.8f, 10.3f, -13.7f, 3.4f, -20.5f, -3.4f, -27.4f, -10.3f, 6.8f, -17.1f },
};

namespace
{
    const char* const temperamentNames[5] = {
        "equal temperament",
        "just intonation (5-limit)",
        "werkmeister iii",
        "pythagorean",
        "quarter-comma meantone",
    };

    const char* const equalTemperamentName = temperamentNames[0];

    constexpr double centsLimit = 4800.0;

    /** Offsets are kept finite and within four octaves, so every ratio lies in 1/16..16. The value
        is narrowed to a float first: one beyond the float range is infinite there, so it counts
        as 0 rather than as the nearest limit. */
    float sanitiseCents (double cents) noexcept
    {
        if (! std::isfinite (cents) || std::abs (cents) > (double) FLT_MAX)
            return 0.0f;

        return juce::jlimit ((float) -centsLimit, (float) centsLimit, (float) cents);
    }

    /** An attribute read as an integer: the fallback when it is missing or is not an integer. */
    juce::int64 integerAttribute (const juce::ValueTree& tree, const juce::Identifier& name, juce::int64 fallback)
    {
        if (! tree.hasProperty (name))
            return fallback;

        const auto text = tree[name].toString().trim();
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

        if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
            return fallback;

        return text.getLargeIntValue();
    }

    //==========================================================================
    // Scala files. The path comes from a restored state, so anything may be behind it: only a
    // regular file is opened, never more than the size limit is read, and nothing can block.

    /** The file's bytes, or nothing when it is missing, not a regular file, unreadable or larger
        than `limit`. */
    std::optional<std::string> readSmallRegularFile (const juce::File& file, size_t limit)
    {
        const auto path = file.getFullPathName();
        struct stat info = {};

        if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return std::nullopt;

        // O_NONBLOCK: should the file have been swapped for a FIFO since the check, opening it
        // must not wait for a writer.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (fd < 0)
            return std::nullopt;

        const struct Closer
        {
            int fd;
            ~Closer() { ::close (fd); }
        } closer { fd };

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0 || (size_t) info.st_size > limit)
            return std::nullopt;

        // Read one byte past the limit, so that a file that grew since fstat is still refused.
        std::string bytes (limit + 1, '\0');
        size_t total = 0;

        while (total < bytes.size())
        {
            const auto got = ::read (fd, bytes.data() + total, bytes.size() - total);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                return std::nullopt;

            if (got == 0)
                break;

            total += (size_t) got;
        }

        if (total > limit)
            return std::nullopt;

        bytes.resize (total);
        return bytes;
    }

    bool isBlank (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\0';
    }

    std::string_view trimmed (std::string_view text) noexcept
    {
        while (! text.empty() && isBlank (text.front()))
            text.remove_prefix (1);

        while (! text.empty() && isBlank (text.back()))
            text.remove_suffix (1);

        return text;
    }

    /** The lines that carry data: split at LF, CR LF or CR, trimmed, without empty and "!" lines. */
    std::vector<std::string_view> dataLines (std::string_view text)
    {
        if (text.substr (0, 3) == "\xef\xbb\xbf")
            text.remove_prefix (3);

        std::vector<std::string_view> lines;

        while (! text.empty())
        {
            const auto end = text.find_first_of ("\r\n");
            const auto line = trimmed (text.substr (0, end));

            if (! line.empty() && line.front() != '!')
                lines.push_back (line);

            if (end == std::string_view::npos)
                break;

            text.remove_prefix (end + 1);
        }

        return lines;
    }

    /** The text's leading number: optional blanks and sign, digits, optionally a point and more
        digits. 0 when there are no digits. With `allowFraction` false only the integer part is
        taken. `outOfRange` is set when the digits do not fit. */
    double leadingNumber (std::string_view text, bool allowFraction, bool* outOfRange = nullptr)
    {
        while (! text.empty() && isBlank (text.front()))
            text.remove_prefix (1);

        bool negative = false;

        if (! text.empty() && (text.front() == '+' || text.front() == '-'))
        {
            negative = text.front() == '-';
            text.remove_prefix (1);
        }

        size_t length = 0, digits = 0;

        while (length < text.size() && juce::CharacterFunctions::isDigit (text[length]))
            ++length, ++digits;

        if (allowFraction && length < text.size() && text[length] == '.')
        {
            ++length;

            while (length < text.size() && juce::CharacterFunctions::isDigit (text[length]))
                ++length, ++digits;
        }

        if (digits == 0)
            return 0.0;

        double value = 0.0;
        const auto result = std::from_chars (text.data(), text.data() + length, value, std::chars_format::fixed);

        if (result.ec != std::errc())
        {
            if (outOfRange != nullptr)
                *outOfRange = true;

            return 0.0;
        }

        return negative ? -value : value;
    }

    /** One pitch line in cents: a ratio "a/b", a value in cents (it holds a point), or a whole-number
        ratio. Anything unreadable gives 0. */
    double pitchLineCents (std::string_view line)
    {
        if (const auto slash = line.find ('/'); slash != std::string_view::npos)
        {
            const auto numeratorText = line.substr (0, slash);
            const auto denominatorText = line.substr (slash + 1);

            if (denominatorText.find ('/') != std::string_view::npos)
                return 0.0;

            const double numerator = leadingNumber (numeratorText, true);
            const double denominator = leadingNumber (denominatorText, true);
            return numerator > 0.0 && denominator > 0.0 ? 1200.0 * std::log2 (numerator / denominator) : 0.0;
        }

        if (line.find ('.') != std::string_view::npos)
            return leadingNumber (line, true);

        const double ratio = leadingNumber (line, true);
        return ratio > 0.0 ? 1200.0 * std::log2 (ratio) : 0.0;
    }

    juce::String textOf (std::string_view bytes)
    {
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        // Not UTF-8: older Scala files are often Latin-1, whose bytes are the first 256 code points.
        std::string utf8;
        utf8.reserve (bytes.size() * 2);

        for (const auto c : bytes)
        {
            const auto byte = (unsigned char) c;

            if (byte < 0x80)
            {
                utf8 += (char) byte;
            }
            else
            {
                utf8 += (char) (0xc0 | (byte >> 6));
                utf8 += (char) (0x80 | (byte & 0x3f));
            }
        }

        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    struct ParsedScale
    {
        juce::String description;
        std::array<float, 12> offsets {};
    };

    std::optional<ParsedScale> parseScala (std::string_view text)
    {
        const auto lines = dataLines (text);

        if (lines.size() < 2)
            return std::nullopt;

        bool countOutOfRange = false;
        const double count = leadingNumber (lines[1], false, &countOutOfRange);

        if (countOutOfRange || count < 1.0 || count > 128.0)
            return std::nullopt;

        std::vector<float> values { 0.0f }; // the unison

        for (size_t i = 2; i < lines.size() && values.size() <= (size_t) count; ++i)
            values.push_back ((float) pitchLineCents (lines[i]));

        const auto steps = values.size() - 1;

        if (steps == 0)
            return std::nullopt;

        ParsedScale scale;
        scale.description = textOf (lines[0]);

        if (steps == 12)
        {
            // A twelve-note scale maps degree by degree; the twelfth line (the period) is unused.
            for (size_t k = 1; k < 12; ++k)
                scale.offsets[k] = values[k] - 100.0f * (float) k;
        }
        else
        {
            // Fold the degrees onto the nearest of twelve equal divisions of the period; the first
            // degree to reach a pitch class keeps it.
            float period = values.back();

            if (period < 1.0f)
                period = 1200.0f;

            const float stepCount = (float) steps;
            const float step = period / stepCount;
            std::array<bool, 12> taken {};

            for (const float value : values)
            {
                const float x = ((value / step) * 12.0f) / stepCount;
                const float nearest = std::nearbyint (x); // halves go to the even neighbour

                if (! std::isfinite (nearest))
                    continue;

                auto pitchClass = (int) std::fmod (nearest, 12.0f);

                if (pitchClass < 0)
                    pitchClass += 12;

                if (! taken[(size_t) pitchClass])
                {
                    taken[(size_t) pitchClass] = true;
                    scale.offsets[(size_t) pitchClass] = value - 100.0f * (float) pitchClass;
                }
            }
        }

        return scale;
    }
}

//==============================================================================
MicrotuningManager::MicrotuningManager()
    : scaleName (equalTemperamentName)
{
    resetTables();
}

float MicrotuningManager::getRatio (int midiNote) const noexcept
{
    if (midiNote < 0 || midiNote > 127)
        return 1.0f;

    const auto ratio = externalSource != nullptr && externalSource->isConnected()
                           ? externalSource->getRetuningRatio (midiNote)
                           : ratioTable[(size_t) midiNote].load (std::memory_order_relaxed);

    // Whatever the source, a ratio that cannot tune a note leaves it in equal temperament.
    return std::isfinite (ratio) && ratio > 0.0f ? ratio : 1.0f;
}

float MicrotuningManager::getCentsOffset (int midiNote) const noexcept
{
    if (midiNote < 0 || midiNote > 127)
        return 0.0f;

    return centsTable[(size_t) midiNote].load (std::memory_order_relaxed);
}

void MicrotuningManager::setNote (int midiNote, float cents) noexcept
{
    centsTable[(size_t) midiNote].store (cents, std::memory_order_relaxed);
    ratioTable[(size_t) midiNote].store (std::exp2 (cents / 1200.0f), std::memory_order_relaxed);
}

void MicrotuningManager::resetTables() noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        centsTable[(size_t) note].store (0.0f, std::memory_order_relaxed);
        ratioTable[(size_t) note].store (1.0f, std::memory_order_relaxed);
    }
}

void MicrotuningManager::setScaleName (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    scaleName = name;
}

juce::String MicrotuningManager::getScaleName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return scaleName;
}

juce::File MicrotuningManager::getScalaFile() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return scalaFile;
}

void MicrotuningManager::applyPitchClassOffsets (const std::array<float, 12>& offsets, const juce::String& name)
{
    for (int note = 0; note < 128; ++note)
    {
        const auto pitchClass = (size_t) (((note - rootNote) % 12 + 12) % 12);
        setNote (note, sanitiseCents (offsets[pitchClass]));
    }

    setScaleName (name);
}

void MicrotuningManager::setTemperament (int temperamentNumber)
{
    temperament = temperamentNumber;

    if (temperamentNumber == equalTemperament)
    {
        resetTables();
        setScaleName (equalTemperamentName);
    }
    else if (temperamentNumber >= justIntonation && temperamentNumber <= quarterCommaMeantone)
    {
        std::array<float, 12> offsets;
        std::copy (std::begin (temperamentTables[temperamentNumber]), std::end (temperamentTables[temperamentNumber]), offsets.begin());
        applyPitchClassOffsets (offsets, temperamentNames[temperamentNumber]);
    }
    else if (temperamentNumber == scala)
    {
        loadScalaFile();
    }
}

void MicrotuningManager::setRootNote (int pitchClass)
{
    rootNote = juce::jlimit (0, 11, pitchClass);
    setTemperament (temperament);
}

void MicrotuningManager::loadScalaFile()
{
    const auto file = getScalaFile();
    const auto bytes = readSmallRegularFile (file, (size_t) maxScalaFileBytes);

    if (! bytes.has_value())
        return;

    if (const auto scale = parseScala (*bytes))
        applyPitchClassOffsets (scale->offsets, scale->description);
}

//==============================================================================
void MicrotuningManager::saveState (juce::ValueTree& state) const
{
    juce::String name;
    juce::File file;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        name = scaleName;
        file = scalaFile;
    }

    juce::ValueTree tuning ("Microtuning");
    tuning.setProperty ("scaleName", name, nullptr);

    if (file.getFullPathName().isNotEmpty())
        tuning.setProperty ("scalaPath", file.getFullPathName(), nullptr);

    tuning.setProperty ("scale", temperament, nullptr);
    tuning.setProperty ("root", rootNote, nullptr);

    for (int note = 0; note < 128; ++note)
    {
        const double cents = centsTable[(size_t) note].load (std::memory_order_relaxed);

        if (std::abs (cents) > 0.001)
        {
            juce::ValueTree entry ("Note");
            entry.setProperty ("midi", note, nullptr);
            entry.setProperty ("cents", cents, nullptr);
            tuning.appendChild (entry, nullptr);
        }
    }

    state.appendChild (tuning, nullptr);
}

void MicrotuningManager::loadState (const juce::ValueTree& state)
{
    resetTables();
    setScaleName (equalTemperamentName);
    temperament = equalTemperament;

    const auto tuning = state.getChildWithName ("Microtuning");

    if (! tuning.isValid())
        return;

    setScaleName (tuning.hasProperty ("scaleName") ? tuning["scaleName"].toString() : juce::String (equalTemperamentName));
    rootNote = (int) juce::jlimit<juce::int64> (0, 11, integerAttribute (tuning, "root", 0));

    const auto number = integerAttribute (tuning, "scale", 0);
    temperament = number >= equalTemperament && number <= scala ? (int) number : equalTemperament;

    // A path that is not absolute cannot name the file it was saved for; the stored one stays.
    if (const auto path = tuning["scalaPath"].toString(); path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        scalaFile = juce::File (path);
    }

    for (const auto& entry : tuning)
    {
        if (! entry.hasType ("Note"))
            continue;

        const auto midi = integerAttribute (entry, "midi", -1);

        if (midi < 0 || midi > 127)
            continue;

        const double cents = entry.hasProperty ("cents") ? (double) entry["cents"] : 0.0;
        setNote ((int) midi, sanitiseCents (cents));
    }
}
