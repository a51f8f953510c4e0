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
constexpr int frame = 3;            // assessment-coloured border around each thumbnail
constexpr int caption_height = 50;  // three lines: name, assessment and reason, the model
constexpr int gap_x = 16;
constexpr int gap_y = 14;
constexpr int cell_width = sheet_thumbnail_shape.columns + 2 * frame;
constexpr int cell_height = sheet_thumbnail_shape.rows + 2 * frame + caption_height;

// "12 tracks: 2 transcode · 1 suspect · 9 genuine": how the album splits,
// worst first, so what needs a look is read first.
std::string tally(const std::vector<SheetTrack>& tracks)
{
    std::string out = std::to_string(tracks.size()) + (tracks.size() == 1 ? " track" : " tracks");
    const char* separator = ": ";
    for (const AssessmentStyle& kind : assessment_table) {
        const auto count = std::count_if(tracks.begin(), tracks.end(), [&](const SheetTrack& t) {
            return t.labels.assessment == kind.assessment;
        });
        if (count > 0) {
            out += separator + std::to_string(count) + " " + kind.name;
            separator = " \u00b7 ";
        }
    }
    return out;
}

void draw_cell(cairo_t* cr, const SheetTrack& track, int x, int y)
{
    const int w = sheet_thumbnail_shape.columns;
    const int h = sheet_thumbnail_shape.rows;
    const AssessmentStyle& style = assessment_style(track.labels.assessment);
    set_colour(cr, style.picture_colour);
    cairo_rectangle(cr, x, y, w + 2 * frame, h + 2 * frame);
    cairo_fill(cr);

    const Spectrogram& t = track.thumbnail;
    if (t.columns > 0 && t.rows > 0 &&
        t.level_db.size() ==
            static_cast<std::size_t>(t.columns) * static_cast<std::size_t>(t.rows)) {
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

    // The assessment in its colour, then why: the reason, or for a record
    // without one, the note (why a file failed).
    set_font(cr, 11.0, true);
    set_colour(cr, style.picture_colour);
    draw_text(cr, style.name, left, first + 15.0);
    const std::string reason =
        valid_utf8(track.labels.reason.empty() ? track.labels.note : track.labels.reason);
    const double reason_x = left + text_width(cr, style.name) + 8.0;
    set_font(cr, 11.0);
    set_colour(cr, text_colour);
    draw_text(cr, fit_text(cr, reason, left + width - reason_x), reason_x, first + 15.0);

    set_colour(cr, dim_text_colour);
    draw_text(cr, fit_text(cr, model_caption(track.labels), width), left, first + 30.0);
}

}  // namespace

Status write_album_sheet(const std::string& path, const std::string& title,
                         const std::vector<SheetTrack>& tracks)
{
    if (tracks.empty())
        return failure("no tracks for the album sheet", FailureKind::bad_input);
    // Cairo's images end at 32767 pixels a side: about 680 tracks.
    const std::size_t max_tracks =
        per_row * ((max_side - margin - title_height) / (cell_height + gap_y));
    if (tracks.size() > max_tracks)
        return failure(
            "too many tracks for one album sheet (" + std::to_string(tracks.size()) + ")",
            FailureKind::bad_input);
    const int count = static_cast<int>(tracks.size());
    const int across = std::min(count, per_row);
    const int down = (count + per_row - 1) / per_row;
    const int width = 2 * margin + across * cell_width + (across - 1) * gap_x;
    const int height = margin + title_height + down * cell_height + (down - 1) * gap_y + margin / 2;
    std::optional<Canvas> canvas = make_canvas(width, height);
    if (!canvas)
        return failure("insufficient memory for the album sheet", FailureKind::out_of_memory);
    cairo_t* cr = canvas->cr.get();

    const std::string counts = tally(tracks);
    set_font(cr, 12.0);
    const double counts_width = text_width(cr, counts);
    set_font(cr, 15.0, true);
    set_colour(cr, text_colour);
    const std::string heading =
        fit_text(cr, valid_utf8(title), std::max(60.0, width - 2.0 * margin - counts_width - 16.0));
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
