// SPDX-License-Identifier: MIT
// A sunset seen through a round window, its colours running out to the right in soft
// horizontal streaks that fade into the white of the dialog's banner view. Sundown stands
// for the end of the working day, which is what the dialog is about.
#include "BannerArt.h"

#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Rgba kWhite { 255, 255, 255, 1 };
// The colour given to a white pixel that must stop counting as white; nobody can tell.
constexpr uint8_t kNearWhite[3] = { 254, 254, 255 };

// The round window.
constexpr float kCentreX = 56;
constexpr float kCentreY = 52.5f;
constexpr float kRadius = 45;
constexpr float kHorizon = 62;
// The warm haze around the sun reaches this far, as an ellipse.
constexpr float kHazeWidth = 110;
constexpr float kHazeHeight = 38;

// The sky from the top of the window down to the horizon.
Rgba SkyAt(float y)
{
    static const Paint sky = LinearGradient(0, kCentreY - kRadius, 0, kHorizon,
        {
            { 0.00f, { 30, 48, 124 } },
            { 0.40f, { 86, 76, 166 } },
            { 0.70f, { 206, 104, 146 } },
            { 0.88f, { 250, 156, 92 } },
            { 1.00f, { 255, 212, 122 } },
        });
    return sky(0, y);
}

// The sea from the horizon down to the bottom of the window.
Rgba SeaAt(float y)
{
    static const Paint sea = LinearGradient(0, kHorizon, 0, kCentreY + kRadius,
        {
            { 0.00f, { 70, 66, 146 } },
            { 0.35f, { 38, 44, 116 } },
            { 1.00f, { 16, 24, 76 } },
        });
    return sea(0, y);
}

Rgba SceneAt(float y)
{
    return y < kHorizon ? SkyAt(y) : SeaAt(y);
}

// The streaks: one per band of the scene, ending further right the nearer it lies to the
// horizon.
struct Streak {
    float y;
    float halfWidth;
    float end;
};

constexpr Streak kStreaks[] = {
    { 28, 1.5f, 160 },
    { 37.5f, 2.5f, 192 },
    { 47, 3.0f, 216 },
    { 55.5f, 3.0f, 236 },
    { 68.5f, 3.0f, 226 },
    { 77.5f, 2.5f, 200 },
    { 86, 1.5f, 166 },
};

// The sun's reflection on the water: broken strokes, closer together near the horizon as
// in perspective, narrower and fainter with depth. Spans are relative to the sun's centre.
struct Glint {
    float depth;
    float from;
    float to;
    float halfWidth;
    float alpha;
};

constexpr Glint kGlints[] = {
    { 3.0f, -14, 8, 0.9f, 0.95f },
    { 3.0f, 11, 15, 0.9f, 0.95f },
    { 6.5f, -12, -3, 0.9f, 0.85f },
    { 6.5f, 0, 11, 0.9f, 0.85f },
    { 10.5f, -9, 7, 0.85f, 0.75f },
    { 15.0f, -7, -1, 0.8f, 0.62f },
    { 15.0f, 2, 6, 0.8f, 0.62f },
    { 20.0f, -5, 4, 0.75f, 0.5f },
    { 25.5f, -3, 2, 0.7f, 0.4f },
};

// The hills on the horizon, as a height above it at each column.
float HillHeight(float x)
{
    auto bump = [](float x, float centre, float width, float height) {
        float t = (x - centre) / width;
        return height * std::exp(-t * t);
    };
    return bump(x, 20, 11, 10) + bump(x, 36, 9, 5) + bump(x, 88, 12, 8) + bump(x, 101, 8, 4);
}

