// Whether bytes are text: a router's config.txt, a script, a log - or a
// firmware image, an archive, a picture.
//
// Text has no NUL byte, and at most half of its bytes lie outside printable
// ASCII and the usual white space (tab, line feed, form feed, carriage
// return). Accented letters of a Latin-1 or UTF-8 file therefore stay text;
// random bytes (about 60 % outside) and nearly every binary format (NUL
// bytes) do not. An empty input counts as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TextSniffer {
public:
    void Add(std::string_view bytes);
    bool IsText() const;
    std::uint64_t Size() const { return size_; }

private:
    std::uint64_t size_ = 0;
    std::uint64_t other_ = 0;
    bool nul_ = false;
};

bool LooksLikeText(std::string_view bytes);

// Reads the file through; nothing when it cannot be read.
std::optional<bool> FileLooksLikeText(const std::string& path);

} // namespace platform
