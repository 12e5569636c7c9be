// SPDX-License-Identifier: MIT
// What a view's Draw asked for, kept instead of painted: the window looks at it first,
// and either hands the whole view to the display (one picture over the view colour, which
// a display server can compose and keep itself) or plays it back. Playing back makes the
// same calls on the view again, with a painter this time, so the view draws exactly as if
// nothing had been recorded.
//
// A view that reaches for the painter itself (kit controls do) ends the recording: the
// window prepares the painter, what was kept is played onto it, and the view draws on it
// directly from then on, so Draw is never run twice for one update.
#pragma once

#include <functional>
#include <vector>

#include "GraphicsDefs.h"
#include "Rect.h"

class BBitmap;
class BView;

namespace BPrivate {

class DrawingRecord {
public:
    using Operation = std::function<void(BView&)>;

    // `prepare` sets the view up to draw on a painter, once it must.
    explicit DrawingRecord(std::function<void()> prepare)
        : fPrepare(std::move(prepare))
    {
    }

    // A drawing call.
    void Add(Operation operation)
    {
        fDrawings++;
        fOperations.push_back(std::move(operation));
    }
    // A state change (colours, modes): kept in order, but no drawing of its own.
    void AddState(Operation operation) { fOperations.push_back(std::move(operation)); }
    // A bitmap drawn with the view's state at that moment.
    void AddBitmap(Operation operation, const BBitmap* bitmap, BRect source, BRect destination,
        drawing_mode mode, source_alpha sourceAlpha, rgb_color high)
    {
        fBitmaps++;
        fBitmap = bitmap;
        fSource = source;
        fDestination = destination;
        fMode = mode;
        fSourceAlpha = sourceAlpha;
        fHigh = high;
        Add(std::move(operation));
    }

    // Makes the same calls on `view` again, which draws them now.
    void Replay(BView& view)
    {
        std::vector<Operation> operations;
        operations.swap(fOperations);
        for (Operation& operation : operations)
            operation(view);
    }
    // The view needs its painter in the middle of Draw: prepared, and played up to here.
    void GoLive(BView& view)
    {
        fLive = true;
        fPrepare();
        Replay(view);
    }
    bool IsLive() const { return fLive; }

    // Whether the view drew exactly one bitmap and nothing else.
    bool IsOneBitmap() const { return !fLive && fBitmaps == 1 && fDrawings == 1; }
    const BBitmap* Bitmap() const { return fBitmap; }
    BRect Source() const { return fSource; }
    BRect Destination() const { return fDestination; }
    drawing_mode Mode() const { return fMode; }
    source_alpha SourceAlpha() const { return fSourceAlpha; }
    rgb_color High() const { return fHigh; }

private:
    std::function<void()> fPrepare;
    bool fLive = false;
    std::vector<Operation> fOperations;
    int32 fDrawings = 0;
    int32 fBitmaps = 0;
    const BBitmap* fBitmap = nullptr;
    BRect fSource;
    BRect fDestination;
    drawing_mode fMode = B_OP_COPY;
    source_alpha fSourceAlpha = B_PIXEL_ALPHA;
    rgb_color fHigh = { 0, 0, 0, 255 };
};

} // namespace BPrivate
