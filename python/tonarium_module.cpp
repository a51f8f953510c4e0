// The extension `_tonarium`: the scanner's own code behind a few plain
// functions. A scan runs the scanner's own steps (scan/run_scan.h) and hands
// back its records as the dicts json.loads makes of the lines
// `tonarium-scan --format json` writes: the same keys in the same order, the
// same values and types. One file's check hands back its JSON line. The
// friendly interface (exceptions, generators) is tonarium/__init__.py.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/exit_status.h"
#include "record/program_version.h"
#include "scan/album_images.h"
#include "scan/album_tally.h"
#include "scan/disc_folders.h"
#include "scan/error_record.h"
#include "scan/input_list.h"
#include "scan/json_format.h"
#include "scan/report_records.h"
#include "scan/run_scan.h"
#include "scan/scan_options.h"
#include "scan/scan_paths.h"
#include "scan/scan_track.h"
#include "traces/trace_detector.h"
#include "wave_image.h"

namespace py = pybind11;

namespace tonarium {

namespace {

// One analysis workspace per thread, kept from call to call: a thread of a
// pool (concurrent.futures, a Dask worker) checks track after track with it,
// as a job of tonarium-scan does.
AnalysisContext& thread_workspace()
{
    thread_local AnalysisContextPtr workspace;
    if (!workspace)
        workspace = make_analysis_context();
    if (!workspace)
        throw std::bad_alloc();
    return *workspace;
}

// The trace search's resources, made when the module is imported and only
// read afterwards, by every thread at once; never destroyed, as a thread may
// still be searching while the interpreter exits.
const TraceResources* module_trace_tools = nullptr;

// The record of one input, as a job of the scanner makes it: whatever is
// thrown on the way ends in the record, not in the caller.
TrackRecord check_input(const ScanInput& input, const ScanSettings& settings)
{
    try {
        ScanSettings with_tools = settings;
        with_tools.trace_tools = module_trace_tools;
        std::optional<ScannedTrack> track = scan_input(input, thread_workspace(), with_tools);
        // No stop flag is given, so a track is always finished.
        return track ? std::move(track->record) : error_record(input, "stopped");
    } catch (const std::exception& failure) {
        return error_record(input, failure_reason(failure));
    }
}

// A path is bytes up to its first NUL for the system: one holding a NUL
// would name another file than it says (and a folder walk below "d\0x"
// would list "d" again at every level). Refused, as Python's open() does.
void refuse_nul(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        throw std::invalid_argument("embedded null byte");
}

void refuse_nul(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        refuse_nul(path);
}

std::string check_json(const std::string& path, int mode, bool traces)
{
    refuse_nul(path);
    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(path, inputs, errors);
    if (inputs.size() != 1 || !errors.empty())
        throw std::invalid_argument("not one file: " + escaped_path(path));
    const ScanSettings settings{mode, nullptr, traces};
    py::gil_scoped_release unlocked;
    return json_line(track_json(check_input(inputs.front(), settings)));
}

// Closed when the record is made, whatever happens on the way.
struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int opened) : fd(opened) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(fd); }
};

// The samples go through the very decoder a file goes through: as a WAV
// image in an anonymous memory file, opened by its /proc name. A float or
// 32-bit array is so reduced to 16 bits exactly as such a file would be.
std::string check_samples_json(const py::buffer& samples, int format_tag, std::uint32_t sample_rate,
                               int mode, bool traces)
{
    const py::buffer_info buffer = samples.request();
    if (buffer.ndim != 2)
        throw std::invalid_argument("samples must have two dimensions (frames, channels)");
    const auto frames = static_cast<std::uint64_t>(buffer.shape[0]);
    const auto channels = static_cast<std::uint64_t>(buffer.shape[1]);
    const auto width = static_cast<std::uint64_t>(buffer.itemsize);
    if (buffer.strides[1] != buffer.itemsize ||
        buffer.strides[0] != buffer.itemsize * buffer.shape[1])
        throw std::invalid_argument("samples must be C-contiguous");
    const WaveLayout layout{static_cast<std::uint16_t>(format_tag),
                            static_cast<std::uint16_t>(channels), sample_rate,
                            static_cast<std::uint16_t>(8 * width)};
    if (auto failure = wave_layout_failure(layout, frames, channels))
        throw std::invalid_argument(*failure);

    py::gil_scoped_release unlocked;
    const int fd = memfd_create("tonarium-samples", MFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    const FileDescriptor image{fd};
    const auto* bytes = static_cast<const unsigned char*>(buffer.ptr);
    if (auto failure = write_wave_image(fd, layout, bytes, frames * channels * width))
        throw std::system_error(*failure, std::generic_category(), "writing the samples");

    ScanInput input;
    input.path = "/proc/self/fd/" + std::to_string(fd);
    const ScanSettings settings{mode, nullptr, traces};
    return json_line(track_json(check_input(input, settings)));
}

// A record as Python's json.loads reads its JSON line: what the line writer
// leaves out of a JSON text (a number that is not finite) is None, and a
// string's bytes that are not UTF-8 are replaced as the writer replaces them.
py::object python_text(const std::string& text)
{
    if (PyObject* decoded =
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr))
        return py::reinterpret_steal<py::object>(decoded);
    PyErr_Clear();
    const std::string written =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return py::str(nlohmann::json::parse(written).get<std::string>());
}

