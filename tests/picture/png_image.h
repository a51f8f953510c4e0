// Reads a written picture back through cairo's own PNG reader, as any
// viewer would, and turns spectrogram pixels back into levels.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/colour_map.h"

namespace tonarium::test {

struct PngImage {
    cairo_status_t status = CAIRO_STATUS_NULL_POINTER;
    cairo_format_t format = CAIRO_FORMAT_INVALID;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row after row

    Rgb at(int x, int y) const
    {
        const std::uint32_t p =
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                static_cast<std::uint8_t>(p)};
    }
};

inline PngImage read_png(const std::string& path)
{
    PngImage image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    image.status = cairo_surface_status(surface);
    if (image.status == CAIRO_STATUS_SUCCESS) {
        image.format = cairo_image_surface_get_format(surface);
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < image.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < image.width; ++x)
                image.pixels.push_back(row[x] & 0xFFFFFFu);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

inline bool same_colour(Rgb a, Rgb b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The level a spectrogram pixel stands for: the nearest colour of the map.
inline double level_of(Rgb colour)
{
    std::size_t best = 0;
    int best_distance = 1 << 30;
    for (std::size_t i = 0; i < colour_map.size(); ++i) {
        const int dr = colour.r - colour_map[i].r;
        const int dg = colour.g - colour_map[i].g;
        const int db = colour.b - colour_map[i].b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return level_floor_db + (level_ceiling_db - level_floor_db) * static_cast<double>(best) /
                                static_cast<double>(colour_map.size() - 1);
}

}  // namespace tonarium::test
