// The decoding half of a click on a picture, which needs GDI+ and so runs
// under Wine here: the preview's picture test of the extracted file, then
// the picture box's paint (decode again, scale to fit the preview area with
// bicubic interpolation, draw). Beside it, the same file copied with
// CopyFileW in the same process, as a reference measured in the same run.
//   bench_picture_decode FILE [RUNS] [AREA_WIDTH AREA_HEIGHT]
// prints every run and the medians, in milliseconds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/GdiPlusPicture.h"
#include "controls/PictureFit.h"

namespace {

double Now() {
    LARGE_INTEGER ticks{};
    LARGE_INTEGER frequency{};
    ::QueryPerformanceCounter(&ticks);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A screen-like 32-bit canvas of the preview area's size.
class Canvas {
public:
    Canvas(int width, int height) : dc_(::CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The preview's two steps, each timed: the picture test of the extracted
// file, then the box's paint (decode again, scale, draw).
struct Shown {
    double test = 0;
    double paint = 0;
    double total() const { return test + paint; }
};

Shown ShowPicture(const std::string& path, const Canvas& canvas, int width, int height) {
    Shown shown;
    double start = Now();
    if (!IsGdiPictureFile(path)) std::exit(3);
    shown.test = Now() - start;
    start = Now();
    const GdiPicture picture(path);
    const auto fit = FitPicture(picture.Width(), picture.Height(), width, height);
    if (fit) picture.Draw(canvas.dc(), fit->x, fit->y, fit->width, fit->height);
    shown.paint = Now() - start;
    return shown;
}

double CopyWithWindows(const std::string& path) {
    const std::string copy = path + ".copy";
    const double start = Now();
    if (!::CopyFileA(path.c_str(), copy.c_str(), FALSE)) std::exit(4);
    const double took = Now() - start;
    ::DeleteFileA(copy.c_str());
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RUNS] [AREA_WIDTH AREA_HEIGHT]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    const int width = argc > 4 ? std::atoi(argv[3]) : 640;
    const int height = argc > 4 ? std::atoi(argv[4]) : 300;
    const GdiPlusSession session;
    if (!session.started()) return 5;
    const Canvas canvas(width, height);
    ShowPicture(path, canvas, width, height);  // warm-up: the file in the cache, GDI+'s codecs loaded
    std::vector<double> totals;
    std::vector<double> tests;
    std::vector<double> paints;
    std::vector<double> copies;
    for (int run = 0; run < runs; ++run) {
        const Shown shown = ShowPicture(path, canvas, width, height);
        totals.push_back(shown.total());
        tests.push_back(shown.test);
        paints.push_back(shown.paint);
        copies.push_back(CopyWithWindows(path));
        std::printf("run %d: picture test %.2f ms + paint %.2f ms = %.2f ms; CopyFile %.2f ms\n", run + 1, shown.test,
                    shown.paint, shown.total(), copies.back());
    }
    std::printf("median: picture test %.2f ms, paint %.2f ms, both %.2f ms; CopyFile %.2f ms\n", Median(tests),
                Median(paints), Median(totals), Median(copies));
    return 0;
}
