// SPDX-License-Identifier: MIT
#include "Painter.h"

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Assert.h"
#include "Bitmap.h"
#include "Mutex.h"
#include "PixmanImage.h"
#include "ThreadName.h"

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

    // A few threads started at the first large composite and kept for the process's life:
    // Run hands each of them one band of a job and does the last band itself. One caller
    // at a time; another that finds them busy does all of its work itself.
    class BandPool {
    public:
        static BandPool& Shared()
        {
            static BandPool pool;
            return pool;
        }

        // Threads that take part in a job, the caller's own included.
        int32 Bands() const { return int32(fWorkers.size()) + 1; }

        // Runs job(band) for every band below Bands(), the last on the calling thread,
        // and returns when all are done. False, with nothing run, when another caller's
        // job is under way.
        bool Run(const std::function<void(int32)>& job)
        {
            if (!fRunLock.try_lock())
                return false;
            {
                MutexLocker guard(fLock);
                fJob = &job;
                fPending = int32(fWorkers.size());
                fGeneration++;
            }
            fWake.notify_all();
            job(Bands() - 1);
            {
                MutexLocker lock(fLock);
                fDone.wait(lock, [this]() REQUIRES(fLock) { return fPending == 0; });
                fJob = nullptr;
            }
            fRunLock.unlock();
            return true;
        }

    private:
        BandPool()
        {
            int32 threads = int32(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
            for (int32 band = 0; band + 1 < threads; band++) {
                fWorkers.emplace_back([this, band] {
                    name_this_thread("draw band " + std::to_string(band + 1));
                    _Work(band);
                });
            }
        }

        ~BandPool()
        {
            {
                MutexLocker guard(fLock);
                fStopping = true;
            }
            fWake.notify_all();
            for (std::thread& worker : fWorkers)
                worker.join();
        }

        void _Work(int32 band)
        {
            uint64 seen = 0;
            MutexLocker lock(fLock);
            for (;;) {
                fWake.wait(
                    lock, [&]() REQUIRES(fLock) { return fStopping || fGeneration != seen; });
                if (fStopping)
                    return;
                seen = fGeneration;
                const std::function<void(int32)>* job = fJob;
                lock.unlock();
                (*job)(band);
                lock.lock();
                BPRIVATE_ASSERT(fPending > 0);
                if (--fPending == 0)
                    fDone.notify_all();
            }
        }

        // Held by the caller of Run for the whole job.
        Mutex fRunLock ACQUIRED_BEFORE(fLock);
        // Guards the job and the count of bands not done yet.
        Mutex fLock;
        ConditionVariable fWake;
        ConditionVariable fDone;
        const std::function<void(int32)>* fJob GUARDED_BY(fLock) = nullptr;
        int32 fPending GUARDED_BY(fLock) = 0;
        uint64 fGeneration GUARDED_BY(fLock) = 0;
        bool fStopping GUARDED_BY(fLock) = false;
        std::vector<std::thread> fWorkers;
    };

    // Runs `work(target, clip)` over `area` of `target` and returns when it is done. A large
    // area (a full-screen backdrop) is cut into horizontal bands done at once by the band
    // pool; every band gets a pixman image of the target of its own, since pixman images
    // must not be used by two threads at a time, and the bands touch disjoint rows.
    template <typename Work> void in_bands(pixman_image_t* target, const Region& area, Work work)
    {
        BRect frame = area.Frame();
        int64 pixels = pixel_count(area);
        if (pixels < kParallelPixels || std::thread::hardware_concurrency() < 2
            || pixman_image_get_data(target) == nullptr) {
            work(target, area);
            return;
        }
        BandPool& pool = BandPool::Shared();
        int32 bands = pool.Bands();
        int32 top = int32(frame.top);
        int32 rows = frame.IntegerHeight() + 1;
        bool shared = pool.Run([&](int32 band) {
            int32 from = top + rows * band / bands;
            int32 to = top + rows * (band + 1) / bands - 1;
            Region clip(area);
            clip.IntersectWith(BRect(frame.left, float(from), frame.right, float(to)));
            PixmanImage own(wrap(target));
            work(own.get(), clip);
        });
        if (!shared)
            work(target, area);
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

    // How a source is resampled onto the target: its transform (null for pixel to pixel)
    // and filter.
    struct Resampling {
        const pixman_transform_t* transform = nullptr;
        pixman_filter_t filter = PIXMAN_FILTER_NEAREST;
        const pixman_fixed_t* parameters = nullptr;
        int parameterCount = 0;
    };

    // Composites `source` through an optional uniform alpha onto `target` within `area`,
    // after the opaque fill `before` (when there is one), band by band.
    void composite(pixman_op_t op, pixman_image_t* source, int32 alpha, pixman_image_t* target,
        const Region& area, int32 srcX, int32 srcY, int32 dstX, int32 dstY, int32 width,
        int32 height, const Painter::Fill* before, const Resampling& resampling)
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
            if (resampling.transform) {
                pixman_image_set_transform(src, resampling.transform);
                pixman_image_set_filter(
                    src, resampling.filter, resampling.parameters, resampling.parameterCount);
            }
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

Painter::Painter(pixman_image_t* target, const PixelGrid& grid)
    : fTarget(target)
    , fGrid(grid)
{
    fClip.Include(
        BRect(0, 0, pixman_image_get_width(target) - 1, pixman_image_get_height(target) - 1));
    fPointClip = fGrid.ToPoints(fClip);
}

Painter::~Painter() = default;

void Painter::SetClip(const Region& clip)
{
    fPointClip = clip;
    fClip = fGrid.ToDevice(clip);
    fClip.IntersectWith(
        BRect(0, 0, pixman_image_get_width(fTarget) - 1, pixman_image_get_height(fTarget) - 1));
}

pixman_box32_t Painter::_Box(BRect local) const
{
    return fGrid.Box(local.OffsetByCopy(fOrigin));
}

Region Painter::_Area(BRect rect) const
{
    if (!rect.IsValid())
        return Region();
    pixman_box32_t box = _Box(rect);
    Region area;
    if (box.x2 > box.x1 && box.y2 > box.y1)
        area.Include(from_box(box));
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
    double density = 1;
    pixman_image_t* image = bitmap->_ImageFor(fGrid.Scale(), &density);
    if (!image)
        return false;
    // What is drawn, in points: the source as far as the destination has room for it.
    pixman_box32_t dstPoints = to_box(destination.OffsetByCopy(fOrigin));
    pixman_box32_t srcPoints = to_box(source);
    int32_t width = std::min(dstPoints.x2 - dstPoints.x1, srcPoints.x2 - srcPoints.x1);
    int32_t height = std::min(dstPoints.y2 - dstPoints.y1, srcPoints.y2 - srcPoints.y1);
    if (width <= 0 || height <= 0)
        return false;
    // The same in the target's device pixels and in the picture's own pixels.
    pixman_box32_t dst = { fGrid.EdgeX(dstPoints.x1), fGrid.EdgeY(dstPoints.y1),
        fGrid.EdgeX(dstPoints.x1 + width), fGrid.EdgeY(dstPoints.y1 + height) };
    PixelGrid pictureGrid(density);
    pixman_box32_t src = { pictureGrid.EdgeX(srcPoints.x1), pictureGrid.EdgeY(srcPoints.y1),
        pictureGrid.EdgeX(srcPoints.x1 + width), pictureGrid.EdgeY(srcPoints.y1 + height) };
    int32_t dstWidth = dst.x2 - dst.x1, dstHeight = dst.y2 - dst.y1;
    int32_t srcWidth = src.x2 - src.x1, srcHeight = src.y2 - src.y1;
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return false;
    Region area(BRect(float(dst.x1), float(dst.y1), float(dst.x2 - 1), float(dst.y2 - 1)));
    area.IntersectWith(fClip);
    if (area.IsEmpty())
        return false;

    // A picture with other pixels than the target's is resampled. Enlarged, it grows by
    // nearest neighbour: the icons are pixel art and stay as crisp as they are. Reduced (a
    // sharper twin at a scale between two twins), it is averaged, so that it stays smooth.
    Resampling resampling;
    pixman_transform_t transform;
    std::vector<pixman_fixed_t> parameters;
    if (dstWidth != srcWidth || dstHeight != srcHeight) {
        double sx = double(srcWidth) / dstWidth;
        double sy = double(srcHeight) / dstHeight;
        pixman_transform_init_scale(
            &transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
        // Target pixel dst.x1 + i samples picture pixel src.x1 + i * sx.
        transform.matrix[0][2] = pixman_double_to_fixed(src.x1 - dst.x1 * sx);
        transform.matrix[1][2] = pixman_double_to_fixed(src.y1 - dst.y1 * sy);
        resampling.transform = &transform;
        if (bitmap->ColorSpace() == B_CMAP8 || sx < 1 || sy < 1) {
            resampling.filter = PIXMAN_FILTER_NEAREST;
        } else {
            int count = 0;
            pixman_fixed_t* made = pixman_filter_create_separable_convolution(&count,
                pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_BOX,
                PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
            if (made) {
                parameters.assign(made, made + count);
                free(made);
                resampling.filter = PIXMAN_FILTER_SEPARABLE_CONVOLUTION;
                resampling.parameters = parameters.data();
                resampling.parameterCount = count;
            } else {
                resampling.filter = PIXMAN_FILTER_GOOD;
            }
        }
    }
    // Composited as the target's own pixels: a transformed source is read at target
    // coordinates.
    int32 srcX = resampling.transform ? dst.x1 : src.x1;
    int32 srcY = resampling.transform ? dst.y1 : src.y1;

    // With constant alpha every pixel takes the high colour's alpha, through a uniform mask.
    int32 alpha = fMode == B_OP_ALPHA && fSourceAlpha == B_CONSTANT_ALPHA ? fHigh.alpha : -1;
    composite(_Operator(), image, alpha, fTarget, area, srcX, srcY, dst.x1, dst.y1, dstWidth,
        dstHeight, before, resampling);
    return true;
}

void Painter::MaskColor(pixman_image_t* mask, BPoint where, rgb_color color)
{
    MaskColorAt(mask, DeviceX(where.x), DeviceY(where.y), color);
}

void Painter::MaskColorAt(pixman_image_t* mask, int32 x, int32 y, rgb_color color)
{
    if (!mask)
        return;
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
