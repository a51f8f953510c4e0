/*
 * Renders a finished spectrogram and its labels as one PNG. Control enters at write_track_picture,
 * which checks the input, takes a layout from track_picture_layout and hands one cairo context to
 * the draw functions in turn. That context is shared state: font, colour and line width stay as
 * the last caller left them, so a function sets the font before it measures or draws text. The
 * plot itself is painted first, because the marks are drawn over it. Ticks and marks get their
 * rows from the same frequency_row call, which keeps them aligned.
 */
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
constexpr int margin_top = 80;     // the three title lines
constexpr int frame_width = 3;     // in the assessment's colour, around the whole picture
constexpr int margin_bottom = 50;  // time labels and the axis title
constexpr int mark_label_width = 224;
constexpr int colour_bar_width = 14;
// The mark labels sit next to the plot, then the bar; the last 52 pixels hold the bar's ticks, its
// dB labels and the outer frame. The sum is 224 + 14 + 52 = 290.
constexpr int margin_right = mark_label_width + colour_bar_width + 52;

constexpr double title_size = 14.0;
constexpr double subtitle_size = 12.0;
constexpr double label_size = 11.0;

// Where the content stops: a colour no level of the map has.
constexpr Colour content_colour{0.55, 0.72, 1.0};

// Tick steps: the smallest that keeps ticks this far apart is taken.
constexpr double min_time_tick_pixels = 90.0;
constexpr double min_frequency_tick_pixels = 24.0;
// Both step tables must stay in ascending order: the axes take the first step that is wide enough,
// and fall back to the last entry when none is.
constexpr std::array<double, 17> time_steps{0.1, 0.2, 0.5, 1,   2,   5,    10,   15,  30,
                                            60,  120, 300, 600, 900, 1800, 3600, 7200};
constexpr std::array<double, 8> frequency_steps{250, 500, 1000, 2000, 5000, 10000, 20000, 50000};
constexpr double level_step_db = 20.0;

// Tick labels: "22.05", "0.5", "-120".
std::string format_short(double value)
{
    // %g drops trailing zeros, so 44.1 prints as "44.1" and 48.0 as "48".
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
    // Rounding to whole tenths before splitting lets a carry reach the minutes: 59.96 s becomes
    // 600 tenths and prints as "1:00", not "0:60". Without `tenths` the remaining tenth is cut
    // off, so 59.9 s prints as "0:59".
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
    // A bit depth of zero or less is left out of the text.
    if (labels.bits > 0)
        out += ", " + std::to_string(labels.bits) + " bit";
    return out;
}

// Initialised by position, so the order of the fields matters. The model's marks start with a bare
// name; the frequency is appended when they are copied into the list to draw.
struct Mark {
    double hz;
    std::string name;  // "hi-cut 19085 Hz"
    Colour colour;
    int dash_on, dash_off;  // pixels; no gap for a solid line
    bool line = true;       // false: only named, beside its row
};

// Text runs side by side on one baseline, each in its own font and colour;
// the last is cut to the room left.
struct Run {
    std::string text;
    Colour colour;
    bool bold = false;
};

// `x` moves past each drawn run plus a gap, and drawing ends once it reaches `right`, so later
// runs are dropped when an earlier one uses up the line.
void draw_runs(cairo_t* cr, const std::vector<Run>& runs, double size, double x, double baseline,
               double right)
{
    const double gap = 18.0;
    for (const Run& run : runs) {
        // Skipped before the gap is added, so the next run starts exactly where the empty one
        // would have.
        if (run.text.empty())
            continue;
        // Must come before fit_text and text_width, which measure in the context's current font.
        set_font(cr, size, run.bold);
        set_colour(cr, run.colour);
        const std::string text = fit_text(cr, run.text, right - x);
        draw_text(cr, text, x, baseline);
        x += text_width(cr, text) + gap;
        if (x >= right)
            return;
    }
}

