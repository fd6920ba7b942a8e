// The block store between recording stages: packing, reuse, paging to the backing file, and use
// by a producer and a consumer thread.

#include "IntermReusFile.h"

#include "MyException.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
constexpr DWORD kArea = CIntermReusFile::kAreaSize;

struct Store {
    dict::test::TestRoot root;
    CIntermReusFile irf;
    Store() { EXPECT_EQ(0u, irf.CreateTemp(root.Path().c_str(), "Snd", ".tmp", TEMPF_DELETE_ON_CLOSE)); }
    ULONGLONG FileLen() { return irf.GetLength64(); }
};

std::vector<BYTE> Pattern(DWORD n, DWORD seed) {
    std::vector<BYTE> v(n);
    for (DWORD i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>((i * 31 + seed * 7 + (i >> 9)) & 0xFF);
    return v;
}

std::vector<BYTE> Read(CIntermReusFile& irf, ULONGLONG h, DWORD n) {
    std::vector<BYTE> v(n);
    irf.ReadBlk(h, v.data(), n);
    return v;
}
} // namespace

TEST(IntermReusFile, AreaSizeLimitAndStepByStepReuse) {
    Store s;
    std::vector<BYTE> full = Pattern(kArea, 1);
    ULONGLONG h = s.irf.WriteBlk(full.data(), kArea);
    EXPECT_EQ(0u, static_cast<DWORD>(h));
    EXPECT_EQ(full, Read(s.irf, h, kArea));
    s.irf.FreeBlk(h);

    std::vector<BYTE> big(kArea + 1);
    try {
        s.irf.WriteBlk(big.data(), kArea + 1);
        FAIL() << "a block longer than an area was taken";
    } catch (CMyException* e) {
        EXPECT_EQ(CString("Internal error: CIntermReusFile::WriteBlk-1"), e->m_strMessage);
        e->Delete();
    }

    // In step: every block is freed before the next comes, so each lands at offset 0 of the same
    // area and nothing reaches the backing file.
    for (DWORD i = 0; i < 300; ++i) {
        std::vector<BYTE> b = Pattern(40000, i);
        ULONGLONG hb = s.irf.WriteBlk(b.data(), 40000);
        EXPECT_EQ(0u, static_cast<DWORD>(hb));
        EXPECT_EQ(0u, static_cast<DWORD>(hb >> 32));
        ASSERT_EQ(b, Read(s.irf, hb, 40000));
        s.irf.FreeBlk(hb);
    }
    EXPECT_EQ(0u, s.FileLen());
    EXPECT_EQ(2, s.irf.GetAreaCount());
}

TEST(IntermReusFile, BacklogPagesWholeAreasAndReadsThemBack) {
    Store s;
    // Seven areas' worth of blocks of uneven sizes, none freed yet.
    struct Blk {
        ULONGLONG h;
        DWORD n;
        DWORD seed;
    };
    std::vector<Blk> q;
    DWORD total = 0;
    for (DWORD i = 0; total < 7 * kArea; ++i) {
        DWORD n = 1000 + (i * 7919) % 90000;
        std::vector<BYTE> b = Pattern(n, i);
        q.push_back({s.irf.WriteBlk(b.data(), n), n, i});
        total += n;
    }
    EXPECT_GE(s.irf.GetAreaCount(), 7);
    // Only whole areas at fixed places are written.
    EXPECT_EQ(0u, s.FileLen() % kArea);
    EXPECT_GT(s.FileLen(), 0u);
    // Reading in pieces through handle + offset, oldest first.
    for (const Blk& b : q) {
        std::vector<BYTE> want = Pattern(b.n, b.seed);
        std::vector<BYTE> got(b.n);
        DWORD half = b.n / 2;
        s.irf.ReadBlk(b.h, got.data(), half);
        s.irf.ReadBlk(b.h + half, got.data() + half, b.n - half);
        ASSERT_EQ(want, got) << "block " << b.seed;
        s.irf.FreeBlk(b.h);
    }
    const int areas = s.irf.GetAreaCount();
    // A second, smaller backlog reuses the areas: neither the area table nor the file grows past
    // one place per area.
    q.clear();
    total = 0;
    for (DWORD i = 0; total < 6 * kArea; ++i) {
        std::vector<BYTE> b = Pattern(65536, i + 1000);
        q.push_back({s.irf.WriteBlk(b.data(), 65536), 65536, i + 1000});
        total += 65536;
    }
    for (const Blk& b : q) {
        ASSERT_EQ(Pattern(b.n, b.seed), Read(s.irf, b.h, b.n));
        s.irf.FreeBlk(b.h);
    }
    EXPECT_EQ(areas, s.irf.GetAreaCount());
    EXPECT_LE(s.FileLen(), static_cast<ULONGLONG>(areas) * kArea);
}

