#include "batch/summary.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "batch/lock.hpp"
#include "batch/run_end.hpp"
#include "batch/text.hpp"
#include "common/csv_field.hpp"
#include "common/output_file.hpp"

namespace batch {
namespace {

constexpr const char kCsvName[] = "batch.csv";
constexpr const char kJsonName[] = "batch.json";

// A negative value stands for unknown and leaves the cell empty, so that it cannot be mistaken for
// a real 0.
std::string number(long long value) { return value < 0 ? "" : std::to_string(value); }

// batch.json gets its values by parsing this text back, so both files show the same rounding:
// 1.23456 is 1.235 in each.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// JSON numbers written as text (a row is not built as a JSON value: a
// summary has a row per video): a count or null, and seconds to the
// millisecond without trailing zeros, as a JSON library writes the value.
std::string countJson(long long value) { return value < 0 ? "null" : std::to_string(value); }

std::string secondsJson(double value) {
    std::string text = seconds(value);
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

// The outputs in one CSV cell, separated by ';', a '%' or ';' of a name
// written %25 or %3B so that the cell splits back into the names
// (batch.json lists them exactly).
std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        if (!text.empty()) text += ';';
        for (char c : path) {
            if (c == '%')
                text += "%25";
            else if (c == ';')
                text += "%3B";
            else
                text += c;
        }
    }
    return text;
}

void put(std::FILE* file, const std::string& text) { std::fwrite(text.data(), 1, text.size(), file); }

}  // namespace

bool writeSummary(const std::string& folder, const std::vector<Job>& jobs,
                  const std::vector<Outcome>& outcomes, std::string& error) {
    // Row by row into the files, which replace the old ones once complete:
    // an archive's summary is never held whole in memory.
    const std::string base = folder.empty() ? "" : (std::filesystem::path(folder) / "").string();
    shotscene::OutputFile csv(base + kCsvName, /*binary=*/true);
    shotscene::OutputFile json(base + kJsonName, /*binary=*/true);
    for (const shotscene::OutputFile* file : {&csv, &json})
        if (!file->isOpen()) {
            error = file->error();
            return false;
        }
    put(csv.get(),
        "video,status,exit_status,frames,shots,scenes,seconds,message,duration,fps,size,outputs\n");
    put(json.get(), "{\"videos\": [\n");
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Outcome& o = outcomes[i];
        std::vector<std::string> outputs = o.outputs.paths();
        for (std::string& output : outputs) output = outputPath({output}, jobs[i].outputBase);
        put(csv.get(), csvField(jobs[i].video) + "," + csvField(o.status) + "," +
                           (o.exitStatus < 0 ? "" : std::to_string(o.exitStatus)) + "," + number(o.frames) +
                           "," + number(o.shots) + "," + number(o.scenes) + "," + seconds(o.seconds) + "," +
                           csvField(o.message) + "," + (o.duration < 0 ? "" : seconds(o.duration)) + "," +
                           (o.fps < 0 ? "" : seconds(o.fps)) + "," + number(o.size) + "," +
                           csvField(joined(outputs)) + "\n");
        // The names are bytes: written with jsonString.
        std::string row = i == 0 ? " {\"video\": " : ",\n {\"video\": ";
        row += jsonString(jobs[i].video);
        row += ", \"status\": " + jsonString(o.status);
        row += ", \"exit_status\":" + countJson(o.exitStatus);
        row += ",\"frames\":" + countJson(o.frames);
        row += ",\"shots\":" + countJson(o.shots);
        row += ",\"scenes\":" + countJson(o.scenes);
        row += ",\"seconds\":" + secondsJson(o.seconds);
        row += ", \"message\": " + jsonString(o.message);
        row += ", \"duration\":" + (o.duration < 0 ? std::string("null") : secondsJson(o.duration));
        row += ",\"fps\":" + (o.fps < 0 ? std::string("null") : secondsJson(o.fps));
        row += ",\"size\":" + countJson(o.size);
        row += ", \"outputs\": [";
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (k > 0) row += ", ";
            row += jsonString(outputs[k]);
        }
        row += "]}";
        put(json.get(), row);
    }
    put(json.get(), "\n]}\n");
    for (shotscene::OutputFile* file : {&csv, &json})
        if (!file->commit()) {
            error = file->error();
            // An older summary would pass for this batch's.
            std::remove((base + kCsvName).c_str());
            std::remove((base + kJsonName).c_str());
            return false;
        }
    return true;
}

Outcome outcomeFromRecord(const Job& job, const std::vector<std::string>& toolOptions, const std::string& tool) {
    Outcome outcome;
    const std::optional<Record> record = readRecord(recordPath(job));
    const FileStamp video = stampOf(job.video);
    if (!record) {
        outcome.status = kNotRun;
        outcome.message = "never started";
    } else if (record->video.size != video.size || record->video.mtimeNs != video.mtimeNs ||
               recordedVideoPath(record->video.path) != recordedVideoPath(job.video) ||
               record->options != toolOptions || record->tool != tool) {
        outcome.status = kNotRun;
        outcome.message = "never started with these options (its record is of another video, options or shotscene)";
    } else if (record->outcome.status == kRunning) {
        // The supervisor of a run whose batch ended says how it ended, as the
        // next batch would read it: stopped with its batch, the run was
        // interrupted; otherwise the try counts, and the message says how.
        const std::optional<RunEnd> end = runEndFrom(noteAt(lockPath(job)));
        outcome.status = end && !countsAsTry(*end) ? kInterrupted : kTaskEnded;
        if (outcome.status == kInterrupted)
            outcome.message = describeRunEnd(*end);
        else
            outcome.message = "started " + std::to_string(record->tries) +
                              " times and ended with the process running it each time (" +
                              (end ? "the last time " + describeRunEnd(*end)
                                   : std::string("killed, out of memory, the node lost")) +
                              ")";
    } else {
        outcome = record->outcome;
        for (const FileStamp& file : outputsInPlace(*record, toolOptions))
            outcome.outputs.push_back(file.path);
        if (outcome.status == kOk) {
            const std::string why = whyNotComplete(*record, job.outputBase, video, toolOptions, tool);
            if (!why.empty()) {
                outcome.status = kIncomplete;
                outcome.message = why;
            }
        }
    }
    return outcome;
}

}  // namespace batch
