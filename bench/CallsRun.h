#pragma once
// Simultaneous simulated calls on the telephone server: the ringmoor program (a process of its
// own) on the line simulator with N modems, one real engine process for each line, N scripted
// callers who log in, dictate the same speech at the same time, press "#" and wait for the next
// prompt. Measured: each saved recording compared sample by sample with what its caller played,
// the time from "#" to the next prompt, and the CPU (engines, server and simulator) and resident
// memory while all lines record, from /proc. Every wait is bounded.

#include "CallStand.h"
#include "LineSim.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Root.h"
#include "TestRoot.h"
#include "User.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace callsrun {
using namespace dict::test;
using dict::linesim::CallEvent;

constexpr const char* kKey = "Software\\Quorvan\\Ringmoor";
constexpr int kQuietMs = 900;
constexpr int kRate = 8000;
// The line cuts this much off a recording's end when "#" stops it (its CleanRec option), so
// the caller's last samples may be missing from the file.
constexpr double kTailCut = 0.5;

// CPU seconds (user and system) of a process so far; 0 when it is gone.
inline double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in MB.
inline double RssMb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

inline double CpuOf(const std::vector<pid_t>& pids) {
    double s = 0;
    for (pid_t p : pids)
        s += CpuSeconds(p);
    return s;
}

// A recording beside what its caller played: the played samples it lacks or holds changed, and
// the gaps (runs of samples the recording holds that were never played, a late block filled
// with silence, after which the speech goes on later). The recording holds the speech from
// the point where the caller began (found by its first samples of sound); after a difference
// the comparison finds its place again within a second either way; the last tail samples of
// the speech may be cut off.
struct Comparison {
    long lost = 0;
    int gaps = 0;
    long gapSamples = 0;
    long missingStart = 0; // samples from the caller's first sound on that the recording lacks at
                           // its start (a recording that began late); not counted in lost
};
inline Comparison Compare(const std::vector<int16_t>& played, const std::vector<int16_t>& rec, size_t tail) {
    constexpr long kProbe = 64, kSearch = kRate;
    Comparison c;
    const long np = static_cast<long>(played.size()), nr = static_cast<long>(rec.size());
    auto same = [&](long j, long at) {
        if (j < 0 || at < 0 || j + kProbe > np || at + kProbe > nr)
            return false;
        return std::equal(played.begin() + j, played.begin() + j + kProbe, rec.begin() + at);
    };
    long onset = 0;
    while (onset < np && std::abs(played[static_cast<size_t>(onset)]) < 300)
        ++onset;
    if (onset + kProbe > np)
        return c;
    // the first place from the onset on whose samples the recording holds: a gap may come before it
    long offset = -1, start = onset;
    for (; start + kProbe <= np && start < onset + kSearch && offset < 0; ++start) {
        const auto at =
            std::search(rec.begin(), rec.end(), played.begin() + start, played.begin() + start + kProbe);
        if (at != rec.end())
            offset = static_cast<long>(at - rec.begin()) - start;
    }
    --start;
    if (offset < 0) {
        // Not within the first second: a recording that began later still holds what came after,
        // from its own first sound on.
        long recOnset = 0;
        while (recOnset + kProbe <= nr && std::abs(rec[static_cast<size_t>(recOnset)]) < 300)
            ++recOnset;
        const auto probe = rec.begin() + recOnset;
        const auto in = recOnset + kProbe <= nr
                            ? std::search(played.begin() + onset, played.end(), probe, probe + kProbe)
                            : played.end();
        if (in == played.end()) {
            c.lost = np - onset;
            return c;
        }
        start = static_cast<long>(in - played.begin());
        offset = recOnset - start;
        c.missingStart = start - onset;
    } else if (start > onset) {
        // the part before it: whole somewhere before that place (then a gap came after it), or lost
        const long end = std::max(0L, offset + start), from = std::max(0L, end - (start - onset) - kSearch);
        const auto head = std::search(rec.begin() + from, rec.begin() + end, played.begin() + onset,
                                      played.begin() + start);
        if (head != rec.begin() + end) {
            ++c.gaps;
            c.gapSamples += offset + onset - static_cast<long>(head - rec.begin());
        } else {
            c.lost += start - onset;
        }
    }
    long j = start;
    while (j < np) {
        const long at = offset + j;
        if (at >= nr) {
            if (j + static_cast<long>(tail) < np)
                c.lost += np - static_cast<long>(tail) - j;
            break;
        }
        if (rec[static_cast<size_t>(at)] == played[static_cast<size_t>(j)]) {
            ++j;
            continue;
        }
        // where do the two go on together: later in the recording (a gap), or later in what was
        // played (samples lost)?
        long shift = 0;
        for (long d = 1; d <= kSearch && !shift; ++d) {
            if (same(j, at + d))
                shift = d;
            else if (same(j + d, at))
                shift = -d;
        }
        if (shift > 0) {
            ++c.gaps;
            c.gapSamples += shift;
            offset += shift;
        } else if (shift < 0) {
            c.lost += -shift;
            j += -shift;
        } else {
            ++c.lost; // a changed sample
            ++j;
        }
    }
    return c;
}

