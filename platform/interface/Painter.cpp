#include "Painter.h"

#include <cmath>
#include <thread>
#include <vector>

#include "Bitmap.h"

namespace BPrivate {

pixman_color_t to_pixman(rgb_color c)
{
    // pixman takes premultiplied 16-bit channels.
    auto premultiply = [&](uint8 v) { return uint16_t((v * c.alpha + 127) / 255 * 257); };
    return pixman_color_t { premultiply(c.red), premultiply(c.green), premultiply(c.blue),
        uint16_t(c.alpha * 257) };
}

namespace {

    // Sets the clip on the target for the lifetime of one composite.
    class ScopedClip {
    public:
        ScopedClip(pixman_image_t* target, const Region& clip)
            : fTarget(target)
        {
            pixman_image_set_clip_region32(target, const_cast<pixman_region32_t*>(clip.Native()));
        }
        ~ScopedClip() { pixman_image_set_clip_region32(fTarget, nullptr); }

    private:
        pixman_image_t* fTarget;
    };

    // Composites of at least this many pixels are shared out among a few threads.
    constexpr int64 kParallelPixels = 1 << 19;

    pixman_image_t* wrap(pixman_image_t* image)
    {
        return pixman_image_create_bits(pixman_image_get_format(image),
            pixman_image_get_width(image), pixman_image_get_height(image),
            pixman_image_get_data(image), pixman_image_get_stride(image));
    }

    int64 pixel_count(const Region& area)
    {
        BRect frame = area.Frame();
        return area.IsEmpty() ? 0 : int64(frame.IntegerWidth() + 1) * (frame.IntegerHeight() + 1);
    }

