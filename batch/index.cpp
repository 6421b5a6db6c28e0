/*
 * Builds an SQLite database of a batch's jobs, outcomes and recorded output files. writeIndex
 * opens a temporary database, lets fill create the tables and insert the rows in one transaction,
 * and renames the file over the old index only when all of that worked. The bind helpers turn
 * program values into columns, with NULL for a negative count and raw bytes kept for names that
 * are not UTF-8. Jobs and outcomes are matched by index, so both vectors need the same order and
 * length.
 */
#include "batch/index.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "batch/text.hpp"

namespace batch {
namespace {

// The INSERT statements in fill name no columns, so the order here must match the parameter
// numbers there. The three *_bytes columns come last in `videos`, as 15 to 17.
constexpr const char kSchema[] =
    "CREATE TABLE videos (position INTEGER PRIMARY KEY, video TEXT NOT NULL, output_base TEXT, "
    "status TEXT, exit_status INTEGER, frames INTEGER, shots INTEGER, scenes INTEGER, seconds REAL, "
    "message TEXT, tool TEXT, options TEXT, size INTEGER, mtime_ns INTEGER, video_bytes BLOB, "
    "output_base_bytes BLOB, message_bytes BLOB);"
    "CREATE TABLE outputs (position INTEGER REFERENCES videos(position), path TEXT, size INTEGER, "
    "mtime_ns INTEGER, path_bytes BLOB);"
    "CREATE INDEX outputs_position ON outputs(position);"
    "CREATE INDEX videos_status ON videos(status);";

// sqlite3_close refuses a connection that still has statements. The statements are locals of fill
// and are finalized when it returns, before this runs.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// On an SQL error the pointer stays null, which fill tests before it uses the statement.
Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return Statement(statement);
}

// TEXT is UTF-8 to every reader of the index (Python's sqlite3 refuses
// anything else): bytes that are not are shown as U+FFFD.
void bindText(sqlite3_stmt* s, int column, const std::string& bytes) {
    const std::string text = utf8Text(bytes);
    // SQLITE_TRANSIENT makes SQLite take its own copy. `text` is gone when this function returns,
    // well before the row is inserted.
    sqlite3_bind_text(s, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A name as TEXT, and its bytes beside it where the text is not them.
void bindName(sqlite3_stmt* s, int textColumn, int bytesColumn, const std::string& bytes) {
    bindText(s, textColumn, bytes);
    if (isUtf8(bytes))
        sqlite3_bind_null(s, bytesColumn);
    else
        sqlite3_bind_blob(s, bytesColumn, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// A negative count means unknown and becomes NULL. A real 0 stays 0, so sums and averages are not
// distorted.
void bindCount(sqlite3_stmt* s, int column, long long value) {
    if (value < 0) sqlite3_bind_null(s, column);
    else sqlite3_bind_int64(s, column, value);
}

bool fill(sqlite3* db, const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes) {
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // One transaction for all rows, otherwise SQLite would commit, and sync to disk, after each
    // insert.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    const Statement video = prepare(db,
                                    "INSERT INTO videos VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                    "?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    const Statement output = prepare(db, "INSERT INTO outputs VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!video || !output) return false;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Outcome& o = outcomes[i];
        const std::optional<Record> record =
            jobs[i].outputBase.empty() ? std::nullopt : readRecord(recordPath(jobs[i]));
        sqlite3_stmt* s = video.get();
        // A statement must be reset before it is bound again, and a reset keeps the old values.
        // Clearing them stops a video without a record from showing the tool and options of the
        // one before it.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        sqlite3_bind_int64(s, 1, static_cast<long long>(i));
        bindName(s, 2, 15, jobs[i].video);
        bindName(s, 3, 16, jobs[i].outputBase);
        bindText(s, 4, o.status);
        bindCount(s, 5, o.exitStatus);
        bindCount(s, 6, o.frames);
        bindCount(s, 7, o.shots);
        bindCount(s, 8, o.scenes);
        sqlite3_bind_double(s, 9, o.seconds);
        bindName(s, 10, 17, o.message);
        if (record) {
            bindText(s, 11, record->tool);
            std::string options;
            for (const std::string& option : record->options) options += (options.empty() ? "" : " ") + option;
            bindText(s, 12, options);
            bindCount(s, 13, record->video.size);
            bindCount(s, 14, record->video.mtimeNs);
        }
        if (sqlite3_step(s) != SQLITE_DONE) return false;
        if (!record) continue;
        for (const FileStamp& file : outputsInPlace(*record, record->options)) {
            sqlite3_stmt* f = output.get();
            // No clearing is needed here: all five parameters are bound for every file, bindName
            // setting its bytes column to NULL or to a blob.
            sqlite3_reset(f);
            sqlite3_bind_int64(f, 1, static_cast<long long>(i));
            bindName(f, 2, 5, outputPath(file, jobs[i].outputBase));
            bindCount(f, 3, file.size);
            bindCount(f, 4, file.mtimeNs);
            if (sqlite3_step(f) != SQLITE_DONE) return false;
        }
    }
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

bool writeIndex(const std::string& path, const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes,
                std::string& error) {
    // Beside the target, so the rename stays within one file system and replaces the index in one
    // step. The process id keeps two writers apart.
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    std::remove(temporary.c_str());
    bool ok = false;
    {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open(temporary.c_str(), &raw);
        // Owned even when opening failed, since SQLite usually returns a handle then too. The
        // message is read from it before the block closes it, and the rename waits until it is
        // closed.
        Db db(raw);
        ok = opened == SQLITE_OK && fill(db.get(), jobs, outcomes);
        if (!ok) error = "cannot write the index \"" + path + "\": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = "cannot put the index \"" + path + "\" in place";
    }
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

}  // namespace batch