Canvas DrawScene(int scale)
{
    Canvas canvas(kBannerWidth, kBannerHeight, kWhite, scale);
    Shape window = Circle(kCentreX, kCentreY, kRadius);

    // A faint warm haze around the horizon, as if the sun lit the page a little.
    canvas.Fill(
        Box(0, 0, kBannerWidth, kBannerHeight), Solid({ 255, 196, 150 }), [](float x, float y) {
            float dx = (x - kCentreX) / kHazeWidth;
            float dy = (y - kHorizon) / kHazeHeight;
            float r = std::min(std::hypot(dx, dy), 1.0f);
            // It dies away before the banner's edges, which stay white.
            float edge = std::min({ x, y, kBannerWidth - x, kBannerHeight - y });
            return 0.14f * (1 - r) * (1 - r) * SmoothStep(1, 12, edge);
        });

    // The streaks start behind the window, narrow towards their ends and fade out.
    for (const Streak& s : kStreaks) {
        float start = kCentreX;
        float fadeStart = kCentreX + kRadius + 6;
        Shape streak = [s, start](float x, float y) {
            float t = std::clamp((x - start) / (s.end - start), 0.0f, 1.0f);
            float halfWidth = s.halfWidth * (1 - 0.6f * t);
            return std::max({ std::abs(y - s.y) - halfWidth, start - x, x - s.end });
        };
        canvas.Fill(streak, Solid(SceneAt(s.y)),
            [&](float x, float) { return SmoothStep(s.end, fadeStart, x); });
    }

    // A soft shadow below and right of the window lifts it off the page.
    Shape shadow = Move(window, 2, 3);
    canvas.Fill(Grow(shadow, 4), Solid({ 20, 24, 60 }),
        [&](float x, float y) { return 0.22f * SmoothStep(4, -3, shadow(x, y)); });

    // Sky and sea.
    canvas.Fill(window, [](float, float y) { return SceneAt(y); });

    // The glow around the sun, over the sky only.
    Shape sky = Intersection(window, Box(0, 0, kBannerWidth, kHorizon));
    canvas.Fill(sky,
        RadialGradient(kCentreX, kHorizon, 36,
            { { 0, { 255, 226, 150, 0.75f } }, { 0.5f, { 255, 190, 120, 0.35f } },
                { 1, { 255, 170, 120, 0 } } }));

    // The sun, half set.
    canvas.Fill(Intersection(Circle(kCentreX, kHorizon, 17), sky),
        RadialGradient(kCentreX, kHorizon, 17,
            { { 0, { 255, 252, 228 } }, { 0.6f, { 255, 232, 140 } }, { 1, { 255, 196, 70 } } }));

    // Hills along the horizon, dark against the glow.
    Shape hills = [](float x, float y) {
        float top = kHorizon - HillHeight(x);
        return std::max(top - y, y - (kHorizon + 0.5f));
    };
    canvas.Fill(Intersection(hills, window), Solid({ 52, 40, 96 }));

    // The sun's reflection on the water.
    for (const Glint& glint : kGlints) {
        float y = kHorizon + glint.depth;
        canvas.Fill(
            Intersection(
                Capsule(kCentreX + glint.from, y, kCentreX + glint.to, y, glint.halfWidth), window),
            Solid({ 255, 216, 124, glint.alpha }));
    }

    // The window's frame: a dark rim with a light inner edge.
    Shape rim = Difference(Grow(window, 1.5f), Grow(window, -1.0f));
    canvas.Fill(rim, Solid({ 26, 32, 82 }));
    Shape inner = Difference(Grow(window, -1.0f), Grow(window, -2.0f));
    canvas.Fill(inner, Solid({ 255, 255, 255, 0.35f }));
    return canvas;
}

