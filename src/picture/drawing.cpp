#include "picture/drawing.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "output/output_file.h"
#include "picture/colour_map.h"

namespace tonarium {

void set_colour(cairo_t* cr, Colour colour)
{
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
}

namespace {

// Cairo keeps every font it has looked up, and fontconfig its configuration,
// for the life of the process, partly behind offsets that leak checkers
// cannot follow. Both are let go at exit, when all drawing is over, so a
// sanitizer or valgrind run of any program that draws ends clean.
void release_font_caches()
{
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace

void set_font(cairo_t* cr, double size, bool bold)
{
    static const bool released_at_exit = std::atexit(release_font_caches) == 0;
    (void)released_at_exit;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

std::string valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        std::uint32_t min_code = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            min_code = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min_code = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            min_code = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            code = (code << 6) | (byte(i + k) & 0x3Fu);
        }
        // No overlong forms, surrogates or code points past U+10FFFF; a
        // control character would draw as a box, so it becomes one too.
        valid = valid && code >= min_code && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF) && code >= 0x20 && code != 0x7F;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

double text_width(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

std::string fit_text(cairo_t* cr, const std::string& text, double max_width)
{
    if (text_width(cr, text) <= max_width)
        return text;
    static const std::string ellipsis = "\xE2\x80\xA6";
    // Cut whole characters (never inside a UTF-8 sequence) until it fits.
    std::string cut = text;
    while (!cut.empty()) {
        std::size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
            --end;
        cut.resize(end);
        if (text_width(cr, cut + ellipsis) <= max_width)
            break;
    }
    return cut + ellipsis;
}

void draw_text(cairo_t* cr, const std::string& text, double x, double y, Align align)
{
    if (align != Align::left) {
        const double width = text_width(cr, text);
        x -= align == Align::right ? width : width / 2.0;
    }
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void paint_spectrogram(cairo_t* cr, const Spectrogram& spectrogram, int x, int y)
{
    if (spectrogram.columns <= 0 || spectrogram.rows <= 0)
        return;
    const SurfacePtr image(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, spectrogram.columns, spectrogram.rows));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        return;  // the context's own status reports the lack of memory soon enough
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    const auto columns = static_cast<std::size_t>(spectrogram.columns);
    for (int r = 0; r < spectrogram.rows; ++r) {
        auto* pixel =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(r) * stride);
        const float* level = spectrogram.level_db.data() + static_cast<std::size_t>(r) * columns;
        for (std::size_t c = 0; c < columns; ++c) {
            const Rgb rgb = colour_map[level_index(static_cast<double>(level[c]))];
            pixel[c] = (std::uint32_t{rgb.r} << 16) | (std::uint32_t{rgb.g} << 8) | rgb.b;
        }
    }
    cairo_surface_mark_dirty(image.get());
    cairo_save(cr);
    cairo_set_source_surface(cr, image.get(), x, y);
    cairo_rectangle(cr, x, y, spectrogram.columns, spectrogram.rows);
    cairo_fill(cr);
    cairo_restore(cr);
}

std::optional<Canvas> make_canvas(int width, int height)
{
    Canvas canvas;
    canvas.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(canvas.surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    canvas.cr.reset(cairo_create(canvas.surface.get()));
    if (cairo_status(canvas.cr.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    set_colour(canvas.cr.get(), background_colour);
    cairo_paint(canvas.cr.get());
    return canvas;
}

namespace {

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length)
{
    auto* file = static_cast<std::FILE*>(closure);
    return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

Status write_png(const Canvas& canvas, const std::string& path)
{
    // A context in an error state has silently stopped drawing: better no
    // picture than a half-drawn one.
    if (cairo_status(canvas.cr.get()) != CAIRO_STATUS_SUCCESS)
        return failure(std::string("drawing failed: ") +
                       cairo_status_to_string(cairo_status(canvas.cr.get())));
    cairo_surface_flush(canvas.surface.get());
    // Through a temporary file renamed into place: a half-written picture is
    // never left, and a link planted at `path` is replaced, not followed.
    auto written = write_file_replacing(path, "the picture", [&](std::FILE* file) -> Status {
        const cairo_status_t status =
            cairo_surface_write_to_png_stream(canvas.surface.get(), write_to_file, file);
        if (status == CAIRO_STATUS_SUCCESS)
            return {};
        return failure(cairo_status_to_string(status), FailureKind::io);
    });
    return written;
}

}  // namespace tonarium
