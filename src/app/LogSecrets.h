// Keeps the secrets of an operation out of LOG.TXT, whatever the router echoes.
//
// The log writer passes every record through one SecretFilter. The tool's own
// records (framed commands, step traces) are complete when written: each
// occurrence of a secret in them is masked. Received text is a stream that
// arrives in arbitrary pieces (the terminal logs it byte by byte): the filter
// holds back the end of what it was given while that end could be the start
// of a secret, so a secret split over several pieces is still seen whole.
// When the stream is interrupted (one of the tool's own records, the log's
// close) while text is held, the held text is masked if it is 3 characters
// or more, and the text that follows the interruption still matches against
// it, so neither side of the split shows a piece of 3 characters or more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Module1 {

// What a masked secret looks like in the log.
inline constexpr std::string_view kLogMask = "********";

class SecretFilter {
public:
    // Replaces the secrets. Each is matched as typed, as the router receives
    // it as a menu value (control characters dropped) and as the terminal
    // logs its echo (each CR as CR LF, other control characters dropped).
    void SetSecrets(const std::vector<std::string>& secrets);
    bool Empty() const { return patterns_.empty(); }

    // A complete record: every occurrence of a secret masked.
    std::string Whole(std::string_view text) const;
    // The next piece of received text: what may be written now.
    std::string Stream(std::string_view text);
    // Received text that is not written (a dialogue keeps an echo out of the
    // log): it still counts as context, so what follows it is matched whole.
    void Skip(std::string_view text);
    // The stream is interrupted here by `next`: the held text, masked when,
    // with the start of `next`, it would show 3 characters of a secret.
    std::string Break(std::string_view next = {});
    // A new log: no context, nothing held.
    void Restart();

private:
    // Marks in `masked` the bytes of ctx covered by an occurrence, from `from` on.
    void MarkOccurrences(const std::string& ctx, std::size_t from, std::vector<bool>& masked) const;
    bool IsProperPrefix(std::string_view s) const;

    std::vector<std::string> patterns_;
    std::size_t longest_ = 0;
    std::string tail_;      // the last received bytes (matching context)
    std::size_t held_ = 0;  // how many of tail_'s last bytes are not written yet
};

} // namespace Module1
