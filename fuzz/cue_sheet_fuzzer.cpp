// The cue sheet reader on arbitrary bytes: as a .cue file, then its tracks
// placed in an image whose length and rate the input's first bytes choose,
// then the same bytes as a FLAC CUESHEET block. Each must end in a sheet or
// a reason; the spans it gives must tile the image in order, inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "scan/cue_sheet.h"

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void check_spans(const tonarium::Result<std::vector<tonarium::ImageSpan>>& result,
                 std::uint64_t frames)
{
    if (!result) {
        check(!result.error().reason.empty());
        return;
    }
    const std::vector<tonarium::ImageSpan>& spans = *result;
    check(!spans.empty());
    check(spans.size() <= 100);
    std::uint64_t next = spans.front().start;
    check(next == 0);
    for (const tonarium::ImageSpan& span : spans) {
        check(span.start == next);
        check(span.length > 0);
        check(span.start + span.length <= frames);
        next = span.start + span.length;
    }
    check(next == frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The image: up to about 27 hours at 44.1 kHz from the first four bytes.
    std::uint64_t frames = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        frames = frames << 8 | data[i];
    frames = frames * 1000 + 1;
    const std::uint32_t rate = size > 4 && (data[4] & 1) != 0 ? 48000 : 44100;

    const auto sheet = tonarium::parse_cue_sheet(bytes);
    if (sheet) {
        check(!sheet->tracks.empty());
        check(sheet->tracks.size() <= 99);
        check_spans(tonarium::image_spans(*sheet, "album.flac", frames, rate), frames);
    } else {
        check(!sheet.error().reason.empty());
    }
    check_spans(tonarium::flac_cuesheet_spans(bytes, frames, rate), frames);
    return 0;
}