// The saved recording of each of the lines (its user's file, "Demo<line>_..." by the default naming
// rules, anywhere below the folder), as 16-bit samples; none for a line without a readable one. The
// folder is looked through again while recordings are missing, until the wait is over; every line
// is looked for in each round, so that one missing recording does not hide the others.
inline std::vector<std::optional<std::vector<int16_t>>> SavedRecordings(const std::string& folder, int lines,
                                                                        double waitSeconds) {
    std::vector<std::optional<std::vector<int16_t>>> recs(static_cast<size_t>(std::max(lines, 0)));
    int missing = lines;
    const auto start = Clock::now();
    for (;;) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->path().extension() != ".wav" || name.rfind("Demo", 0) != 0)
                continue;
            const size_t digits = name.find_first_not_of("0123456789", 4);
            if (digits == 4 || digits == std::string::npos || name[digits] != '_' || digits > 10)
                continue;
            const int line = std::stoi(name.substr(4, digits - 4));
            if (line < 1 || line > lines || recs[static_cast<size_t>(line - 1)])
                continue;
            std::vector<int16_t> rec;
            if (ReadWav(it->path().string(), &rec, nullptr)) {
                recs[static_cast<size_t>(line - 1)] = std::move(rec);
                --missing;
            }
        }
        if (missing == 0 || Since(start) >= waitSeconds)
            return recs;
        Sleep(200);
    }
}

// Where the prompt begins in the samples heard from from on: a piece of the prompt's sound (from
// its first loud block on), found sample by sample; npos when it is not there. The lines play the
// prompts unchanged at the line's rate.
constexpr size_t kPromptBlock = 160;
inline size_t PromptStart(const std::vector<int16_t>& heard, size_t from,
                          const std::vector<int16_t>& prompt) {
    constexpr size_t kBlock = kPromptBlock;
    size_t at = 0;
    while (at + kBlock <= prompt.size() && dict::linesim::Rms(prompt, at, kBlock) <= 300)
        at += kBlock;
    if (at + kBlock > prompt.size() || from > heard.size())
        return std::string::npos;
    const auto piece = prompt.begin() + static_cast<long>(at);
    const auto found =
        std::search(heard.begin() + static_cast<long>(from), heard.end(), piece, piece + kBlock);
    if (found == heard.end())
        return std::string::npos;
    const auto pos = static_cast<size_t>(found - heard.begin());
    return pos >= at ? pos - at : 0;
}

// Whether the samples heard from from on hold the prompt.
inline bool HeardPrompt(const std::vector<int16_t>& heard, size_t from, const std::vector<int16_t>& prompt) {
    return PromptStart(heard, from, prompt) != std::string::npos;
}

// Listens for a prompt in sound that arrives piece by piece: only the new sound (and the place where
// a prompt just begun may have started) is searched each time.
class PromptListener {
public:
    // whole: the prompt counts once heard to its end, else once it has begun
    explicit PromptListener(const std::vector<int16_t>& prompt, bool whole = true)
        : m_prompt(prompt), m_whole(whole) {}
    // Takes the next samples heard; true once the prompt has been heard (whole, if asked).
    bool Hear(const std::vector<int16_t>& more) {
        m_heard.insert(m_heard.end(), more.begin(), more.end());
        const size_t start = PromptStart(m_heard, m_searched, m_prompt);
        if (start != std::string::npos && (!m_whole || start + m_prompt.size() <= m_heard.size()))
            return true;
        // the piece searched for can only begin where its whole length was not yet heard
        if (start == std::string::npos)
            m_searched = m_heard.size() >= kPromptBlock ? m_heard.size() - kPromptBlock + 1 : 0;
        return false;
    }
    size_t Count() const { return m_heard.size(); }

private:
    const std::vector<int16_t>& m_prompt;
    bool m_whole;
    std::vector<int16_t> m_heard;
    size_t m_searched = 0;
};

