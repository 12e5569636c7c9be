// SPDX-License-Identifier: MIT
#include "AlertText.h"

#include <algorithm>
#include <cstdint>

namespace BPrivate {

const char* const kEllipsis = "\xE2\x80\xA6";

namespace {

    // No line is longer than this, in bytes: even characters that the font draws without any
    // width (or that the measure does not know) keep every measured piece short.
    constexpr size_t kMaxLineBytes = 512;

    // The start of the UTF-8 character that holds byte `at` of `text` (`at` itself at the end).
    size_t CharacterStart(const std::string& text, size_t at)
    {
        while (at > 0 && at < text.size() && (uint8_t(text[at]) & 0xc0) == 0x80)
            at--;
        return at;
    }

    // The end of the UTF-8 character that starts at `at`.
    size_t CharacterEnd(const std::string& text, size_t at)
    {
        if (at >= text.size())
            return text.size();
        at++;
        while (at < text.size() && (uint8_t(text[at]) & 0xc0) == 0x80)
            at++;
        return at;
    }

    // The end of the longest run of whole characters of `text` from `start` up to `limit`
    // that fits `width` with `suffix` after it; at least one character, so that every line
    // takes something. Longer runs are tried at doubling lengths until one does not fit, then
    // the gap between the last that fitted and the first that did not is halved: a run of n
    // bytes costs about 2 log2(n) measurements.
    size_t LongestFit(const std::string& text, size_t start, size_t limit,
        const std::string& suffix, float width, const TextMeasure& measure)
    {
        limit = std::min({ limit, text.size(), start + kMaxLineBytes });
        auto fits = [&](size_t end) {
            return measure(text.substr(start, end - start) + suffix) <= width;
        };
        size_t good = CharacterEnd(text, start);
        if (good >= limit || !fits(good))
            return std::max(good, start);
        size_t bad = 0;
        for (size_t step = 1;; step *= 2) {
            size_t next = good + step >= limit ? limit : CharacterStart(text, good + step);
            if (next <= good)
                next = CharacterEnd(text, good);
            if (!fits(next)) {
                bad = next;
                break;
            }
            good = next;
            if (good >= limit)
                return good;
        }
        for (;;) {
            size_t middle = CharacterStart(text, good + (bad - good) / 2);
            if (middle <= good)
                return good;
            if (fits(middle))
                good = middle;
            else
                bad = middle;
        }
    }

} // namespace

std::vector<std::string> wrap_alert_text(
    const std::string& text, float width, size_t maxLines, const TextMeasure& measure)
{
    maxLines = std::max<size_t>(maxLines, 1);
    std::vector<std::string> lines;
    // One line more than may be kept tells that the text is cut; nothing after it is read.
    auto full = [&] { return lines.size() > maxLines; };
    size_t start = 0;
    while (!full()) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line;
        size_t at = start;
        while (at < end && !full()) {
            size_t wordEnd = std::min(text.find(' ', at), end);
            size_t wordLength = wordEnd - at;
            std::string candidate = line.empty() ? text.substr(at, wordLength)
                                                 : line + " " + text.substr(at, wordLength);
            if (candidate.size() <= kMaxLineBytes && measure(candidate) <= width) {
                line = candidate;
                at = std::min(wordEnd + 1, end);
                continue;
            }
            // The word starts the next line; a word too long for a line of its own is
            // broken after the last character that fits.
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
                continue;
            }
            size_t taken = LongestFit(text, at, wordEnd, std::string(), width, measure);
            lines.push_back(text.substr(at, taken - at));
            at = taken;
        }
        if (!full())
            lines.push_back(line);
        if (end >= text.size())
            break;
        start = end + 1;
    }
    if (!full()) {
        // Trailing empty lines say nothing.
        while (lines.size() > 1 && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    lines.resize(maxLines);
    // The last line kept ends in the ellipsis, as much of it as fits beside that.
    std::string& last = lines.back();
    size_t kept = last.empty() ? 0 : LongestFit(last, 0, last.size(), kEllipsis, width, measure);
    if (kept > 0 && measure(last.substr(0, kept) + kEllipsis) > width)
        kept = 0;
    last = last.substr(0, kept) + kEllipsis;
    return lines;
}

} // namespace BPrivate
