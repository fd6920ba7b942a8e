#pragma once
// The setup's background picture: a packed 8-bit bitmap whose rows run from pure red at the top
// to black at the bottom, drawn through a palette of 256 reds.

#include "Gdi.h"
#include "WinTypes.h"

#include <vector>

class CBkGradient {
public:
    CBkGradient() = default;
    ~CBkGradient();
    CBkGradient(const CBkGradient&) = delete;
    CBkGradient& operator=(const CBkGradient&) = delete;

    // FALSE (and no picture) when the display has 8 bits a pixel or fewer, or the palette or the
    // block cannot be made.
    BOOL Create(int width, int height);

    // The header, the 256 palette indices and the rows (bottom-up, each padded to 4 bytes).
    const BITMAPINFO* GetInfo() const;
    const BYTE* GetBits() const;
    HPALETTE GetPalette() const { return m_palette; }
    int GetPaletteEntries() const { return m_entries; }

private:
    std::vector<BYTE> m_block;
    int m_entries = 256;
    HPALETTE m_palette = nullptr;
};
