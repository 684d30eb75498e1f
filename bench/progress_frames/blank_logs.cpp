// Counts the frames of a screen recording (raw RGB, 24 bits a pixel, read
// from standard input) that show the Operation Progress dialog, and those of
// them whose log shows no text at all: a white box beside the bars.
//   blank_logs WIDTH HEIGHT [FOLDER]
// The dialog is found by its look: the one-pixel rule (RGB 179, 179, 179)
// between its panel (248) and its footer (220), at least 400 pixels long,
// whose left end is the client area's. The log lies in the client area at
// (175, 10) to (width - 10, 246), the panel's top found above the rule.
// With FOLDER, each frame with a blank log is written there as a PPM picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRuleRun = 400;
constexpr int kLogLeft = 175, kLogTop = 10, kLogRightMargin = 10, kLogBottom = 246;
constexpr int kLogBorder = 3;
// A log with its rows has thousands of pixels of text; a blank one none.
constexpr int kBlankBelow = 30;

struct Frame {
    int width, height;
    std::vector<std::uint8_t> rgb;
    bool Grey(int x, int y, int level) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return p[0] == level && p[1] == level && p[2] == level;
    }
};

// The rule's left end and row, and its length: the client area's left and
// width; false when the frame shows no dialog.
bool FindRule(const Frame& f, int& left, int& row, int& length) {
    for (int y = 1; y + 1 < f.height; ++y) {
        int run = 0;
        for (int x = 0; x < f.width; ++x) {
            if (f.Grey(x, y, 179) && f.Grey(x, y - 1, 248) && f.Grey(x, y + 1, 220)) {
                ++run;
                continue;
            }
            if (run >= kRuleRun) {
                left = x - run, row = y, length = run;
                return true;
            }
            run = 0;
        }
    }
    return false;
}

int LogTextPixels(const Frame& f, int left, int rule, int width) {
    // The panel runs up from the rule to the client area's top, right of
    // the picture at the left.
    int top = rule - 1;
    while (top > 0 && f.Grey(left + kLogLeft - 3, top - 1, 248)) --top;
    int drawn = 0;
    for (int y = top + kLogTop + kLogBorder; y < top + kLogBottom - kLogBorder; ++y)
        for (int x = left + kLogLeft + kLogBorder; x < left + width - kLogRightMargin - kLogBorder; ++x)
            drawn += f.Grey(x, y, 255) ? 0 : 1;
    return drawn;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: blank_logs WIDTH HEIGHT [FOLDER]\n");
        return 2;
    }
    Frame f{std::atoi(argv[1]), std::atoi(argv[2]), {}};
    f.rgb.resize(static_cast<std::size_t>(f.width) * f.height * 3);
    long frames = 0, dialogs = 0, blank = 0;
    while (std::fread(f.rgb.data(), 1, f.rgb.size(), stdin) == f.rgb.size()) {
        ++frames;
        int left = 0, rule = 0, width = 0;
        if (!FindRule(f, left, rule, width)) continue;
        ++dialogs;
        if (LogTextPixels(f, left, rule, width) >= kBlankBelow) continue;
        ++blank;
        if (argc > 3) {
            const std::string name = std::string(argv[3]) + "/blank-log-" + std::to_string(frames) + ".ppm";
            if (FILE* out = std::fopen(name.c_str(), "wb")) {
                std::fprintf(out, "P6 %d %d 255\n", f.width, f.height);
                std::fwrite(f.rgb.data(), 1, f.rgb.size(), out);
                std::fclose(out);
            }
        }
    }
    std::printf("%ld frames, %ld with the dialog, %ld with a blank log\n", frames, dialogs, blank);
    return 0;
}
