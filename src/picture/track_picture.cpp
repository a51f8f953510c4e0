#include "picture/track_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "picture/colour_map.h"
#include "picture/drawing.h"

namespace tonarium {

namespace {

constexpr int margin_left = 70;    // frequency labels and the axis title
constexpr int margin_top = 44;     // the title line
constexpr int margin_bottom = 50;  // time labels and the axis title
constexpr int mark_label_width = 224;
constexpr int colour_bar_width = 14;
constexpr int margin_right = mark_label_width + colour_bar_width + 52;

constexpr double title_size = 14.0;
constexpr double label_size = 11.0;

// Tick steps: the smallest that keeps ticks this far apart is taken.
constexpr double min_time_tick_pixels = 90.0;
constexpr double min_frequency_tick_pixels = 24.0;
constexpr std::array<double, 17> time_steps{0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120,
                                            300, 600, 900, 1800, 3600, 7200};
constexpr std::array<double, 8> frequency_steps{250, 500, 1000, 2000, 5000, 10000, 20000, 50000};
constexpr double level_step_db = 20.0;

// Tick labels: "22.05", "0.5", "-120".
std::string format_short(double value)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", value);
    return text.data();
}

std::string format_hz(double hz)
{
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.0f Hz", hz);
    return text.data();
}

// m:ss, or h:mm:ss from an hour on; tenths when the ticks are that close.
std::string format_time(double seconds, bool tenths)
{
    const auto tenth_count = static_cast<long long>(std::llround(seconds * 10.0));
    const long long whole = tenth_count / 10;
    std::array<char, 32> text{};
    if (whole >= 3600)
        std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text.data(), text.size(), "%lld:%02lld", whole / 60, whole % 60);
    std::string out = text.data();
    if (tenths) {
        out += '.';
        out += std::to_string(tenth_count % 10);
    }
    return out;
}

std::string source_text(const PictureLabels& labels, std::uint32_t sample_rate)
{
    std::string out = labels.codec.empty() ? "unknown codec" : labels.codec;
    out += ", " + format_short(sample_rate / 1000.0) + " kHz";
    if (labels.bits > 0)
        out += ", " + std::to_string(labels.bits) + " bit";
    return out;
}

struct Mark {
    double hz;
    const char* name;
    Colour colour;
    int dash_on, dash_off;  // pixels; no gap for a solid line
};

void draw_title(cairo_t* cr, const Spectrogram& s, const PictureLabels& labels, int width)
{
    const double baseline = 26.0;
    const double gap = 18.0;
    const std::string verdict = verdict_caption(labels);
    const std::string details =
        source_text(labels, s.sample_rate) + "   detect mode -m" + std::to_string(labels.detect_mode);
    set_font(cr, title_size, true);
    const double verdict_width = text_width(cr, verdict);
    set_font(cr, title_size);
    const double details_width = text_width(cr, details);
    set_font(cr, title_size, true);
    const double name_room =
        std::max(80.0, width - 2.0 * 16.0 - verdict_width - details_width - 2.0 * gap);
    const std::string name = fit_text(cr, valid_utf8(labels.name), name_room);

    double x = 16.0;
    set_colour(cr, text_colour);
    draw_text(cr, name, x, baseline);
    x += text_width(cr, name) + gap;
    set_colour(cr, verdict_style(labels.verdict).picture_colour);
    draw_text(cr, verdict, x, baseline);
    x += verdict_width + gap;
    set_font(cr, title_size);
    set_colour(cr, dim_text_colour);
    draw_text(cr, fit_text(cr, details, width - 16.0 - x), x, baseline);
}

void draw_time_axis(cairo_t* cr, const Spectrogram& s, const TrackPictureLayout& l)
{
    const double seconds = std::max(s.seconds, 1e-9);
    const double pixels_per_second = s.columns / seconds;
    double step = time_steps.back();
    for (double candidate : time_steps)
        if (candidate * pixels_per_second >= min_time_tick_pixels) {
            step = candidate;
            break;
        }
    const double bottom = l.plot_y + s.rows;
    set_font(cr, label_size);
    for (long long i = 0;; ++i) {
        const double t = static_cast<double>(i) * step;
        if (t > seconds + 1e-9)
            break;
        const double x = l.plot_x + std::floor(t * pixels_per_second) + 0.5;
        set_colour(cr, dim_text_colour);
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x, bottom + 5.0);
        cairo_stroke(cr);
        set_colour(cr, text_colour);
        draw_text(cr, format_time(t, step < 1.0), x, bottom + 18.0, Align::centred);
    }
    draw_text(cr, "time (m:ss)", l.plot_x + s.columns / 2.0, bottom + 40.0, Align::centred);
}

void draw_frequency_axis(cairo_t* cr, const Spectrogram& s, const TrackPictureLayout& l)
{
    const double nyquist = s.sample_rate / 2.0;
    double step = frequency_steps.back();
    for (double candidate : frequency_steps)
        if (candidate / nyquist * s.rows >= min_frequency_tick_pixels) {
            step = candidate;
            break;
        }
    set_font(cr, label_size);
    for (long long i = 0;; ++i) {
        const double hz = static_cast<double>(i) * step;
        if (hz > nyquist)
            break;
        const double y = l.plot_y + frequency_row(hz, s.sample_rate, s.rows) + 0.5;
        set_colour(cr, dim_text_colour);
        cairo_move_to(cr, l.plot_x - 5.0, y);
        cairo_line_to(cr, l.plot_x, y);
        cairo_stroke(cr);
        set_colour(cr, text_colour);
        draw_text(cr, format_short(hz / 1000.0), l.plot_x - 8.0, y + 4.0, Align::right);
    }
    cairo_save(cr);
    cairo_translate(cr, 20.0, l.plot_y + s.rows / 2.0);
    cairo_rotate(cr, -std::numbers::pi / 2.0);
    draw_text(cr, "frequency (kHz)", 0.0, 0.0, Align::centred);
    cairo_restore(cr);
}

