/*
 * Builds a vertical gradient as one packed block: a bitmap header, 256 palette indices, then 8-bit
 * rows. Create prepares the palette and the block in locals and replaces the members only when
 * both exist, so a failed call leaves the earlier picture in place. The getters point into the
 * block, so their results last only until the next successful Create or the destructor.
 */
#include "BkGradient.h"

#include <cstring>

namespace {
constexpr int kColours = 256;
// The colour table holds WORD indices into the palette instead of RGBQUADs: 40 + 256 * 2 = 552
// bytes.
constexpr size_t kHeaderBytes = sizeof(BITMAPINFOHEADER) + kColours * sizeof(WORD);
} // namespace

CBkGradient::~CBkGradient() {
    if (m_palette)
        ::DeleteObject(m_palette);
}

BOOL CBkGradient::Create(int width, int height) {
    if (width <= 0 || height <= 0)
        return FALSE;
    HDC dc = ::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    if (!dc)
        return FALSE;
    const int bits = ::GetDeviceCaps(dc, BITSPIXEL);
    ::DeleteDC(dc);
    if (bits <= 7)
        return FALSE;

    // LOGPALETTE already contains one entry, so only 255 more are added.
    std::vector<BYTE> pal(sizeof(LOGPALETTE) + (kColours - 1) * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(pal.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = kColours;
    for (int i = 0; i < kColours; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(255 - i), 0, 0, 0};
    HPALETTE palette = ::CreatePalette(lp);
    if (!palette)
        return FALSE;

    // Rounds the row up to a multiple of 4: a width of 5 gives 8.
    const size_t stride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
    std::vector<BYTE> block;
    try {
        block.assign(kHeaderBytes + stride * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        ::DeleteObject(palette);
        return FALSE;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    std::memcpy(block.data(), &header, sizeof header);
    auto* indices = reinterpret_cast<WORD*>(block.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < kColours; ++i)
        indices[i] = static_cast<WORD>(i);
    BYTE* rows = block.data() + kHeaderBytes;
    for (int k = 0; k < height; ++k) {
        // screen row k from the top is stored bottom-up
        BYTE* row = rows + stride * static_cast<size_t>(height - 1 - k);
        // With a height of 100, row 0 gets index 0, row 50 gets 128 and row 99 gets 253; k <
        // height keeps it below 256.
        std::memset(row, static_cast<int>(static_cast<long long>(kColours) * k / height),
                    static_cast<size_t>(width));
    }
    if (m_palette)
        ::DeleteObject(m_palette);
    m_palette = palette;
    m_block = std::move(block);
    return TRUE;
}

const BITMAPINFO* CBkGradient::GetInfo() const {
    return m_block.empty() ? nullptr : reinterpret_cast<const BITMAPINFO*>(m_block.data());
}

const BYTE* CBkGradient::GetBits() const {
    return m_block.empty() ? nullptr : m_block.data() + kHeaderBytes;
}
