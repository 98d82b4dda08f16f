#include "same_file_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kolv_test {

namespace fs = std::filesystem;

namespace {

// Files above this size are listed by a digest: the model grids run to
// hundreds of megabytes a run, and a listing holds every file twice.
const uintmax_t kWholeBytes = uintmax_t(16) << 20;

std::string Digest(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return "<unreadable>";
    // FNV-1a over 8-byte words: a lost, shifted or zeroed block changes it.
    uint64_t hash = 14695981039346656037ull, bytes = 0;
    std::vector<char> buffer(1 << 20);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        size_t at = 0;
        for (; at + 8 <= got; at += 8) {
            uint64_t word;
            std::memcpy(&word, &buffer[at], 8);
            hash = (hash ^ word) * 1099511628211ull;
        }
        for (; at < got; ++at) hash = (hash ^ uint8_t(buffer[at])) * 1099511628211ull;
        bytes += got;
    }
    std::fclose(file);
    char text[64];
    std::snprintf(text, sizeof text, "<%llu bytes, digest %016llx>",
                  static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(hash));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

using Names = std::vector<std::pair<std::string, std::string>>;

// The words with each name replaced where it is a whole item: a word, or a
// part of one between blanks or commas.
std::vector<std::string> RenameItems(const std::vector<std::string>& args, const Names& names) {
    std::vector<std::string> renamed;
    for (const std::string& word : args) {
        std::string result;
        size_t start = 0;
        while (start <= word.size()) {
            size_t end = word.find_first_of(" ,", start);
            if (end == std::string::npos) end = word.size();
            std::string item = word.substr(start, end - start);
            for (const auto& [from, to] : names)
                if (item == from) {
                    item = to;
                    break;
                }
            result += item;
            if (end < word.size()) result += word[end];
            start = end + 1;
        }
        renamed.push_back(result);
    }
    return renamed;
}

struct Outcome {
    RunResult result;
    Files before, after;
};

Outcome RunIn(const SameFileCase& c, const std::vector<std::string>& args, const Files& extra) {
    TempDir dir;
    Populate(dir.path(), c.files);
    if (c.make) c.make(dir.path());
    for (const auto& [name, bytes] : extra) {
        // A copy of an input ("= input") or a link.
        if (bytes.compare(0, 2, "= ") == 0)
            fs::copy_file(dir.file(bytes.substr(2)), dir.file(name),
                          fs::copy_options::overwrite_existing);
        else
            Populate(dir.path(), {{name, bytes}});
    }
    Outcome run;
    run.before = Snapshot(dir.path());
    RunOptions options = c.options;
    options.workdir = dir.path();
    run.result = kolv_test::Run(c.program, args, options);
    run.after = Snapshot(dir.path());
    return run;
}

// One way of setting an output file to an input.
struct Naming {
    std::string what;
    Names names;         // separate name -> this run's name, in the words and streams
    Names outputNames;   // value -> value, for the names of the files the separate run made
    Files extra;         // copies ("= input") and links this run adds
    std::string output;  // the two names the refusal gives
    std::string input;
};

Naming Name(const SameFileOutput& o, const std::string& suffix, const std::string& input,
            bool link) {
    Naming n;
    const std::string file = o.value + suffix;
    if (link && !o.value.empty()) {
        // The output given as a link to the input.
        n.names = {{o.value, "link"}};
        n.outputNames = n.names;
        n.extra["link" + suffix] = "-> " + input;
        n.output = "link" + suffix;
        n.input = input;
    } else if (!link && !o.value.empty() && EndsWith(input, suffix) &&
               input.size() > suffix.size()) {
        // The output's value chosen so that it names the input.
        const std::string value = input.substr(0, input.size() - suffix.size());
        n.names = {{o.value, value}};
        n.outputNames = n.names;
        n.output = n.input = input;
    } else {
        // The input copied to the name of the output file (one the program
        // fixes, or one the input's name cannot take), and read from there,
        // directly or through a link.
        const std::string value = o.value.empty() ? "" : "same";
        const std::string copy = value + suffix;
        n.extra[copy] = "= " + input;
        if (!value.empty()) n.outputNames = {{o.value, value}};
        n.names = n.outputNames;
        n.names.push_back({input, link ? "link" : copy});
        if (link) n.extra["link"] = "-> " + copy;
        n.output = copy;
        n.input = link ? "link" : copy;
    }
    n.what = "output " + (file.empty() ? "\"\"" : file) + " set to input " + input +
             (link ? " through a link" : "");
    return n;
}

// What the run with an output naming an input should leave: what the
// separate run left, with the files it made under this run's names, and the
// links of this run in place (what went through one is in what it leads to).
Files Expected(const Outcome& separate, const Naming& n) {
    Files expected = separate.after;
    for (const auto& [name, bytes] : separate.after) {
        if (separate.before.count(name)) continue;
        for (const auto& [from, to] : n.outputNames) {
            if (name.compare(0, from.size(), from) != 0) continue;
            // In the input's place, when it names one.
            expected.erase(name);
            expected[to + name.substr(from.size())] = bytes;
            break;
        }
    }
    for (const auto& [name, bytes] : n.extra) {
        if (bytes.compare(0, 3, "-> ") != 0) continue;
        const auto through = expected.find(name);
        if (through != expected.end()) expected[bytes.substr(3)] = through->second;
        expected[name] = bytes;
    }
    return expected;
}

// Two outputs of the run given one name: each pair of outputs whose files
// are their bare values.
void CheckOutputPairs(const SameFileCase& c) {
    for (size_t i = 0; i < c.outputs.size(); ++i) {
        for (size_t j = i + 1; j < c.outputs.size(); ++j) {
            const SameFileOutput& a = c.outputs[i];
            const SameFileOutput& b = c.outputs[j];
            auto bare = [](const SameFileOutput& o) {
                return !o.value.empty() &&
                       std::find(o.suffixes.begin(), o.suffixes.end(), "") != o.suffixes.end();
            };
            if (!bare(a) || !bare(b) || a.value == b.value) continue;
            struct Way {
                const char* what;
                std::string first;   // the first output's new name
                std::string second;  // the second output's new name
                Files extra;
            };
            // Both given one existing directory: nothing can be written there
            // under that name, so it is one place, refused before the work.
            const std::string dir = "pair.dir";
            const std::vector<Way> ways = {
                {"the same name", a.value, a.value, {}},
                {"a link to the first, still to be made",
                 a.value,
                 "pair.lnk",
                 {{"pair.lnk", "-> " + a.value}}},
                {"a link to the first, existing",
                 a.value,
                 "pair.lnk",
                 {{"pair.lnk", "-> " + a.value}, {a.value, "an earlier file\n"}}},
                {"one existing directory, both", dir, dir, {{dir + "/kept", "kept\n"}}},
            };
            for (const Way& way : ways) {
                SCOPED_TRACE("outputs " + a.value + " and " + b.value + " given as " + way.what +
                             " (" + way.first + ", " + way.second + ")");
                const Outcome run = RunIn(
                    c, RenameItems(c.args, {{a.value, way.first}, {b.value, way.second}}),
                    way.extra);
                const RunResult& r = run.result;
                const std::string one = "Error: Output files " + way.first + " and " +
                                        way.second + " are the same file\n";
                const std::string other = "Error: Output files " + way.second + " and " +
                                          way.first + " are the same file\n";
                const bool refused = c.refusalOnStdout
                                         ? (EndsWith(r.out, one) || EndsWith(r.out, other))
                                         : (r.err == one || r.err == other);
                EXPECT_TRUE(refused) << "not refused (status " << r.status << "); stdout:\n"
                                     << r.out << "stderr:\n"
                                     << r.err;
                EXPECT_EQ(r.status, c.refusalStatus);
                EXPECT_EQ(Differences(run.after, run.before), "");
            }
        }
    }
}

// Outputs sent where nothing is kept or where a second open loses nothing:
// each pair of outputs that are one file each given /dev/null, then
// /dev/stdout (a pipe in these runs), and every file the run makes besides
// those outputs made a link to /dev/null beforehand (fixed and suffixed side
// files), with those outputs given /dev/null.  Each run goes through as the separate run did:
// its status, its messages with the names accounted for, every other file
// written as that run wrote it; what went to /dev/stdout is on the standard
// output, each file whole, besides the run's own lines.
void CheckDiscardedOutputs(const SameFileCase& c, const Outcome& separate) {
    // An output whose one file is its value (one with a suffixed file
    // besides cannot be given a device's name).
    auto alone = [](const SameFileOutput& o) {
        return !o.value.empty() && o.suffixes == std::vector<std::string>{""};
    };
    auto check = [&](const Outcome& run, const Names& names, const Files& expected,
                     const std::vector<std::string>& onStdout) {
        const RunResult& r = run.result;
        EXPECT_EQ(r.status, separate.result.status) << "stdout:\n" << r.out << "stderr:\n"
                                                    << r.err;
        EXPECT_EQ(r.err, ReplaceNames(separate.result.err, names));
        std::string out = r.out;
        std::vector<std::string> carried = onStdout;
        // The longer first, so that no file is taken out of another's bytes.
        std::sort(carried.begin(), carried.end(),
                  [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
        for (const std::string& bytes : carried) {
            const size_t at = out.find(bytes);
            EXPECT_NE(at, std::string::npos) << "a file of " << bytes.size()
                                             << " bytes is not on the standard output";
            if (at != std::string::npos) out.erase(at, bytes.size());
        }
        EXPECT_EQ(out, ReplaceNames(separate.result.out, names));
        EXPECT_EQ(Differences(run.after, expected), "");
    };
    for (size_t i = 0; i < c.outputs.size(); ++i) {
        for (size_t j = i + 1; j < c.outputs.size(); ++j) {
            const SameFileOutput& a = c.outputs[i];
            const SameFileOutput& b = c.outputs[j];
            if (!alone(a) || !alone(b) || a.value == b.value) continue;
            for (const std::string device : {"/dev/null", "/dev/stdout"}) {
                SCOPED_TRACE("outputs " + a.value + " and " + b.value + " given as " + device);
                const Names names = {{a.value, device}, {b.value, device}};
                const Outcome run = RunIn(c, RenameItems(c.args, names), {});
                Files expected = separate.after;
                std::vector<std::string> onStdout;
                for (const std::string& value : {a.value, b.value}) {
                    const auto made = expected.find(value);
                    if (made == expected.end()) continue;
                    if (device == "/dev/stdout") onStdout.push_back(made->second);
                    expected.erase(made);
                }
                check(run, names, expected, onStdout);
            }
        }
    }
    // Side files: every file the separate run made but those outputs.
    Names names;
    Files links, expected = separate.after;
    for (const SameFileOutput& o : c.outputs)
        if (alone(o)) {
            names.push_back({o.value, "/dev/null"});
            expected.erase(o.value);
        }
    for (const auto& [name, bytes] : separate.after) {
        if (separate.before.count(name) || !expected.count(name)) continue;
        links[name] = "-> /dev/null";
        expected[name] = "-> /dev/null";
    }
    if (links.empty() || links.size() + names.size() < 2) return;
    std::string what;
    for (const auto& link : links) what += " " + link.first;
    SCOPED_TRACE("links to /dev/null:" + what + (names.empty() ? "" : ", outputs /dev/null"));
    check(RunIn(c, RenameItems(c.args, names), links), names, expected, {});
}

// The separate run again with its standard output unwritable for other
// reasons than a full device: a pipe whose reader has gone (SIGPIPE ignored)
// and a file already at the file-size limit (SIGXFSZ ignored; the limit far
// above any file of a row, which the run still writes).  A program that
// flushes its output during the run meets the failure there first; the
// message must still give the failure's own reason.
void CheckStdoutFailureReasons(const SameFileCase& c, const Outcome& separate) {
    if (separate.result.out.empty()) return;
    const long long limit = 4LL << 30;
    TempDir outside;
    const std::string atLimit = outside.file("stdout");
    const struct {
        const char* what;
        bool file;
        const char* reason;
    } ways[] = {
        {"standard output a pipe whose reader has gone", false, "Broken pipe"},
        {"standard output a file at the file-size limit", true, "File too large"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        SameFileCase unwritable = c;
        if (way.file) {
            // Sparse: it takes no room.
            WriteFile(atLimit, "");
            fs::resize_file(atLimit, uintmax_t(limit));
            unwritable.options.stdoutPath = atLimit;
            unwritable.options.stdoutAppend = true;
            unwritable.options.fileSizeLimitBytes = limit;
        } else {
            unwritable.options.stdoutReaderGone = true;
        }
        const Outcome run = RunIn(unwritable, c.args, {});
        EXPECT_EQ(run.result.status,
                  separate.result.status != 0 ? separate.result.status : c.refusalStatus);
        EXPECT_EQ(run.result.err, separate.result.err +
                                      "Error: cannot write the standard output: " + way.reason +
                                      "\n");
        EXPECT_EQ(Differences(run.after, separate.after), "");
    }
}

// Only the runs under address-space limits look at it, and the sanitizer
// build makes none.
[[maybe_unused]] bool Signalled(int status) {
    return status > 128 && status < 128 + 64;
}

// The separate run again with its standard output on a full device, with its
// standard streams closed, and under address-space limits.
void CheckStreamsAndMemory(const SameFileCase& c, const Outcome& separate) {
    const int status = separate.result.status;
    if (c.checkFullStdout) {
        SCOPED_TRACE("standard output on a full device");
        SameFileCase full = c;
        full.options.stdoutPath = "/dev/full";
        const Outcome run = RunIn(full, c.args, {});
        if (separate.result.out.empty()) {
            EXPECT_EQ(run.result.status, status);
            EXPECT_EQ(run.result.err, separate.result.err);
        } else {
            EXPECT_EQ(run.result.status, status != 0 ? status : c.refusalStatus);
            EXPECT_EQ(run.result.err,
                      separate.result.err +
                          "Error: cannot write the standard output: No space left on device\n");
        }
        EXPECT_EQ(Differences(run.after, separate.after), "");
    }
    if (c.checkFullStdout && c.checkStdoutReasons) CheckStdoutFailureReasons(c, separate);
    if (c.checkClosedStreams && c.options.input.empty()) {
        SCOPED_TRACE("standard streams closed");
        SameFileCase closed = c;
        closed.options.closeStandardStreams = true;
        const Outcome run = RunIn(closed, c.args, {});
        EXPECT_EQ(run.result.status, status);
        EXPECT_EQ(Differences(run.after, separate.after), "");
    }
#if !defined(__SANITIZE_ADDRESS__)
    if (c.checkMemoryLimits) {
        // The sanitizer build maps its shadow memory beyond any such limit.
        auto under = [&](long kb) {
            SameFileCase limited = c;
            limited.options.addressSpaceKb = kb;
            return RunIn(limited, c.args, {});
        };
        auto whole = [&](const Outcome& run) {
            return run.result.status == status && run.result.out == separate.result.out &&
                   Differences(run.after, separate.after).empty();
        };
        // The least limit (to 256 kB) under which the run is the separate run.
        long low = 0, high = 4L << 20;
        if (!whole(under(high))) return;  // needs more than any limit tried
        while (high - low > 256) {
            const long middle = (low + high) / 2;
            (whole(under(middle)) ? high : low) = middle;
        }
        // A program that removes what it made when a write fails (every
        // write beyond the first byte failing, as on a full disk) removes it
        // when memory runs out too.
        bool removesOnFailure = false;
        if (status == 0) {
            SameFileCase full = c;
            full.options.fileSizeLimitBytes = 0;
            const Outcome failed = RunIn(full, c.args, {});
            removesOnFailure = failed.result.status != 0 &&
                               Differences(failed.after, failed.before).empty();
        }
        for (const long below : {4L, 8L, 12L, 16L, 32L, 64L, 128L, 256L, 512L, 1024L, 2048L}) {
            if (high - below <= 0) break;
            SCOPED_TRACE("address space limited to " + std::to_string(high - below) + " kB");
            const Outcome run = under(high - below);
            const RunResult& r = run.result;
            EXPECT_FALSE(Signalled(r.status)) << "ended by signal " << r.status - 128
                                              << "; stdout:\n" << r.out << "stderr:\n" << r.err;
            EXPECT_FALSE(Contains(r.out + r.err, "terminate called")) << r.err;
            if (r.status == 0) {
                EXPECT_EQ(r.out, separate.result.out);
                EXPECT_EQ(Differences(run.after, separate.after), "");
            } else if (r.status != 127) {
                EXPECT_FALSE(r.out.empty() && r.err.empty()) << "a failure without a message";
                if (removesOnFailure) {
                    EXPECT_EQ(Differences(run.after, run.before), "")
                        << "left by a failure for want of memory; stdout:\n" << r.out;
                }
            }
        }
    }
#endif
}

}  // namespace

Files Snapshot(const std::string& dir) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = entry.file_size() > kWholeBytes ? Digest(entry.path().string())
                                                          : ReadFile(entry.path().string());
    }
    return files;
}

void Populate(const std::string& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
        const fs::path path = fs::path(dir) / name;
        fs::create_directories(path.parent_path());
        if (bytes.compare(0, 3, "-> ") == 0)
            fs::create_symlink(bytes.substr(3), path);
        else
            WriteFile(path.string(), bytes);
    }
}

