#include "app/LogSecrets.h"

#include <algorithm>

namespace Module1 {

namespace {

bool IsControl(char c)
{
    const unsigned char u = (unsigned char)c;
    return u < 32 || u == 127;
}

// The secret as a menu value: control characters dropped.
std::string MenuForm(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (!IsControl(c))
            out += c;
    return out;
}

// The secret's echo as the terminal logs it: CR as CR LF, other control
// characters not logged.
std::string TerminalForm(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\r')
            out += "\r\n";
        else if (!IsControl(c))
            out += c;
    }
    return out;
}

// ctx[from, to) with each run of masked bytes written as one mask.
std::string Render(const std::string& ctx, std::size_t from, std::size_t to,
                   const std::vector<bool>& masked)
{
    std::string out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        if (!masked[i])
            out += ctx[i];
        else if (i == from || !masked[i - 1])
            out += kLogMask;
    }
    return out;
}

} // namespace

void SecretFilter::SetSecrets(const std::vector<std::string>& secrets)
{
    patterns_.clear();
    for (const std::string& s : secrets)
        for (std::string form : {s, MenuForm(s), TerminalForm(s)})
            if (!form.empty() && std::find(patterns_.begin(), patterns_.end(), form) == patterns_.end())
                patterns_.push_back(std::move(form));
    longest_ = 0;
    for (const std::string& p : patterns_)
        longest_ = std::max(longest_, p.size());
    Restart();
}

void SecretFilter::Restart()
{
    tail_.clear();
    held_ = 0;
}

void SecretFilter::MarkOccurrences(const std::string& ctx, std::size_t from,
                                   std::vector<bool>& masked) const
{
    for (const std::string& p : patterns_) {
        // Occurrences that reach past `from`.
        std::size_t start = from >= p.size() ? from - p.size() + 1 : 0;
        for (std::size_t pos = ctx.find(p, start); pos != std::string::npos;
             pos = ctx.find(p, pos + 1))
            std::fill(masked.begin() + std::ptrdiff_t(std::max(pos, from)),
                      masked.begin() + std::ptrdiff_t(pos + p.size()), true);
    }
}

bool SecretFilter::IsProperPrefix(std::string_view s) const
{
    for (const std::string& p : patterns_)
        if (s.size() < p.size() && std::string_view(p).substr(0, s.size()) == s)
            return true;
    return false;
}

std::string SecretFilter::Whole(std::string_view text) const
{
    if (patterns_.empty())
        return std::string(text);
    const std::string ctx(text);
    std::vector<bool> masked(ctx.size(), false);
    MarkOccurrences(ctx, 0, masked);
    return Render(ctx, 0, ctx.size(), masked);
}

std::string SecretFilter::Stream(std::string_view text)
{
    if (patterns_.empty())
        return std::string(text);
    const std::string ctx = tail_ + std::string(text);
    const std::size_t written = tail_.size() - held_; // ctx[0, written) is in the log already
    std::vector<bool> masked(ctx.size(), false);
    MarkOccurrences(ctx, written, masked);

    // Hold back the longest end of the stream that may still become a
    // secret; it may begin in text already written (after an interruption).
    std::size_t holdFrom = ctx.size();
    for (std::size_t k = std::min(longest_ - 1, ctx.size()); k > 0; --k) {
        if (IsProperPrefix(std::string_view(ctx).substr(ctx.size() - k))) {
            holdFrom = std::max(ctx.size() - k, written);
            break;
        }
    }
    // Masked bytes go out now (as the mask), never held.
    for (std::size_t i = holdFrom; i < ctx.size(); ++i)
        if (masked[i])
            holdFrom = i + 1;

    std::string out = Render(ctx, written, holdFrom, masked);
    held_ = ctx.size() - holdFrom;
    const std::size_t keep = std::max(longest_ - 1, held_);
    tail_ = ctx.size() > keep ? ctx.substr(ctx.size() - keep) : ctx;
    return out;
}

void SecretFilter::Skip(std::string_view text)
{
    if (patterns_.empty())
        return;
    Break(); // what was held before stays out of the log with the skipped text
    tail_ += text;
    const std::size_t keep = longest_ - 1;
    if (tail_.size() > keep)
        tail_.erase(0, tail_.size() - keep);
}

std::string SecretFilter::Break(std::string_view next)
{
    if (held_ == 0)
        return {};
    std::string held = tail_.substr(tail_.size() - held_);
    held_ = 0;
    // How far the held text and what follows it run along a secret.
    std::size_t run = held.size();
    for (const std::string& p : patterns_) {
        if (p.compare(0, held.size(), held) != 0)
            continue;
        std::size_t n = held.size();
        while (n < p.size() && n - held.size() < next.size() && p[n] == next[n - held.size()])
            ++n;
        run = std::max(run, n);
    }
    return run >= 3 ? std::string(kLogMask) : held;
}

} // namespace Module1