    // Runs `work(target, clip)` over `area` of `target` and returns when it is done. A large
    // area (a full-screen backdrop) is cut into horizontal bands done at once on a few
    // threads; every band gets a pixman image of the target of its own, since pixman images
    // must not be used by two threads at a time, and the bands touch disjoint rows.
    template <typename Work> void in_bands(pixman_image_t* target, const Region& area, Work work)
    {
        BRect frame = area.Frame();
        int64 pixels = pixel_count(area);
        int32 threads = int32(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
        if (pixels < kParallelPixels || threads < 2 || pixman_image_get_data(target) == nullptr) {
            work(target, area);
            return;
        }
        int32 top = int32(frame.top);
        int32 rows = frame.IntegerHeight() + 1;
        std::vector<std::thread> workers;
        for (int32 band = 0; band < threads; band++) {
            int32 from = top + rows * band / threads;
            int32 to = top + rows * (band + 1) / threads - 1;
            Region clip(area);
            clip.IntersectWith(BRect(frame.left, float(from), frame.right, float(to)));
            auto run = [&work, target, clip] {
                pixman_image_t* own = wrap(target);
                work(own, clip);
                pixman_image_unref(own);
            };
            if (band + 1 < threads)
                workers.emplace_back(run);
            else
                run();
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    void fill_region(
        pixman_image_t* target, const Region& area, pixman_op_t op, pixman_color_t color)
    {
        int count = 0;
        pixman_box32_t* boxes
            = pixman_region32_rectangles(const_cast<pixman_region32_t*>(area.Native()), &count);
        if (count > 0)
            pixman_image_fill_boxes(op, target, &color, count, boxes);
    }

    // Composites `source` through an optional uniform alpha onto `target` within `area`,
    // after the opaque fill `before` (when there is one), band by band.
    void composite(pixman_op_t op, pixman_image_t* source, int32 alpha, pixman_image_t* target,
        const Region& area, int32 srcX, int32 srcY, int32 dstX, int32 dstY, int32 width,
        int32 height, const Painter::Fill* before)
    {
        bool shared = pixman_image_get_data(source) != nullptr;
        Region whole(area);
        if (before)
            whole.Include(before->area);
        in_bands(target, whole, [&](pixman_image_t* dst, const Region& band) {
            if (before) {
                Region fill(before->area);
                fill.IntersectWith(band);
                fill_region(dst, fill, PIXMAN_OP_SRC, before->color);
            }
            Region clip(area);
            clip.IntersectWith(band);
            // A source made of pixels in memory is wrapped anew for each band, like the target.
            pixman_image_t* src = shared ? wrap(source) : pixman_image_ref(source);
            pixman_image_t* mask = nullptr;
            if (alpha >= 0) {
                pixman_color_t color = { 0, 0, 0, uint16_t(alpha * 257) };
                mask = pixman_image_create_solid_fill(&color);
            }
            pixman_image_set_clip_region32(dst, const_cast<pixman_region32_t*>(clip.Native()));
            pixman_image_composite32(
                op, src, mask, dst, srcX, srcY, 0, 0, dstX, dstY, width, height);
            pixman_image_set_clip_region32(dst, nullptr);
            if (mask)
                pixman_image_unref(mask);
            pixman_image_unref(src);
        });
    }

} // namespace

Painter::Painter(pixman_image_t* target)
    : fTarget(target)
{
    fClip.Include(
        BRect(0, 0, pixman_image_get_width(target) - 1, pixman_image_get_height(target) - 1));
}

Painter::~Painter() = default;

void Painter::SetClip(const Region& clip)
{
    fClip = clip;
    fClip.IntersectWith(
        BRect(0, 0, pixman_image_get_width(fTarget) - 1, pixman_image_get_height(fTarget) - 1));
}

pixman_box32_t Painter::_Box(BRect local) const
{
    return to_box(local.OffsetByCopy(fOrigin));
}

Region Painter::_Area(BRect rect) const
{
    if (!rect.IsValid())
        return Region();
    Region area(rect.OffsetByCopy(fOrigin));
    area.IntersectWith(fClip);
    return area;
}

void Painter::_FillColor(BRect rect, rgb_color color, pixman_op_t op)
{
    Region area = _Area(rect);
    if (area.IsEmpty())
        return;
    pixman_color_t pc = to_pixman(color);
    in_bands(fTarget, area,
        [&](pixman_image_t* dst, const Region& band) { fill_region(dst, band, op, pc); });
}

void Painter::FillRectCopy(BRect rect, rgb_color color)
{
    color.alpha = 255;
    _FillColor(rect, color, PIXMAN_OP_SRC);
}

void Painter::FillRect(BRect rect, const pattern& p)
{
    bool low = true;
    for (uint8 row : p.data)
        low = low && row == 0;
    rgb_color color = low ? fLow : fHigh;
    switch (fMode) {
    case B_OP_ALPHA:
        // With constant alpha the high colour's alpha applies to whatever is drawn,
        // which for a plain fill is the colour's own alpha as well.
        if (fSourceAlpha == B_CONSTANT_ALPHA)
            color.alpha = fHigh.alpha;
        _FillColor(rect, color, PIXMAN_OP_OVER);
        break;
    case B_OP_ERASE:
        FillRectCopy(rect, fLow);
        break;
    default:
        FillRectCopy(rect, color);
        break;
    }
}

pixman_op_t Painter::_Operator() const
{
    switch (fMode) {
    case B_OP_COPY:
        return PIXMAN_OP_SRC;
    default:
        return PIXMAN_OP_OVER;
    }
}

void Painter::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
    _DrawBitmap(bitmap, source, destination, nullptr);
}

void Painter::FillRectAndDrawBitmap(
    BRect rect, rgb_color color, const BBitmap* bitmap, BRect source, BRect destination)
{
    color.alpha = 255;
    Fill fill { _Area(rect), to_pixman(color) };
    if (!_DrawBitmap(bitmap, source, destination, &fill))
        FillRectCopy(rect, color);
}

bool Painter::_DrawBitmap(
    const BBitmap* bitmap, BRect source, BRect destination, const Fill* before)
{
    if (!bitmap || !bitmap->IsValid())
        return false;
    pixman_image_t* image = bitmap->_SourceImage();
    if (!image)
        return false;
    pixman_box32_t dst = _Box(destination);
    pixman_box32_t src = to_box(source);
    int32_t width = std::min(dst.x2 - dst.x1, src.x2 - src.x1);
    int32_t height = std::min(dst.y2 - dst.y1, src.y2 - src.y1);
    if (width <= 0 || height <= 0)
        return false;
    Region area(
        BRect(float(dst.x1), float(dst.y1), float(dst.x1 + width - 1), float(dst.y1 + height - 1)));
    area.IntersectWith(fClip);
    if (area.IsEmpty())
        return false;

    // With constant alpha every pixel takes the high colour's alpha, through a uniform mask.
    int32 alpha = fMode == B_OP_ALPHA && fSourceAlpha == B_CONSTANT_ALPHA ? fHigh.alpha : -1;
    composite(_Operator(), image, alpha, fTarget, area, src.x1, src.y1, dst.x1, dst.y1, width,
        height, before);
    return true;
}

void Painter::MaskColor(pixman_image_t* mask, BPoint where, rgb_color color)
{
    if (!mask)
        return;
    int32_t x = int32_t(std::floor(where.x + fOrigin.x));
    int32_t y = int32_t(std::floor(where.y + fOrigin.y));
    int32_t width = pixman_image_get_width(mask);
    int32_t height = pixman_image_get_height(mask);
    Region area(BRect(float(x), float(y), float(x + width - 1), float(y + height - 1)));
    area.IntersectWith(fClip);
    if (area.IsEmpty())
        return;
    if (fMode != B_OP_ALPHA)
        color.alpha = 255;
    pixman_color_t pc = to_pixman(color);
    pixman_image_t* solid = pixman_image_create_solid_fill(&pc);
    {
        ScopedClip clip(fTarget, area);
        pixman_image_composite32(
            PIXMAN_OP_OVER, solid, mask, fTarget, 0, 0, 0, 0, x, y, width, height);
    }
    pixman_image_unref(solid);
}

} // namespace BPrivate