std::string Differences(const Files& got, const Files& want) {
    std::string names;
    for (const auto& [name, bytes] : want) {
        const auto found = got.find(name);
        if (found == got.end())
            names += " missing " + name;
        else if (found->second != bytes)
            names += " changed " + name;
    }
    for (const auto& entry : got)
        if (!want.count(entry.first)) names += " extra " + entry.first;
    return names;
}

std::string ReplaceNames(std::string text, Names names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
    std::string result;
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : names) {
            if (!from.empty() && text.compare(at, from.size(), from) == 0) {
                result += to;
                at += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) result += text[at++];
    }
    return result;
}

SameFileCase PlainSameFileCase(const std::string& program, const std::vector<std::string>& args,
                               const Files& files, const std::vector<std::string>& outputs,
                               const std::vector<std::string>& inputs) {
    SameFileCase c;
    c.program = program;
    c.args = args;
    c.files = files;
    for (const std::string& output : outputs) c.outputs.push_back({output});
    c.inputs = inputs;
    return c;
}

int CheckSameFile(const SameFileCase& c) {
    std::string label = c.label;
    if (label.empty()) {
        label = c.program;
        for (const std::string& a : c.args) label += " " + a;
    }
    SCOPED_TRACE(label);
    const Outcome separate = RunIn(c, c.args, {});
    if (c.separateSucceeds && separate.result.status != 0) {
        ADD_FAILURE() << "the separate run ended with " << separate.result.status << ": "
                      << separate.result.err;
        return 0;
    }
    if (c.checkOutputPairs) CheckOutputPairs(c);
    if (c.checkDiscardedOutputs) CheckDiscardedOutputs(c, separate);
    CheckStreamsAndMemory(c, separate);
    int runs = 0;
    for (const SameFileOutput& o : c.outputs) {
        std::vector<size_t> tried = o.tried;
        for (size_t k = 0; tried.empty() && k < o.suffixes.size(); ++k) tried.push_back(k);
        for (const std::string& suffix : o.suffixes) {
            const auto made = separate.after.find(o.value + suffix);
            if (made == separate.after.end() || made->second.empty()) {
                ADD_FAILURE() << "the separate run wrote no " << o.value + suffix << ": "
                              << separate.result.err;
                return runs;
            }
        }
        for (const size_t k : tried) {
            for (const std::string& input : c.inputs) {
                for (const bool link : {false, true}) {
                    const Naming n = Name(o, o.suffixes[k], input, link);
                    SCOPED_TRACE(n.what);
                    const Outcome same = RunIn(c, RenameItems(c.args, n.names), n.extra);
                    ++runs;
                    const RunResult& r = same.result;
                    const std::string refusal =
                        "Error: Output file " + n.output + " is the input file " + n.input + "\n";
                    const bool refused =
                        c.refusalOnStdout ? EndsWith(r.out, refusal) : r.err == refusal;
                    if (refused && c.expect != SameFileExpect::Same) {
                        EXPECT_EQ(r.status, c.refusalStatus);
                        if (c.refusalOnStdout) {
                            EXPECT_EQ(r.err, "");
                        }
                        EXPECT_EQ(Differences(same.after, same.before), "");
                        if (c.onRefusal) c.onRefusal(r);
                        continue;
                    }
                    if (c.expect == SameFileExpect::Refusal) {
                        ADD_FAILURE() << "not refused (status " << r.status << "); stdout:\n"
                                      << r.out << "stderr:\n"
                                      << r.err;
                        continue;
                    }
                    EXPECT_EQ(r.status, separate.result.status);
                    EXPECT_EQ(r.out, ReplaceNames(separate.result.out, n.names));
                    EXPECT_EQ(r.err, ReplaceNames(separate.result.err, n.names));
                    EXPECT_EQ(Differences(same.after, Expected(separate, n)), "");
                }
            }
        }
    }
    return runs;
}

}  // namespace kolv_test
