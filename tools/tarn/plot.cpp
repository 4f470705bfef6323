/*
 * Draws one 1200 by 920 picture with two panels, peak levels above and short-term loudness below,
 * and writes it as a PNG to a descriptor it leaves open. WritePlot hands the input to
 * DrawAndWrite, which derives each panel's Axes from the data and passes them to the drawing
 * helpers, so that grid, curves and dashed levels share one mapping to pixels. The helpers paint
 * over each other on a single cairo context, and a clip, dash or rotation that one sets must be
 * undone before the next. PlotFramesPerWindow gives a window length that suits the plot's width. A
 * failed write ends in a ToolError.
 */
#include "plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "summary.h"
#include "tool_error.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 920;
constexpr double kLeft = 78.0;  // plot areas within the picture
constexpr double kRight = 24.0;
constexpr double kTop = 78.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = 458.0;  // the peak levels
constexpr double kPanelGap = 70.0;     // time labels and the second legend
// 78 + 458 + 70 = 606, so the lower panel ends at 856 and leaves 64 units for its tick labels and
// the word "time". Changing one height means checking this sum against kHeight.
constexpr double kLoudnessTop = kTop + kPlotHeight + kPanelGap;
constexpr double kLoudnessHeight = 250.0;

constexpr double kLuStep = 6.0;  // loudness grid lines
// Eight steps of kLuStep, so a top on the 6 LU grid gives a floor on it too.
constexpr double kLoudnessSpanLu = 48.0;
constexpr double kLoudnessMarginLu = 3.0;  // above the loudest curve or the target
constexpr double kLowestLoudnessTop = -30.0;
constexpr double kHighestLoudnessTop = 6.0;

constexpr double kDbStep = 6.0;  // grid lines
// The limits for floor and top are multiples of kDbStep, so clamping to them keeps the grid on
// round figures.
constexpr double kLowestFloorDb = -96.0;
constexpr double kHighestFloorDb = -24.0;
constexpr double kFloorMarginDb = 12.0;  // below the quiet passages
constexpr double kQuietPercentile = 0.05;
constexpr double kTopMarginDb = 2.0;  // above the loudest curve
constexpr double kLowestTopDb = 6.0;
constexpr double kHighestTopDb = 60.0;

// Channels and opacity run from 0 to 1. The fills are translucent because they overlap.
struct Colour {
    double r, g, b, a;
};
constexpr Colour kBackground{1.0, 1.0, 1.0, 1.0};
constexpr Colour kPlotArea{0.975, 0.975, 0.98, 1.0};
constexpr Colour kGrid{0.86, 0.86, 0.88, 1.0};
constexpr Colour kText{0.15, 0.15, 0.18, 1.0};
constexpr Colour kMutedText{0.4, 0.4, 0.45, 1.0};
constexpr Colour kInputFill{0.62, 0.63, 0.66, 0.55};
constexpr Colour kGainOnly{0.93, 0.52, 0.10, 0.95};
constexpr Colour kOutputFill{0.16, 0.42, 0.80, 0.22};
constexpr Colour kOutputLine{0.12, 0.36, 0.75, 1.0};
constexpr Colour kCeiling{0.82, 0.15, 0.16, 1.0};
constexpr Colour kLabelBacking{1.0, 1.0, 1.0, 0.85};
constexpr Colour kInputLoudness{0.45, 0.46, 0.50, 1.0};
constexpr Colour kTarget{0.18, 0.60, 0.30, 1.0};

// Seconds between time ticks, the first that gives at most this many ticks.
constexpr double kTickSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,  1,    2,    5,
                                 10,    15,    30,    60,   120,  300,  600, 900, 1800, 3600, 7200, 18000};
// Counts the steps, not the lines: 120 s takes the 10 s step, with 13 lines including the one at
// 0.
constexpr int kMostTimeTicks = 12;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

double Db(float level) { return LevelDbfs(level); }

// One panel: time across, a level in decibels (or loudness units) up.
struct Axes {
    // The top must lie above the floor, since Y divides by their difference. Both choosers ensure
    // it by their clamps or a fixed span.
    double floorDb;
    double topDb;
    double seconds;
    double top = kTop;
    double height = kPlotHeight;

