/*
 * Decides whether bytes are text by counting. TextSniffer keeps a NUL flag, a count of bytes
 * outside printable ASCII and common white space, and a total, so input fed in pieces through Add
 * is judged as one whole. LooksLikeText feeds it one buffer; FileLooksLikeText feeds it a file in
 * 64 KiB chunks.
 */
#include "platform/TextKind.h"

#include <fstream>
#include <vector>

namespace platform {

void TextSniffer::Add(std::string_view bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            nul_ = true;
        const bool plain = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        if (!plain)
            ++other_;
    }
    size_ += bytes.size();
}

// Example: 10 bytes with 5 others are text (10 <= 10); with 6 others they are not. Empty input is
// text.
bool TextSniffer::IsText() const { return !nul_ && other_ * 2 <= size_; }

bool LooksLikeText(std::string_view bytes)
{
    TextSniffer s;
    s.Add(bytes);
    return s.IsText();
}

std::optional<bool> FileLooksLikeText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    TextSniffer s;
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        s.Add(std::string_view(chunk.data(), std::size_t(in.gcount())));
    }
    // A short last read sets eof and fail but not bad, so only a read error gives nothing.
    if (in.bad())
        return std::nullopt;
    return s.IsText();
}

} // namespace platform
