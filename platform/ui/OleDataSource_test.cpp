/*
 * Checks the drag source without a real drag: a hook set through HookGuard plays the drop target
 * and reads the offered data. FileDragSource renders its formats on request and logs each request,
 * which shows when and how often rendering happens. The parser test builds blocks with DropList
 * and then damages them one way at a time.
 */
#include "OleDataSource.h"

#include "Clipboard.h"
#include "UiCore.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Builds a header, the zero-terminated paths and a closing zero; "/a" at offset 20 gives 20 + 3 +
// 1 = 24 bytes.
std::vector<std::uint8_t> DropList(const std::vector<std::string>& paths, DWORD offset = 20,
                                   BOOL wide = FALSE) {
    std::vector<std::uint8_t> b(offset, 0);
    DROPFILES h{offset, {0, 0}, FALSE, wide};
    // With an offset below 20 the buffer is shorter than the header, so the copy is cut to fit.
    std::memcpy(b.data(), &h, std::min<size_t>(sizeof h, b.size()));
    for (const auto& p : paths) {
        b.insert(b.end(), p.begin(), p.end());
        b.push_back(0);
    }
    b.push_back(0);
    return b;
}

// A drag source like the program's: both formats by delayed rendering.
class FileDragSource : public COleDataSource {
public:
    std::string path;
    UINT fileName = RegisterClipboardFormat("FileName");
    // One entry for each call to OnRenderGlobalData, in call order, refused calls included.
    std::vector<UINT> asked;

    BOOL OnRenderGlobalData(LPFORMATETC etc, HGLOBAL* mem) override {
        asked.push_back(etc->cfFormat);
        // This source allocates its own blocks and refuses to fill one supplied by the caller.
        if (*mem)
            return FALSE;
        std::vector<std::uint8_t> bytes;
        if (etc->cfFormat == CF_HDROP)
            bytes = DropList({path});
        else if (etc->cfFormat == fileName)
            bytes.assign(path.c_str(), path.c_str() + path.size() + 1);
        else
            return FALSE;
        *mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
        std::memcpy(GlobalLock(*mem), bytes.data(), bytes.size());
        GlobalUnlock(*mem);
        return TRUE;
    }
};

// Clears the hook when the test ends, because the lambda refers to locals of that test.
struct HookGuard {
    explicit HookGuard(dict::ui::DropHook h) { dict::ui::SetDropHook(std::move(h)); }
    ~HookGuard() { dict::ui::SetDropHook(nullptr); }
};
} // namespace

TEST(OleDataSource, DropTargetGetsTheFilesRenderedOnce) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    FileDragSource src;
    src.path = root.Path() + "/take 1.wav";
    src.DelayRenderData(CF_HDROP);
    src.DelayRenderData(src.fileName);
    std::vector<QUrl> urls;
    std::string name;
    bool hadUris = false;
    HookGuard hook([&](const QMimeData& data, DWORD allowed) -> DROPEFFECT {
        EXPECT_EQ(allowed, static_cast<DWORD>(DROPEFFECT_COPY));
        hadUris = data.hasUrls();
        for (const QUrl& u : data.urls())
            urls.push_back(u);
        data.urls(); // read again: no second rendering
        QByteArray b = data.data(dict::ui::Q(dict::ui::ClipboardMimeType(src.fileName)));
        name = std::string(b.constData());
        return DROPEFFECT_COPY;
    });
    // Offering a delayed format must not render it; the requests come when the hook reads.
    EXPECT_TRUE(src.asked.empty());
    EXPECT_EQ(src.DoDragDrop(DROPEFFECT_COPY), static_cast<DROPEFFECT>(DROPEFFECT_COPY));
    EXPECT_TRUE(hadUris);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), src.path);
    EXPECT_EQ(name, src.path);
    // The URLs were read twice and the name once, yet each format was rendered a single time, in
    // the order of first reading.
    EXPECT_EQ(src.asked, (std::vector<UINT>{CF_HDROP, src.fileName}));
}

TEST(OleDataSource, EffectsOutsideTheAllowedOnesAndEmptySourcesGiveNone) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    FileDragSource src;
    HookGuard hook([](const QMimeData&, DWORD) -> DROPEFFECT { return DROPEFFECT_MOVE; });
    EXPECT_EQ(src.DoDragDrop(DROPEFFECT_COPY), static_cast<DROPEFFECT>(DROPEFFECT_NONE)); // nothing offered
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(h), "abc", 3);
    GlobalUnlock(h);
    // The source owns h from here, so the test does not free it.
    src.CacheGlobalData(src.fileName, h);
    // The hook answers MOVE (2): masked with COPY (1) it gives 0, and with COPY | MOVE (3) below
    // it stays 2.
    EXPECT_EQ(src.DoDragDrop(DROPEFFECT_COPY), static_cast<DROPEFFECT>(DROPEFFECT_NONE));
    EXPECT_EQ(src.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE), static_cast<DROPEFFECT>(DROPEFFECT_MOVE));
    src.Empty();
    EXPECT_EQ(src.DoDragDrop(), static_cast<DROPEFFECT>(DROPEFFECT_NONE));
}

TEST(OleDataSource, ParseDropFilesChecksTheBlock) {
    auto good = DropList({"/a/b.wav", "/c.mp3"});
    auto unterminated = DropList({"/a"});
    // Cuts the 24 bytes to 22, which ends the block right after the "a".
    unterminated.resize(unterminated.size() - 2); // no path terminator, no list end
    auto pastEnd = DropList({"/a"});
    // The block has 24 bytes, so the offset becomes 34; pFiles is the first field, so writing at
    // the start replaces it.
    DWORD far = static_cast<DWORD>(pastEnd.size() + 10);
    std::memcpy(pastEnd.data(), &far, sizeof far);
    // 23 bytes remain: the path has its zero, but the empty path that closes the list is gone.
    auto noEnd = DropList({"/a"});
    noEnd.pop_back();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> paths;
    } cases[] = {
        {"good", good, {"/a/b.wav", "/c.mp3"}},
        {"empty list", DropList({}), {}},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 10), {}},
        {"offset past the end", pastEnd, {}},
        {"offset inside the header", DropList({"/a"}, 8), {}},
        {"unterminated path", unterminated, {}},
        {"list not ended", noEnd, {}},
        {"wide", DropList({"/a"}, 20, TRUE), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dict::ui::ParseDropFiles(c.bytes.data(), c.bytes.size()), c.paths) << c.what;
    EXPECT_TRUE(dict::ui::ParseDropFiles(nullptr, 0).empty());
}
