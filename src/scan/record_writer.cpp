#include "scan/record_writer.h"

#include "scan/csv_format.h"
#include "scan/json_format.h"
#include "scan/text_format.h"

namespace tonarium {

namespace {

std::string nothing()
{
    return {};
}

template <class Record>
std::string nothing_for(const Record&, const TextStyle&)
{
    return {};
}

std::string json_track(const TrackRecord& track, const TextStyle&)
{
    return json_line(track_json(track));
}

std::string json_album(const AlbumTally& album, const TextStyle&)
{
    return json_line(album_json(album));
}

std::string json_summary(const ScanSummary& summary, const TextStyle&)
{
    return json_line(summary_json(summary));
}

std::string csv_track(const TrackRecord& track, const TextStyle&)
{
    return csv_row(track);
}

}  // namespace

RecordWriter record_writer(OutputFormat format, bool quiet)
{
    switch (format) {
    case OutputFormat::json:
        return {nothing, json_track, json_album, json_summary};
    case OutputFormat::csv:
        return {csv_header, csv_track, nothing_for<AlbumTally>, nothing_for<ScanSummary>};
    case OutputFormat::text:
        break;
    }
    return {quiet ? nothing : text_legend, track_text_line, album_text_line, summary_text_line};
}

}  // namespace tonarium
