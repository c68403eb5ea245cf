/*
 * Scans the raw text for blanks and control characters first, then lets libcurl split it and
 * judges the parts. The base check builds on the general one and limits what may follow the host.
 * Resolving only works out where a redirect leads and does not judge it, so its result has to pass
 * the acceptance check before it is contacted.
 */
#include "download/ServiceAddress.h"

#include <curl/curl.h>

namespace
{
    /** A parsed address, freed on scope exit. */
    struct ParsedUrl
    {
        CURLU* handle = curl_url();
        ~ParsedUrl() { curl_url_cleanup (handle); }

        bool parse (const juce::String& text)
        {
            return handle != nullptr && curl_url_set (handle, CURLUPART_URL, text.toRawUTF8(), 0) == CURLUE_OK;
        }

        bool has (CURLUPart part) const
        {
            // Stays null when the part is absent, which curl_free accepts.
            char* value = nullptr;
            const auto code = curl_url_get (handle, part, &value, 0);
            curl_free (value);
            return code == CURLUE_OK;
        }

        juce::String get (CURLUPart part) const
        {
            char* value = nullptr;

            if (curl_url_get (handle, part, &value, 0) != CURLUE_OK)
                return {};

            // Copied into a juce::String before libcurl's own text is freed.
            const auto text = juce::String::fromUTF8 (value);
            curl_free (value);
            return text;
        }
    };

    bool hasUnsafeCharacters (const juce::String& text)
    {
        for (auto c : text)
            if (c <= 0x20 || c == 0x7f)
                return true;

        return false;
    }

    bool accepts (const ParsedUrl& url)
    {
        if (url.has (CURLUPART_USER) || url.has (CURLUPART_PASSWORD) || url.has (CURLUPART_OPTIONS))
            return false;

        const auto scheme = url.get (CURLUPART_SCHEME).toLowerCase();
        const auto host = url.get (CURLUPART_HOST);

        if (scheme == "https")
            return host.isNotEmpty();

        // The host is compared as text, so "localhost" is refused even where it names the same
        // machine.
        return scheme == "http" && host == "127.0.0.1";
    }
}

bool ServiceAddress::isAccepted (const juce::String& address)
{
    if (address.isEmpty() || hasUnsafeCharacters (address))
        return false;

    ParsedUrl url;
    return url.parse (address) && accepts (url);
}

bool ServiceAddress::isAcceptedBase (const juce::String& address)
{
    if (! isAccepted (address) || address.endsWithChar ('/'))
        return false;

    ParsedUrl url;
    return url.parse (address)
           && url.get (CURLUPART_PATH) == "/"
           && ! url.has (CURLUPART_QUERY)
           && ! url.has (CURLUPART_FRAGMENT)
           && ! address.fromFirstOccurrenceOf ("://", false, false).containsAnyOf ("/?#");
}

juce::String ServiceAddress::resolve (const juce::String& current, const juce::String& location)
{
    if (location.isEmpty() || hasUnsafeCharacters (location))
        return {};

    ParsedUrl url;

    if (! url.parse (current) || curl_url_set (url.handle, CURLUPART_URL, location.toRawUTF8(), 0) != CURLUE_OK)
        return {};

    return url.get (CURLUPART_URL);
}
