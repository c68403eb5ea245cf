/*
 * Pins down which addresses the download code accepts, as tables of an address and the expected
 * answer. Full addresses and base addresses have separate checks, the base one being stricter
 * about what may follow the host and port. The last test covers how a redirect target is combined
 * with the address that sent it.
 */
#include <gtest/gtest.h>

#include "download/ServiceAddress.h"

TEST (ServiceAddress, AcceptsHttpsAnywhereAndPlainHttpOnlyToLoopback)
{
    const struct
    {
        const char* address;
        bool accepted;
    } cases[] = {
        { "https://library.example.com/manifest?t=1", true },
        { "HTTPS://library.example.com/m", true },
        { "http://127.0.0.1/m", true },
        { "http://127.0.0.1:8080/m", true },
        { "HTTP://127.0.0.1:8080/m", true },
        { "http://127.0.0.1:@other.host/m", false },
        { "http://user@127.0.0.1/m", false },
        { "http://user:pw@127.0.0.1:80/m", false },
        { "https://user@library.example.com/m", false },
        { "http://localhost/m", false },
        { "http://127.0.0.2/m", false },
        { "http://127.0.0.1.example/m", false },
        { "http://example.com/m", false },
        { "ftp://127.0.0.1/m", false },
        { "file:///etc/passwd", false },
        { "", false },
        { " https://library.example.com/m", false },
        { "https://library.example.com/a b", false },
        { "not an address", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ServiceAddress::isAccepted (c.address), c.accepted) << c.address;
}

// Even a lone trailing slash counts as a path and is refused.
TEST (ServiceAddress, BaseAddressIsSchemeHostAndPortOnly)
{
    const struct
    {
        const char* address;
        bool accepted;
    } cases[] = {
        { "https://library.example.com", true },
        { "https://library.example.com:8443", true },
        { "http://127.0.0.1:41234", true },
        { "https://library.example.com/", false },
        { "https://library.example.com/api/v1", false },
        { "https://library.example.com?x=1", false },
        { "https://library.example.com#f", false },
        { "http://127.0.0.1:@other.host", false },
        { "http://localhost:8080", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ServiceAddress::isAcceptedBase (c.address), c.accepted) << c.address;
}

TEST (ServiceAddress, RedirectTargetsResolveAgainstTheCurrentAddress)
{
    // A target that starts with a slash keeps the scheme, host and port 900 but replaces path and
    // query; the t=1 in the result is the target's own.
    EXPECT_EQ (ServiceAddress::resolve ("http://127.0.0.1:900/pack?t=1", "/r/pack?t=1"), "http://127.0.0.1:900/r/pack?t=1");
    // A full address replaces the current one entirely, scheme included.
    EXPECT_EQ (ServiceAddress::resolve ("http://127.0.0.1:900/pack", "https://cdn.example.com/p"), "https://cdn.example.com/p");
    EXPECT_EQ (ServiceAddress::resolve ("http://127.0.0.1:900/pack", ""), "");
}
