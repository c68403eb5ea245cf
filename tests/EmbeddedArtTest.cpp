/*
 * Checks the artwork and fonts compiled into the binary against a fixed table and against the
 * geometry the interface expects of them. The first two tests go through BinaryData by name:
 * presence, pixel size, opacity, the total count and the hashes behind the lookup. The others
 * measure ink, partly through getSprite() and its cached bands, bounds and content box, partly by
 * decoding a picture directly. A changed picture may thus need a new size in the table and still
 * has to keep its ink within the tolerances further down.
 */
#include "ImageProbes.h"

#include "ui/foundation/SpriteCache.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ImageProbes;

namespace
{
    // `name` is the BinaryData identifier, with an underscore in place of the file name's dot. A
    // width of 0 marks an entry that is looked up but not decoded.
    struct Embedded
    {
        const char* name;
        int width; // 0 for fonts
        int height;
    };

    // Every resource the interface embeds: three fonts and the house artwork.
    const Embedded embedded[] = {
        { "IBMPlexSansRegular_ttf", 0, 0 },
        { "CormorantGaramondRegular_ttf", 0, 0 },
        { "CormorantGaramondBold_ttf", 0, 0 },
        { "splash_v_png", 491, 705 },
        { "splash_e_png", 469, 705 },
        { "splash_l_png", 423, 705 },
        { "splash_m_png", 471, 705 },
        { "splash_o_png", 396, 705 },
        { "splash_bytollvane_png", 583, 274 },
        { "iconprev_png", 1254, 1254 },
        { "iconnext_png", 1254, 1254 },
        { "iconclose_png", 1254, 1254 },
        { "iconundo_png", 1254, 1254 },
        { "iconredo_png", 1254, 1254 },
        { "dustoverlay_jpg", 3495, 2533 },
        { "papertexture_jpg", 4240, 2828 },
        { "introbackground_jpg", 4096, 2730 },
        { "pianotopdown_png", 1000, 800 },
        { "A1rule_png", 2332, 88 },
        { "A2metertracks_png", 360, 104 },
        { "A3floorshadow_png", 1060, 104 },
        { "A4fadertracks_png", 952, 128 },
        { "A5underlineidle_png", 800, 128 },
        { "A5underlinehover_png", 800, 128 },
        { "A5underlinetitle_png", 800, 128 },
        { "A5underlinereadout_png", 800, 128 },
        { "A6box_png", 560, 392 },
        { "A6boxoff_png", 560, 392 },
        { "A6edgeon_png", 560, 392 },
        { "A6edgedrag_png", 560, 392 },
        { "B1slate_png", 260, 160 },
        { "B2pillon_png", 340, 120 },
        { "B2pilloff_png", 340, 120 },
        { "B3cardidle_png", 704, 432 },
        { "B3cardactive_png", 704, 432 },
        { "D2tallennacard_png", 704, 232 },
        { "D3emptybay_png", 944, 144 },
        { "E3curveaxes_png", 624, 380 },
        { "F1piano_png", 1120, 472 },
        { "wordmark_png", 2048, 1024 },
        { "winworkbench_png", 1064, 1052 },
        { "winworkbenchunderline_png", 1064, 1052 },
        { "winresponse_png", 1344, 1112 },
        { "winresponseunderline_png", 1344, 1112 },
        { "winfinish_png", 1144, 1232 },
        { "winfinishunderline_png", 1144, 1232 },
        { "sigilvelmo_png", 640, 224 },
        { "sigilhiljaa_png", 640, 224 },
        { "sigilkirkas_png", 640, 224 },
        { "sigilyo_png", 640, 224 },
        { "sigilusva_png", 640, 224 },
        { "sigilsade_png", 640, 224 },
        { "sigillumi_png", 640, 224 },
        { "sigililtarusko_png", 640, 224 },
        { "sigilunohdus_png", 640, 224 },
        { "sigilomat_png", 640, 224 },
        { "sigiltallenna_png", 640, 224 },
    };

    // Gives a null image when the name is unknown or the bytes cannot be decoded.
    juce::Image decode (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return data != nullptr ? juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size)) : juce::Image();
    }

    // The lookup's hash: bytes as signed 8-bit values, hash × 31 + byte, wrapping in 32 bits.
    juce::uint32 lookupHash (const char* name)
    {
        juce::uint32 hash = 0;
        // The unsigned sum wraps without undefined behaviour, and the cast through signed char
        // makes a byte above 127 count as negative. "A1" gives 65 × 31 + 49 = 2064.
        for (auto* p = name; *p != 0; ++p)
            hash = hash * 31u + static_cast<juce::uint32> (static_cast<juce::int32> (static_cast<signed char> (*p)));
        return hash;
    }

    // Samples every seventh pixel both ways, which keeps large pictures quick: 4240 × 2828 comes
    // to 606 × 404 reads. A transparent spot between the samples is not seen.
    bool opaque (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                if (data.getPixelColour (x, y).getAlpha() != 255)
                    return false;
        return true;
    }

    // Allows a tenth of the design size either way: for 432 × 72, widths from 388.8 to 475.2 and
    // heights from 64.8 to 79.2.
    void expectNear (juce::Rectangle<int> actual, int width, int height, const char* what)
    {
        EXPECT_NEAR (actual.getWidth(), width, 0.1 * width) << what << " spans " << actual.toString();
        EXPECT_NEAR (actual.getHeight(), height, 0.1 * height) << what << " spans " << actual.toString();
    }
}