// First the assessment, in its colour, with its reason and the model's own
// verdict after it; then the file and its source; then the evidence beside
// the model: the codec grid search and where the content stops.
void draw_title(cairo_t* cr, const Spectrogram& s, const PictureLabels& labels, int width)
{
    const double left = 16.0;
    const double right = width - 16.0;
    const AssessmentStyle& style = assessment_style(labels.assessment);
    draw_runs(cr,
              {{style.name, style.picture_colour, true},
               {valid_utf8(labels.reason), text_colour},
               {model_caption(labels), dim_text_colour}},
              title_size, left, 28.0, right);

    const std::string details = source_text(labels, s.sample_rate) + "   detect mode -m" +
                                std::to_string(labels.detect_mode);
    // A long name gives way to the details up to half the line.
    set_font(cr, subtitle_size);
    // Measured in the regular face the details are drawn in; the bold face is set afterwards
    // because the name is bold. At a picture width of 1160 the line has 1128 pixels: details 300
    // wide leave the name 1128 - 300 - 18 = 810, and details of any length reserve 564 at most.
    // The 18 matches the gap in draw_runs.
    const double details_width = std::min(text_width(cr, details), (right - left) / 2.0);
    set_font(cr, subtitle_size, true);
    const std::string name =
        fit_text(cr, valid_utf8(labels.name), right - left - details_width - 18.0);
    draw_runs(cr, {{name, text_colour, true}, {details, dim_text_colour}}, subtitle_size, left,
              49.0, right);

    const Colour traces_colour = labels.traces_detected
                                     ? assessment_style(Assessment::transcode).picture_colour
                                     : dim_text_colour;
    // With no traces this run is empty and draw_runs skips it, which moves the content caption to
    // the left edge.
    const std::string traces = labels.traces.empty()    ? std::string()
                               : labels.traces_detected ? "traces: " + labels.traces
                                                        : labels.traces;
    draw_runs(
        cr,
        {{traces, traces_colour}, {content_caption(labels, s.sample_rate / 2.0), content_colour}},
        subtitle_size, left, 68.0, right);
}

