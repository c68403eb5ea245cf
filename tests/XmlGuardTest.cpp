#include "core/XmlGuard.h"
#include "core/PresetManager.h"
#include "core/VelmoProcessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
    constexpr int levels = 200000;
    constexpr int maxDepth = PresetManager::maxXmlDepth;

    juce::String times (const char* text, int count = levels)
    {
        return juce::String::repeatedString (text, count);
    }

    juce::String deep (const juce::String& before)
    {
        return "<Parameters>" + before + times ("<a>") + times ("</a>") + "</Parameters>";
    }
}

// Each text would exhaust the parser's stack, or make it loop or expand without bound: none may
// reach it. With the guard in front, parsing them returns nothing and does not crash.
TEST (XmlGuardTest, RefusesTextsThatOverrunTheParser)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "plain nesting", deep ({}) },
        { "end tags inside a comment", deep ("<!--" + times ("</a>") + "-->") },
        { "end tags inside CDATA", deep ("<![CDATA[" + times ("</a>") + "]]>") },
        { "end tags inside a quoted value", deep ("<b v=\"" + times ("</a>") + "\"/>") },
        { "end tags inside a processing instruction", "<?x " + times ("</a>") + "?>" + deep ({}) },
        { "end tags swallowed by a reference", deep ("&x" + times ("</a>") + ";") },
        { "end tags swallowed by a reference in a value", deep ("<b v=\"&#1\"" + times ("</a>") + "\"/>") },
        { "an entity defined in terms of itself", "<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>" },
        { "elements inside a reference", "<r>&" + times ("<a>", 100) + ";</r>" },
        { "a processing instruction before text", "<r><?x?>text</r>" },
        { "a start tag of 33 levels", times ("<a>", maxDepth + 1) + times ("</a>", maxDepth + 1) },
        { "bytes that are not UTF-8", juce::String (juce::CharPointer_UTF8 ("<r>x\xff\xff\xff</r>")) },
        { "a value of references that copies too much", "<r a=\"" + times ("&amp;", 9000) + "\"/>" },
        { "a value of four-byte references", "<r a=\"" + times ("&#128512;", 5000) + "\"/>" },
        { "references and text", "<r a=\"" + times ("x&lt;", 5000) + "\"/>" },
        { "many values that together copy too much", "<r>" + juce::String::repeatedString ("<a b=\"" + times ("&quot;", 4095) + "\"/>", 5) + "</r>" },
        { "references the parser gives up on part way", "<r a=\"" + times ("&#xffffffffff;", 2000) + "\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (XmlGuard::isSafeToParse (c.text, maxDepth));
        EXPECT_EQ (PresetManager::parseXml (c.text), nullptr);
    }
}

// The parser reads a name that starts with a digit, '-' or '.' and builds its element or attribute
// anyway (the framework asserts on it): the instrument never writes one, so the text is refused.
TEST (XmlGuardTest, RefusesNamesXmlDoesNotAllow)
{
    for (const auto* text : { "<1r/>", "<r><-a/></r>", "<r 1a=\"x\"/>", "<r a=\"1\" .b='2'></r>" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (XmlGuard::isSafeToParse (text, maxDepth));
        EXPECT_EQ (PresetManager::parseXml (juce::String (text)), nullptr);
    }

    EXPECT_TRUE (XmlGuard::isSafeToParse ("<r a1=\"x\" _b:c.d-e='y'><x-y.z/></r>", maxDepth));
}

TEST (XmlGuardTest, AdmitsWhatTheInstrumentAndPeopleWrite)
{
    juce::XmlElement state ("Parameters");
    state.setAttribute ("presetName", "<b> & \"c\" 'd' </b>");
    auto* child = state.createNewChildElement ("PARAM");
    child->setAttribute ("id", "tone");
    child->setAttribute ("value", 0.5);
    state.createNewChildElement ("Tuning")->addTextElement ("12 < 13 & \"x\"");

    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "a state", state.toString() },
        { "comments, CDATA and references", "<?xml version=\"1.0\"?>\n<!-- a </a> b --><r a='&lt;&#60;&#x3c;&amp;'>"
                                            "<!--</r>--><![CDATA[</r></r>]]>x &gt; y<s/>\n</r>" },
        { "32 levels", times ("<a>", maxDepth) + times ("</a>", maxDepth) },
        { "siblings without end", "<r>" + times ("<a/>", 1000) + times ("<b></b>", 1000) + "</r>" },
        // The longest value the instrument writes, a path of 4095 characters that are each written as
        // a reference, in a few values; references in text cost no more than the text.
        { "paths of references", "<r a=\"" + times ("&quot;", 4095) + "\" b='" + times ("&#128512;", 1023) + "'>" + times ("&#60;", 100000) + "</r>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (XmlGuard::isSafeToParse (c.text, maxDepth));
        EXPECT_NE (PresetManager::parseXml (c.text), nullptr);
    }
}

// A moment file is read only when it is a regular file of at most maxFileBytes: a FIFO named
// velmo.xml in the presets folder would hold every start waiting for a writer, a link to
// /dev/zero would be read without end.
TEST (XmlGuardTest, ReadsOnlySmallRegularFiles)
{
    const auto folder = PresetManager::getPresetsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = folder.getChildFile ("velmo.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zero = folder.getChildFile ("zero.xml");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, false));
    const auto large = folder.getChildFile ("large.xml");
    ASSERT_TRUE (large.replaceWithText ("<Parameters presetName=\"" + times ("x", (int) XmlGuard::maxFileBytes) + "\"/>"));

    for (const auto& file : { fifo, zero, large })
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_FALSE (XmlGuard::readText (file).has_value());
        EXPECT_EQ (PresetManager::parseXml (file), nullptr);
    }

    const auto exact = folder.getChildFile ("exact.xml");
    const auto text = "<Parameters presetName=\"\"/>" + juce::String::repeatedString (" ", (int) XmlGuard::maxFileBytes - 27);
    ASSERT_TRUE (exact.replaceWithText (text));
    EXPECT_EQ (XmlGuard::readText (exact), std::optional<juce::String> (text));

    // The instrument starts with the FIFO in place, on the factory sound of that name.
    VelmoProcessor processor;
    EXPECT_EQ (processor.presetManager->getCurrentName(), "velmo");
}
