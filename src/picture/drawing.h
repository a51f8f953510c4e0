// What the track picture and the album sheet draw alike: text, colours,
// spectrogram pixels, and the PNG file.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failure/result.h"
#include "picture/picture_labels.h"
#include "picture/spectrogram.h"
#include "picture/spectrogram_builder.h"

namespace tonarium {

struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoPtr = std::unique_ptr<cairo_t, CairoRelease>;

constexpr Colour background_colour{0.09, 0.09, 0.11};
constexpr Colour text_colour{0.90, 0.90, 0.90};
constexpr Colour dim_text_colour{0.62, 0.62, 0.66};

void set_colour(cairo_t* cr, Colour colour);
void set_font(cairo_t* cr, double size, bool bold = false);

// Cairo stops drawing altogether at the first invalid UTF-8 string, and file
// names on disk may be any bytes: each invalid byte becomes U+FFFD.
std::string valid_utf8(std::string_view text);

// The text cut at the end with an ellipsis so it is at most max_width wide
// in the current font.
std::string fit_text(cairo_t* cr, const std::string& text, double max_width);
double text_width(cairo_t* cr, const std::string& text);

// Text with its baseline at y and its left end at x (Align::right: its right
// end, Align::centred: its middle).
enum class Align { left, centred, right };
void draw_text(cairo_t* cr, const std::string& text, double x, double y, Align align = Align::left);

// Paints the spectrogram pixel for pixel with its top-left corner at (x, y).
void paint_spectrogram(cairo_t* cr, const Spectrogram& spectrogram, int x, int y);

// A surface of the given size filled with the background colour, and a context on it.
struct Canvas {
    SurfacePtr surface;
    CairoPtr cr;
};
std::optional<Canvas> make_canvas(int width, int height);

// Writes the canvas to `path` as PNG; the reason of any failure names no file.
Status write_png(const Canvas& canvas, const std::string& path);

}  // namespace tonarium