    // An empty input lasts 0 s, and everything then lands on the left edge instead of dividing by
    // zero.
    double X(double t) const { return kLeft + (seconds > 0.0 ? t / seconds : 0.0) * kPlotWidth; }
    double Y(double db) const
    {
        // Levels outside the panel are drawn on its edge; minus infinity, as for silence, becomes
        // the floor.
        const double clamped = std::clamp(db, floorDb, topDb);
        // Pixels grow downwards, so the distance is taken from topDb: with axes from -66 to 6, a
        // level of 0 lies 6/72 of the height below the top.
        return top + (topDb - clamped) / (topDb - floorDb) * height;
    }
};

// Picks the peak panel's range from the data, widened outwards to whole grid steps. The sample
// rate must not be zero; windows may be empty, which gives -24 to 6.
Axes ChooseAxes(const PlotInput& input)
{
    std::vector<double> quiet;
    double loudest = -INFINITY;
    for (const LevelWindow& w : input.windows) {
        // Windows of pure silence are left out, or a file with long gaps would pull the percentile
        // down and squeeze the music into the top of the panel.
        if (w.input > 0.0f) quiet.push_back(Db(w.input));
        loudest = std::max({loudest, Db(w.gainOnly), Db(w.output)});
    }
    double floorDb = kHighestFloorDb;
    if (!quiet.empty()) {
        // The index is truncated: of 200 levels, 0.05 * 199 = 9.95 gives index 9, the tenth
        // quietest. A full sort isn't needed, as nth_element puts just that one in place.
        const auto at = quiet.begin() + static_cast<std::ptrdiff_t>(kQuietPercentile * (quiet.size() - 1));
        std::nth_element(quiet.begin(), at, quiet.end());
        // A quiet level of -50 less the margin is -62, which rounds down to a floor of -66.
        floorDb = std::floor((*at - kFloorMarginDb) / kDbStep) * kDbStep;
    }
    floorDb = std::clamp(floorDb, kLowestFloorDb, kHighestFloorDb);
    // Taking at least 0 keeps full scale in view for quiet files and also absorbs the minus
    // infinity left when there are no windows. A loudest level of 5 makes 7, rounded up to 12.
    const double topDb =
        std::clamp(std::ceil((std::max(loudest, 0.0) + kTopMarginDb) / kDbStep) * kDbStep, kLowestTopDb, kHighestTopDb);
    return {floorDb, topDb, static_cast<double>(input.frames) / input.sampleRate};
}

// A fixed span of loudness below the loudest short-term figure or the target.
Axes ChooseLoudnessAxes(const PlotInput& input)
{
    double loudest = input.targetLufs.value_or(-INFINITY);
    // Figures that aren't finite are skipped here, but StrokeLoudness still draws minus infinity,
    // on the floor.
    for (const std::vector<double>* curve : {&input.inputShortTerm, &input.outputShortTerm})
        for (double lufs : *curve)
            if (std::isfinite(lufs)) loudest = std::max(loudest, lufs);
    // With a target of -16 and a loudest figure of -13.2, the margin gives -10.2 and the top
    // becomes -6, the floor -54. Without a finite figure or a target the top is 0.
    const double top = std::isfinite(loudest) ? std::ceil((loudest + kLoudnessMarginLu) / kLuStep) * kLuStep : 0.0;
    const double topLu = std::clamp(top, kLowestLoudnessTop, kHighestLoudnessTop);
    return {topLu - kLoudnessSpanLu, topLu, static_cast<double>(input.frames) / input.sampleRate, kLoudnessTop,
            kLoudnessHeight};
}

// Draws `text` with its baseline at y, aligned at x by alignX (0 left, 0.5
// centre, 1 right); returns its width.
double Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold, double alignX,
            const Colour& colour)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    // Measured after the font and size are set, since the extents depend on both. The advance,
    // unlike the ink's width, counts surrounding space, so callers can place things after the
    // text.
    cairo_text_extents(cr, text.c_str(), &extents);
    SetColour(cr, colour);
    cairo_move_to(cr, x - alignX * extents.x_advance, y);
    cairo_show_text(cr, text.c_str());
    return extents.x_advance;
}

// Minutes and seconds on axes of a minute or more, else seconds.
std::string TimeLabel(double seconds, double step, double axisSeconds)
{
    char text[32];
    if (step >= 1.0 && axisSeconds >= 60.0) {
        // Rounded first, so that a tick a hair under 60 reads 1:00. Hours are not split off: 7200
        // s reads 120:00.
        const auto whole = static_cast<long long>(std::llround(seconds));
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, step >= 1.0 ? "%.0f s" : (step >= 0.1 ? "%.1f s" : "%.3f s"), seconds);
    }
    return text;
}

