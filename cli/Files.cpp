/*
 * Computes the codes of whole files on several threads and writes the outcome in input order,
 * either as a new list (RunFiles) or as verdicts on existing lists (Checker). Both give RunOrdered
 * one function that fills a slot of a results vector through CodeFile, on any thread, and one that
 * reads the slot on the calling thread; output, counters and failure flags are touched only there
 * and need no lock. Pending standard output is flushed before a file's or list's error message, so
 * that the two stay in order on a shared terminal.
 */
#include "Files.h"

#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "Cli.h"
#include "ListLine.h"
#include "RecordReader.h"
#include "derivation/CodeStream.h"

namespace cli {
namespace {

constexpr std::size_t kReadBytes = 256 << 10;
// Also the limit for one line of a list: a longer one does not fit a block and counts as
// improperly formatted.
constexpr std::size_t kListBytes = 64 << 10;

// error has a meaning only with kUnreadable, code only with kCoded. An untouched FileCode says
// kCoded, so the outcome alone does not prove that a file was read.
struct FileCode {
    enum Outcome { kCoded, kUnreadable, kTooLong, kTooShort } outcome = kCoded;
    platform::ErrorCode error = 0;
    char code[16];
};

// The code of the whole file name ("-": standard input), read through
// buffer (kReadBytes).
FileCode CodeFile(const char* name, const char* prefix, char* buffer) {
    FileCode result;
    const bool isStdin = std::string_view(name) == "-";
    platform::File file = platform::StandardInput();
    if (!isStdin && (result.error = platform::OpenForReading(name, file)) != 0) {
        result.outcome = FileCode::kUnreadable;
        return result;
    }
    quorvane::CodeStream stream = prefix ? quorvane::CodeStream(prefix) : quorvane::CodeStream();
    // A regular file known to be too long is refused without reading it.
    std::uint64_t size = 0;
    const bool tooLong = platform::RegularFileSize(file, size) && size > kMaxRecordLength;
    // Read returns 0 at the end and on failure alike; result.error, looked at below, tells which.
    // Inputs without a known size, such as pipes, stop here once the stream has had too much.
    while (!tooLong && !stream.tooLong()) {
        const std::size_t n = platform::Read(file, buffer, kReadBytes, result.error);
        if (n == 0) break;
        stream.Update(buffer, n);
    }
    if (!isStdin) platform::Close(file);
    // Comes before Finish: a code over the bytes read before the failure would pass for that of
    // the whole file.
    if (result.error != 0) {
        result.outcome = FileCode::kUnreadable;
        return result;
    }
    using Result = quorvane::CodeStream::Result;
    switch (tooLong ? Result::kTooLong : stream.Finish(result.code)) {
        case Result::kCoded: break;
        case Result::kTooLong: result.outcome = FileCode::kTooLong; break;
        case Result::kTooShort: result.outcome = FileCode::kTooShort; break;
    }
    return result;
}

std::string Reason(const FileCode& result) {
    switch (result.outcome) {
        case FileCode::kTooLong: return "longer than 4294967295 bytes";
        case FileCode::kTooShort: return "shorter than six bytes; give a head with --prefix";
        default: return platform::ErrorText(result.error);
    }
}

// Runs work(i, buffer) for every i below count on up to jobs threads, the
// calling one among them, each with its own buffer of kReadBytes; calls
// report(i) on the calling thread in the order of i, as soon as work(i)
// and everything before it is done. Once report returns false no more work
// starts.
template <class Work, class Report>
void RunOrdered(std::size_t count, unsigned jobs, Work&& work, Report&& report) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(count);
    const auto take = [&](char* buffer) {
        const std::size_t i = next++;
        if (i >= count) return false;
        work(i, buffer);
        {
            // The lock makes what work wrote visible to the calling thread once it sees ready[i],
            // and keeps the notification from falling between the waiter's test and its sleep.
            std::lock_guard lock(mutex);
            ready[i] = 1;
        }
        finished.notify_one();
        return true;
    };
    std::vector<std::thread> helpers;
    // Counting from 1 leaves a place for the calling thread: 8 jobs and 3 items start two helpers,
    // one item starts none.
    for (std::size_t k = 1; k < std::min<std::size_t>(jobs, count); ++k) {
        try {
            helpers.emplace_back([&] {
                const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
                while (take(buffer.get())) {
                }
            });
        } catch (const std::system_error&) {
            break;  // run with those there are
        }
    }
    const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
    const auto isReady = [&](std::size_t i) {
        std::lock_guard lock(mutex);
        return ready[i] != 0;
    };
    // The calling thread reports first, works second and waits last. If it codes item 0 of 3 while
    // a helper finishes item 1, it reports 0 and then 1 before it tries to take item 2.
    for (std::size_t reported = 0; reported < count;) {
        if (isReady(reported)) {
            if (!report(reported++)) {
                // Helpers finish the item they hold and then find nothing to take.
                next = count;
                break;
            }
        } else if (!take(buffer.get())) {  // nothing left to take: wait
            std::unique_lock lock(mutex);
            // Every index has been handed out by now, so a helper holds this one and its
            // notification is still to come.
            finished.wait(lock, [&] { return ready[reported] != 0; });
        }
    }
    // Helpers use the locals of this function and the caller's results, so they must end before it
    // returns, also after an early stop.
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

int RunFiles(const std::vector<const char*>& files, const char* prefix, char terminator,
             unsigned jobs) {
    // Has its full size from the start: threads write different elements and nothing moves them.
    std::vector<FileCode> results(files.size());
    Output out(platform::StandardOutput());
    bool failed = false;
    RunOrdered(
        files.size(), jobs,
        [&](std::size_t i, char* buffer) { results[i] = CodeFile(files[i], prefix, buffer); },
        [&](std::size_t i) {
            const FileCode& result = results[i];
            if (result.outcome == FileCode::kCoded) {
                WriteListLine(out, result.code, files[i], terminator);
            } else {
                out.Flush();
                Error("%s: %s", files[i], Reason(result).c_str());
                failed = true;
            }
            return !out.failed();
        });
    // Finish stands first so that buffered output is written even when a file has failed.
    return out.Finish() != kOk || failed ? kFailure : kOk;
}

namespace {

// A line of a list, by its number in the list.
struct Listed {
    std::uint64_t line;
    bool proper = false;  // else improperly formatted
    ListedFile file = {};
};

// One Checker serves all lists of a run: CheckList for each, then Finish once, with the counters
// adding up over the lists. failed_ is for trouble with a list as a whole; bad lines and files are
// counted instead, because improper lines matter to the exit status only with --strict.
class Checker {
public:
    Checker(const CheckOptions& options, char terminator, unsigned jobs)
        : options_(options),
          terminator_(terminator),
          format_{terminator, terminator == '\n'},
          jobs_(jobs) {}