TEST(IntermReusFile, AreaFreedWhilePagedOutIsReusedAtItsFilePosition) {
    Store s;
    std::vector<ULONGLONG> h;
    for (int i = 0; i < 4; ++i) {
        std::vector<BYTE> b = Pattern(kArea, static_cast<DWORD>(i));
        h.push_back(s.irf.WriteBlk(b.data(), kArea));
    }
    // Four full areas and two buffers: some areas went to the file.
    int paged = -1;
    for (int i = 0; i < 4; ++i)
        if (s.irf.GetAreaFilePos(static_cast<int>(h[i] >> 32)) >= 0 && paged < 0)
            paged = i;
    ASSERT_GE(paged, 0);
    int area = static_cast<int>(h[paged] >> 32);
    int place = s.irf.GetAreaFilePos(area);
    s.irf.FreeBlk(h[paged]);
    std::vector<BYTE> b = Pattern(kArea, 9);
    ULONGLONG hn = s.irf.WriteBlk(b.data(), kArea);
    EXPECT_EQ(area, static_cast<int>(hn >> 32));
    EXPECT_EQ(place, s.irf.GetAreaFilePos(area));
    for (int i = 0; i < 4; ++i) {
        if (i != paged) {
            EXPECT_EQ(Pattern(kArea, static_cast<DWORD>(i)), Read(s.irf, h[i], kArea));
        }
    }
    EXPECT_EQ(b, Read(s.irf, hn, kArea));
    EXPECT_EQ(static_cast<ULONGLONG>(s.irf.GetAreaCount()) * kArea >= s.FileLen(), true);
}

TEST(IntermReusFile, CloseLeavesNoBackingFile) {
    Store s;
    std::string path = s.irf.GetFilePath().GetString();
    std::vector<BYTE> b = Pattern(kArea, 3);
    for (int i = 0; i < 4; ++i)
        s.irf.WriteBlk(b.data(), kArea);
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    s.irf.Close();
    EXPECT_NE(0, ::stat(path.c_str(), &st));
    EXPECT_FALSE(s.irf.IsOpen());
}

// A producer and a consumer thread, with and without an outer lock; the consumer lags behind so
// that areas are paged out and read in while the other thread works on the store.
TEST(IntermReusFile, ProducerAndConsumerThreadsKeepEveryByte) {
    for (bool outerLock : {true, false}) {
        Store s;
        std::mutex outer, qlock;
        std::deque<std::pair<ULONGLONG, DWORD>> q;
        std::atomic<bool> done{false};
        const DWORD count = 400;
        std::thread producer([&] {
            for (DWORD i = 0; i < count; ++i) {
                DWORD n = 4000 + (i * 104729) % 60000;
                std::vector<BYTE> b = Pattern(n, i);
                ULONGLONG h;
                if (outerLock) {
                    std::lock_guard<std::mutex> g(outer);
                    h = s.irf.WriteBlk(b.data(), n);
                } else {
                    // Without a lock around both sides the store refuses a write while the
                    // reader has an area on its way to the file; the writer then tries again.
                    for (;;) {
                        try {
                            h = s.irf.WriteBlk(b.data(), n);
                            break;
                        } catch (CMyException* e) {
                            const bool busy = e->m_strMessage == "Internal error: CIntermReusFile::WriteBlk-2";
                            e->Delete();
                            if (!busy)
                                throw;
                            std::this_thread::yield();
                        }
                    }
                }
                std::lock_guard<std::mutex> g(qlock);
                q.emplace_back(h, n);
            }
            done = true;
        });
        DWORD next = 0;
        while (next < count) {
            std::pair<ULONGLONG, DWORD> item;
            {
                std::lock_guard<std::mutex> g(qlock);
                if (q.empty() || (!done && q.size() < 100)) {
                    if (q.empty() && done)
                        break;
                    item.second = 0;
                } else {
                    item = q.front();
                    q.pop_front();
                }
            }
            if (!item.second) {
                std::this_thread::yield();
                continue;
            }
            std::vector<BYTE> got(item.second);
            if (outerLock) {
                std::lock_guard<std::mutex> g(outer);
                s.irf.ReadBlk(item.first, got.data(), item.second);
                s.irf.FreeBlk(item.first);
            } else {
                s.irf.ReadBlk(item.first, got.data(), item.second);
                s.irf.FreeBlk(item.first);
            }
            ASSERT_EQ(Pattern(item.second, next), got) << "block " << next << " outer lock " << outerLock;
            ++next;
        }
        producer.join();
        EXPECT_EQ(count, next);
    }
}