// Waits until the caller has heard the prompt (whole, or its beginning), in what he hears from the
// sample at from on; false after timeoutMs or when the call ended.
inline bool WaitPromptHeard(const dict::linesim::Caller& caller, size_t from,
                            const std::vector<int16_t>& prompt, int timeoutMs, bool whole) {
    PromptListener listener(prompt, whole);
    const auto start = Clock::now();
    while (Since(start) * 1000 < timeoutMs && caller.Connected()) {
        if (listener.Hear(caller.HeardFrom(from + listener.Count())))
            return true;
        Sleep(20);
    }
    return false;
}

struct RunResult {
    bool started = false;
    int lostLines = 0;  // lines whose recording lacks samples, holds changed ones or has gaps
    int gapLines = 0;   // lines whose recording has gaps (and nothing lost)
    int unfinished = 0; // callers that did not get through their script: did not hear "Saved"
    int savedMissing = 0; // callers who heard "Saved" and whose recording exists nowhere
    long lostSamples = 0;
    int gaps = 0;
    int lateLines = 0;        // lines whose recording began late: their caller's first words are missing
    long missingStartMax = 0; // the most samples missing at a recording's start
    double keyToPromptMax = 0, keyToPromptMedian = 0; // "#" to the next prompt, seconds
    double cpuPerLine = 0;                            // engines, server and simulator, % of one core per line
    double cpuEnginePerLine = 0;                      // the engines alone
    double rssPerEngine = 0, rssIdleEngine = 0, rssServer = 0; // MB
};