    void CheckList(const char* list) {
        const bool isStdin = std::string_view(list) == "-";
        platform::File file = platform::StandardInput();
        if (!isStdin) {
            if (const platform::ErrorCode error = platform::OpenForReading(list, file)) {
                out_.Flush();
                Error("%s: %s", list, platform::ErrorText(error).c_str());
                failed_ = true;
                return;
            }
        }
        FileSource source(file);
        RecordReader reader(source, format_, kListBytes);
        const std::unique_ptr<char[]> buffer(new char[kListBytes]);
        RecordBlock block;
        // These count over the whole list, not one block, so line numbers go on from block to
        // block.
        std::uint64_t lines = 0, proper = 0, verified = 0;
        bool readFailed = false;
        while (!out_.failed() && reader.Next(buffer.get(), block)) {
            std::vector<Listed> listed;
            // A line too long for a block is longer than any name.
            const auto tooLong = [&] { listed.push_back({++lines}); };
            // A streamed line stands before or after the block's other lines and must take its
            // number in that place: one in front of two others gives the numbers 1, 2 and 3.
            if (block.hasStreamed && !block.streamedLast) tooLong();
            RecordReader::ForEach(block.bytes, block.size, format_, [&](std::string_view line) {
                Listed entry{++lines};
                entry.proper = ParseListLine(line, entry.file);
                proper += entry.proper;
                listed.push_back(std::move(entry));
            });
            if (block.hasStreamed && block.streamedLast) tooLong();
            // Lines read ahead of a read error still get their verdicts, since the error is
            // reported after this. Checking block by block also keeps only one block's entries in
            // memory.
            verified += Check(list, listed);
            if (block.readError != 0) {
                out_.Flush();
                Error("%s: %s", list, platform::ErrorText(block.readError).c_str());
                failed_ = readFailed = true;
            }
        }
        if (!isStdin) platform::Close(file);
        // After a failure the counts may cover only part of the list, so the tests below would
        // mislead.
        if (readFailed || out_.failed()) return;
        if (proper == 0) {
            out_.Flush();
            Error("%s: no properly formatted code lines found", list);
            failed_ = true;
        } else if (options_.ignoreMissing && verified == 0) {
            // verified counts mismatches too, so this means that no listed file could be coded:
            // three proper lines whose files are all missing give proper 3 and verified 0.
            out_.Flush();
            Error("%s: no file was verified", list);
            failed_ = true;
        }
    }