py::object python_value(const nlohmann::ordered_json& value)
{
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::object: {
        py::dict object;
        for (const auto& [key, member] : value.items())
            object[python_text(key)] = python_value(member);
        return object;
    }
    case Type::array: {
        py::list array;
        for (const auto& element : value)
            array.append(python_value(element));
        return array;
    }
    case Type::string:
        return python_text(value.get_ref<const std::string&>());
    case Type::boolean:
        return py::bool_(value.get<bool>());
    case Type::number_integer:
        return py::int_(value.get<std::int64_t>());
    case Type::number_unsigned:
        return py::int_(value.get<std::uint64_t>());
    case Type::number_float: {
        const double number = value.get<double>();
        return std::isfinite(number) ? py::object(py::float_(number)) : py::object(py::none());
    }
    case Type::null:
    case Type::binary:
    case Type::discarded:
        break;
    }
    return py::none();
}

py::list python_records(const std::vector<nlohmann::ordered_json>& records)
{
    py::list list;
    for (const nlohmann::ordered_json& record : records)
        list.append(python_value(record));
    return list;
}

// What an input holds of an album image or a cue sheet, as the listing set
// it: (cue, track number, title, performer, start, length, image_tracks,
// hidden_frames, trace_excerpts, cue_note), the number -1 when the input is
// no track of a cue; None for a file no cue sheet speaks of. Paths go out
// as bytes and come back as bytes or text.
template <typename Path>
using CueTuple = std::tuple<Path, int, std::string, std::string, std::uint64_t, std::uint64_t, int,
                            std::uint64_t, std::size_t, std::string>;
using CuePart = CueTuple<py::bytes>;
using ListedTuple =
    std::tuple<py::bytes, py::bytes, py::bytes, std::string, std::optional<CuePart>>;
using InputTuple = std::tuple<std::string, std::string, std::string, std::string,
                              std::optional<CueTuple<std::string>>>;

std::optional<CuePart> cue_part(const ScanInput& input)
{
    if (!input.image_track && input.image_tracks == 0 && input.cue_note.empty())
        return std::nullopt;
    const ImageTrack none{};
    const ImageTrack& t = input.image_track ? *input.image_track : none;
    return CuePart{py::bytes(t.cue),
                   input.image_track ? t.number : -1,
                   t.title,
                   t.performer,
                   t.start,
                   t.length,
                   input.image_tracks,
                   input.hidden_frames,
                   input.trace_excerpts,
                   input.cue_note.str()};
}

void set_cue_part(ScanInput& input, const std::optional<CueTuple<std::string>>& part)
{
    if (!part)
        return;
    const auto& [cue, number, title, performer, start, length, image_tracks, hidden_frames,
                 trace_excerpts, cue_note] = *part;
    if (number >= 0)
        input.image_track = ImageTrack{cue, number, title, performer, start, length};
    input.image_tracks = static_cast<std::int16_t>(image_tracks);
    input.hidden_frames = static_cast<std::uint32_t>(hidden_frames);
    input.trace_excerpts = static_cast<std::uint32_t>(trace_excerpts);
    input.cue_note = cue_note;
}

// A collection's files as the scanner lists them, album images as their
// tracks and disc folders as one album: the records of the folders that
// could not be listed, each input as (path, album, name, error, cue part),
// and how many repeated mentions were dropped.
std::tuple<py::list, std::vector<ListedTuple>, std::size_t> list_inputs(
    const std::vector<std::string>& paths)
{
    refuse_nul(paths);
    CollectedInputs collected;
    {
        py::gil_scoped_release unlocked;
        // Without a --files-from list, listing cannot fail.
        collected = *collect_inputs(paths, "");
        expand_album_images(collected.inputs);
        join_disc_folders(collected.inputs);
    }
    const ReportRecords listed = start_report_records({}, collected.errors, 0);
    std::vector<ListedTuple> inputs;
    for (const ScanInput& input : collected.inputs)
        inputs.emplace_back(py::bytes(input.path), py::bytes(input.album),
                            py::bytes(input_name(input)), input.error, cue_part(input));
    return {python_records(listed.page.records), inputs, collected.repeated};
}

