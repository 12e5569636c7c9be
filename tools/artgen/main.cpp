// SPDX-License-Identifier: MIT
// artgen draws the program's own art: the dialog's banner and the two icons, always the
// same bytes from the same source, plus PNG pictures of them for people to look at.
//
//   artgen OUTDIR [--mock FILE [SCALE]]
//                                 writes banner.rgb, banner@2x.rgb, banner@3x.rgb,
//                                 icon32.cmap8, icon16.cmap8 and the previews banner*.png,
//                                 icon32.png, icon16.png into OUTDIR,
//                                 and optionally a mock of the dialog, enlarged SCALE times
//   artgen --check OUTDIR         checks that the files in OUTDIR are what artgen draws
//                                 and that they obey the banner's and icons' rules
#include "BannerArt.h"
#include "IconArt.h"
#include "PngWriter.h"
#include "Previews.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Draws the art and either writes it to a directory or compares it with what is there. Both modes
// begin with DrawArt, which also checks the rules, so nothing is written or compared when a
// drawing breaks one. Helpers report failure through their return value and an error string;
// Generate and Check pass that to Fail, which prints it and supplies the exit status. The status
// is 0 for success, 1 for a failure and 2 for a wrong command line.
struct ScaledBanner {
    int scale;
    // The file name without its extension, such as banner@2x; Generate adds .rgb and .png, Check
    // just .rgb.
    std::string name;
    std::vector<uint8_t> rgb;
};

struct Art {
    std::vector<uint8_t> banner;
    std::vector<ScaledBanner> scaledBanners;
    std::vector<uint8_t> icon32;
    std::vector<uint8_t> icon16;
    BannerReport report;
};

// Returns the exit status so that callers can print and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "artgen: %s\n", message.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr,
        "usage: artgen OUTDIR [--mock FILE [SCALE]]\n"
        "       artgen --check OUTDIR\n");
    return 2;
}

// Draws everything and checks it; a drawing that breaks a rule stops the build here.
std::optional<Art> DrawArt(std::string& error)
{
    Art art;
    art.banner = DrawBanner(&art.report);
    art.icon32 = DrawIcon(32);
    art.icon16 = DrawIcon(16);
    for (int scale : kBannerScales) {
        art.scaledBanners.push_back(
            { scale, "banner@" + std::to_string(scale) + "x", DrawScaledBanner(scale) });
        // The scale counts once for the width and once for the height: 79500 bytes at 1x become
        // 318000 at 2x and 715500 at 3x.
        size_t expected = kBannerBytes * size_t(scale) * size_t(scale);
        if (art.scaledBanners.back().rgb.size() != expected) {
            error = "the " + std::to_string(scale) + "x banner has the wrong size";
            return std::nullopt;
        }
    }
    const BannerReport& report = art.report;
    // A negative count means the white pixels could not be made exact. It is tested before
    // CheckBanner so that the message can give the number drawn.
    if (report.adjusted < 0) {
        error = "the banner was drawn with " + std::to_string(report.drawnWhite)
            + " white pixels, too far from " + std::to_string(kBannerWhitePixels)
            + " to be made exact without a visible change";
        return std::nullopt;
    }
    // The list is built before the loop starts, so all three checks run, and the first problem in
    // this order is the one reported.
    for (const std::string& problem :
        { CheckBanner(art.banner), CheckIcon(art.icon32, 32), CheckIcon(art.icon16, 16) }) {
        if (!problem.empty()) {
            error = problem;
            return std::nullopt;
        }
    }
    return art;
}

// Writes through a temporary file, so that an interrupted build never leaves a partial
// file that looks finished.
bool WriteFile(
    const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    // The suffix goes after the full name, as in banner.rgb.tmp, which keeps the temporary file in
    // the target's directory and the rename within one file system.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes the buffered bytes, so a disk that fills up at the end still shows in
        // the test below. A failed open is caught there too, because the stream stays in its
        // failed state.
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot rename " + temporary.string() + " to " + path.string() + ": "
            + code.message();
        return false;
    }
    return true;
}

bool WritePicture(const std::filesystem::path& path, const Picture& picture, std::string& error)
{
    // Preset for the size test, which fails without calling the writer; the writer gets the
    // address so that it can put its own reason there.
    std::string why = "picture data does not match its size";
    // The size is tested first because the writer receives a bare pointer and a row length of
    // width x 3, and could read past the end of short data.
    if (picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3
        || !png_writer::write(path.string(), picture.width, picture.height,
            png_writer::Pixels::kRgb, picture.rgb.data(), size_t(picture.width) * 3, &why)) {
        error = "cannot write " + path.string() + ": " + why;
        return false;
    }
    return true;
}

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // Stream buffer iterators take the bytes raw, where formatted reading would skip those that
    // look like white space. Assigning replaces whatever the vector held.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// An empty mock path means that no mock is wanted; the scale applies to the mock alone.
