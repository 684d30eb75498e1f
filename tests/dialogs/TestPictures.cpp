/*
 * Writes test pictures into a temporary folder and reads windows back from the screen, so that a
 * test can compare what a window shows with the colours it was given. WriteBmp takes its pixels
 * from a callback, and CaptureClient pumps messages for a bounded time so the window can appear
 * and paint, then copies it from the screen. Near compares the two with some slack. The window
 * must belong to the calling thread, because PeekMessage sees no other thread's messages.
 */
#include "TestPictures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Low byte first, as BMP headers need: 0x1234 goes out as 34 12.
void Put16(std::ofstream& out, std::uint16_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8)); }

void Put32(std::ofstream& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

bool WriteBmp(const std::string& path, int width, int height, const std::function<COLORREF(int, int)>& colour) {
    // BMP rows are padded to a multiple of four bytes: 50 pixels take 150 bytes and are stored as
    // 152.
    const auto stride = static_cast<std::uint32_t>((width * 3 + 3) & ~3);
    const std::uint32_t pixels = stride * static_cast<std::uint32_t>(height);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.put('B').put('M');
    Put32(out, 54 + pixels);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));  // rows bottom-up
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    std::vector<char> row(stride, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            row[static_cast<size_t>(x * 3)] = static_cast<char>(GetBValue(c));
            row[static_cast<size_t>(x * 3 + 1)] = static_cast<char>(GetGValue(c));
            row[static_cast<size_t>(x * 3 + 2)] = static_cast<char>(GetRValue(c));
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // A failed open or write leaves the stream in its failed state, so one test here covers the
    // steps before it.
    return static_cast<bool>(out);
}

TempFolder::TempFolder(const std::string& tag) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "velmaris-" + tag + "-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

ScreenPixels CaptureClient(HWND window) {
    // A modal dialog shows itself once its loop runs idle.
    for (int round = 0; round < 100 && !::IsWindowVisible(::GetAncestor(window, GA_ROOT)); ++round) {
        MSG msg{};
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
        ::Sleep(20);
    }
    ::UpdateWindow(window);
    for (int round = 0; round < 3; ++round) {
        MSG msg{};
        while (::PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) ::DispatchMessageA(&msg);
        ::Sleep(20);
    }
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    // Only what lies on the screen can be read back.
    ScreenPixels shot;
    shot.width = std::min<int>(client.right, ::GetSystemMetrics(SM_CXSCREEN) - origin.x);
    shot.height = std::min<int>(client.bottom, ::GetSystemMetrics(SM_CYSCREEN) - origin.y);
    if (shot.width <= 0 || shot.height <= 0) return shot;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    // A negative height makes the bitmap top-down, which is the row order ScreenPixels::At indexes
    // by.
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, shot.width, shot.height, screen, origin.x, origin.y, SRCCOPY);
    ::GdiFlush();
    const auto* quads = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < shot.width * shot.height; ++i) {
        const std::uint32_t q = quads[i];
        // A quad holds red in its high colour byte and a COLORREF holds it in the lowest, so
        // 0x00DC141E becomes RGB(220, 20, 30).
        shot.colours.push_back(RGB((q >> 16) & 0xFF, (q >> 8) & 0xFF, q & 0xFF));
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return shot;
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
    // The channel values promote to int, so a difference may be negative before abs takes it.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}