void DrawGrid(cairo_t* cr, const Axes& axes, const char* levelName)
{
    const double bottom = axes.top + axes.height;
    SetColour(cr, kPlotArea);
    cairo_rectangle(cr, kLeft, axes.top, kPlotWidth, axes.height);
    cairo_fill(cr);

    cairo_set_line_width(cr, 1.0);
    // Spans over 72 dB get every other line: -96 to 6 has 9 lines instead of 18.
    const double dbStep = (axes.topDb - axes.floorDb) > 72.0 ? 2 * kDbStep : kDbStep;
    for (double db = axes.floorDb; db <= axes.topDb + 1e-9; db += dbStep) {
        // A one-unit line centred on a half coordinate fills one row of pixels; on a whole one it
        // would blur over two.
        const double y = std::round(axes.Y(db)) + 0.5;
        SetColour(cr, kGrid);
        cairo_move_to(cr, kLeft, y);
        cairo_line_to(cr, kLeft + kPlotWidth, y);
        cairo_stroke(cr);
        char label[16];
        std::snprintf(label, sizeof label, "%+.0f", db);
        Text(cr, kLeft - 8, y + 4, db == 0.0 ? "0" : label, 11, false, 1.0, kMutedText);
    }

    // Falls back to the longest step when even that gives more than kMostTimeTicks, which happens
    // past 60 hours.
    double step = kTickSteps[std::size(kTickSteps) - 1];
    for (double s : kTickSteps)
        if (axes.seconds / s <= kMostTimeTicks) {
            step = s;
            break;
        }
    // Adding fractional steps drifts in floating point; the small slack keeps a tick that belongs
    // exactly at the end.
    for (double t = 0.0; t <= axes.seconds + 1e-9; t += step) {
        const double x = std::round(axes.X(t)) + 0.5;
        SetColour(cr, kGrid);
        cairo_move_to(cr, x, axes.top);
        cairo_line_to(cr, x, bottom);
        cairo_stroke(cr);
        Text(cr, x, bottom + 18, TimeLabel(t, step, axes.seconds), 11, false, 0.5, kMutedText);
    }

    // Moves the origin to the middle of the panel's height and turns it, so that the centred text
    // reads upwards. The restore keeps later drawing upright.
    cairo_save(cr);
    cairo_translate(cr, 22, axes.top + axes.height / 2);
    cairo_rotate(cr, -M_PI / 2);
    Text(cr, 0, 0, levelName, 12, false, 0.5, kText);
    cairo_restore(cr);
}

// Windows drawn: a last window of a few frames shows a meaningless dip.
std::size_t DrawnWindows(const PlotInput& input)
{
    const std::size_t n = input.windows.size();
    const std::int64_t lastFrames = input.frames - static_cast<std::int64_t>(n - 1) * input.framesPerWindow;
    // Drops the last window when it is less than half full: 9300 frames in windows of 1000 leave
    // 300, so 9 of 10 are drawn. A sole window is kept, however short, because TracePath needs at
    // least one.
    return n > 1 && 2 * lastFrames < input.framesPerWindow ? n - 1 : n;
}

// The curve of one level through the windows' middles.
template <class Level>
void TracePath(cairo_t* cr, const PlotInput& input, const Axes& axes, Level level)
{
    // Only builds the path; the caller fills or strokes it, which also clears it. The windows must
    // not be empty, as DrawCurves checks beforehand.
    const double windowSeconds = static_cast<double>(input.framesPerWindow) / input.sampleRate;
    const std::size_t drawn = DrawnWindows(input);
    for (std::size_t i = 0; i < drawn; ++i) {
        const double t = std::min((static_cast<double>(i) + 0.5) * windowSeconds, axes.seconds);
        const double y = axes.Y(Db(level(input.windows[i])));
        // Starts at time 0 with the first window's level, as the line after the loop holds the
        // last one to the end, so the curve spans the whole width and not just from middle to
        // middle.
        if (i == 0) cairo_move_to(cr, axes.X(0.0), y);
        cairo_line_to(cr, axes.X(t), y);
    }
    cairo_line_to(cr, axes.X(axes.seconds), axes.Y(Db(level(input.windows[drawn - 1]))));
}

template <class Level>
void FillUnder(cairo_t* cr, const PlotInput& input, const Axes& axes, Level level, const Colour& colour)
{
    TracePath(cr, input, axes, level);
    // Down to the floor and back along it, closing the curve into an area.
    cairo_line_to(cr, axes.X(axes.seconds), axes.Y(axes.floorDb));
    cairo_line_to(cr, axes.X(0.0), axes.Y(axes.floorDb));
    cairo_close_path(cr);
    SetColour(cr, colour);
    cairo_fill(cr);
}

