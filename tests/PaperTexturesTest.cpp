/*
 * Encodes small one-colour pictures as JPEG in memory and decodes them at several reductions,
 * comparing size, colour and alpha with a full-size decode. Broken, shortened or missing input
 * must end in a null image. The last test turns to the two embedded textures and checks their
 * reduced size and that repeated calls share one decoded image.
 */
#include "ui/foundation/PaperTextures.h"
#include "ui/foundation/IconsAndGrain.h"

#include <gtest/gtest.h>

namespace
{
    // Returns a JPEG of one flat colour. The image is RGB because JPEG carries no alpha, and its
    // uninitialised pixels are filled before encoding. Full quality keeps the coding error within
    // the small tolerances used below. The returned block is a copy, so it outlives the stream.
    juce::MemoryBlock jpegOf (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat format;
        format.setQuality (1.0f);
        EXPECT_TRUE (format.writeImageToStream (image, out));
        return out.getMemoryBlock();
    }
}

// Decoded at a reduced size, the texture keeps the colours and the luminance rule of the full
// decode: a flat picture stays flat, with the alpha its colour gives at the gain.
TEST (PaperTextures, AReducedDecodeKeepsColourAndLuminanceAlpha)
{
    // 65 × 41 divides by neither 2 nor 4, so the sizes must round up: 33 × 21 at reduction 2, 17 ×
    // 11 at 4.
    const auto jpeg = jpegOf (65, 41, juce::Colour (0xff806040));
    const auto full = loadLuminanceAlphaImage (jpeg.getData(), static_cast<int> (jpeg.getSize()), 3.5f);
    ASSERT_EQ (full.getBounds(), juce::Rectangle<int> (0, 0, 65, 41));

    for (const auto reduction : { 1, 2, 4 })
    {
        const auto reduced = decodeLuminanceAlphaJpeg (jpeg.getData(), static_cast<int> (jpeg.getSize()), reduction, 3.5f);
        ASSERT_EQ (reduced.getBounds(), juce::Rectangle<int> (0, 0, (65 + reduction - 1) / reduction, (41 + reduction - 1) / reduction))
            << reduction;
        // The pixels are read below through a PixelARGB pointer, which is valid only for this
        // format.
        ASSERT_EQ (reduced.getFormat(), juce::Image::ARGB);

        const juce::Image::BitmapData pixels (reduced, juce::Image::BitmapData::readOnly);
        for (const auto& [x, y] : { std::pair { 0, 0 }, std::pair { reduced.getWidth() / 2, reduced.getHeight() / 2 } })
        {
            // Reads the stored channels as they are; getPixelAt would undo the premultiplication
            // first and so change the colours.
            const auto p = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            // Scaling the position back finds the same spot in the full picture: at reduction 4
            // the middle (8, 5) becomes (32, 20). The pixel is copied before the temporary
            // BitmapData goes away.
            const auto f = *reinterpret_cast<const juce::PixelARGB*> (
                juce::Image::BitmapData (full, juce::Image::BitmapData::readOnly).getPixelPointer (x * reduction, y * reduction));
            EXPECT_NEAR (p.getRed(), 0x80, 3) << reduction;
            EXPECT_NEAR (p.getGreen(), 0x60, 3) << reduction;
            EXPECT_NEAR (p.getBlue(), 0x40, 3) << reduction;
            // Exact, because the alpha must follow from the decoded channels themselves. The
            // comparison with the full decode is looser, as the gain can enlarge a small colour
            // difference.
            EXPECT_EQ (p.getAlpha(), luminanceAlpha (p.getRed(), p.getGreen(), p.getBlue(), luminanceAlphaFactor (3.5f)));
            EXPECT_NEAR (p.getAlpha(), f.getAlpha(), 12) << reduction;
        }
    }
}

TEST (PaperTextures, BytesThatAreNotAWholeJpegGiveNothing)
{
    const auto jpeg = jpegOf (32, 32, juce::Colours::white);
    const char garbage[] = "this is not a picture at all";
    EXPECT_TRUE (decodeLuminanceAlphaJpeg (garbage, static_cast<int> (sizeof (garbage)), 2, 1.0f).isNull());
    // The first 20 bytes of a real JPEG: a proper beginning, but no complete header.
    EXPECT_TRUE (decodeLuminanceAlphaJpeg (jpeg.getData(), 20, 2, 1.0f).isNull());
    // The bytes are whole here; the reduction of 0 alone must be refused.
    EXPECT_TRUE (decodeLuminanceAlphaJpeg (jpeg.getData(), static_cast<int> (jpeg.getSize()), 0, 1.0f).isNull());
    EXPECT_TRUE (decodeLuminanceAlphaJpeg (nullptr, 10, 2, 1.0f).isNull());

    // Cut short after its header: nothing, or the picture with what libjpeg fills in; never a crash.
    const auto cut = decodeLuminanceAlphaJpeg (jpeg.getData(), static_cast<int> (jpeg.getSize()) * 2 / 3, 2, 1.0f);
    // When a picture does come back, it must have the full reduced width, 32 / 2 = 16, however
    // much of the data was there.
    EXPECT_TRUE (cut.isNull() || cut.getWidth() == 16);
}

TEST (PaperTextures, TheEmbeddedTexturesAreDecodedOnceAtHalfSize)
{
    const auto& paper = paperTexture();
    const auto& dust = dustTexture();
    EXPECT_EQ (paper.getBounds(), juce::Rectangle<int> (0, 0, 2120, 1414));
    EXPECT_EQ (dust.getBounds(), juce::Rectangle<int> (0, 0, 1748, 1267));
    // The same address and the same pixel data: a second call hands out the existing texture and
    // decodes nothing.
    EXPECT_EQ (&paperTexture(), &paper);
    EXPECT_TRUE (paperTexture().getPixelData() == paper.getPixelData());
}
