#include "integrity/lossy_claim.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

namespace tonarium {

namespace {

struct Lowpass {
    double kbps;
    double hz;
};

// Where the content of full-band noise stops after each encoder, stereo at
// 44.1 kHz, as the content meter measures it (eval/lossy_lowpass.sh). lame
// 3.100 prints its low-pass: these are the top of its transition bands.
// FFmpeg 5.1's aac and oggenc 1.4 measured. Opus is left out: opusenc keeps
// 20 kHz at every rate from 64 kbit/s up, so its band tells no rate.
constexpr Lowpass mp3_lowpass[] = {{96, 15484},  {112, 15648}, {128, 17071}, {160, 17782},
                                   {192, 19205}, {224, 19916}, {256, 19916}, {320, 20627}};
constexpr Lowpass aac_lowpass[] = {
    {96, 17205}, {128, 18411}, {160, 20973}, {192, 21318}, {256, 22050}};
constexpr Lowpass vorbis_lowpass[] = {{96, 16796},  {128, 19186}, {160, 20543},
                                      {192, 21458}, {256, 21501}, {320, 21598}};

std::span<const Lowpass> table_of(std::string_view codec)
{
    if (codec == "mp3")
        return mp3_lowpass;
    if (codec == "aac")
        return aac_lowpass;
    if (codec == "vorbis")
        return vorbis_lowpass;
    return {};
}

// A claim is only doubted when the content stops this far below the
// declared rate's low-pass: music with little air on top must not read as a
// cheap source on a small shortfall.
constexpr double shortfall_hz = 1000.0;
// The source's low-pass may lie this far below where the content was
// measured to stop (the smoothing of the meter's spectrum).
constexpr double fit_slack_hz = 200.0;
// Without a wall (a quiet or dull track whose top lines fade into the floor
// at an earlier encoder's low-pass) the claim is doubted only when the
// content stops this far below the declared rate's low-pass and inside the
// transition band of a cheaper rate: the table's points are the tops of
// lame's bands, which are about 530 Hz wide, and a faint top ends in their
// lower part. So near a 192's band no claim is doubted without a wall, and
// 320s made from 128s are (the measurements: eval/results/tuning-notes.md).
// Where the band becomes digitally empty, when the meter finds it, is better
// evidence than where a faint top meets the meter's floor: only a track whose
// band empties without a step (music fading into the rounding) is judged by
// this rule.
constexpr double far_shortfall_hz = 2500.0;
// The least step down to the empty band (see EmptyBand) that is read as an
// encoder's low-pass cutting music, not music fading into the rounding.
constexpr double low_pass_step_db = 12.0;
// Noise kept up to the declared rate's low-pass (EmptyBand::kept_to_hz)
// clears a claim: a master's floor. A 320 made from a decoded MP3 keeps only
// that decode's rounding there, which the meter does not count.
constexpr double transition_band_hz = 700.0;

bool in_a_transition_band(std::span<const Lowpass> table, double declared_kbps, double hz)
{
    for (const Lowpass& point : table)
        if (point.kbps < declared_kbps && hz >= point.hz - transition_band_hz &&
            hz <= point.hz + fit_slack_hz)
            return true;
    return false;
}

}  // namespace

std::optional<double> encoder_lowpass_hz(const std::string& codec, double kbps)
{
    const std::span<const Lowpass> table = table_of(codec);
    if (table.empty() || kbps <= 0.0)
        return std::nullopt;
    if (kbps <= table.front().kbps)
        return table.front().hz;
    for (std::size_t i = 1; i < table.size(); ++i)
        if (kbps <= table[i].kbps) {
            const Lowpass& a = table[i - 1];
            const Lowpass& b = table[i];
            return a.hz + (b.hz - a.hz) * (kbps - a.kbps) / (b.kbps - a.kbps);
        }
    return table.back().hz;
}

LossyClaim check_lossy_claim(const std::string& codec, std::int64_t bit_rate,
                             std::optional<double> content_to_hz, bool wall,
                             std::optional<EmptyBand> empty)
{
    LossyClaim claim;
    claim.codec = codec;
    claim.declared_kbps = bit_rate > 0 ? std::round(static_cast<double>(bit_rate) / 1000.0) : 0.0;
    claim.content_to_hz = content_to_hz;
    const std::optional<double> expected = encoder_lowpass_hz(codec, claim.declared_kbps);
    if (!expected || !content_to_hz || *content_to_hz >= *expected - shortfall_hz)
        return claim;
    const std::span<const Lowpass> table = table_of(codec);
    if (empty && !wall) {
        // Where the band steps down into emptiness an encoder cut it, however
        // early a faint top faded into the meter's floor: that edge is read
        // as a wall, inside a cheaper rate's transition band, and the fade
        // then says nothing. A master's noise kept up to the declared rate's
        // low-pass (the dither under a quiet track) shows that rate's encoder
        // kept the band.
        if (empty->step_db >= low_pass_step_db) {
            if (!in_a_transition_band(table, claim.declared_kbps, empty->from_hz))
                return claim;
            LossyClaim by_edge = check_lossy_claim(codec, bit_rate, empty->from_hz, true);
            return by_edge.source_kbps ? by_edge : claim;
        }
        if (empty->kept_to_hz >= *expected - shortfall_hz)
            return claim;
    }
    // A gradual roll-off is the music's own, unless it ends far down, where
    // a cheaper encoder would have cut it.
    if (!wall && (*content_to_hz >= *expected - far_shortfall_hz ||
                  !in_a_transition_band(table, claim.declared_kbps, *content_to_hz)))
        return claim;
    // The cheapest rate whose low-pass still reaches the content: a source
    // with less air on top than its encoder kept stops below its low-pass.
    int fits = static_cast<int>(table.back().kbps);
    for (auto point = table.rbegin(); point != table.rend(); ++point)
        if (point->hz >= *content_to_hz - fit_slack_hz)
            fits = static_cast<int>(point->kbps);
    if (fits < claim.declared_kbps)
        claim.source_kbps = fits;
    return claim;
}

}  // namespace tonarium