TEST (EmbeddedArt, EveryResourceIsThereDecodesAtItsSizeAndNoOtherExists)
{
    for (const auto& e : embedded)
    {
        SCOPED_TRACE (e.name);
        // Starts at -1 so that a lookup which leaves the size unwritten fails the check below.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (e.name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        // Fonts stop here, as there is no picture to decode.
        if (e.width == 0)
            continue;

        const auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
        // JPEG has no alpha channel, so those pictures must be opaque, while the PNG ones must
        // bring their transparency along.
        if (juce::String (e.name).endsWith ("_jpg"))
            EXPECT_TRUE (opaque (image));
        else
            EXPECT_TRUE (image.hasAlphaChannel());
    }

    // The loop shows that the table's names are embedded; an equal count then leaves no room for
    // one outside the table. This needs the table to be free of duplicates, which the hash test
    // confirms.
    EXPECT_EQ (BinaryData::namedResourceListSize, static_cast<int> (std::size (embedded)));

    int size = -1;
    // The lookup hands out the embedded array itself, not a copy, together with its size.
    EXPECT_EQ (BinaryData::getNamedResource ("papertexture_jpg", size), BinaryData::papertexture_jpg);
    EXPECT_EQ (size, BinaryData::papertexture_jpgSize);

    for (const char* missing : { "sigiljouset_png", "" })
    {
        // Reset on each pass, so the 0 expected below must have been written by that very lookup.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (missing, size), nullptr) << missing;
        EXPECT_EQ (size, 0) << missing;
    }
    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    EXPECT_FALSE (juce::File (VELMO_RESOURCES_DIR).getChildFile ("sigiljouset.png").exists());
}

// JUCE's generated lookup picks a resource by this hash alone. Two embedded names with one hash
// could not be told apart, and a sprite name that is not embedded would get another picture's
// bytes instead of null if its hash matched.
TEST (EmbeddedArt, IdentifierHashesAreDistinctAndNoOtherLookedUpNameCollides)
{
    std::map<juce::uint32, const char*> hashes;
    // emplace() does not overwrite; its `second` is false when the hash is already taken, also by
    // a name listed twice.
    for (const auto& e : embedded)
        EXPECT_TRUE (hashes.emplace (lookupHash (e.name), e.name).second) << e.name << " shares a hash";

    std::set<juce::String> names;
    for (const auto& e : embedded)
        names.insert (e.name);
    // Sprite names that are embedded are skipped, since their own hash is bound to be in the map.
    for (SpriteId id = 0; id < spriteCount; ++id)
        if (names.count (spriteResourceName (id)) == 0)
        {
            EXPECT_EQ (hashes.count (lookupHash (spriteResourceName (id))), 0u) << spriteResourceName (id);
        }
}