bool IsWhite(const uint8_t* p)
{
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

bool OnBorder(int x, int y)
{
    return x == 0 || y == 0 || x == kBannerWidth - 1 || y == kBannerHeight - 1;
}

int CountWhite(const std::vector<uint8_t>& rgb)
{
    int count = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        count += IsWhite(&rgb[i]);
    return count;
}

// A fixed scrambling of pixel positions, so that changes spread evenly instead of running
// along rows.
uint32_t Scramble(int x, int y)
{
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Makes the number of pure white pixels exactly kBannerWhitePixels without a visible change:
// surplus white pixels beside the drawing turn near-white, starting next to the lightest
// drawn pixels (the ends of the fades); missing ones come from the lightest near-white
// pixels. Returns the number of pixels changed, or -1 when no invisible change can do it.
int FitWhiteCount(std::vector<uint8_t>& rgb)
{
    auto at = [&](int x, int y) { return &rgb[(size_t(y) * kBannerWidth + size_t(x)) * 3]; };
    int change = CountWhite(rgb) - kBannerWhitePixels;
    int changed = 0;

    struct Candidate {
        int lightness;
        uint32_t order;
        int x;
        int y;
    };
    auto pick = [](std::vector<Candidate>& candidates, int count) {
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.lightness != b.lightness)
                return a.lightness > b.lightness;
            return a.order < b.order;
        });
        candidates.resize(std::min(candidates.size(), size_t(count)));
    };

    // Each pass widens the drawing by a ring of near-white pixels until enough have changed.
    while (change > 0) {
        std::vector<Candidate> candidates;
        for (int y = 1; y < kBannerHeight - 1; y++) {
            for (int x = 1; x < kBannerWidth - 1; x++) {
                if (!IsWhite(at(x, y)))
                    continue;
                int lightest = -1;
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        const uint8_t* n = at(x + dx, y + dy);
                        if (!IsWhite(n))
                            lightest = std::max(lightest, n[0] + n[1] + n[2]);
                    }
                }
                if (lightest >= 0)
                    candidates.push_back({ lightest, Scramble(x, y), x, y });
            }
        }
        if (candidates.empty())
            return -1;
        pick(candidates, change);
        for (const Candidate& c : candidates)
            std::copy(kNearWhite, kNearWhite + 3, at(c.x, c.y));
        change -= int(candidates.size());
        changed += int(candidates.size());
    }
    if (change < 0) {
        std::vector<Candidate> candidates;
        for (int y = 1; y < kBannerHeight - 1; y++) {
            for (int x = 1; x < kBannerWidth - 1; x++) {
                const uint8_t* p = at(x, y);
                if (!IsWhite(p) && std::min({ p[0], p[1], p[2] }) >= 250)
                    candidates.push_back({ p[0] + p[1] + p[2], Scramble(x, y), x, y });
            }
        }
        if (int(candidates.size()) < -change)
            return -1;
        pick(candidates, -change);
        for (const Candidate& c : candidates)
            std::fill(at(c.x, c.y), at(c.x, c.y) + 3, uint8_t(255));
        changed += int(candidates.size());
    }
    return changed;
}

// The scene as red, green and blue rows. The platform treats one colour as transparent when
// a bitmap is drawn over the view; it is nudged so that no pixel of the banner disappears.
std::vector<uint8_t> DrawRgb(int scale)
{
    std::vector<uint8_t> rgb = DrawScene(scale).ToRgb(kWhite);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        if (rgb[i] == 0x77 && rgb[i + 1] == 0x74 && rgb[i + 2] == 0x77)
            rgb[i + 2] = 0x78;
    }
    return rgb;
}

} // namespace

std::vector<uint8_t> DrawBanner(BannerReport* report)
{
    std::vector<uint8_t> rgb = DrawRgb(1);
    int drawnWhite = CountWhite(rgb);
    int adjusted = FitWhiteCount(rgb);
    if (report) {
        report->drawnWhite = drawnWhite;
        report->adjusted = adjusted;
    }
    return rgb;
}

std::vector<uint8_t> DrawScaledBanner(int scale)
{
    return DrawRgb(scale);
}

std::string CheckBanner(const std::vector<uint8_t>& rgb)
{
    if (rgb.size() != kBannerBytes)
        return "the banner has " + std::to_string(rgb.size()) + " bytes instead of "
            + std::to_string(kBannerBytes);
    for (int y = 0; y < kBannerHeight; y++) {
        for (int x = 0; x < kBannerWidth; x++) {
            if (OnBorder(x, y) && !IsWhite(&rgb[(size_t(y) * kBannerWidth + size_t(x)) * 3]))
                return "the banner's border pixel (" + std::to_string(x) + ", " + std::to_string(y)
                    + ") is not white";
        }
    }
    int white = CountWhite(rgb);
    if (white != kBannerWhitePixels)
        return "the banner has " + std::to_string(white) + " white pixels instead of "
            + std::to_string(kBannerWhitePixels);
    return {};
}
