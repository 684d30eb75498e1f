/*
 * Wraps the flat GDI+ functions in objects that release their handles on destruction. A
 * GdiPlusSession must be running before a GdiPicture is made and must outlast it, because GDI+
 * calls need a started library. A file that cannot be opened leaves a null bitmap, which the other
 * methods check, so they report 0 or draw nothing.
 */
#include "controls/GdiPlusPicture.h"

#include "platform/Utf.h"

namespace flat = Gdiplus::DllExports;

namespace {

// A graphics object on a device context, deleted with its owner.
class GdiGraphics {
public:
    // A failed creation shows as a null get(), which Draw tests before using it.
    explicit GdiGraphics(HDC dc) { flat::GdipCreateFromHDC(dc, &graphics_); }
    GdiGraphics(const GdiGraphics&) = delete;
    GdiGraphics& operator=(const GdiGraphics&) = delete;
    ~GdiGraphics() {
        if (graphics_) flat::GdipDeleteGraphics(graphics_);
    }
    Gdiplus::GpGraphics* get() const { return graphics_; }

private:
    Gdiplus::GpGraphics* graphics_ = nullptr;
};

}  // namespace

GdiPlusSession::GdiPlusSession() {
    Gdiplus::GdiplusStartupInput input;
    // A token of 0 marks a failed start, so that the destructor does not shut down what never
    // started.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiPlusSession::~GdiPlusSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
}

GdiPicture::GdiPicture(const std::string& path) {
    const std::u16string wide = platform::Utf8ToUtf16(path);
    // The cast is valid because WCHAR on Windows is a 16-bit unit, like char16_t.
    if (flat::GdipCreateBitmapFromFile(reinterpret_cast<const WCHAR*>(wide.c_str()), &bitmap_) != Gdiplus::Ok)
        bitmap_ = nullptr;
}

GdiPicture::~GdiPicture() {
    if (bitmap_) flat::GdipDisposeImage(bitmap_);
}

UINT GdiPicture::Flags() const {
    UINT flags = 0;
    // A failed query also yields 0, the value that IsPicture takes as no picture.
    if (bitmap_ && flat::GdipGetImageFlags(bitmap_, &flags) != Gdiplus::Ok) flags = 0;
    return flags;
}

int GdiPicture::Width() const {
    UINT width = 0;
    if (bitmap_) flat::GdipGetImageWidth(bitmap_, &width);
    return static_cast<int>(width);
}

int GdiPicture::Height() const {
    UINT height = 0;
    if (bitmap_) flat::GdipGetImageHeight(bitmap_, &height);
    return static_cast<int>(height);
}

void GdiPicture::Draw(HDC dc, int x, int y, int width, int height) const {
    if (!bitmap_) return;
    GdiGraphics graphics(dc);
    if (!graphics.get()) return;
    flat::GdipSetInterpolationMode(graphics.get(), Gdiplus::InterpolationModeHighQualityBicubic);
    flat::GdipDrawImageRectI(graphics.get(), bitmap_, x, y, width, height);
}

// The temporary picture is destroyed before the function returns, so the file does not stay open
// after the test.
bool IsGdiPictureFile(const std::string& path) { return GdiPicture(path).IsPicture(); }