// What the summary's tally counts of a track (album_tally.h), handed from an
// album checked on one machine to the summary concluded on another: the
// verdict and assessment by their enumerators' index, whether the file was
// read in full, the traces were found and the track is suspect, and its
// class factors.
using CountsTuple = std::tuple<int, int, bool, bool, bool, double, double>;

CountsTuple counts_tuple(const TrackRecord& record)
{
    const TrackCounts counts = track_counts(record);
    return {static_cast<int>(counts.verdict),
            static_cast<int>(counts.assessment),
            counts.complete,
            counts.traces,
            counts.suspect,
            counts.evidence.set_score_mpeg,
            counts.evidence.set_score_cdda};
}

TrackCounts track_counts_of(const CountsTuple& tuple)
{
    const auto& [verdict, assessment, complete, traces, suspect, mpeg, cdda] = tuple;
    if (verdict < 0 || static_cast<std::size_t>(verdict) >= verdict_table.size() ||
        assessment < 0 || static_cast<std::size_t>(assessment) >= assessment_table.size())
        throw std::invalid_argument("not a tally entry of this version");
    return {static_cast<Verdict>(verdict),
            static_cast<Assessment>(assessment),
            complete,
            traces,
            suspect,
            SetEvidence{mpeg, cdda}};
}

// The tracks of one album, checked in order on this thread: their records
// and the album's, as the scanner concludes it, and each track's counts for
// the summary.
std::pair<py::list, std::vector<CountsTuple>> scan_album(const std::vector<InputTuple>& tuples,
                                                         int mode, bool traces)
{
    std::vector<ScanInput> inputs;
    for (const auto& [path, album, name, error, cue] : tuples) {
        ScanInput input{.path = path, .album = album, .own_name = name, .error = error};
        refuse_nul(input.path);
        set_cue_part(input, cue);
        inputs.push_back(std::move(input));
    }
    ReportRecords kept = start_report_records({}, {}, inputs.size());
    std::vector<CountsTuple> counts;
    {
        py::gil_scoped_release unlocked;
        const ScanSettings settings{mode, nullptr, traces};
        for (const ScanInput& input : inputs) {
            const TrackRecord record = check_input(input, settings);
            // As the scanner does: silence before an image's track 1 is no
            // track, and the image's own record is no track of the summary.
            if (silent_hidden_track(record))
                continue;
            if (record.image_tracks == 0)
                counts.push_back(counts_tuple(record));
            keep_track(kept, record);
        }
        end_album_records(kept);
    }
    return {python_records(kept.page.records), counts};
}

// The summary of a scan whose albums were checked elsewhere: the scanner's
// own tally, fed the tracks' counts in order.
py::object summary_of(const std::vector<CountsTuple>& tracks, int albums, std::size_t planned)
{
    ScanSummary summary;
    summary.all.keep_names = false;
    summary.albums = albums;
    summary.planned = planned;
    for (const CountsTuple& track : tracks)
        count_track(summary.all, track_counts_of(track));
    return python_value(summary_json(summary));
}

// A scan run on its own thread by the scanner's steps; its records wait in a
// short queue for Python to take them. The state is shared with the thread,
// so a run dropped before it ends (a generator abandoned) is stopped and left
// to finish alone.
struct RunState {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<nlohmann::ordered_json> records;
    bool finished = false;
    int status = -1;
};

// Records a scan hands on before it waits for Python to take some.
constexpr std::size_t queued_records = 256;

// Hands the records kept so far to Python, waiting while the queue is full;
// dropped once the run is stopped: nobody takes them.
void hand_over(RunState& state, std::vector<nlohmann::ordered_json>& records)
{
    std::unique_lock lock(state.mutex);
    for (nlohmann::ordered_json& record : records) {
        state.changed.wait(
            lock, [&] { return state.stop.load() || state.records.size() < queued_records; });
        if (state.stop.load())
            break;
        state.records.push_back(std::move(record));
        state.changed.notify_all();
    }
    records.clear();
}

// The scanner's steps, with the records of a JSON Lines run (the folders that
// could not be listed, the tracks, the albums, the summary) handed to Python.
int run_steps(const ScanOptions& options, RunState& state)
{
    std::variant<ScanPlan, int> prepared = prepare_scan(options);
    if (const int* status = std::get_if<int>(&prepared))
        return *status;
    ScanPlan& plan = std::get<ScanPlan>(prepared);
    plan.trace_tools = module_trace_tools;
    say_input_errors(plan.collected.errors);
    ReportRecords kept =
        start_report_records({}, plan.collected.errors, plan.collected.inputs.size());
    hand_over(state, kept.page.records);
    const ScanSink sink{[&](const ScanInput&, ScannedTrack& track, bool) {
                            keep_track(kept, track.record);
                            hand_over(state, kept.page.records);
                        },
                        [](std::size_t, const std::string&, ScanMoment) {}};
    const ScanEnd end = run_scan_tracks(plan, options, state.stop, sink);
    finish_report_records(kept, end.interrupted);
    hand_over(state, kept.page.records);
    return finish_scan(plan, options, end);
}