void draw_colour_bar(cairo_t* cr, const Spectrogram& s, const TrackPictureLayout& l)
{
    const int x = l.plot_x + s.columns + mark_label_width;
    const double range = level_ceiling_db - level_floor_db;
    for (int r = 0; r < s.rows; ++r) {
        const double level = level_ceiling_db - (r + 0.5) / s.rows * range;
        const Rgb rgb = colour_map[level_index(level)];
        cairo_set_source_rgb(cr, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
        cairo_rectangle(cr, x, l.plot_y + r, colour_bar_width, 1);
        cairo_fill(cr);
    }
    set_font(cr, label_size);
    for (double level = level_ceiling_db; level >= level_floor_db - 1e-9; level -= level_step_db) {
        const double y = l.plot_y + std::min(std::floor((level_ceiling_db - level) / range * s.rows),
                                             s.rows - 1.0) + 0.5;
        set_colour(cr, dim_text_colour);
        cairo_move_to(cr, x + colour_bar_width, y);
        cairo_line_to(cr, x + colour_bar_width + 4.0, y);
        cairo_stroke(cr);
        set_colour(cr, text_colour);
        draw_text(cr, format_short(level), x + colour_bar_width + 7.0, y + 4.0);
    }
    draw_text(cr, "dB", x + colour_bar_width / 2.0, l.plot_y + s.rows + 18.0, Align::centred);
}

// Lines on the exact rows of their frequencies across the whole plot, with
// labels beside the plot, moved apart where frequencies lie close together
// and joined to their lines.
void draw_marks(cairo_t* cr, const Spectrogram& s, const PictureLabels& labels,
                const TrackPictureLayout& l)
{
    const std::array<Mark, 3> all{{
        {labels.max_probable_boundary_freq, "max probable boundary", {1.0, 1.0, 1.0}, 1, 0},
        {labels.hi_boundary_freq, "hi-boundary", {0.0, 0.9, 1.0}, 8, 4},
        {labels.hi_cut_freq, "hi-cut", {0.35, 1.0, 0.35}, 2, 3},
    }};
    std::vector<Mark> marks;
    for (const Mark& mark : all)
        if (std::isfinite(mark.hz) && mark.hz > 0.0)
            marks.push_back(mark);
    if (marks.empty())
        return;
    std::vector<int> rows;
    for (const Mark& mark : marks) {
        const int y = l.plot_y + frequency_row(mark.hz, s.sample_rate, s.rows);
        rows.push_back(y);
        set_colour(cr, mark.colour);
        const int period = mark.dash_on + mark.dash_off;
        for (int x = 0; x < s.columns; x += period)
            cairo_rectangle(cr, l.plot_x + x, y, std::min(mark.dash_on, s.columns - x), 1);
        cairo_fill(cr);
    }

    // Label centres: at their lines where there is room, else pushed down
    // in frequency order, then back up from the plot's bottom.
    const double spacing = 15.0;
    std::vector<std::size_t> order(marks.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
    std::vector<double> centre(marks.size());
    double previous = l.plot_y + 6.0 - spacing;
    for (std::size_t i : order) {
        centre[i] = std::max(rows[i] + 0.5, previous + spacing);
        previous = centre[i];
    }
    double next = l.plot_y + s.rows - 6.0 + spacing;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        centre[*it] = std::min(centre[*it], next - spacing);
        next = centre[*it];
    }

    set_font(cr, label_size);
    const double right = l.plot_x + s.columns;
    const double text_x = right + 16.0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        set_colour(cr, marks[i].colour);
        cairo_move_to(cr, right, rows[i] + 0.5);
        cairo_line_to(cr, right + 5.0, rows[i] + 0.5);
        cairo_line_to(cr, text_x - 3.0, centre[i]);
        cairo_stroke(cr);
        const std::string text = std::string(marks[i].name) + " " + format_hz(marks[i].hz);
        draw_text(cr, fit_text(cr, text, mark_label_width - 22.0), text_x, centre[i] + 4.0);
    }
}

}  // namespace

TrackPictureLayout track_picture_layout(int columns, int rows)
{
    return {margin_left + columns + margin_right, margin_top + rows + margin_bottom, margin_left,
            margin_top};
}

std::optional<PictureFailure> write_track_picture(const std::string& path,
                                                  const Spectrogram& spectrogram,
                                                  const PictureLabels& labels)
{
    const Spectrogram& s = spectrogram;
    if (s.columns <= 0 || s.rows <= 0 || s.sample_rate == 0 ||
        s.level_db.size() != static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(s.rows))
        return PictureFailure{"no audio to draw"};
    const TrackPictureLayout l = track_picture_layout(s.columns, s.rows);
    std::optional<Canvas> canvas = make_canvas(l.width, l.height);
    if (!canvas)
        return PictureFailure{"insufficient memory for the picture"};
    cairo_t* cr = canvas->cr.get();
    cairo_set_line_width(cr, 1.0);

    paint_spectrogram(cr, s, l.plot_x, l.plot_y);
    set_colour(cr, dim_text_colour);
    cairo_rectangle(cr, l.plot_x - 0.5, l.plot_y - 0.5, s.columns + 1.0, s.rows + 1.0);
    cairo_stroke(cr);
    draw_title(cr, s, labels, l.width);
    draw_time_axis(cr, s, l);
    draw_frequency_axis(cr, s, l);
    draw_colour_bar(cr, s, l);
    draw_marks(cr, s, labels, l);
    return write_png(*canvas, path);
}

}  // namespace tonarium
