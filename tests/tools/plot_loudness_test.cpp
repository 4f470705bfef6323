// The plot's loudness panel: curves on a loudness scale that matches their
// figures, read back from the picture.

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "plot.h"
#include "tool_test_support.h"

namespace {

// The rows and columns of the lower panel, where the loudness curves run.
constexpr int kLoudnessPanelFirstRow = 606;
constexpr int kLoudnessPanelLastRow = 856;
constexpr int kPlotFirstColumn = 80;
constexpr int kPlotLastColumn = 1174;
constexpr double kPixelsPerLu = 250.0 / 48.0;

struct Rgb {
    int r, g, b;
};

// The curves' hues, also where antialiasing blends them with the panel.
bool IsOutputBlue(const Rgb& c) { return c.b - c.r > 80; }
bool IsTargetGreen(const Rgb& c) { return c.g - c.r > 50 && c.g - c.b > 30; }
bool IsInputGrey(const Rgb& c)
{
    return std::abs(c.r - c.g) < 8 && std::abs(c.g - c.b) < 16 && c.r < 170;  // darker than the grid
}

// The row of the lower panel that holds the most pixels of the hue.
template <class Hue>
int RowOf(cairo_surface_t* image, Hue hue)
{
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    int best = -1;
    int bestCount = 0;
    for (int y = kLoudnessPanelFirstRow; y <= kLoudnessPanelLastRow; ++y) {
        int count = 0;
        for (int x = kPlotFirstColumn; x <= kPlotLastColumn; ++x) {
            // cairo's ARGB32 in a little-endian machine's memory: blue, green, red, alpha.
            const unsigned char* p = data + y * stride + 4 * x;
            count += hue(Rgb{p[2], p[1], p[0]});
        }
        if (count > bestCount) {
            best = y;
            bestCount = count;
        }
    }
    return best;
}

TEST(PlotLoudness, CurvesSitAtTheirLoudness)
{
    constexpr int kWindows = 200;
    constexpr std::int32_t kRate = 1000;
    PlotInput input;
    input.windows.assign(kWindows, LevelWindow{0.1f, 0.2f, 0.2f});
    input.framesPerWindow = 50;
    input.frames = kWindows * input.framesPerWindow;
    input.sampleRate = kRate;
    input.framesPerShortTermStep = 100;
    input.inputShortTerm.assign(100, -30.0);
    input.outputShortTerm.assign(100, -20.0);
    input.targetLufs = -14.0;
    input.title = "loudness";

    tool_test::ScratchDir dir;
    const std::string path = dir / "plot.png";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WritePlot(input, fd, path);
    close(fd);

    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const int output = RowOf(image, IsOutputBlue);
    const int inputRow = RowOf(image, IsInputGrey);
    const int target = RowOf(image, IsTargetGreen);
    cairo_surface_destroy(image);
    ASSERT_GT(output, 0);
    ASSERT_GT(inputRow, 0);
    ASSERT_GT(target, 0);
    // Louder is higher: 10 LU between the curves, 6 LU up to the target.
    EXPECT_NEAR(inputRow - output, 10.0 * kPixelsPerLu, 2.0);
    EXPECT_NEAR(output - target, 6.0 * kPixelsPerLu, 2.0);
}

}  // namespace
