// The one file the preview extracts at a time. Its name comes from the disk
// (outside input): it is cleaned and kept inside the temporary folder, never
// replaces a file the preview did not write, and is deleted when the next
// preview replaces it and at exit.
#pragma once

#include <string>
#include <string_view>

class PreviewTempFile {
public:
    PreviewTempFile() = default;
    PreviewTempFile(const PreviewTempFile&) = delete;
    PreviewTempFile& operator=(const PreviewTempFile&) = delete;
    ~PreviewTempFile() { Discard(); }

    // Deletes the previous copy and names the next (UTF-8): the listed name
    // (ANSI code page), cleaned, in `folder` (ANSI); when something already
    // holds that name, "name (2).ext" and so on.
    const std::string& Prepare(std::string_view folder, std::string_view ansiName);
    // Deletes the copy, if one was made, and forgets its name.
    void Discard();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
