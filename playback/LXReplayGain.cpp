/*
 * Reads a track's stored ReplayGain values from the library and turns them, together with a
 * window's settings, into one linear factor. read runs a single-row query. LXReplayGainLinearGain
 * picks the preferred gain and falls back to the other kind, pairs it with the peak of the same
 * kind and adds the pre-amplification. It can then lower the result so the peak does not pass full
 * scale.
 */
#include "playback/LXReplayGain.h"

#include "database/Database.h"
#include "database/Statement.h"

#include <cmath>

LXReplayGainValues LXReplayGainValues::read(std::int64_t track, vantordb::Database &db) {
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare("SELECT replay_gain_track_gain, replay_gain_track_peak, replay_gain_album_gain, "
                   "replay_gain_album_peak\n  FROM track\n WHERE id = ?1;");
    statement->bind(track, 1);
    LXReplayGainValues values;
    // When no row matches, the callback never runs and every field stays absent; a NULL column
    // gives an absent field.
    statement->results([&](const vantordb::Row &row) {
        values = {row.optionalValue<float>(std::int64_t{0}), row.optionalValue<float>(std::int64_t{1}),
                  row.optionalValue<float>(std::int64_t{2}), row.optionalValue<float>(std::int64_t{3})};
    });
    return values;
}

float LXReplayGainLinearGain(const LXReplayGainValues &values, const LXReplayGainSettings &settings) {
    if (!settings.enabled) {
        return 1.0f;
    }
    const bool albumFirst = settings.preferredGain == LXReplayGainPreferredGain::album;
    const std::optional<float> &firstGain = albumFirst ? values.albumGain : values.trackGain;
    const std::optional<float> &secondGain = albumFirst ? values.trackGain : values.albumGain;
    const bool useFirst = firstGain.has_value();
    if (!useFirst && !secondGain) {
        return 1.0f;
    }
    const float gain = useFirst ? *firstGain : *secondGain;
    // The peak always follows the gain actually used, so an album gain is never checked against a
    // track peak.
    const std::optional<float> &peak = useFirst ? (albumFirst ? values.albumPeak : values.trackPeak)
                                                : (albumFirst ? values.trackPeak : values.albumPeak);

    float dB = gain + settings.preamplification;
    if (peak && settings.clippingPrevention == LXReplayGainClippingPrevention::reduceGain) {
        const float product = std::pow(10.0f, dB / 20.0f) * *peak;
        // Example: gain -3 dB with +6 dB preamp gives 3 dB, a factor of about 1.413; with peak 0.8
        // the product is about 1.13, so dB becomes 20·log10(1/0.8) ≈ 1.94, a factor of 1.25 that
        // takes the peak exactly to 1.0.
        if (product >= 1.0f || product < -1.0f) {
            dB = 20.0f * std::log10(1.0f / std::fabs(*peak));
        }
    }
    return std::pow(10.0f, dB / 20.0f);
}
