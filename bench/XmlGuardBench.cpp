#include <benchmark/benchmark.h>

#include "core/MomentFiles.h"
#include "core/XmlGuard.h"

// The guard and the parse together (MomentFiles::parseXml) on the texts that cost the parser most
// for their size: one quoted value of references, each of which copies the value built so far.
// Each text is the longest of its kind that the guard admits (XmlGuard::maxCopiedBytes), so its
// time is the most a text of that kind can cost. Then the same kinds at the 256 references the
// guard used to admit, a text just over the limit (refused unparsed), and the longest value the
// instrument writes itself: a path of 4095 quotes.
namespace
{
    juce::String valueOf (const juce::String& reference, int count)
    {
        return "<Parameters presetName=\"" + juce::String::repeatedString (reference, count) + "\"/>";
    }

    // The largest count of the reference the guard admits in one value.
    int longestAdmitted (const juce::String& reference)
    {
        int low = 0, high = 1 << 20;

        while (low < high)
        {
            const int middle = (low + high + 1) / 2;

            if (XmlGuard::isSafeToParse (valueOf (reference, middle), MomentFiles::maxXmlDepth))
                low = middle;
            else
                high = middle - 1;
        }

        return low;
    }

    void parse (benchmark::State& state, const juce::String& text, bool admitted)
    {
        for (auto _ : state)
        {
            auto xml = MomentFiles::parseXml (text);

            if ((xml != nullptr) != admitted)
                state.SkipWithError ("the guard decided otherwise");

            benchmark::DoNotOptimize (xml);
        }

        state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
    }

    void atTheLimit (benchmark::State& state, const char* reference)
    {
        const int count = longestAdmitted (reference);
        state.counters["references"] = count;
        parse (state, valueOf (reference, count), true);
    }

    void overTheLimit (benchmark::State& state, const char* reference)
    {
        const int count = longestAdmitted (reference) + 1;
        state.counters["references"] = count;
        parse (state, valueOf (reference, count), false);
    }
}

// One byte per reference: the most appends for the bytes copied.
static void BM_XmlGuardParse_NamedReferencesAtTheLimit (benchmark::State& state) { atTheLimit (state, "&amp;"); }
// Four bytes per reference: the most bytes copied per append.
static void BM_XmlGuardParse_NumberedReferencesAtTheLimit (benchmark::State& state) { atTheLimit (state, "&#128512;"); }
static void BM_XmlGuardParse_NamedReferencesOverTheLimit (benchmark::State& state) { overTheLimit (state, "&amp;"); }
static void BM_XmlGuardParse_NumberedReferencesOverTheLimit (benchmark::State& state) { overTheLimit (state, "&#128512;"); }

static void BM_XmlGuardParse_256References (benchmark::State& state)
{
    parse (state, valueOf (state.range (0) == 0 ? "&amp;" : "&#128512;", 256), true);
}

static void BM_XmlGuardParse_PathOfQuotes (benchmark::State& state)
{
    parse (state, valueOf ("&quot;", 4095), true);
}

BENCHMARK (BM_XmlGuardParse_NamedReferencesAtTheLimit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_XmlGuardParse_NumberedReferencesAtTheLimit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_XmlGuardParse_NamedReferencesOverTheLimit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_XmlGuardParse_NumberedReferencesOverTheLimit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_XmlGuardParse_256References)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_XmlGuardParse_PathOfQuotes)->Unit (benchmark::kMillisecond);

// The parser alone, without the guard, on one value of n one-byte references: the cost the limit
// bounds grows with the square of n.
static void BM_XmlParseUnguarded_NamedReferences (benchmark::State& state)
{
    const auto text = valueOf ("&amp;", (int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (text));

    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}

BENCHMARK (BM_XmlParseUnguarded_NamedReferences)->RangeMultiplier (2)->Range (2048, 65536)->Unit (benchmark::kMillisecond);