int Generate(const std::filesystem::path& directory, const std::string& mock, int scale)
{
    std::string error;
    std::optional<Art> art = DrawArt(error);
    if (!art)
        return Fail(error);
    std::error_code code;
    // A directory that already exists is not an error, so the tool can run again over earlier
    // output.
    std::filesystem::create_directories(directory, code);
    if (code)
        return Fail("cannot create " + directory.string() + ": " + code.message());

    // The chain stops at the first failure, which keeps that failure's message in error. The icon
    // previews are enlarged 8 times, to 256 and 128 pixels square.
    bool written = WriteFile(directory / "banner.rgb", art->banner, error)
        && WriteFile(directory / "icon32.cmap8", art->icon32, error)
        && WriteFile(directory / "icon16.cmap8", art->icon16, error)
        && WritePicture(
            directory / "banner.png", { kBannerWidth, kBannerHeight, art->banner }, error)
        && WritePicture(directory / "icon32.png", IconPreview(art->icon32, 32, 8), error)
        && WritePicture(directory / "icon16.png", IconPreview(art->icon16, 16, 8), error);
    for (const ScaledBanner& banner : art->scaledBanners) {
        // Testing written first means that after a failure the remaining rounds do nothing and
        // leave the message alone.
        written = written && WriteFile(directory / (banner.name + ".rgb"), banner.rgb, error)
            && WritePicture(directory / (banner.name + ".png"),
                { kBannerWidth * banner.scale, kBannerHeight * banner.scale, banner.rgb }, error);
    }
    // The error code is known to be clear here, since a failure above has already returned. A mock
    // path that is a bare file name has no parent to create and leaves it clear.
    if (written && !mock.empty()) {
        std::filesystem::path mockPath(mock);
        if (mockPath.has_parent_path())
            std::filesystem::create_directories(mockPath.parent_path(), code);
        // If the directory could not be made, the picture is not attempted, and the message is
        // filled in just below.
        written
            = !code && WritePicture(mockPath, DialogMock(art->banner, art->icon32, scale), error);
        if (code)
            error = "cannot create " + mockPath.parent_path().string() + ": " + code.message();
    }
    if (!written)
        return Fail(error);
    std::printf("artgen: drew the banner with %d white pixels and changed %d to make them %d\n",
        art->report.drawnWhite, art->report.adjusted, kBannerWhitePixels);
    return 0;
}

int Check(const std::filesystem::path& directory)
{
    std::string error;
    std::optional<Art> art = DrawArt(error);
    if (!art)
        return Fail(error);
    struct Expected {
        std::string name;
        // Refers to the bytes held in art rather than copying them, so art must outlive the list
        // and its vectors must not change while the list is in use.
        const std::vector<uint8_t>& bytes;
    };
    std::vector<Expected> files { { "banner.rgb", art->banner }, { "icon32.cmap8", art->icon32 },
        { "icon16.cmap8", art->icon16 } };
    for (const ScaledBanner& banner : art->scaledBanners)
        files.push_back({ banner.name + ".rgb", banner.rgb });
    // Covers the raw files but not the PNG previews or a mock. The first file that is missing or
    // different ends the check, and other files in the directory are ignored.
    for (const Expected& expected : files) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(directory / expected.name, bytes, error))
            return Fail(error);
        // Vector comparison includes the length, so a file that is cut short or has extra bytes
        // also counts as different.
        if (bytes != expected.bytes)
            return Fail((directory / expected.name).string()
                + " differs from what artgen draws now; rebuild the art");
    }
    std::printf("artgen: the art in %s is complete and as drawn\n", directory.string().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // This must come before the test for a leading --, which would otherwise send --check to the
    // usage text.
    if (args.size() == 2 && args[0] == "--check")
        return Check(args[1]);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // It also catches --check with the wrong number of arguments.
    if (args.empty() || args[0].rfind("--", 0) == 0)
        return Usage();
    if (args.size() == 1)
        return Generate(args[0], {}, 1);
    if ((args.size() == 3 || args.size() == 4) && args[1] == "--mock") {
        int scale = 1;
        if (args.size() == 4) {
            // Text that does not begin with a number gives 0, which the range test refuses. At the
            // upper limit of 16 the 410 x 241 mock becomes 6560 x 3856 pixels.
            scale = std::atoi(args[3].c_str());
            if (scale < 1 || scale > 16)
                return Fail("the mock's scale must be a whole number from 1 to 16, not \"" + args[3]
                    + "\"");
        }
        return Generate(args[0], args[2], scale);
    }
    return Usage();
}