void draw_time_axis(cairo_t* cr, const Spectrogram& s, const TrackPictureLayout& l)
{
    // Keeps the division below finite for a duration of zero.
    const double seconds = std::max(s.seconds, 1e-9);
    const double pixels_per_second = s.columns / seconds;
    double step = time_steps.back();
    // For 240 s over 800 columns there are 3.33 pixels per second: 15 s gives 50 pixels, too few,
    // and 30 s gives 100, so ticks fall every 30 s.
    for (double candidate : time_steps)
        if (candidate * pixels_per_second >= min_time_tick_pixels) {
            step = candidate;
            break;
        }
    const double bottom = l.plot_y + s.rows;
    set_font(cr, label_size);
    // Each time is computed from the index, not by adding up steps, so rounding errors don't
    // accumulate. The tolerance keeps a tick that falls on the end: 3 * 0.1 is slightly more than
    // 0.3 in floating point.
    for (long long i = 0;; ++i) {
        const double t = static_cast<double>(i) * step;
        if (t > seconds + 1e-9)
            break;
        // The half pixel centres the one-pixel stroke on a pixel column; on a whole coordinate
        // cairo would smear it over two. A tick at the very end lands on the plot's right outline.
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
    // At 44100 Hz and 400 rows, 1000 Hz spans 18 pixels and 2000 Hz spans 36, so the step is 2000
    // Hz.
    for (double candidate : frequency_steps)
        if (candidate / nyquist * s.rows >= min_frequency_tick_pixels) {
            step = candidate;
            break;
        }
    set_font(cr, label_size);
    for (long long i = 0;; ++i) {
        const double hz = static_cast<double>(i) * step;
        // Needs no tolerance, unlike the time axis: the steps are whole numbers and half the rate
        // is exact in a double, so a tick at exactly 24000 Hz is kept for a rate of 48000.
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
    // The origin moves to the middle of the axis and turns a quarter to the left, so the title
    // reads upwards. The restore is essential: without it everything drawn later would be rotated
    // too.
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
    // One pixel row at a time, coloured by the level at the row's middle, with the ceiling at the
    // top. The colour comes through level_index and colour_map, so the bar follows any change to
    // that table.
    for (int r = 0; r < s.rows; ++r) {
        const double level = level_ceiling_db - (r + 0.5) / s.rows * range;
        const Rgb rgb = colour_map[level_index(level)];
        cairo_set_source_rgb(cr, rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0);
        cairo_rectangle(cr, x, l.plot_y + r, colour_bar_width, 1);
        cairo_fill(cr);
    }
    set_font(cr, label_size);
    // The tolerance keeps the label at the floor if repeated subtraction ends slightly below it.
    for (double level = level_ceiling_db; level >= level_floor_db - 1e-9; level -= level_step_db) {
        // The floor itself would compute to row s.rows, one past the bar; the minimum holds its
        // tick on the last row.
        const double y =
            l.plot_y +
            std::min(std::floor((level_ceiling_db - level) / range * s.rows), s.rows - 1.0) + 0.5;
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
    const std::array<Mark, 3> model{{
        {labels.max_probable_boundary_freq, "max probable boundary", {1.0, 1.0, 1.0}, 1, 0},
        {labels.hi_boundary_freq, "hi-boundary", {0.0, 0.9, 1.0}, 8, 4},
        {labels.hi_cut_freq, "hi-cut", {0.35, 1.0, 0.35}, 2, 3},
    }};
    // A detector's mark above where the content stops points at an empty
    // band: it is named below the others, without a line.
    std::vector<Mark> marks;
    std::vector<std::string> not_drawn;
    for (const Mark& mark : model) {
        // A frequency that is not finite or not positive counts as absent: it is neither drawn nor
        // listed.
        if (!std::isfinite(mark.hz) || mark.hz <= 0.0)
            continue;
        if (within_content(labels, mark.hz))
            marks.push_back({mark.hz, mark.name + " " + format_hz(mark.hz), mark.colour,
                             mark.dash_on, mark.dash_off});
        else
            not_drawn.push_back(mark.name + " " + format_hz(mark.hz));
    }
    const double nyquist = s.sample_rate / 2.0;
    // Both optionals are dereferenced without a check of their own here, so content_stops_below
    // may return true only when the content and its bandwidth are set.
    if (content_stops_below(labels, nyquist)) {
        const double hz = *labels.content->bandwidth_hz;
        marks.push_back({hz, "content stops " + format_hz(hz), content_colour, 3, 3});
    } else if (labels.content && !labels.content->silent && labels.content->bandwidth_hz) {
        // Named at the top row, without a line. Its dash lengths are both 0, which is allowed only
        // because `line` is false: a period of 0 would never advance the dash loop below.
        marks.push_back({nyquist, content_caption(labels, nyquist), content_colour, 0, 0, false});
    }
    if (labels.content && labels.content->silent) {
        set_font(cr, title_size);
        set_colour(cr, content_colour);
        draw_text(cr, "digital silence", l.plot_x + s.columns / 2.0, l.plot_y + s.rows / 2.0,
                  Align::centred);
    }

    const double spacing = 15.0;
    set_font(cr, label_size);
    const double right = l.plot_x + s.columns;
    const double text_x = right + 16.0;
    // Text starts 16 pixels right of the plot, so 224 - 22 = 202 leaves 6 pixels before the colour
    // bar.
    const double room = mark_label_width - 22.0;
    double bottom = l.plot_y + s.rows - 6.0;
    if (!not_drawn.empty()) {
        set_colour(cr, dim_text_colour);
        // The list is stacked upwards from the bottom, and the 4 turns a label's centre into its
        // baseline. With plot_y 80, 400 rows and two names, `bottom` is 474: the heading's
        // baseline is 448 and the names' are 463 and 478. `bottom` then drops by three spacings to
        // 429, the lowest centre left for the marks' labels.
        double y = bottom - spacing * static_cast<double>(not_drawn.size()) + 4.0;
        draw_text(cr, fit_text(cr, "above the content, not drawn:", room), text_x, y);
        for (const std::string& text : not_drawn) {
            y += spacing;
            draw_text(cr, fit_text(cr, text, room), text_x, y);
        }
        bottom -= spacing * static_cast<double>(not_drawn.size() + 1);
    }
    if (marks.empty())
        return;

    std::vector<int> rows;
    for (const Mark& mark : marks) {
        const int y = l.plot_y + frequency_row(mark.hz, s.sample_rate, s.rows);
        // Stored before the skip below, so rows[i] belongs to marks[i] even for a mark without a
        // line.
        rows.push_back(y);
        if (!mark.line)
            continue;
        set_colour(cr, mark.colour);
        const int period = mark.dash_on + mark.dash_off;
        // The last dash is cut at the plot's edge: with 3 on and 3 off over 800 columns it starts
        // at 798 and is 2 pixels long. The rectangles gather in one path, filled once after the
        // loop.
        for (int x = 0; x < s.columns; x += period)
            cairo_rectangle(cr, l.plot_x + x, y, std::min(mark.dash_on, s.columns - x), 1);
        cairo_fill(cr);
    }

    // Label centres: at their lines where there is room, else pushed down
    // in frequency order, then back up from the bottom of the column.
    std::vector<std::size_t> order(marks.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Only the indices are sorted, so marks, rows and centres stay parallel.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
    std::vector<double> centre(marks.size());
    // One spacing above the highest allowed centre, so that the first label can sit at plot_y + 6
    // at the earliest.
    double previous = l.plot_y + 6.0 - spacing;
    // Lines at rows 100 and 105 get centres 100.5 and 115.5: the second is pushed down to a full
    // spacing below the first.
    for (std::size_t i : order) {
        centre[i] = std::max(rows[i] + 0.5, previous + spacing);
        previous = centre[i];
    }
    // Going back up undoes any overrun at the bottom. With `bottom` at 474, centres of 470.5 and
    // 485.5 become 459 and 474, still one spacing apart.
    double next = bottom + spacing;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        centre[*it] = std::min(centre[*it], next - spacing);
        next = centre[*it];
    }

    for (std::size_t i = 0; i < marks.size(); ++i) {
        set_colour(cr, marks[i].colour);
        if (marks[i].line) {
            // A short level stub at the line's true row, then a slanted stroke to wherever the
            // label ended up.
            cairo_move_to(cr, right, rows[i] + 0.5);
            cairo_line_to(cr, right + 5.0, rows[i] + 0.5);
            cairo_line_to(cr, text_x - 3.0, centre[i]);
            cairo_stroke(cr);
        }
        draw_text(cr, fit_text(cr, marks[i].name, room), text_x, centre[i] + 4.0);
    }
}

// A ring in the assessment's colour around the whole picture: the word in
// the title, seen from across a folder of thumbnails.
void draw_frame(cairo_t* cr, const PictureLabels& labels, const TrackPictureLayout& l)
{
    set_colour(cr, assessment_style(labels.assessment).picture_colour);
    cairo_rectangle(cr, 0, 0, l.width, l.height);
    cairo_rectangle(cr, frame_width, frame_width, l.width - 2 * frame_width,
                    l.height - 2 * frame_width);
    // Under the even-odd rule the area inside both rectangles counts as outside, so only the
    // three-pixel ring is filled and the picture within survives. The rule is context state, hence
    // the reset to cairo's default afterwards.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

}  // namespace

// For 800 columns and 400 rows this gives 70 + 800 + 290 = 1160 by 80 + 400 + 50 = 530 pixels.
TrackPictureLayout track_picture_layout(int columns, int rows)
{
    return {margin_left + columns + margin_right, margin_top + rows + margin_bottom, margin_left,
            margin_top};
}

Status write_track_picture(const std::string& path, const Spectrogram& spectrogram,
                           const PictureLabels& labels)
{
    const Spectrogram& s = spectrogram;
    // The drawing code relies on these checks: it divides by the columns, the rows and half the
    // sample rate. The product is formed in size_t so that large dimensions don't overflow int.
    if (s.columns <= 0 || s.rows <= 0 || s.sample_rate == 0 ||
        s.level_db.size() != static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(s.rows))
        return failure("no audio to draw", FailureKind::bad_input);
    const TrackPictureLayout l = track_picture_layout(s.columns, s.rows);
    std::optional<Canvas> canvas = make_canvas(l.width, l.height);
    if (!canvas)
        return failure("insufficient memory for the picture", FailureKind::out_of_memory);
    cairo_t* cr = canvas->cr.get();
    // Set once for the outline, the ticks and the label connectors; none of the draw functions
    // here changes it.
    cairo_set_line_width(cr, 1.0);

    paint_spectrogram(cr, s, l.plot_x, l.plot_y);
    set_colour(cr, dim_text_colour);
    // Shifted out by half a pixel, the outline covers the pixels just around the plot and hides
    // none of the spectrogram.
    cairo_rectangle(cr, l.plot_x - 0.5, l.plot_y - 0.5, s.columns + 1.0, s.rows + 1.0);
    cairo_stroke(cr);
    draw_title(cr, s, labels, l.width);
    draw_time_axis(cr, s, l);
    draw_frequency_axis(cr, s, l);
    draw_colour_bar(cr, s, l);
    draw_marks(cr, s, labels, l);
    draw_frame(cr, labels, l);
    return write_png(*canvas, path);
}

}  // namespace tonarium
