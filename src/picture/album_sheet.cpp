#include "picture/album_sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "picture/drawing.h"

namespace tonarium {

namespace {

constexpr int per_row = 4;
constexpr int max_side = 32767;
constexpr int margin = 16;
constexpr int title_height = 40;
constexpr int frame = 3;  // verdict-coloured border around each thumbnail
constexpr int caption_height = 36;
constexpr int gap_x = 16;
constexpr int gap_y = 14;
constexpr int cell_width = sheet_thumbnail_shape.columns + 2 * frame;
constexpr int cell_height = sheet_thumbnail_shape.rows + 2 * frame + caption_height;

// "12 tracks: 11 CDDA, 1 MPEG": how the album splits, in a fixed order.
std::string tally(const std::vector<SheetTrack>& tracks)
{
    constexpr std::array<std::pair<PictureVerdict, const char*>, 5> kinds{{
        {PictureVerdict::mpeg, "MPEG"},
        {PictureVerdict::cdda, "CDDA"},
        {PictureVerdict::unknown, "unknown"},
        {PictureVerdict::lossy, "lossy"},
        {PictureVerdict::error, "error"},
    }};
    std::string out = std::to_string(tracks.size()) + (tracks.size() == 1 ? " track" : " tracks");
    const char* separator = ": ";
    for (const auto& [kind, name] : kinds) {
        // clang before 16 cannot capture a structured binding: capture a copy.
        const auto count =
            std::count_if(tracks.begin(), tracks.end(),
                          [kind = kind](const SheetTrack& t) { return t.labels.verdict == kind; });
        if (count > 0) {
            out += separator + std::to_string(count) + " " + name;
            separator = ", ";
        }
    }
    return out;
}

void draw_cell(cairo_t* cr, const SheetTrack& track, int x, int y)
{
    const int w = sheet_thumbnail_shape.columns;
    const int h = sheet_thumbnail_shape.rows;
    set_colour(cr, verdict_colour(track.labels.verdict));
    cairo_rectangle(cr, x, y, w + 2 * frame, h + 2 * frame);
    cairo_fill(cr);

    const Spectrogram& t = track.thumbnail;
    if (t.columns > 0 && t.rows > 0 &&
        t.level_db.size() == static_cast<std::size_t>(t.columns) * static_cast<std::size_t>(t.rows)) {
        if (t.columns == w && t.rows == h)
            paint_spectrogram(cr, t, x + frame, y + frame);
        else
            paint_spectrogram(cr, shrink_spectrogram(t, w, h), x + frame, y + frame);
    } else {
        set_colour(cr, background_colour);
        cairo_rectangle(cr, x + frame, y + frame, w, h);
        cairo_fill(cr);
        set_font(cr, 11.0);
        set_colour(cr, dim_text_colour);
        draw_text(cr, "no picture", x + frame + w / 2.0, y + frame + h / 2.0 + 4.0, Align::centred);
    }

    const double left = x;
    const double width = w + 2 * frame;
    const double first = y + h + 2 * frame + 14.0;
    set_font(cr, 11.0);
    set_colour(cr, text_colour);
    draw_text(cr, fit_text(cr, valid_utf8(track.labels.name), width), left, first);

    set_font(cr, 11.0, true);
    const std::string verdict = verdict_caption(track.labels);
    set_colour(cr, verdict_colour(track.labels.verdict));
    draw_text(cr, verdict, left, first + 15.0);
    std::string detail = valid_utf8(track.labels.note);
    if (detail.empty() && track.labels.max_probable_boundary_freq > 0.0) {
        std::array<char, 48> text{};
        std::snprintf(text.data(), text.size(), "max boundary %.0f Hz",
                      track.labels.max_probable_boundary_freq);
        detail = text.data();
    }
    const double detail_x = left + text_width(cr, verdict) + 8.0;
    set_font(cr, 11.0);
    set_colour(cr, dim_text_colour);
    draw_text(cr, fit_text(cr, detail, left + width - detail_x), detail_x, first + 15.0);
}

}  // namespace

std::optional<PictureFailure> write_album_sheet(const std::string& path, const std::string& title,
                                                const std::vector<SheetTrack>& tracks)
{
    if (tracks.empty())
        return PictureFailure{"no tracks for the album sheet"};
    // Cairo's images end at 32767 pixels a side: about 680 tracks.
    const std::size_t max_tracks = per_row * ((max_side - margin - title_height) / (cell_height + gap_y));
    if (tracks.size() > max_tracks)
        return PictureFailure{"too many tracks for one album sheet (" + std::to_string(tracks.size()) + ")"};
    const int count = static_cast<int>(tracks.size());
    const int across = std::min(count, per_row);
    const int down = (count + per_row - 1) / per_row;
    const int width = 2 * margin + across * cell_width + (across - 1) * gap_x;
    const int height = margin + title_height + down * cell_height + (down - 1) * gap_y + margin / 2;
    std::optional<Canvas> canvas = make_canvas(width, height);
    if (!canvas)
        return PictureFailure{"insufficient memory for the album sheet"};
    cairo_t* cr = canvas->cr.get();

    const std::string counts = tally(tracks);
    set_font(cr, 12.0);
    const double counts_width = text_width(cr, counts);
    set_font(cr, 15.0, true);
    set_colour(cr, text_colour);
    const std::string heading = fit_text(cr, valid_utf8(title), std::max(60.0, width - 2.0 * margin - counts_width - 16.0));
    draw_text(cr, heading, margin, margin + 16.0);
    const double counts_x = margin + text_width(cr, heading) + 16.0;
    set_font(cr, 12.0);
    set_colour(cr, dim_text_colour);
    draw_text(cr, fit_text(cr, counts, width - margin - counts_x), counts_x, margin + 16.0);

    for (int i = 0; i < count; ++i) {
        const int x = margin + (i % per_row) * (cell_width + gap_x);
        const int y = margin + title_height + (i / per_row) * (cell_height + gap_y);
        draw_cell(cr, tracks[static_cast<std::size_t>(i)], x, y);
    }
    return write_png(*canvas, path);
}

}  // namespace tonarium
