// GDI+ for the picture previews: the process's session, and a picture file
// as GDI+ decodes it. Each owns what it made and gives it back on
// destruction.
#pragma once

#include <windows.h>
// GDI+ needs the COM property types that a lean <windows.h> leaves out.
#include <objidl.h>

#include <gdiplus.h>

#include <string>

// Started at start-up, shut down on the exit step.
class GdiPlusSession {
public:
    GdiPlusSession();
    GdiPlusSession(const GdiPlusSession&) = delete;
    GdiPlusSession& operator=(const GdiPlusSession&) = delete;
    ~GdiPlusSession();
    bool started() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

// The file (a UTF-8 path) decoded without its embedded colour profile. GDI+
// keeps the file open while the object lives.
class GdiPicture {
public:
    explicit GdiPicture(const std::string& path);
    GdiPicture(const GdiPicture&) = delete;
    GdiPicture& operator=(const GdiPicture&) = delete;
    ~GdiPicture();

    // The image flags; 0 when the file did not open or does not decode.
    UINT Flags() const;
    bool IsPicture() const { return Flags() != 0; }
    int Width() const;
    int Height() const;
    // Into the rectangle, with high-quality bicubic interpolation.
    void Draw(HDC dc, int x, int y, int width, int height) const;

private:
    Gdiplus::GpBitmap* bitmap_ = nullptr;
};

// The picture test of the previews: GDI+ opens the file and its flags are
// not 0.
bool IsGdiPictureFile(const std::string& path);