template <class Level>
void Stroke(cairo_t* cr, const PlotInput& input, const Axes& axes, Level level, const Colour& colour, double width)
{
    TracePath(cr, input, axes, level);
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void DrawCurves(cairo_t* cr, const PlotInput& input, const Axes& axes)
{
    if (input.windows.empty()) {
        Text(cr, kLeft + kPlotWidth / 2, axes.top + axes.height / 2, "the file holds no samples", 14, false, 0.5,
             kMutedText);
        return;
    }
    // A clip can only be narrowed until the state is restored, so it is saved first. It keeps
    // thick lines at the edges inside the panel.
    cairo_save(cr);
    cairo_rectangle(cr, kLeft, axes.top, kPlotWidth, axes.height);
    cairo_clip(cr);
    const auto inputLevel = [](const LevelWindow& w) { return w.input; };
    const auto gainLevel = [](const LevelWindow& w) { return w.gainOnly; };
    const auto outputLevel = [](const LevelWindow& w) { return w.output; };
    // Fills come first, so that both lines stay visible on top of them.
    FillUnder(cr, input, axes, outputLevel, kOutputFill);
    FillUnder(cr, input, axes, inputLevel, kInputFill);
    Stroke(cr, input, axes, gainLevel, kGainOnly, 1.2);
    Stroke(cr, input, axes, outputLevel, kOutputLine, 1.5);
    cairo_restore(cr);
}

// A level across the whole plot area, such as a ceiling or a target.
void DashedLevel(cairo_t* cr, double y, const Colour& colour)
{
    const double dashes[] = {7.0, 4.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kLeft + kPlotWidth, y);
    cairo_stroke(cr);
    // The dash pattern stays in the context, and without this reset later grid lines and curves
    // would be dashed as well.
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void DrawCeiling(cairo_t* cr, const PlotInput& input, const Axes& axes)
{
    const double y = axes.Y(LevelDbfs(input.ceiling));
    DashedLevel(cr, y, kCeiling);
    char label[48];
    std::snprintf(label, sizeof label, "limiter ceiling %.4f dBFS", LevelDbfs(input.ceiling));
    // The label on a light backing, so that no curve runs through it.
    constexpr double kPad = 4.0;
    const double right = kLeft + kPlotWidth - 6;
    // The backing must be painted before the label but needs its width, and Text measures only by
    // drawing, hence this first draw out of sight.
    const double width = Text(cr, right, -100, label, 11, false, 1.0, kCeiling);  // measure off the picture
    SetColour(cr, kLabelBacking);
    cairo_rectangle(cr, right - width - kPad, y - 19, width + 2 * kPad, 16);
    cairo_fill(cr);
    Text(cr, right, y - 7, label, 11, false, 1.0, kCeiling);
}

struct LegendEntry {
    std::string label;
    Colour colour;
    bool filled;
};

void DrawLegend(cairo_t* cr, const std::vector<LegendEntry>& entries, double top)
{
    double x = kLeft + 12;
    const double y = top - 14;
    for (const LegendEntry& e : entries) {
        SetColour(cr, e.colour);
        if (e.filled) {
            cairo_rectangle(cr, x, y - 9, 22, 10);
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 2.5);
            cairo_move_to(cr, x, y - 4);
            cairo_line_to(cr, x + 22, y - 4);
            cairo_stroke(cr);
        }
        // Swatch and gap take 28 units, then the label, then 22 before the next entry: a label 40
        // wide moves x by 90.
        x += 28 + Text(cr, x + 28, y, e.label, 12, false, 0.0, kText) + 22;
    }
}

// A curve of loudness figures, each at the end of its step.
void StrokeLoudness(cairo_t* cr, const PlotInput& input, const Axes& axes, const std::vector<double>& curve,
                    const Colour& colour, double width)
{
    if (curve.empty()) return;
    const double stepSeconds = static_cast<double>(input.framesPerShortTermStep) / input.sampleRate;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // A figure covers the time up to its step's end, so the first is drawn one step in, not at
        // 0. The minimum keeps a last partial step on the axis.
        const double x = axes.X(std::min((static_cast<double>(i) + 1.0) * stepSeconds, axes.seconds));
        if (i == 0)
            cairo_move_to(cr, x, axes.Y(curve[i]));
        else
            cairo_line_to(cr, x, axes.Y(curve[i]));
    }
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void DrawLoudness(cairo_t* cr, const PlotInput& input, const Axes& axes)
{
    DrawGrid(cr, axes, "short-term loudness (LUFS)");
    std::vector<LegendEntry> legend = {{"input, short-term (3 s)", kInputLoudness, false},
                                       {"output, short-term (3 s)", kOutputLine, false}};
    if (input.outputShortTerm.empty()) {
        Text(cr, kLeft + kPlotWidth / 2, axes.top + axes.height / 2, "shorter than one loudness step", 14, false, 0.5,
             kMutedText);
    }
    cairo_save(cr);
    cairo_rectangle(cr, kLeft, axes.top, kPlotWidth, axes.height);
    cairo_clip(cr);
    StrokeLoudness(cr, input, axes, input.inputShortTerm, kInputLoudness, 1.2);
    StrokeLoudness(cr, input, axes, input.outputShortTerm, kOutputLine, 1.5);
    if (input.targetLufs) {
        DashedLevel(cr, axes.Y(*input.targetLufs), kTarget);
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.1f", *input.targetLufs);
        legend.push_back({"target " + UnsignedZero(figure) + " LUFS (integrated)", kTarget, false});
    }
    // The legend sits above the panel, outside the clip, so the clip must be lifted before it is
    // drawn.
    cairo_restore(cr);
    DrawLegend(cr, legend, axes.top);
}

// Where the PNG goes, and the system's error when a write failed: cairo's
// own status says no more than "error while writing to output stream".
struct PngTarget {
    int fd;
    int error = 0;
};

// Cairo calls this repeatedly with pieces of the PNG. A write may take only part of a piece, so it
// loops until all is out, and starts again after an interrupting signal.
cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length)
{
    auto* target = static_cast<PngTarget*>(closure);
    while (length > 0) {
        const ssize_t n = write(target->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in; a zero error would read as
            // success in DrawAndWrite.
            target->error = n < 0 ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

void DrawAndWrite(const PlotInput& input, int fd, const std::string& path)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight), cairo_surface_destroy);
    Context context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();

    SetColour(cr, kBackground);
    cairo_paint(cr);
    const Axes axes = ChooseAxes(input);
    DrawGrid(cr, axes, "peak level (dBFS)");
    DrawCurves(cr, input, axes);
    DrawCeiling(cr, input, axes);
    DrawLegend(cr, {{"input", kInputFill, true}, {"gain alone", kGainOnly, false}, {"output", kOutputLine, false}},
               kTop);
    const Axes loudness = ChooseLoudnessAxes(input);
    DrawLoudness(cr, input, loudness);
    Text(cr, kLeft + kPlotWidth / 2, kHeight - 16, "time", 12, false, 0.5, kText);
    Text(cr, kLeft, 30, input.title, 17, true, 0.0, kText);
    Text(cr, kLeft + kPlotWidth, 30, input.subtitle, 12, false, 1.0, kMutedText);

    PngTarget target{fd};
    cairo_surface_flush(surface.get());
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), WriteToFd, &target);
    // Checked before cairo's status, because the system's reason says more.
    if (target.error != 0) throw ToolError("cannot write " + Quoted(path) + ": " + SystemMessage(target.error));
    if (status != CAIRO_STATUS_SUCCESS || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw ToolError("cannot write " + Quoted(path) + ": " + cairo_status_to_string(status));
}

}  // namespace

// Rounds up, so that there is at most one window per pixel column: 100000 frames over 1098 columns
// give 92 frames, and 1087 windows. No frames still give 1, which keeps the result usable as a
// divisor.
std::int64_t PlotFramesPerWindow(std::int64_t frames)
{
    const auto columns = static_cast<std::int64_t>(kPlotWidth);
    return std::max<std::int64_t>(1, (frames + columns - 1) / columns);
}

void WritePlot(const PlotInput& input, int fd, const std::string& path)
{
    // The picture is the only one a run draws: once it is written, give back
    // the font caches that cairo and fontconfig keep for the process's life.
    struct ReleaseFontCaches {
        // Runs on a throw as well. By then DrawAndWrite has returned and destroyed its surface and
        // context, which must be gone before cairo's static data is reset; cairo lets go of its
        // fonts before fontconfig shuts down.
        ~ReleaseFontCaches()
        {
            cairo_debug_reset_static_data();
            FcFini();
        }
    } release;
    DrawAndWrite(input, fd, path);
}