inline RunResult RunCalls(int lines, double dictation, const char* ringmoor, const char* demoinst,
                          const char* engine, const char* linesim) {
    RunResult result;
    TestRoot root;
    const std::string log = root.File("programs.log"), users = root.File("users");
    fs::create_directories(users);
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
    if (RunProgram({engine, "/RegServer"}, log) != 0 || RunProgram({demoinst}, log) != 0)
        return result;
    for (int i = 1; i <= lines; ++i)
        if (RunProgram({demoinst, "Demo" + std::to_string(i), std::to_string(1000 + i), "1234"}, log) != 0)
            return result;
    {
        dict::phone::SetProductKey(kKey);
        ErrorSlot slot;
        CRegOpt options, set;
        if (!options.ReadRegOpt(slot, CString(kKey) + "\\Options", HKEY_CURRENT_USER) ||
            !set.ReadRegOpt(slot, CString(kKey) + "\\Set", HKEY_CURRENT_USER))
            return result;
        options.SetStr("FoldRoot", (users + "/").c_str());
        options.SetStr("FoldTemp", root.File("tmp").c_str());
        // the lines record 8 kHz 16-bit PCM (not the lossy default), so that every sample can be
        // compared with what the caller played
        const BYTE pcm[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
        options.SetBin("TapiRecWFmt", pcm, sizeof pcm);
        if (!options.WriteRegOpt(slot))
            return result;
    }
    std::string conf = "ring_ms = 100\nmax_rings = 20\nconnect_ms = 20\n";
    for (int i = 1; i <= lines; ++i)
        conf +=
            "[modem \"Voice Modem " + std::to_string(i) + "\"]\nport = ttyS" + std::to_string(i - 1) + "\n";
    dict::linesim::SimProcess sim(conf);
    if (!sim.Running())
        return result;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Child server({ringmoor}, root.File("ringmoor.log"));
    auto open = [&] { return dict::test::LinesListening(lines); };
    const auto start = Clock::now();
    while (!open() && Since(start) < 30 + lines && server.Alive())
        Sleep(100);
    if (!open()) {
        std::fprintf(stderr, "the lines did not open: %s\n", ReadAll(root.File("ringmoor.log")).c_str());
        return result;
    }
    result.started = true;
    std::vector<pid_t> engines = EnginesOfRoot(root.Path(), engine);
    for (pid_t p : engines)
        result.rssIdleEngine += RssMb(p) / static_cast<double>(engines.empty() ? 1 : engines.size());

    // the prompt that tells the caller the recording is filed, as the server plays it
    std::vector<int16_t> savedPrompt;
    if (!ReadWav((fs::path(ringmoor).parent_path() / "SndSys" / "Saved.wav").string(), &savedPrompt,
                 nullptr)) {
        std::fprintf(stderr, "the server's prompt \"Saved\" cannot be read\n");
        return result;
    }
    const std::vector<int16_t> speech = Speech(
        root.Path(), "A dictation on one of many lines at the same time, recorded as it comes.", dictation);
    // the prompts the caller answers, and the beep after which he speaks
    std::vector<int16_t> prompts[3], beep;
    {
        const char* names[] = {"UserId", "Password", "Options", "BeepRec"};
        std::vector<int16_t>* into[] = {&prompts[0], &prompts[1], &prompts[2], &beep};
        for (int k = 0; k < 4; ++k)
            if (!ReadWav(
                    (fs::path(ringmoor).parent_path() / "SndSys" / (std::string(names[k]) + ".wav")).string(),
                    into[k], nullptr)) {
                std::fprintf(stderr, "the server's prompt %s cannot be read\n", names[k]);
                return result;
            }
    }
    std::vector<char> beepDuring(lines, 0);
    std::vector<double> keyToPrompt(lines, -1);
    std::vector<char> finished(lines, 0);
    // how far each caller got: 1 connected, 2 heard the prompt for his id, 3 the password prompt, 4 logged in
    // (the options), 5 heard the beep, 6 spoke, 7 heard "Saved" after "#" (a caller whose keys
    // reached the line late, on a loaded machine, may hear another prompt there: not finished)
    std::vector<int> reached(lines, 0);
    std::atomic<int> speaking{0}, gaveUp{0}; // callers who speak now; who ended before they spoke
    std::vector<std::thread> callers;
    for (int i = 0; i < lines; ++i)
        callers.emplace_back([&, i] {
            Caller caller;
            Ear ear(caller);
            // a caller who ends before he speaks is not waited for
            struct GiveUp {
                std::atomic<int>& count;
                bool spoke = false;
                ~GiveUp() {
                    if (!spoke)
                        ++count;
                }
            } giveUp{gaveUp};
            if (!caller.Connect() || !caller.Dial(std::to_string(i + 1)) ||
                !caller.WaitFor(CallEvent::Connected, 30000))
                return;
            reached[i] = 1;
            // The caller answers each prompt once he hears it, and speaks when the beep has ended, as
            // callers are told to; not at the first pause: on a busy server the pause before a prompt
            // (after the welcome, after the prompt a key stopped, before the beep) can be longer than
            // any quiet an ear waits for, and keys typed into the welcome are not taken.
            auto answer = [&](const std::vector<int16_t>& prompt, const std::string& keys) {
                const size_t from = caller.HeardCount();
                caller.Type(keys, 120);
                return WaitPromptHeard(caller, from, prompt, 30000, false);
            };
            if (!WaitPromptHeard(caller, 0, prompts[0], 60000, false))
                return;
            reached[i] = 2;
            if (!answer(prompts[1], std::to_string(1001 + i) + "#"))
                return;
            reached[i] = 3;
            Sleep(300);
            if (!answer(prompts[2], "1234#"))
                return;
            reached[i] = 4;
            Sleep(300);
            const size_t beforeBeep = caller.HeardCount();
            caller.Type("1");
            if (!WaitPromptHeard(caller, beforeBeep, beep, 60000, true))
                return;
            reached[i] = 5;
            ++speaking;
            giveUp.spoke = true;
            const size_t beforeSpeech = caller.HeardCount();
            caller.Speak(speech);
            // a caller who heard the beep while he spoke began too early: his missing start is the
            // script's, not the server's
            beepDuring[i] = HeardPrompt(caller.HeardFrom(beforeSpeech), 0, beep);
            reached[i] = 6;
            Sleep(300);
            ear.Mark();
            const size_t beforeKey = caller.HeardCount();
            caller.Type("#");
            const auto key = Clock::now();
            const bool prompt = ear.WaitSound(30000);
            if (prompt)
                keyToPrompt[i] = Since(key);
            ear.WaitQuiet(kQuietMs, 30000);
            if (prompt && HeardPrompt(caller.HeardFrom(beforeKey), 0, savedPrompt)) {
                finished[i] = 1;
                reached[i] = 7;
            }
            --speaking;
            caller.HangUp();
        });
    // the CPU of engines, server and simulator while all lines record
    const std::vector<pid_t> sims = EnginesOfRoot(root.Path(), linesim);
    const auto waitAll = Clock::now();
    while (speaking.load() + gaveUp.load() < lines && Since(waitAll) < 60 + lines)
        Sleep(50);
    const double e0 = CpuOf(engines), o0 = CpuSeconds(server.Pid()) + CpuOf(sims);
    const auto t0 = Clock::now();
    Sleep(static_cast<int>(dictation * 1000 * 0.7));
    const double e1 = CpuOf(engines), o1 = CpuSeconds(server.Pid()) + CpuOf(sims);
    for (pid_t p : engines)
        result.rssPerEngine += RssMb(p) / static_cast<double>(engines.empty() ? 1 : engines.size());
    result.rssServer = RssMb(server.Pid());
    const double elapsed = Since(t0);
    for (std::thread& t : callers)
        t.join();
    result.cpuEnginePerLine = (e1 - e0) / elapsed / lines * 100.0;
    result.cpuPerLine = (e1 - e0 + o1 - o0) / elapsed / lines * 100.0;
    std::vector<double> times;
    for (int i = 0; i < lines; ++i) {
        if (!finished[i])
            ++result.unfinished;
        if (keyToPrompt[i] >= 0)
            times.push_back(keyToPrompt[i]);
    }
    std::sort(times.begin(), times.end());
    if (result.unfinished) {
        int at[8] = {};
        for (int r : reached)
            ++at[r];
        std::fprintf(stderr, "callers by the step they reached (0 none ... 7 all):");
        for (int k = 0; k < 8; ++k)
            std::fprintf(stderr, " %d:%d", k, at[k]);
        std::fprintf(stderr, "\n");
    }
    if (!times.empty()) {
        result.keyToPromptMax = times.back();
        result.keyToPromptMedian = times[times.size() / 2];
    }

    // every line's recording, saved under its final name, beside what its caller played
    const std::vector<std::optional<std::vector<int16_t>>> recs = SavedRecordings(users, lines, 20);
    for (int i = 0; i < lines; ++i) {
        const std::optional<std::vector<int16_t>>& rec = recs[static_cast<size_t>(i)];
        const bool found = rec.has_value();
        const Comparison cmp =
            found ? Compare(speech, *rec, static_cast<size_t>(kTailCut * kRate)) : Comparison{};
        const long lost = found ? cmp.lost : static_cast<long>(speech.size());
        if (!found && finished[static_cast<size_t>(i)])
            ++result.savedMissing;
        if (cmp.missingStart > 0) {
            ++result.lateLines;
            result.missingStartMax = std::max(result.missingStartMax, cmp.missingStart);
        }
        if (lost > 0 || cmp.gaps > 0 || cmp.missingStart > 0) {
            ++result.lostLines;
            if (lost == 0 && cmp.missingStart == 0)
                ++result.gapLines;
            result.lostSamples += lost + cmp.missingStart;
            result.gaps += cmp.gaps;
            std::fprintf(
                stderr,
                "line %d: %s%s, began %.2f s late, %ld of %zu samples lost after, %d gaps of %ld samples in "
                "all (caller's step %d)%s\n",
                i + 1, found ? "saved" : "no recording",
                finished[static_cast<size_t>(i)] ? "" : " (its caller did not hear \"Saved\")",
                static_cast<double>(cmp.missingStart) / kRate, lost, speech.size(), cmp.gaps, cmp.gapSamples,
                reached[static_cast<size_t>(i)],
                beepDuring[static_cast<size_t>(i)] ? ", its caller heard the beep while speaking" : "");
        }
    }
    if (result.lostLines > result.gapLines) {
        // what the server said, and what it saved, for the lines whose recording is missing
        int files = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root.Path(), ec))
            if (e.path().extension() == ".wav")
                ++files;
        const std::string said = ReadAll(root.File("ringmoor.log"));
        std::fprintf(stderr, "%d sound files under the root; the server's output ends:\n%s\n", files,
                     said.substr(said.size() > 4000 ? said.size() - 4000 : 0).c_str());
    }
    server.Stop();
    for (pid_t p : EnginesOfRoot(root.Path(), engine))
        ::kill(p, SIGKILL);
    return result;
}

} // namespace callsrun
