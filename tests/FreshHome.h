#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

/** Gives this process a fresh temporary HOME (XDG_CONFIG_HOME and XDG_DATA_HOME inside it), so
    that tests and benchmarks never read or write a real user's settings, moments or libraries.
    Makes <parent>/<prefix>XXXXXX with `home` inside, points the variables there and returns that
    folder for the caller to delete at exit. Aborts when no folder can be made. */
inline juce::File makeFreshHome (const char* prefix, const std::string& parent = "/tmp")
{
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    const char* root = mkdtemp (pattern.data());

    if (root == nullptr)
        std::abort();

    const juce::File base (root);
    const auto home = base.getChildFile ("home");
    home.createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    return base;
}