    int Finish() {
        const int written = out_.Finish();
        if (!options_.status) {
            if (mismatched_)
                Error("WARNING: %" PRIu64 " computed %s NOT match", mismatched_,
                      mismatched_ == 1 ? "code did" : "codes did");
            if (unreadable_)
                Error("WARNING: %" PRIu64 " listed %s not be read", unreadable_,
                      unreadable_ == 1 ? "file could" : "files could");
            if (improper_)
                Error("WARNING: %" PRIu64 " %s improperly formatted", improper_,
                      improper_ == 1 ? "line is" : "lines are");
        }
        const bool bad = failed_ || mismatched_ || unreadable_ || (options_.strict && improper_);
        return written != kOk || bad ? kFailure : kOk;
    }

private:
    // Checks the files of listed and reports them in order; returns how
    // many were read and compared.
    std::uint64_t Check(const char* list, const std::vector<Listed>& listed) {
        std::vector<FileCode> results(listed.size());
        std::uint64_t verified = 0;
        RunOrdered(
            listed.size(), jobs_,
            [&](std::size_t i, char* buffer) {
                // The first six bytes of the listed code serve as prefix. An improper line leaves
                // its slot at the default kCoded, which is why Report tests proper first.
                if (listed[i].proper)
                    results[i] =
                        CodeFile(listed[i].file.name.c_str(), listed[i].file.code.data(), buffer);
            },
            [&](std::size_t i) {
                verified += Report(list, listed[i], results[i]);
                return !out_.failed();
            });
        return verified;
    }

    // Reports one line; true if its file was read and compared.
    bool Report(const char* list, const Listed& listed, const FileCode& result) {
        if (!listed.proper) {
            ++improper_;
            if (options_.warn && !options_.status) {
                out_.Flush();
                Error("%s: %" PRIu64 ": improperly formatted code line", list, listed.line);
            }
            return false;
        }
        const ListedFile& file = listed.file;
        const char* verdict;
        if (result.outcome != FileCode::kCoded) {
            // Only a missing file is passed over, before it is counted; one that exists but cannot
            // be opened still fails.
            if (options_.ignoreMissing && result.outcome == FileCode::kUnreadable &&
                platform::IsMissing(result.error))
                return false;
            ++unreadable_;
            if (!options_.status) {
                out_.Flush();
                Error("%s: %s", file.name.c_str(), Reason(result).c_str());
            }
            verdict = ": FAILED open or read";
        } else if (file.code.compare(0, 15, result.code, 15) != 0) {
            ++mismatched_;
            verdict = ": FAILED";
        } else if (options_.quiet) {
            return true;
        } else {
            verdict = ": OK";
        }
        if (!options_.status) {
            WriteListedName(out_, file.name, terminator_);
            out_.Write(verdict);
            out_.Put(terminator_);
        }
        // Files that could not be coded reach this line too, after their verdict, and do not count
        // as verified.
        return result.outcome == FileCode::kCoded;
    }

    const CheckOptions options_;
    const char terminator_;
    const RecordFormat format_;  // of the lists: lines, or NUL-terminated with -z
    const unsigned jobs_;
    Output out_{platform::StandardOutput()};
    std::uint64_t mismatched_ = 0, unreadable_ = 0, improper_ = 0;
    bool failed_ = false;
};

}  // namespace

int RunCheck(const std::vector<const char*>& lists, const CheckOptions& options, char terminator,
             unsigned jobs) {
    Checker checker(options, terminator, jobs);
    for (const char* list : lists) checker.CheckList(list);
    return checker.Finish();
}

}  // namespace cli
