/*
 * Decodes the embedded JPEG textures into images whose alpha comes from brightness, and keeps the
 * results for later calls. A resource name leads to its bytes, which decodeScaled() goes through
 * twice: once to measure, so the image can be allocated, and once to write the pixels straight
 * into it. A last pass replaces the alpha. paperTextureCovering() draws the finished paper texture
 * into an image of the requested size and holds on to the latest one.
 */
#include "PaperTextures.h"

#include "IconsAndGrain.h"
#include "ResourceLookup.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace
{
    // libjpeg leaves a failing decode through its error handler, which jumps back to the decode.
    struct JpegDecoder
    {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        std::jmp_buf failed;
    };

    [[noreturn]] void leaveDecode (j_common_ptr info)
    {
        // libjpeg hands its handlers just the info struct, so client_data is the way back to the
        // jump buffer. An error_exit handler must not return, hence the jump.
        std::longjmp (reinterpret_cast<JpegDecoder*> (info->client_data)->failed, 1);
    }

    // Replaces libjpeg's default, which prints messages to stderr.
    void keepQuiet (j_common_ptr) {}

    // Decodes JPEG bytes at 1 / denominator of their size: only measures when `pixels` is null, else
    // writes BGRA rows (`stride` bytes apart) of exactly the measured size. No object with a
    // destructor lives in here, so the error handler's jump skips none. False on any failure.
    bool decodeScaled (JpegDecoder& d, const unsigned char* bytes, size_t size, unsigned denominator, int& width,
                       int& height, unsigned char* pixels, int stride)
    {
        // This fills in the default handlers, so the two replacements have to come after it.
        d.info.err = jpeg_std_error (&d.errors);
        d.errors.error_exit = leaveDecode;
        d.errors.output_message = keepQuiet;
        // The direct call yields 0 and goes on; a later longjmp lands here again with 1, and the
        // half-used decoder is released.
        if (setjmp (d.failed) != 0)
        {
            jpeg_destroy_decompress (&d.info);
            return false;
        }

        jpeg_create_decompress (&d.info);
        d.info.client_data = &d;

        jpeg_mem_src (&d.info, bytes, static_cast<unsigned long> (size));
        jpeg_read_header (&d.info, TRUE);
        d.info.scale_num = 1;
        d.info.scale_denom = denominator;
        // Blue, green, red, alpha is the byte order of juce::PixelARGB on little-endian machines,
        // so rows need no conversion.
        d.info.out_color_space = JCS_EXT_BGRA;
        // Works out the scaled size from the header without decoding: 1001 pixels at a denominator
        // of 2 become 501.
        jpeg_calc_output_dimensions (&d.info);

        const auto w = static_cast<int> (d.info.output_width), h = static_cast<int> (d.info.output_height);
        // A measuring call ends here with success. A writing call whose size differs from the
        // caller's ends with false, since its rows would not fit the buffer.
        if (pixels == nullptr || w != width || h != height)
        {
            width = w;
            height = h;
            jpeg_destroy_decompress (&d.info);
            return pixels == nullptr;
        }

        jpeg_start_decompress (&d.info);
        while (d.info.output_scanline < d.info.output_height)
        {
            // Rows are placed by the stride, which can exceed width · 4; reading a row advances
            // output_scanline and so ends the loop.
            JSAMPROW row = pixels + static_cast<size_t> (d.info.output_scanline) * static_cast<size_t> (stride);
            jpeg_read_scanlines (&d.info, &row, 1);
        }
        jpeg_finish_decompress (&d.info);
        jpeg_destroy_decompress (&d.info);
        return true;
    }

    juce::Image decode (const char* name, float gain)
    {
        int size = 0;
        const auto* data = lookUpResource (name, size);
        return decodeLuminanceAlphaJpeg (data, size, paperTextureReduction, gain);
    }
}

juce::Image decodeLuminanceAlphaJpeg (const void* data, int size, int reduction, float gain)
{
    if (data == nullptr || size <= 0 || reduction < 1)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    JpegDecoder decoder {};
    int width = 0, height = 0;
    if (! decodeScaled (decoder, bytes, static_cast<size_t> (size), static_cast<unsigned> (reduction), width, height, nullptr, 0)
        || width < 1 || height < 1)
        return {};

    // Left uncleared because the decode writes every pixel; the software type keeps the pixels in
    // ordinary memory.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        // The decoder writes four bytes per pixel, so another pixel stride is refused before
        // anything is written.
        if (pixels.pixelStride != 4
            || ! decodeScaled (decoder, bytes, static_cast<size_t> (size), static_cast<unsigned> (reduction), width, height,
                               pixels.data, pixels.lineStride))
            return {};

        const auto factor = luminanceAlphaFactor (gain);
        for (int y = 0; y < height; ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            // Only the alpha byte changes. The colours are not multiplied by it, so they can
            // exceed their alpha, unlike in ordinary premultiplied pixels.
            for (int x = 0; x < width; ++x, ++pixel)
                pixel->setAlpha (luminanceAlpha (pixel->getRed(), pixel->getGreen(), pixel->getBlue(), factor));
        }
    }
    return image;
}

const juce::Image& paperTexture()
{
    // A failed decode is kept too: later calls return the same null image without another attempt.
    static const auto image = decode ("papertexture_jpg", paperTextureGain);
    return image;
}

const juce::Image& dustTexture()
{
    static const auto image = decode ("dustoverlay_jpg", dustTextureGain);
    return image;
}

const juce::Image& paperTextureCovering (int width, int height)
{
    // Callers get a reference to this one image, so a later call with another size changes what
    // they see; copy the Image to keep it.
    static juce::Image covering;
    static const juce::Image none;

    const auto& texture = paperTexture();
    if (! texture.isValid() || width < 1 || height < 1)
        return none;
    if (covering.isValid() && covering.getWidth() == width && covering.getHeight() == height)
        return covering;

    const auto tw = static_cast<float> (texture.getWidth()), th = static_cast<float> (texture.getHeight());
    // The larger ratio fills both axes. A 1000 × 500 texture over 600 × 400 takes 0.8, becomes 800
    // × 400 and is shifted by −100 in x, cropping both sides equally.
    const auto s = std::max (static_cast<float> (width) / tw, static_cast<float> (height) / th);
    // Cleared first, because the partly transparent texture is blended onto what is there.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (texture, juce::AffineTransform::scale (s).translated ((static_cast<float> (width) - tw * s) * 0.5f,
                                                                                      (static_cast<float> (height) - th * s) * 0.5f));
    }
    covering = image;
    return covering;
}