class ScanRun {
public:
    // `store`: the results store's file, empty for the default place; none
    // for no store (tonarium-scan keeps one by default, a scan from Python
    // only when asked).
    ScanRun(std::vector<std::string> paths, unsigned jobs, int mode,
            std::optional<std::string> store)
    {
        refuse_nul(paths);
        if (store)
            refuse_nul(*store);
        ScanOptions options;
        options.paths = std::move(paths);
        options.jobs = jobs;
        options.detect_mode = mode;
        options.format = OutputFormat::json;
        options.quiet = true;
        options.no_store = !store.has_value();
        options.store = store.value_or(std::string());
        thread_ = std::thread([state = state_, options = std::move(options)] {
            // Signals stay with Python's main thread.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            int status = exit_no_memory;
            try {
                status = run_steps(options, *state);
            } catch (const std::bad_alloc&) {
                std::fputs("tonarium: not enough memory\n", stderr);
            }
            const std::lock_guard lock(state->mutex);
            state->status = status;
            state->finished = true;
            state->changed.notify_all();
        });
    }
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;
    ~ScanRun()
    {
        stop();
        if (thread_.joinable())
            thread_.detach();
    }

    // The next record, None after the last.
    py::object next()
    {
        std::optional<nlohmann::ordered_json> record;
        {
            py::gil_scoped_release unlocked;
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock,
                                 [&] { return state_->finished || !state_->records.empty(); });
            if (!state_->records.empty()) {
                record = std::move(state_->records.front());
                state_->records.pop_front();
                state_->changed.notify_all();
            }
        }
        return record ? python_value(*record) : py::none();
    }
    void stop()
    {
        const std::lock_guard lock(state_->mutex);
        state_->stop.store(true);
        state_->changed.notify_all();
    }
    int wait()
    {
        py::gil_scoped_release unlocked;
        if (thread_.joinable())
            thread_.join();
        return state_->status;
    }

private:
    std::shared_ptr<RunState> state_ = std::make_shared<RunState>();
    std::thread thread_;
};

}  // namespace

}  // namespace tonarium

PYBIND11_MODULE(_tonarium, m)
{
    using namespace tonarium;
    m.doc() = "The scanner's own code for the tonarium package; use tonarium, not this.";
    // The trace detector's filterbanks and plans, once before any thread checks a track.
    module_trace_tools = new TraceResources(prepare_trace_detector());
    m.attr("version") = scan_version_text;
    // The assessments, the most urgent first, and the exit statuses by name,
    // from the tables the scanner reads (record/verdict_table.h, record/exit_status.h).
    py::list assessments;
    for (const AssessmentStyle& style : assessment_table)
        assessments.append(style.name);
    m.attr("assessments") = py::tuple(assessments);
    py::dict statuses;
    for (const ExitStatusName& status : exit_status_table)
        statuses[status.name] = static_cast<int>(status.status);
    m.attr("exit_statuses") = statuses;
    // A failed system call (memfd_create, pipe, a write) is an OSError in Python.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const std::system_error& failure) {
            PyErr_SetString(PyExc_OSError, failure.what());
        }
    });

    m.def("check_json", &check_json, py::arg("path"), py::arg("mode"), py::arg("traces"),
          "The JSON line of one file's track record.");
    m.def("check_samples_json", &check_samples_json, py::arg("samples"), py::arg("format_tag"),
          py::arg("sample_rate"), py::arg("mode"), py::arg("traces"),
          "The JSON line of the track record of a C-contiguous (frames, channels) buffer, "
          "handed to the decoder as a WAV of the given format tag (1 integer PCM, 3 float).");
    m.def("list_inputs", &list_inputs, py::arg("paths"),
          "(input_error records, [(path, album, name, error, cue part)], repeated) of a "
          "collection.");
    m.def("scan_album", &scan_album, py::arg("inputs"), py::arg("mode"), py::arg("traces"),
          "(track records + album record, track counts) of one album's inputs, checked in order.");
    m.def("summary", &summary_of, py::arg("counts"), py::arg("albums"), py::arg("planned"),
          "The summary record over the counts of every track, in order.");
    py::class_<ScanRun>(m, "ScanRun")
        .def(py::init<std::vector<std::string>, unsigned, int, std::optional<std::string>>(),
             py::arg("paths"), py::arg("jobs"), py::arg("mode"), py::arg("store"))
        .def("next", &ScanRun::next)
        .def("stop", &ScanRun::stop)
        .def("wait", &ScanRun::wait);
}