TEST (EmbeddedArt, TrackSheetsHaveInkedBandsAndBoxSheetsAScannedContentBox)
{
    const auto& meters = getSprite (SpriteIds::meterTracks);
    const auto& faders = getSprite (SpriteIds::faderTracks);
    ASSERT_TRUE (meters.image.isValid());
    ASSERT_TRUE (faders.image.isValid());

    // Band n is bands[n - 1]; an inked band is narrower than its sheet and shorter than its rows.
    const struct
    {
        const SpriteEntry& sheet;
        int band, firstRow, lastRow;
    } bands[] = { { meters, 3, 0, 63 }, { meters, 4, 64, 103 }, { faders, 1, 20, 75 }, { faders, 2, 76, 127 } };
    // Rows are inclusive while getBottom() is exclusive, hence the + 1. Band 3 of the meters may
    // thus end at 64 and must be less than 64 high, so a band that fills its rows completely
    // fails.
    for (const auto& b : bands)
    {
        const auto r = b.sheet.bands[static_cast<size_t> (b.band - 1)];
        SCOPED_TRACE ("band " + juce::String (b.band) + " " + r.toString());
        EXPECT_GE (r.getY(), b.firstRow);
        EXPECT_LE (r.getBottom(), b.lastRow + 1);
        EXPECT_LT (r.getHeight(), b.lastRow + 1 - b.firstRow);
        EXPECT_LT (r.getWidth(), b.sheet.image.getWidth());
    }

    for (auto id : { SpriteIds::box, SpriteIds::boxOff })
    {
        const auto& box = getSprite (id);
        ASSERT_TRUE (box.image.isValid());
        // A content box equal to the bounds less 15 and 10 on each side is taken as the sign that
        // the scan found no frame.
        const auto inset = box.bounds.reduced (15, 10);
        EXPECT_NE (box.contentBox, inset) << "the frame was not found";

        // The fill slider's inner area at 432 × 72: the content box grown by 3 through the box transform.
        const auto centre = box.bounds.getCentre().toFloat();
        // (216, 36) is the centre of 432 × 72, and the content box is placed relative to the
        // centre of the sheet's ink. With that centre at x 280 and a content box starting at x 90,
        // the area would start at 216 + 90 - 3 - 280 = 23. Growing by 3 on both sides adds 6 to
        // the width and height.
        const juce::Rectangle<float> area (216.0f + static_cast<float> (box.contentBox.getX()) - 3.0f - centre.x,
                                           36.0f + static_cast<float> (box.contentBox.getY()) - 3.0f - centre.y,
                                           static_cast<float> (box.contentBox.getWidth()) + 6.0f,
                                           static_cast<float> (box.contentBox.getHeight()) + 6.0f);
        EXPECT_TRUE (juce::Rectangle<float> (432.0f, 72.0f).contains (area)) << area.toString();
        // Staying inside is not enough: a content box scanned far too small would pass the check
        // above, so the area also has a least size.
        EXPECT_GE (area.getWidth(), 380.0f);
        EXPECT_GE (area.getHeight(), 48.0f);
    }

    // Each icon needs at least one fully opaque pixel. The conversion gives maxAlpha() an ARGB
    // image whatever format the decoder chose.
    for (const char* icon : { "iconprev_png", "iconnext_png", "iconclose_png", "iconundo_png", "iconredo_png" })
        EXPECT_EQ (maxAlpha (decode (icon).convertedToFormat (juce::Image::ARGB)), 255) << icon;
}

TEST (EmbeddedArt, SheetsSpanTheirDesignBoxes)
{
    // The sizes are compared with the ink's bounds in sheet pixels, not with the sheet's own size,
    // which includes the margin around the ink.
    const struct
    {
        SpriteId id;
        int width, height;
    } boxes[] = {
        { 8, 432, 72 },
        { 9, 432, 72 },
        { 12, 180, 70 },
        { 13, 90, 40 },
        { 14, 90, 40 },
        { 15, 640, 144 },
        { 16, 640, 144 },
        { 17, 640, 144 },
        { 18, 880, 52 },
        { 19, 560, 280 },
        { 22, 1000, 956 },
        { 23, 1280, 1016 },
        { 24, 1080, 1136 },
    };
    for (const auto& b : boxes)
    {
        const auto& sprite = getSprite (b.id);
        ASSERT_TRUE (sprite.image.isValid()) << spriteResourceName (b.id);
        expectNear (sprite.bounds, b.width, b.height, spriteResourceName (b.id));
        // The ink must also sit in the middle of its sheet across, within 4 pixels; its height on
        // the sheet is not checked here.
        EXPECT_LE (std::abs (sprite.bounds.getCentreX() - sprite.image.getWidth() / 2), 4) << spriteResourceName (b.id);
    }

    // Sigils stay inside their 104-pixel spot at the sheet's centre.
    for (SpriteId id = 28; id < spriteCount; ++id)
    {
        const auto& sigil = getSprite (id);
        // This id stands in the range without a picture, and its null image is the expected
        // result.
        if (id == SpriteIds::noSigil)
        {
            EXPECT_TRUE (sigil.image.isNull());
            continue;
        }
        // A sheet of 640 × 224 has its centre at (320, 112); 52 less each way gives the corner
        // (268, 60).
        EXPECT_TRUE (juce::Rectangle<int> (268, 60, 104, 104).contains (sigil.bounds)) << spriteResourceName (id) << " " << sigil.bounds.toString();
    }

    // The piano's opaque bounds are centred on its sheet.
    const auto& piano = getSprite (20);
    // 560 and 236 are half of the piano sheet's 1120 × 472.
    EXPECT_LE (std::abs (piano.bounds.getCentreX() - 560), 6) << piano.bounds.toString();
    EXPECT_LE (std::abs (piano.bounds.getCentreY() - 236), 6) << piano.bounds.toString();

    // Each splash letter's ink starts 160 px from its sheet's left edge.
    for (const char* letter : { "splash_v_png", "splash_e_png", "splash_l_png", "splash_m_png", "splash_o_png" })
    {
        // The letters are decoded by resource name and measured here, with 0 as the second
        // argument, rather than taken from getSprite().
        const auto bounds = measureSprite (decode (letter).convertedToFormat (juce::Image::ARGB), 0).bounds;
        EXPECT_NEAR (bounds.getX(), 160, 3) << letter;
        EXPECT_LE (bounds.getBottom(), 309 + 8) << letter; // no descenders in "velmo"
    }
}
