#include "scan/report_records.h"

#include <system_error>

#include "scan/json_format.h"
#include "scan/scan_paths.h"

namespace tonarium {

void end_album_records(ReportRecords& kept)
{
    if (kept.album.tracks == 0)
        return;
    ++kept.summary.albums;
    kept.page.records.push_back(album_json(kept.album));
    kept.album = AlbumTally{};
}

ReportRecords start_report_records(nlohmann::ordered_json run,
                                   const std::vector<InputError>& errors, std::size_t planned)
{
    ReportRecords kept;
    kept.page.run = std::move(run);
    kept.page.source = "scan";
    kept.summary.all.keep_names = false;
    kept.summary.planned = planned;
    for (const InputError& error : errors)
        kept.page.records.push_back(nlohmann::ordered_json{
            {"type", "input_error"}, {"path", escaped_path(error.path)}, {"error", error.reason}});
    return kept;
}

void keep_track(ReportRecords& kept, const TrackRecord& record)
{
    if (kept.album.tracks > 0 && record.album != kept.album.album)
        end_album_records(kept);
    if (kept.album.tracks == 0)
        kept.album.album = record.album;
    // An image's own record is no track of its album (as in the reporter).
    if (record.image_tracks == 0) {
        add_track(kept.album, record);
        add_track(kept.summary.all, record);
    }
    kept.page.records.push_back(track_json(record));
}

void finish_report_records(ReportRecords& kept, bool interrupted)
{
    if (!interrupted)
        end_album_records(kept);
    kept.summary.interrupted = interrupted;
    kept.page.records.push_back(summary_json(kept.summary));
}

}  // namespace tonarium
