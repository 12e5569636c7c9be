// SPDX-License-Identifier: MIT
// How an alert lays its text into lines: wrapped at spaces within a width, at the text's
// own breaks, and inside a word too long for a line, with at most a given number of lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace BPrivate {

// The width of a piece of text in points, as it is drawn.
using TextMeasure = std::function<float(const std::string&)>;

// The symbol that ends the last line of a text cut short.
extern const char* const kEllipsis;

// Breaks `text` into lines no wider than `width`, at spaces and at its own line breaks; a
// word wider than a line (a long path, a URL) is broken after the last whole character
// that fits, found by measuring ever longer prefixes and then halving the gap, so the
// measuring grows with the length of the lines made, never with the square of the word.
// No line holds more than a few hundred bytes, whatever the measure says. Past
// `maxLines` lines the rest is left out: the last line kept then ends in kEllipsis
// (still within the width), and nothing after it is measured.
std::vector<std::string> wrap_alert_text(
    const std::string& text, float width, size_t maxLines, const TextMeasure& measure);

} // namespace BPrivate
